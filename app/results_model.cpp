#include "app/results_model.h"

#include "results/record_checks.h"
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
        if (!ignored.contains(key))
            active.insert(active.end(), key);
    }
    return active;
}

bool issue_row_is_active(const CsvData& data, std::size_t row_number,
                         const std::set<IssueKey>& active) {
    if (active.empty())
        return false;
    // A code can be recorded once per field; its columns need asking only once.
    unsigned asked = 0;
    for (const Finding& finding : data.findings(row_number)) {
        const unsigned bit = 1u << static_cast<unsigned>(finding.code);
        if (asked & bit)
            continue;
        asked |= bit;
        for (const std::int64_t column : columns_for_issue(data, row_number, finding.code)) {
            if (active.contains({finding.code, column}))
                return true;
        }
    }
    return false;
}

} // namespace kelvra
