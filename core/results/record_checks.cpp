/*
 * Runs the value checks again on a finished record to find the columns a finding applies to.
 * columns_for_issue walks one row, gets the bits of each non-empty field from
 * record_value_check_bits and keeps the columns where the wanted code's bit is set.
 */
#include "results/record_checks.h"

namespace kelvra {

unsigned record_value_check_bits(const CsvData& data, std::string_view value,
                                 std::size_t row_number, std::size_t column, bool is_last_field,
                                 bool test_cp932) noexcept {
    unsigned bits = value_check_bits(value, test_cp932, is_last_field);
    if (!data.extra_checks())
        return bits;
    std::uint8_t invisible = 0;
    bits |= extra_value_check_bits(value, invisible);
    // The first row never gets X002; later rows are compared with the zero-led length of their own
    // column.
    if (row_number >= 2 && lost_leading_zero(value, data.zero_led_length(column)))
        bits |= check_bit(Check::X002);
    return bits;
}

std::vector<std::int64_t> columns_for_issue(const CsvData& data, std::size_t row_number,
                                            Check code) {
    // Answered before the range test, so a row check gets this result even for a row number
    // outside the record.
    if (is_row_check(code))
        return {WHOLE_ROW_COLUMN};
    std::vector<std::int64_t> columns;
    if (row_number < 1 || row_number > data.row_count())
        return columns;
    const Row row = data.row(row_number);
    const bool test_cp932 = may_hold_non_cp932(data.encoding());
    const std::size_t fields = row.size();
    for (std::size_t c = 0; c < fields; ++c) {
        const std::string_view value = row[c];
        // The last field is judged by the row's own length: with three fields, c = 2 is last
        // whatever the column count.
        if (!value.empty() &&
            (record_value_check_bits(data, value, row_number, c, c + 1 == fields, test_cp932) &
             check_bit(code)) != 0)
            columns.push_back(static_cast<std::int64_t>(c));
    }
    return columns;
}

const std::vector<IssueCount>& tally_issues(const CsvData& data) noexcept {
    return data.tally();
}

} // namespace kelvra
