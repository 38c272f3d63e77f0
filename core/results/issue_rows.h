#pragma once

// From a result line's rows (Attribution::rows_for) to what each of them shows, and the
// tab-separated text of a list of them. Shared by the window's list of rows and kelvra-cli
// rows.

#include "checks/checks.h"
#include "read/csv_data.h"
#include "results/row_numbers.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// One listed row as it is shown, copied and written: the row number, the column ("—" for C001,
// else the 1-based column number), the value (for C001 the row's field count against the
// column count, "3 / 5 列") and the row's text as it stands in the file.
struct IssueRowCells {
    std::size_t row_number = 0;
    std::string column;
    std::string value;
    std::string_view text;
};

// The cells of row `row_number` of the list of `key`. `scratch` holds a value whose text
// changed while parsing; the cells' views stay valid until it is used again.
[[nodiscard]] IssueRowCells issue_row_cells(const CsvData& data, IssueKey key,
                                            std::size_t row_number, std::string& scratch);

// The header of the list's copy, CSV file and kelvra-cli rows, in this order.
inline constexpr std::string_view ISSUE_ROWS_HEADER[] = {"行番号", "列", "値", "行の内容"};

// Appends one field of tab-separated text as spreadsheets paste it: a field holding a tab, a
// line feed, a carriage return or a double quote goes inside double quotes with its quotes
// doubled; any other field as it is.
void append_tsv_field(std::string& out, std::string_view field);

// Appends the header line: the header's names separated by tabs, and a line feed.
void append_issue_rows_tsv_header(std::string& out);
// Appends the line of one listed row: the row number in plain digits, the column, the value
// and the row's text, separated by tabs, and a line feed.
void append_issue_row_tsv(std::string& out, const IssueRowCells& cells);

// Appends the header line and then the line of each listed row at `positions` in `rows`.
void append_issue_rows_tsv(std::string& out, const CsvData& data, IssueKey key,
                           const RowNumbers& rows, std::span<const std::size_t> positions);

// "該当行 — C003 半角カタカナ（フリガナ）", or for C001 "該当行 — C001 列数不一致".
[[nodiscard]] std::string issue_rows_title(IssueKey key, std::string_view column_name);

// What a jump to row `wanted` that found `chosen` instead says: "10,000 行目は一覧にありません。
// 次の 10,022 行目を選びました", or with "最後の" for a row before it (nothing follows); empty when
// the row itself was found.
[[nodiscard]] std::string jump_note(std::size_t wanted, std::size_t chosen);

// `text` with at most `limit` characters: a longer one keeps its start and its end with "…"
// between them, the start getting the extra character of an odd limit.
[[nodiscard]] std::string shorten_middle(std::string_view text, std::size_t limit);

// The positions in `rows` of the listed rows whose value or text contains `needle` (all of
// them for an empty needle), ascending.
[[nodiscard]] std::vector<std::size_t> filter_issue_rows(const CsvData& data, IssueKey key,
                                                         const RowNumbers& rows,
                                                         std::string_view needle);

} // namespace kelvra
