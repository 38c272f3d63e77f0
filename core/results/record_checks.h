#pragma once

// The checks looked up in a finished record: what they found in one value, in one row, and
// the tally counted while the record was read.

#include "checks/checks.h"
#include "read/csv_data.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvra {

// Every value check that holds for value `column` of row `row_number` of `data`, as
// value_check_bits gives them, with the extra checks when the record ran them.
[[nodiscard]] unsigned record_value_check_bits(const CsvData& data, std::string_view value,
                                               std::size_t row_number, std::size_t column,
                                               bool is_last_field, bool test_cp932) noexcept;

// The column indexes of row `row_number` (1-based) to which `code`'s finding applies,
// ascending, each once: {WHOLE_ROW_COLUMN} for a row check, empty for a value check and a row
// number outside the record.
[[nodiscard]] std::vector<std::int64_t> columns_for_issue(const CsvData& data,
                                                          std::size_t row_number, Check code);

// The record's tally, counted while it was read: a look-up.
[[nodiscard]] const std::vector<IssueCount>& tally_issues(const CsvData& data) noexcept;

} // namespace kelvra
