#pragma once

// What the column structure table, the check list, the results list and the summary line show,
// computed from the record and the window state. The window only displays these values.

#include "checks/checks.h"
#include "read/csv_data.h"
#include "results/facts.h"
#include "results/result_lines.h"

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// The check list's label for `check`: code, two spaces, short name ("C001  列数不一致").
[[nodiscard]] std::string check_list_text(Check check);

// One line of the results list: its issue key and its text.
struct ResultLine {
    IssueKey key;
    std::string text;
};

// The lines for a tally, in the tally's order (by code, then column ascending), with the texts
// of result_line_text.
[[nodiscard]] std::vector<ResultLine> result_lines(const std::vector<IssueCount>& tally);

// The summary line above `lines` while the keys in `ignored` are ignored, for a file of
// `row_count` rows. Loading, a change of the header mode and ticking a line all show this.
[[nodiscard]] SummaryLine results_summary(const std::vector<ResultLine>& lines,
                                          const std::set<IssueKey>& ignored, std::size_t row_count);

// The summary line's text before any file is loaded.
[[nodiscard]] std::string_view initial_summary_text();
// The summary line's own style sheet: grey before a load, amber while lines are active,
// green otherwise.
[[nodiscard]] std::string_view initial_summary_style();
[[nodiscard]] std::string_view summary_style(SummaryState state);

// The keys that have a line and are not ignored.
[[nodiscard]] std::set<IssueKey> active_issue_keys(const std::vector<IssueKey>& keys_on_screen,
                                                   const std::set<IssueKey>& ignored);

} // namespace kelvra
