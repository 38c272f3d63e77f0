/*
 * Computes the contents of the preview table without touching a widget. build_preview settles the
 * column range first, takes the row numbers from select_preview_rows, and then looks up each row's
 * findings once to decide both the header mark and the cell highlights. Column indexes are 0-based
 * with an exclusive end, while row numbers and the controls' column values are 1-based.
 */
#include "app/preview_model.h"

#include <algorithm>

namespace kelvra {

std::string display_value(std::string_view value) {
    return value.empty() ? std::string("（空欄）") : std::string(value);
}

ColumnRange preview_column_range(int col_from, int col_to, std::size_t column_count) {
    ColumnRange range;
    // Controls 3 and 5 give from 2 and to 5, so indexes 2, 3 and 4: the inclusive 1-based last
    // column is also the exclusive 0-based end. Raising values below 1 to 1 keeps the conversion
    // to size_t from wrapping.
    range.from = static_cast<std::size_t>(std::max(1, col_from) - 1);
    range.to = static_cast<std::size_t>(std::max(1, col_to));
    if (range.to <= range.from) {
        // The last column was stepped below the first: it snaps back to the first.
        range.to = std::min(column_count, range.from + 1);
        // For controls 5 and 3 on 10 columns, from is 4 and to becomes 5, which is also the
        // 1-based value the last-column box has to take.
        range.corrected_to = static_cast<int>(range.to);
    }
    range.to = std::min(column_count, range.to);
    // With no columns both ends are 0 and nothing is visible; the test keeps column_count - 1 from
    // wrapping.
    range.from = std::min(range.from, column_count > 0 ? column_count - 1 : 0);
    return range;
}

std::vector<std::size_t> select_preview_rows(const CsvData& data, const PreviewControls& controls,
                                             const std::set<IssueKey>& active) {
    const std::size_t limit =
        std::min(static_cast<std::size_t>(std::max(0, controls.rows)), data.row_count());
    std::vector<std::size_t> shown;
    shown.reserve(limit);
    if (controls.problem_only) {
        const Attribution attribution(data, controls.header_mode);
        // Stops at the limit: the rows after it could not change what is shown.
        for (const std::size_t number : data.issue_row_numbers()) {
            if (shown.size() == limit)
                break;
            if (number == 1 && controls.header_mode == HeaderMode::header)
                continue;
            if (attribution.row_is_active(number, active))
                shown.push_back(number);
        }
        return shown;
    }
    const std::size_t start =
        controls.header_mode == HeaderMode::header && data.row_count() > 0 ? 1 : 0;
    // Both bounds are needed. In header mode, 5 rows asked of a long file gives rows 2 to 6, but a
    // limit of 10 on a 10-row file ends at row 10 after nine rows.
    for (std::size_t position = start; position < start + limit && position < data.row_count();
         ++position)
        shown.push_back(position + 1);
    return shown;
}

// Row 7 of 120 becomes "007", so the labels of one table share a width.
std::string row_header_label(std::size_t row_number, std::size_t total_rows) {
    const std::size_t width = std::to_string(total_rows).size();
    std::string label = std::to_string(row_number);
    if (label.size() < width)
        label.insert(0, width - label.size(), '0');
    return label;
}

PreviewTable build_preview(const CsvData& data, const PreviewControls& controls,
                           const std::set<IssueKey>& active) {
    PreviewTable table;
    table.columns = preview_column_range(controls.col_from, controls.col_to, data.column_count());
    const std::size_t from = table.columns.from;
    const std::size_t visible = table.columns.visible();
    table.column_labels.reserve(visible);
    for (std::size_t c = from; c < from + visible; ++c)
        table.column_labels.push_back(column_name(data, c, controls.header_mode));

    const Attribution attribution(data, controls.header_mode);
    for (const std::size_t number : select_preview_rows(data, controls, active)) {
        PreviewRow row;
        row.label = row_header_label(number, data.row_count());
        const RowFindings findings = attribution.row_findings(number);
        const std::vector<Finding> mark = attribution.row_mark(findings, active);
        row.marked = !mark.empty();
        row.reasons = reasons_text({mark, {}});
        row.cells.reserve(visible);
        const Row fields = data.row(number);
        for (std::size_t c = from; c < from + visible; ++c) {
            const std::string_view value = fields.value_or_empty(c);
            PreviewCell cell{
                display_value(value), Attribution::cell_marked(findings, c, active), {}};
            // Reasons are built only for highlighted cells. The comparison tells cell_reasons
            // whether this is the last field of the row itself, not the last column shown.
            if (cell.highlighted)
                cell.reasons = reasons_text(attribution.cell_reasons(
                    findings, value, number, c, c + 1 == fields.size(), active));
            row.cells.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

} // namespace kelvra
