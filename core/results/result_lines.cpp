/*
 * Builds the text of the results list and of the summary above it from counts the caller supplies,
 * keeping no state.
 */
#include "results/result_lines.h"

#include "text/text.h"

namespace kelvra {

namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

std::string with_separators(std::size_t count) {
    return fmt_number(static_cast<std::int64_t>(count));
}

} // namespace

std::string result_line_text(const IssueCount& line) {
    std::string text(check_code(line.key.code));
    text += "：";
    text += list_name(line.key.code);
    text += IDEOGRAPHIC_SPACE;
    // A row check belongs to no single column, so its line ends here without a column number.
    if (is_row_check(line.key.code)) {
        text += "行数：" + with_separators(line.count) + " 行";
        return text;
    }
    // The key's column is 0-based: index 2 is shown as 3.
    text += "列番号：" + std::to_string(line.key.column + 1);
    text += IDEOGRAPHIC_SPACE;
    text += "件数：" + with_separators(line.count) + " 件";
    return text;
}

SummaryLine summary_line(std::size_t line_count, std::size_t active_count, std::size_t row_count) {
    // Tested first because no lines also means no active ones; otherwise an empty result would be
    // reported as all ignored.
    if (line_count == 0) {
        return {SummaryState::nothing_found, "✓ 確認コードは検出されませんでした。全 " +
                                                 with_separators(row_count) +
                                                 " 行を確認しました。"};
    }
    if (active_count == 0)
        return {SummaryState::all_ignored,
                "✓ 検出された確認コードはすべて無視設定になっています。"};
    return {SummaryState::active,
            "⚠ 確認が必要な項目があります。（" + std::to_string(active_count) + "件）" +
                std::string(IDEOGRAPHIC_SPACE) + "下の一覧で内容を確認してください。"};
}

} // namespace kelvra
