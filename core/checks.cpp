/*
 * Decides which of the checks C002 to C007 hold for a value and to which columns of a row a
 * finding belongs. value_check_bits does the work: it tests the end of the value, leaves early
 * when the prefilter finds no byte of interest, and otherwise gathers flags in one pass that
 * become bits at the end. columns_for_issue runs it again on each non-empty field of a row and
 * picks out one check's bit.
 */
#include "core/checks.h"

#include "core/cp932.h"
#include "core/csv_data.h"
#include "core/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvra {

// The match is exact, including case. When no code matches, out keeps its old value.
bool parse_check_code(std::string_view text, Check& out) noexcept {
    for (const CheckInfo& info : CHECK_CATALOGUE) {
        if (text == info.code) {
            out = info.check;
            return true;
        }
    }
    return false;
}

namespace {

// Whether the value holds a byte of 0x80 or above or a question mark: the only bytes that can
// make a check other than C007 hold. Most values of a business file hold neither.
bool may_hold_findings(const unsigned char* bytes, std::size_t size) noexcept {
    std::size_t pos = 0;
#if defined(__SSE2__)
    const __m128i question = _mm_set1_epi8('?');
    for (; pos + 16 <= size; pos += 16) {
        // The mask collects the top bit of each byte. Bytes of 0x80 or above have it set already,
        // and the comparison sets it for question marks, so one test covers both. The load needs
        // no alignment, and the loop bound keeps it inside the value.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
        if (_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, question))) != 0)
            return true;
    }
#endif
    // Takes what the blocks left: of 35 bytes, two blocks cover 32 and this loop the last 3.
    // Without SSE2 it reads the whole value.
    for (; pos < size; ++pos) {
        if (bytes[pos] >= 0x80 || bytes[pos] == '?')
            return true;
    }
    return false;
}

// value_check_bits tests the value checks together, each behind the prefilter that its
// catalogue row names.
static_assert(checks_behind(Prefilter::last_field) == check_bit(Check::C007));
static_assert(checks_behind(Prefilter::non_ascii_or_question) ==
              (check_bit(Check::C002) | check_bit(Check::C003) | check_bit(Check::C004) |
               check_bit(Check::C005) | check_bit(Check::C006)));

} // namespace

unsigned value_check_bits(std::string_view value, bool test_cp932, bool is_last_field) noexcept {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t size = value.size();
    unsigned bits = 0;
    // This must come before the early return below: "abc " ends in a plain ASCII space, which the
    // prefilter does not look for.
    if (is_last_field &&
        (value.ends_with(' ') || value.ends_with(std::string_view("\xE3\x80\x80"))))
        bits |= check_bit(Check::C007);
    if (!may_hold_findings(bytes, size))
        return bits;

    // The loop keeps branches to the byte kinds that matter: ASCII sets flags without
    // branching, and only non-ASCII code points are decoded and compared.
    bool ascii_digit = false;
    bool question_run = false;
    bool previous_question = false;
    bool wide_digit = false;
    bool half_katakana = false;
    bool replacement = false;
    bool outside_cp932 = false;
    bool combining_mark = false;
    std::size_t pos = 0;
    while (pos < size) {
        const unsigned char byte = bytes[pos];
        if (byte < 0x80) {
            // For a byte below '0' the difference is negative and becomes a huge unsigned number,
            // so one comparison checks both ends of the range.
            ascii_digit |= static_cast<unsigned>(byte - '0') < 10u;
            const bool question = byte == '?';
            question_run |= question & previous_question;
            previous_question = question;
            ++pos;
            continue;
        }
        // A non-ASCII character breaks a run, so question marks on either side of it do not count
        // as adjacent.
        previous_question = false;
        // next_code_point moves pos past the character; this branch has no other step forward.
        const char32_t cp = next_code_point(value, pos);
        if (cp >= 0xFF10) {
            wide_digit |= cp <= 0xFF19;
            half_katakana |= cp >= 0xFF61 && cp <= 0xFF9F;
            replacement |= cp == 0xFFFD;
        } else {
            // The subtraction wraps for smaller code points, so only U+3099 and U+309A pass.
            combining_mark |= cp - 0x3099 < 2u;
        }
        outside_cp932 |= test_cp932 && !cp932_representable(cp);
    }

    // Only the mixture counts: "1２" sets C002, "１２" alone does not.
    if (ascii_digit && wide_digit)
        bits |= check_bit(Check::C002);
    if (half_katakana)
        bits |= check_bit(Check::C003);
    // The replacement character takes precedence: a value that also holds another character
    // outside CP932 gets the C004 bit without ALT_REASON_BIT.
    if (replacement)
        bits |= check_bit(Check::C004);
    else if (outside_cp932)
        bits |= check_bit(Check::C004) | ALT_REASON_BIT;
    if (combining_mark)
        bits |= check_bit(Check::C005);
    if (question_run)
        bits |= check_bit(Check::C006);
    return bits;
}

std::vector<std::int64_t> columns_for_issue(const CsvData& data, std::size_t row_number,
                                            Check code) {
    if (is_row_check(code))
        return {WHOLE_ROW_COLUMN};
    std::vector<std::int64_t> columns;
    // Row numbers start at 1, so 0 is outside the record as well.
    if (row_number < 1 || row_number > data.row_count())
        return columns;
    const Row row = data.row(row_number);
    const bool test_cp932 = data.encoding() == Encoding::utf8;
    const std::size_t fields = row.size();
    for (std::size_t c = 0; c < fields; ++c) {
        const std::string_view value = row[c];
        // Every check is computed and one bit kept. Only the row's last field can yield C007,
        // hence the comparison with fields.
        if (!value.empty() &&
            (value_check_bits(value, test_cp932, c + 1 == fields) & check_bit(code)) != 0)
            columns.push_back(static_cast<std::int64_t>(c));
    }
    return columns;
}

const std::vector<IssueCount>& tally_issues(const CsvData& data) noexcept {
    return data.tally();
}

} // namespace kelvra
