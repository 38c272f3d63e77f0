#pragma once

// What the column structure table, the check list, the results list and the summary line show,
// computed from the record and the window state. The window only displays these values.

#include "core/checks.h"
#include "core/csv_data.h"

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// The five cells of the structure table's row for column `column`: position (1-based), index,
// name under `mode`, filled count and blank count (counts with separators).
[[nodiscard]] std::array<std::string, 5> structure_row(const CsvData& data, std::size_t column,
                                                       HeaderMode mode);

// The check list's label for `check`: code, two spaces, short name ("C001  列数不一致").
[[nodiscard]] std::string check_list_text(Check check);

// One line of the results list: its issue key and its text.
struct ResultLine {
    IssueKey key;
    std::string text;
};

// The text of one line: rows for C001, column number (1-based) and rows for the others.
[[nodiscard]] std::string result_line_text(const IssueCount& issue);

// The lines for a tally, in the tally's order (by code, then column ascending).
[[nodiscard]] std::vector<ResultLine> result_lines(const std::vector<IssueCount>& tally);

// The summary line above the results list: its text and its own style sheet.
struct SummaryLine {
    std::string text;
    std::string_view style;
    friend bool operator==(const SummaryLine&, const SummaryLine&) = default;
};

// Before any file is loaded.
[[nodiscard]] SummaryLine initial_summary_line();

// After a rebuild of the results list: `line_count` lines of which `active_count` are not
// ignored, for a file of `row_count` rows.
[[nodiscard]] SummaryLine summary_line(std::size_t line_count, std::size_t active_count,
                                       std::size_t row_count);

// The keys that have a line and are not ignored.
[[nodiscard]] std::set<IssueKey> active_issue_keys(const std::vector<IssueKey>& keys_on_screen,
                                                   const std::set<IssueKey>& ignored);

// True when one of the row's findings, paired with a column it applies to, is an active key.
// A row without findings (or a row number outside the record) is never active.
[[nodiscard]] bool issue_row_is_active(const CsvData& data, std::size_t row_number,
                                       const std::set<IssueKey>& active);

} // namespace kelvra
