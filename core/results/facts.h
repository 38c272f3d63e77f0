#pragma once

// The facts shown about a record and their labels, in one place for the window, the report and
// kelvra-cli: each side renders the same fact from the same function and only chooses how to
// write it (a label, an HTML cell, a terminal line).

#include "checks/checks.h"
#include "read/csv_data.h"
#include "read/notices.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// One fact of the basic information: its label (without the full-width colon) and its value.
// `from_file` marks a value taken from outside (the file name): the report and the terminal
// make such text safe to show before writing it.
struct Fact {
    std::string_view label;
    std::string value;
    bool from_file = false;
};

// The labels of the basic information, in the order every side shows them.
inline constexpr std::array<std::string_view, 7> BASIC_FACT_LABELS = {
    "ファイル名", "ファイルサイズ", "文字コード", "区切り文字", "総行数", "データ行数", "列数"};

// Appended to the encoding or the delimiter the user chose: "日本語（EUC-JP）・指定".
inline constexpr std::string_view CHOSEN_MARK = "・指定";
// The encoding and the delimiter as the basic information shows them: the display name, and
// CHOSEN_MARK where the user chose it.
[[nodiscard]] std::string encoding_fact_text(const CsvData& data);
[[nodiscard]] std::string delimiter_fact_text(const CsvData& data);

// The basic information of `data`: file name, file size (with separators and " bytes", or
// "不明" when `file_size` is nullopt), encoding, delimiter, rows, data rows and columns (counts
// with separators). Notices found while reading are facts of their own: reading_notices().
[[nodiscard]] std::array<Fact, BASIC_FACT_LABELS.size()>
basic_facts(const CsvData& data, std::optional<std::uint64_t> file_size);

// The heading of the reading notices, which follow the basic information only for a file that
// has any.
inline constexpr std::string_view READING_NOTICES_TITLE = "読み込み時の注意";

// What reading noticed about `data`, one line each in a fixed order; empty for a file without
// any.
[[nodiscard]] std::vector<Notice> reading_notices(const CsvData& data);

// The five cells of the column structure's row for column `column`: position (1-based),
// index, name under `mode`, filled count and blank count (counts with separators).
[[nodiscard]] std::array<std::string, 5> structure_row(const CsvData& data, std::size_t column,
                                                       HeaderMode mode);

// The heading of the header-mode choice and the label of each mode.
inline constexpr std::string_view HEADER_MODE_TITLE = "1行目の扱い";
[[nodiscard]] std::string_view header_mode_label(HeaderMode mode) noexcept;

// How many of `lines` (a tally, the results list: anything with an issue key `key`) are not
// ignored.
template <class Lines>
[[nodiscard]] std::size_t active_issue_count(const Lines& lines,
                                             const std::set<IssueKey>& ignored) {
    std::size_t active = 0;
    for (const auto& line : lines)
        active += ignored.contains(line.key) ? 0 : 1;
    return active;
}

// An issue key's column as shown: "—" for a row check's WHOLE_ROW_COLUMN, else the 1-based
// column number.
[[nodiscard]] std::string issue_column_text(std::int64_t column);

} // namespace kelvra
