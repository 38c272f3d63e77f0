#include "app/preview_model.h"

#include "app/results_model.h"

#include <algorithm>

namespace kelvra {

std::string display_value(std::string_view value) {
    return value.empty() ? std::string("（空欄）") : std::string(value);
}

ColumnRange preview_column_range(int col_from, int col_to, std::size_t column_count) {
    ColumnRange range;
    range.from = static_cast<std::size_t>(std::max(1, col_from) - 1);
    range.to = static_cast<std::size_t>(std::max(1, col_to));
    if (range.to <= range.from) {
        // The last column was stepped below the first: it snaps back to the first.
        range.to = std::min(column_count, range.from + 1);
        range.corrected_to = static_cast<int>(range.to);
    }
    range.to = std::min(column_count, range.to);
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
        // Stops at the limit: the rows after it could not change what is shown.
        for (const std::size_t number : data.issue_row_numbers()) {
            if (shown.size() == limit)
                break;
            if (number == 1 && controls.header_mode == HeaderMode::header)
                continue;
            if (issue_row_is_active(data, number, active))
                shown.push_back(number);
        }
        return shown;
    }
    const std::size_t start =
        controls.header_mode == HeaderMode::header && data.row_count() > 0 ? 1 : 0;
    for (std::size_t position = start; position < start + limit && position < data.row_count();
         ++position)
        shown.push_back(position + 1);
    return shown;
}

std::string row_header_label(std::size_t row_number, std::size_t total_rows) {
    const std::size_t width = std::to_string(total_rows).size();
    std::string label = std::to_string(row_number);
    if (label.size() < width)
        label.insert(0, width - label.size(), '0');
    return label;
}

bool cell_highlighted(std::span<const Finding> row_findings, std::size_t column,
                      const std::set<IssueKey>& active) {
    return std::any_of(row_findings.begin(), row_findings.end(), [&](const Finding& finding) {
        return active.contains({finding.code, static_cast<std::int64_t>(column)});
    });
}

std::string cell_reasons(std::span<const Finding> row_findings, std::string_view value,
                         bool is_last_field, bool test_cp932, std::size_t column,
                         const std::set<IssueKey>& active) {
    const auto key_active = [&](Check code) {
        return active.contains({code, static_cast<std::int64_t>(column)});
    };
    const unsigned bits = value.empty() ? 0 : value_check_bits(value, test_cp932, is_last_field);
    std::string own;
    std::string elsewhere;
    unsigned seen = 0; // checks already named
    for (const Finding& finding : row_findings) {
        const unsigned bit = check_bit(finding.code);
        if ((seen & bit) != 0 || !key_active(finding.code))
            continue;
        seen |= bit;
        std::string& out = (bits & bit) != 0 ? own : elsewhere;
        // The cell's own value decides C004's variant; another column's finding keeps its own.
        const bool alt = (bits & bit) != 0
                             ? finding.code == Check::C004 && (bits & ALT_REASON_BIT) != 0
                             : finding.alt_reason;
        if (!out.empty())
            out.push_back('\n');
        out.append(reason_text({finding.code, alt}));
    }
    if (!own.empty() || elsewhere.empty())
        return own;
    return elsewhere + "\n" + std::string(OTHER_COLUMN_NOTE);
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

    for (const std::size_t number : select_preview_rows(data, controls, active)) {
        PreviewRow row{row_header_label(number, data.row_count()), {}};
        row.cells.reserve(visible);
        const Row fields = data.row(number);
        const std::span<const Finding> findings = data.findings(number);
        const bool test_cp932 = data.encoding() == Encoding::utf8;
        for (std::size_t c = from; c < from + visible; ++c) {
            const std::string_view value = fields.value_or_empty(c);
            PreviewCell cell{display_value(value), cell_highlighted(findings, c, active), {}};
            if (cell.highlighted)
                cell.reasons =
                    cell_reasons(findings, value, c + 1 == fields.size(), test_cp932, c, active);
            row.cells.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

} // namespace kelvra
