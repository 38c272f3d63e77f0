#pragma once

#include "checks/checks.h"

#include <cstddef>
#include <string>

namespace kelvra {

// The text of one line of the results list: the code, "：", the check's list name, then for
// a row check (C001) "　行数：" and the count with separators and " 行"; for a value check
// "　列番号：" with the 1-based column number (never separated), "　件数：", the count with
// separators and " 件". For example "C003：半角カタカナ　列番号：3　件数：1,234 件".
[[nodiscard]] std::string result_line_text(const IssueCount& line);

// Which of its three texts the summary line above the results list shows.
enum class SummaryState {
    nothing_found, // no result line at all
    all_ignored,   // lines, every one of them ignored
    active,        // at least one line not ignored
};

struct SummaryLine {
    SummaryState state;
    std::string text;
};

// The summary line for `line_count` result lines of which `active_count` are not ignored, in
// a file of `row_count` rows. The active count is shown in plain decimal, the row count with
// separators.
[[nodiscard]] SummaryLine summary_line(std::size_t line_count, std::size_t active_count,
                                       std::size_t row_count);

} // namespace kelvra
