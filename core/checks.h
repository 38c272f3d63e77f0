#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvra {

class CsvData;

// The seven checks, always processed in this order.
enum class Check : std::uint8_t { C001 = 1, C002, C003, C004, C005, C006, C007 };
inline constexpr Check ALL_CHECKS[] = {Check::C001, Check::C002, Check::C003, Check::C004,
                                       Check::C005, Check::C006, Check::C007};

// One finding recorded for a row. `alt_reason` is set only for C004's second reason (a
// character outside CP932, as opposed to a replacement character).
struct Finding {
    Check code;
    bool alt_reason = false;
    friend bool operator==(const Finding&, const Finding&) = default;
};

[[nodiscard]] std::string_view check_code(Check check) noexcept; // "C001"
[[nodiscard]] std::string_view short_name(Check check) noexcept; // check list, report
[[nodiscard]] std::string_view list_name(Check check) noexcept;  // results list
[[nodiscard]] std::string_view reason_text(Finding finding) noexcept;
// Parses "C001".."C007"; false for anything else.
[[nodiscard]] bool parse_check_code(std::string_view text, Check& out) noexcept;

// Which checks C002-C007 hold for one non-empty value, as a bit set (bit n for check Cn).
// C004 sets bit 4 for either variant and bit 0 when only the second (non-CP932) variant held.
// `test_cp932` enables C004's second variant (records decoded as UTF-8); `is_last_field`
// enables C007.
[[nodiscard]] unsigned value_check_bits(std::string_view value, bool test_cp932,
                                        bool is_last_field) noexcept;

// The issue key: a check and a column index; C001 always uses column -1.
struct IssueKey {
    Check code;
    std::int64_t column;
    friend auto operator<=>(const IssueKey&, const IssueKey&) = default;
};

// The column indexes of row `row_number` (1-based) to which `code`'s finding applies,
// ascending, each once: {-1} for C001, empty for a row number outside the record.
[[nodiscard]] std::vector<std::int64_t> columns_for_issue(const CsvData& data,
                                                          std::size_t row_number, Check code);

// Number of rows in which each issue key holds; ordered by code, then column ascending.
struct IssueCount {
    IssueKey key;
    std::size_t count;
};
[[nodiscard]] std::vector<IssueCount> tally_issues(const CsvData& data);

} // namespace kelvra
