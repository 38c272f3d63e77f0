#pragma once

// What the data preview shows, computed from the record, the preview controls and the active
// issue keys. The window only puts these values into its table.

#include "checks/checks.h"
#include "read/csv_data.h"
#include "results/attribution.h"

#include <cstddef>
#include <optional>
#include <set>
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
// under the header mode (row 1 left out in header mode).
[[nodiscard]] std::vector<std::size_t> select_preview_rows(const CsvData& data,
                                                           const PreviewControls& controls,
                                                           const std::set<IssueKey>& active);

// The vertical header label of row `row_number`: zero-padded to the digits of `total_rows`.
[[nodiscard]] std::string row_header_label(std::size_t row_number, std::size_t total_rows);

// Everything one refresh puts into the table. A cell is highlighted where one of its row's
// checks has an active key in its column (Attribution::cell_marked), with the reasons of
// reasons_text as its tooltip. A row whose row check is active (a short row, C001) has no cell
// of its own to mark: its header is marked, with that check's reason as its tooltip.
struct PreviewCell {
    std::string text;
    bool highlighted = false;
    std::string reasons; // the tooltip of a highlighted cell
};
struct PreviewRow {
    std::string label;
    std::vector<PreviewCell> cells;
    bool marked = false;
    std::string reasons; // the tooltip of a marked row header
};
struct PreviewTable {
    ColumnRange columns;
    std::vector<std::string> column_labels;
    std::vector<PreviewRow> rows;
};

[[nodiscard]] PreviewTable build_preview(const CsvData& data, const PreviewControls& controls,
                                         const std::set<IssueKey>& active);

} // namespace kelvra
