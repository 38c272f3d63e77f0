#include "app/results_model.h"

#include "core/text.h"

namespace kelvra {

namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

} // namespace

std::array<std::string, 5> structure_row(const CsvData& data, std::size_t column, HeaderMode mode) {
    return {std::to_string(column + 1), std::to_string(column), column_name(data, column, mode),
            fmt_number(static_cast<std::int64_t>(data.column_non_empty()[column])),
            fmt_number(static_cast<std::int64_t>(data.column_blank(column)))};
}

std::string check_list_text(Check check) {
    std::string text(check_code(check));
    text += "  ";
    text += short_name(check);
    return text;
}

std::string result_line_text(const IssueCount& issue) {
    std::string text(check_code(issue.key.code));
    text += "：";
    text += list_name(issue.key.code);
    text += IDEOGRAPHIC_SPACE;
    const std::string count = fmt_number(static_cast<std::int64_t>(issue.count));
    if (issue.key.code == Check::C001) {
        text += "行数：" + count + " 行";
    } else {
        text += "列番号：" + std::to_string(issue.key.column + 1);
        text += IDEOGRAPHIC_SPACE;
        text += "件数：" + count + " 件";
    }
    return text;
}

std::vector<ResultLine> result_lines(const std::vector<IssueCount>& tally) {
    std::vector<ResultLine> lines;
    lines.reserve(tally.size());
    for (const IssueCount& issue : tally)
        lines.push_back({issue.key, result_line_text(issue)});
    return lines;
}

SummaryLine initial_summary_line() {
    return {"CSVを読み込んでください。", "color: #444444;"};
}

SummaryLine summary_line(std::size_t line_count, std::size_t active_count, std::size_t row_count) {
    constexpr std::string_view warning_style = "color: #9a5b00; font-weight: bold;";
    constexpr std::string_view good_style = "color: #247a32; font-weight: bold;";
    if (line_count > 0 && active_count > 0) {
        std::string text =
            "⚠ 確認が必要な項目があります。（" + std::to_string(active_count) + "件）";
        text += IDEOGRAPHIC_SPACE;
        text += "下の一覧で内容を確認してください。";
        return {std::move(text), warning_style};
    }
    if (line_count > 0)
        return {"✓ 検出された確認コードはすべて無視設定になっています。", good_style};
    return {"✓ 確認コードは検出されませんでした。全 " +
                fmt_number(static_cast<std::int64_t>(row_count)) + " 行を確認しました。",
            good_style};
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
