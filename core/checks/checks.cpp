#include "checks/checks.h"

#include "text/cp932.h"
#include "text/utf8.h"

#include <algorithm>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvra {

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
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
        if (_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, question))) != 0)
            return true;
    }
#endif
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

bool is_ascii_digit(char c) noexcept {
    return static_cast<unsigned>(static_cast<unsigned char>(c) - '0') < 10u;
}

// The length of the run of ASCII digits at `pos`.
std::size_t digit_run(std::string_view value, std::size_t pos) noexcept {
    const std::size_t start = pos;
    while (pos < value.size() && is_ascii_digit(value[pos]))
        ++pos;
    return pos - start;
}

std::size_t after_sign(std::string_view value) noexcept {
    return !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
}

// A number as spreadsheets write it in exponent notation: an optional sign, digits, an optional
// decimal part, E or e, a sign and digits ("5.82876E+11").
bool is_exponent_number(std::string_view value) noexcept {
    std::size_t pos = after_sign(value);
    const std::size_t integer = digit_run(value, pos);
    if (integer == 0)
        return false;
    pos += integer;
    if (pos < value.size() && value[pos] == '.') {
        const std::size_t fraction = digit_run(value, pos + 1);
        if (fraction == 0)
            return false;
        pos += 1 + fraction;
    }
    if (pos + 2 >= value.size() || (value[pos] != 'E' && value[pos] != 'e') ||
        (value[pos + 1] != '+' && value[pos + 1] != '-'))
        return false;
    pos += 2;
    return digit_run(value, pos) == value.size() - pos;
}

// A plain number: an optional sign, digits, an optional decimal part ("-123", "+1.5").
bool is_plain_number(std::string_view value) noexcept {
    std::size_t pos = after_sign(value);
    const std::size_t integer = digit_run(value, pos);
    if (integer == 0)
        return false;
    pos += integer;
    if (pos == value.size())
        return true;
    if (value[pos] != '.')
        return false;
    const std::size_t fraction = digit_run(value, pos + 1);
    return fraction != 0 && pos + 1 + fraction == value.size();
}

// An optional sign and 16 or more digits: more than the 15 significant digits a spreadsheet
// keeps, so the digits past the 15th become 0.
bool is_long_digit_run(std::string_view value) noexcept {
    const std::size_t pos = after_sign(value);
    const std::size_t digits = digit_run(value, pos);
    return digits >= 16 && pos + digits == value.size();
}

bool starts_like_formula(std::string_view value) noexcept {
    const char first = value.front();
    // A number in exponent notation is read as a number too, not as a formula.
    return (first == '=' || first == '+' || first == '-' || first == '@') &&
           !is_plain_number(value) && !is_exponent_number(value);
}

constexpr std::string_view IDEOGRAPHIC_SPACE = "\xE3\x80\x80";

// Whether the value's first byte or any byte outside printable ASCII can make an extra check
// other than the column's leading-zero check hold.
bool may_hold_extra_findings(std::string_view value) noexcept {
    const char first = value.front();
    if (is_ascii_digit(first) || first == '+' || first == '-' || first == '=' || first == '@' ||
        first == ' ')
        return true;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            return true;
    }
    return false;
}

// extra_value_check_bits tests these together behind one look at the value.
static_assert(checks_behind(Prefilter::extra_candidate) ==
              (check_bit(Check::X001) | check_bit(Check::X003) | check_bit(Check::X004) |
               check_bit(Check::X005) | check_bit(Check::X006) | check_bit(Check::X007)));
static_assert(checks_behind(Prefilter::whole_column) == check_bit(Check::X002));

std::string invisible_reason(char32_t cp) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string code = "U+";
    const int digits = cp > 0xFFFF ? 6 : 4;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        code += HEX[(cp >> shift) & 0xF];
    return "見えない文字（" + code + "）が含まれています";
}

} // namespace

std::string_view reason_text(Finding finding) noexcept {
    if (finding.code == Check::X005) {
        // Built once, before any thread can ask: the first record with findings asks here.
        static const auto reasons = [] {
            std::array<std::string, INVISIBLE_CHARACTERS.size()> texts;
            for (std::size_t i = 0; i < texts.size(); ++i)
                texts[i] = invisible_reason(INVISIBLE_CHARACTERS[i]);
            return texts;
        }();
        return reasons[std::min<std::size_t>(finding.detail, reasons.size() - 1)];
    }
    return finding.alt_reason ? check_info(finding.code).alt_reason
                              : check_info(finding.code).reason;
}

bool is_ascii_digits(std::string_view value) noexcept {
    return !value.empty() && digit_run(value, 0) == value.size();
}

bool lost_leading_zero(std::string_view value, std::size_t zero_led_length) noexcept {
    return value.size() < zero_led_length && value.front() != '0' && is_ascii_digits(value);
}

unsigned extra_value_check_bits(std::string_view value, std::uint8_t& invisible) noexcept {
    if (!may_hold_extra_findings(value))
        return 0;
    unsigned bits = 0;
    if (is_exponent_number(value))
        bits |= check_bit(Check::X001);
    if (is_long_digit_run(value))
        bits |= check_bit(Check::X003);
    if (starts_like_formula(value))
        bits |= check_bit(Check::X004);
    if (value.front() == ' ' || value.starts_with(IDEOGRAPHIC_SPACE))
        bits |= check_bit(Check::X006);

    bool found_invisible = false;
    MojibakeSign mojibake;
    const auto note_invisible = [&](char32_t cp) {
        if (found_invisible || (cp > 0xAD && cp < 0x200B) || (cp > 0x2064 && cp != 0xFEFF))
            return;
        const auto* const at =
            std::find(INVISIBLE_CHARACTERS.begin(), INVISIBLE_CHARACTERS.end(), cp);
        if (at == INVISIBLE_CHARACTERS.end())
            return;
        found_invisible = true;
        invisible = static_cast<std::uint8_t>(at - INVISIBLE_CHARACTERS.begin());
    };
    // Only four lead bytes begin a character that these checks look for: C2 (U+0080 to
    // U+00BF), E2 (U+2000 to U+2FFF), E7 (the three kanji) and EF (U+FEFF, U+FFFD). Lead bytes
    // never occur inside a character, so the others are stepped over without decoding.
    std::size_t pos = 0;
    while (pos < value.size()) {
        const auto byte = static_cast<unsigned char>(value[pos]);
        if (byte != 0xC2 && byte != 0xE2 && byte != 0xE7 && byte != 0xEF) {
            if (byte < 0x20 || byte == 0x7F)
                note_invisible(byte);
            ++pos;
            continue;
        }
        const char32_t cp = next_code_point(value, pos);
        note_invisible(cp);
        mojibake.note(cp);
    }
    if (found_invisible)
        bits |= check_bit(Check::X005);
    if (mojibake.holds())
        bits |= check_bit(Check::X007);
    return bits;
}

bool has_mojibake_sign(std::string_view value) noexcept {
    // The sign's characters start with E7 (the kanji) or EF (U+FFFD); other lead bytes and
    // the continuation bytes are stepped over.
    MojibakeSign sign;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const auto byte = static_cast<unsigned char>(value[pos]);
        if (byte != 0xE7 && byte != 0xEF) {
            ++pos;
            continue;
        }
        sign.note(next_code_point(value, pos));
    }
    return sign.holds();
}

unsigned value_check_bits(std::string_view value, bool test_cp932, bool is_last_field) noexcept {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t size = value.size();
    unsigned bits = 0;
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
            ascii_digit |= static_cast<unsigned>(byte - '0') < 10u;
            const bool question = byte == '?';
            question_run |= question & previous_question;
            previous_question = question;
            ++pos;
            continue;
        }
        previous_question = false;
        const char32_t cp = next_code_point(value, pos);
        if (cp >= 0xFF10) {
            wide_digit |= cp <= 0xFF19;
            half_katakana |= cp >= 0xFF61 && cp <= 0xFF9F;
            replacement |= cp == 0xFFFD;
        } else {
            combining_mark |= cp - 0x3099 < 2u;
        }
        outside_cp932 |= test_cp932 && !cp932_representable(cp);
    }

    if (ascii_digit && wide_digit)
        bits |= check_bit(Check::C002);
    if (half_katakana)
        bits |= check_bit(Check::C003);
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

} // namespace kelvra
