#include "core/checks.h"

#include "core/cp932.h"
#include "core/csv_data.h"
#include "core/utf8.h"

#include <array>

namespace kelvra {

namespace {

struct CatalogueEntry {
    std::string_view code;
    std::string_view reason;
    std::string_view short_name;
    std::string_view list_name;
};

constexpr std::array<CatalogueEntry, 7> CATALOGUE{{
    {"C001", "列数が一致しません", "列数不一致", "列数不一致"},
    {"C002", "全角数字・半角数字が混在しています", "全角数字・半角数字の混在",
     "全角数字・半角数字の混在"},
    {"C003", "半角カタカナが含まれています", "半角カタカナ", "半角カタカナ"},
    {"C004", "文字化けを示す文字（�）が含まれています", "文字コード",
     "CP932で扱えない可能性のある文字"},
    {"C005", "濁点・半濁点が分離しています", "濁点・半濁点の分離", "濁点・半濁点の分離"},
    {"C006", "「??」などの疑問符の連続が含まれています", "疑問符（?）の連続", "疑問符（?）の連続"},
    {"C007", "行末に空白（半角・全角）が含まれています", "行末の空白（半角・全角）",
     "行末の空白（半角・全角）"},
}};

constexpr std::string_view C004_CP932_REASON = "CP932では表現できない文字が含まれています";

const CatalogueEntry& entry(Check check) noexcept {
    return CATALOGUE[static_cast<std::size_t>(check) - 1];
}

constexpr unsigned bit(Check check) noexcept {
    return 1u << static_cast<unsigned>(check);
}
constexpr unsigned ALT_REASON_BIT = 1u;

} // namespace

std::string_view check_code(Check check) noexcept {
    return entry(check).code;
}
std::string_view short_name(Check check) noexcept {
    return entry(check).short_name;
}
std::string_view list_name(Check check) noexcept {
    return entry(check).list_name;
}

std::string_view reason_text(Finding finding) noexcept {
    return finding.alt_reason ? C004_CP932_REASON : entry(finding.code).reason;
}

bool parse_check_code(std::string_view text, Check& out) noexcept {
    for (const Check check : ALL_CHECKS) {
        if (text == check_code(check)) {
            out = check;
            return true;
        }
    }
    return false;
}

unsigned value_check_bits(std::string_view value, bool test_cp932, bool is_last_field) noexcept {
    // Every value of a file passes through here, so the loop keeps branches to the byte kinds
    // that matter: ASCII sets flags without branching, and only non-ASCII code points are
    // decoded and compared.
    const auto* const bytes = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t size = value.size();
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

    unsigned bits = 0;
    if (ascii_digit && wide_digit)
        bits |= bit(Check::C002);
    if (half_katakana)
        bits |= bit(Check::C003);
    if (replacement)
        bits |= bit(Check::C004);
    else if (outside_cp932)
        bits |= bit(Check::C004) | ALT_REASON_BIT;
    if (combining_mark)
        bits |= bit(Check::C005);
    if (question_run)
        bits |= bit(Check::C006);
    if (is_last_field &&
        (value.ends_with(' ') || value.ends_with(std::string_view("\xE3\x80\x80"))))
        bits |= bit(Check::C007);
    return bits;
}

namespace {

// Calls `hit(column, bits)` for every non-empty field of the row with the checks of `mask`
// that hold for it.
template <class Hit>
void scan_row(const CsvData& data, std::size_t row_number, unsigned mask, Hit&& hit) {
    const Rows::View row = data.row(row_number);
    const bool test_cp932 = data.encoding() == Encoding::utf8;
    const std::size_t fields = row.size();
    for (std::size_t c = 0; c < fields; ++c) {
        const std::string_view value = row[c];
        if (value.empty())
            continue;
        const unsigned bits = value_check_bits(value, test_cp932, c + 1 == fields) & mask;
        if (bits != 0)
            hit(c, bits);
    }
}

} // namespace

std::vector<std::int64_t> columns_for_issue(const CsvData& data, std::size_t row_number,
                                            Check code) {
    if (code == Check::C001)
        return {-1};
    std::vector<std::int64_t> columns;
    if (row_number < 1 || row_number > data.row_count())
        return columns;
    scan_row(data, row_number, bit(code),
             [&](std::size_t c, unsigned) { columns.push_back(static_cast<std::int64_t>(c)); });
    return columns;
}

std::vector<IssueCount> tally_issues(const CsvData& data) {
    // counts[k][c] for check C00(k+2) in column c. Each list grows only to the last column
    // that check hit, so a file of millions of columns with few findings costs little here.
    std::array<std::vector<std::size_t>, 6> counts;
    std::size_t c001 = 0;
    const auto& numbers = data.issue_row_numbers();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        unsigned mask = 0;
        for (const Finding& finding : data.findings_at(i))
            mask |= bit(finding.code);
        if (mask & bit(Check::C001))
            ++c001;
        mask &= ~bit(Check::C001);
        if (mask == 0)
            continue;
        scan_row(data, numbers[i], mask, [&](std::size_t c, unsigned bits) {
            for (unsigned k = 0; k < 6; ++k) {
                if (!(bits & (1u << (k + 2))))
                    continue;
                if (c >= counts[k].size())
                    counts[k].resize(c + 1, 0);
                ++counts[k][c];
            }
        });
    }

    std::vector<IssueCount> tally;
    if (c001 != 0)
        tally.push_back({{Check::C001, -1}, c001});
    for (unsigned k = 0; k < 6; ++k) {
        for (std::size_t c = 0; c < counts[k].size(); ++c) {
            if (const std::size_t n = counts[k][c]; n != 0)
                tally.push_back({{static_cast<Check>(k + 2), static_cast<std::int64_t>(c)}, n});
        }
    }
    return tally;
}

} // namespace kelvra
