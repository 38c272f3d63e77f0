#pragma once

// What the data preview shows, computed from the record, the preview controls and the active
// issue keys. The window only puts these values into its table.

#include "checks/checks.h"
#include "read/csv_data.h"

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// "（空欄）" for the empty text, every other value unchanged.
[[nodiscard]] std::string display_value(std::string_view value);

// The values of the preview's controls at the moment of a refresh.
struct PreviewControls {
    HeaderMode header_mode = HeaderMode::header;
    int rows = 10;    // 表示行数
    int col_from = 1; // first column, 1-based
    int col_to = 1;   // last column, 1-based, inclusive
    bool problem_only = false;
};

// The columns shown: 0-based indexes from `from` up to `to` - 1. `corrected_to` holds the
// value that the last-column control must take when it was below the first-column control.
struct ColumnRange {
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<int> corrected_to;
    [[nodiscard]] std::size_t visible() const noexcept { return to > from ? to - from : 0; }
};

// The column range for the controls' values, bounded by the record's column count.
[[nodiscard]] ColumnRange preview_column_range(int col_from, int col_to, std::size_t column_count);

// The row numbers shown, in display order: at most `rows` (and never more than the file has)
// consecutive rows from the start of the data, or, in problem-only mode, the first active rows
// (row 1 left out in header mode).
[[nodiscard]] std::vector<std::size_t> select_preview_rows(const CsvData& data,
                                                           const PreviewControls& controls,
                                                           const std::set<IssueKey>& active);

// The vertical header label of row `row_number`: zero-padded to the digits of `total_rows`.
[[nodiscard]] std::string row_header_label(std::size_t row_number, std::size_t total_rows);

// True when one of the row's findings, paired with `column`, is an active key (the first such
// finding decides; the cell's own value plays no part).
[[nodiscard]] bool cell_highlighted(std::span<const Finding> row_findings, std::size_t column,
                                    const std::set<IssueKey>& active);

// Why a highlighted cell is highlighted, one reason text per line: the reasons of the checks
// that hold for the cell's own value and whose key (check, `column`) is active, in check
// order. A cell highlighted only because its row has that check in another column (the
// highlight pairs the row's findings with every column) gets the reasons of those findings and
// a line saying so. Empty for a cell that is not highlighted.
[[nodiscard]] std::string cell_reasons(std::span<const Finding> row_findings,
                                       std::string_view value, bool is_last_field, bool test_cp932,
                                       std::size_t column, const std::set<IssueKey>& active);

// The last line of a cell highlighted only through another column's finding.
inline constexpr std::string_view OTHER_COLUMN_NOTE = "（この行の別の列で検出されたもの）";

// Everything one refresh puts into the table.
struct PreviewCell {
    std::string text;
    bool highlighted = false;
    std::string reasons; // the tooltip of a highlighted cell
};
struct PreviewRow {
    std::string label;
    std::vector<PreviewCell> cells;
};
struct PreviewTable {
    ColumnRange columns;
    std::vector<std::string> column_labels;
    std::vector<PreviewRow> rows;
};

[[nodiscard]] PreviewTable build_preview(const CsvData& data, const PreviewControls& controls,
                                         const std::set<IssueKey>& active);

} // namespace kelvra
