/*
 * Turns the issue tally and the set of ignored keys into the texts, styles and key sets that the
 * window displays. The lines built from a tally are the ones the summary then counts, in total and
 * as still active. No state is kept between calls, so a caller asks again after the lines or the
 * ignored keys change.
 */
#include "app/results_model.h"

#include "results/attribution.h"
#include "text/text.h"

namespace kelvra {

std::string check_list_text(Check check) {
    std::string text(check_code(check));
    text += "  ";
    text += short_name(check);
    return text;
}

std::vector<ResultLine> result_lines(const std::vector<IssueCount>& tally) {
    std::vector<ResultLine> lines;
    lines.reserve(tally.size());
    for (const IssueCount& issue : tally)
        lines.push_back({issue.key, result_line_text(issue)});
    return lines;
}

SummaryLine results_summary(const std::vector<ResultLine>& lines, const std::set<IssueKey>& ignored,
                            std::size_t row_count) {
    return summary_line(lines.size(), active_issue_count(lines, ignored), row_count);
}

std::string_view initial_summary_text() {
    return "CSVを読み込んでください。";
}

std::string_view initial_summary_style() {
    return "color: #444444;";
}

std::string_view summary_style(SummaryState state) {
    return state == SummaryState::active ? "color: #9a5b00; font-weight: bold;"
                                         : "color: #247a32; font-weight: bold;";
}

std::set<IssueKey> active_issue_keys(const std::vector<IssueKey>& keys_on_screen,
                                     const std::set<IssueKey>& ignored) {
    std::set<IssueKey> active;
    for (const IssueKey& key : keys_on_screen) {
        // The end hint makes insertion cheap while keys arrive in ascending order; another order
        // or a repeated key still gives a correct set.
        if (!ignored.contains(key))
            active.insert(active.end(), key);
    }
    return active;
}

} // namespace kelvra
