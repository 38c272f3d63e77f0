#pragma once

// The decisions of the analysis report that do not depend on how it is written: escaping, the
// proposed file name, the active items, the verdict and the preview's choice of rows. No Qt.

#include "checks/checks.h"
#include "read/csv_data.h"
#include "results/facts.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// How many bytes the report may take. A document that fits in `document` bytes is written
// whole, whatever its tables hold. A larger one is cut: each table whose rows exceed its share
// below shows the rows that fit and ends with one row that says how many were left out of how
// many, and the rows of "問題のあるデータ" take whatever the document has left.
//
// Why the document then stays within `document` bytes (64 MB, 64,000,000 bytes):
// - The text outside the tables (head and style, headings, notes, the information table, the
//   check items, the footer) is under FIXED_TEXT_BYTES: about 9 KB, of which only the file
//   name varies. A file name holds at most 255 bytes, or 255 UTF-16 units (765 bytes) on
//   Windows; escaped, each byte takes at most 6 (&#x27;), so title and name cell take under
//   10 KB together.
// - Each cut table holds at most its share, its closing row included: the verdict's list of
//   items 256 KiB, the column table 4 MiB, the preview 16 MiB, the summary table 4 MiB, 24.25
//   MiB (25,427,968 bytes) together. A column row or a preview column holds at most 11 values
//   of 131,072 characters, 786,432 bytes each when escaped (8.7 MB), so a share always has
//   room for at least one column.
// - The problem rows take what is left once the text after them is counted, so the document
//   ends within 64,000,000 bytes; what is left is at least 64,000,000 - 65,536 - 25,427,968 =
//   38,506,496 bytes, room for 6,000 rows of the longest kind (1,000 characters of raw text,
//   each 6 bytes escaped, under 6,300 bytes a row) and well over 100,000 of a business file.
// Whether the document fits whole is found by counting it, without its problem rows, up to
// the limit, and its problem rows only when a table exceeds its share: the cost of deciding
// is bounded by the limit too.
struct ReportLimits {
    std::uint64_t document = 64'000'000;
    std::uint64_t verdict_items = std::uint64_t{256} << 10;
    std::uint64_t column_rows = std::uint64_t{4} << 20;
    std::uint64_t preview = std::uint64_t{16} << 20;
    std::uint64_t summary_rows = std::uint64_t{4} << 20;
};

inline constexpr std::uint64_t FIXED_TEXT_BYTES = std::uint64_t{64} << 10;

static_assert([] {
    const ReportLimits limits;
    const std::uint64_t tables =
        limits.verdict_items + limits.column_rows + limits.preview + limits.summary_rows;
    // At least 6,000 problem rows of the longest kind (under 6,300 bytes).
    return FIXED_TEXT_BYTES + tables + 6000 * 6300 <= limits.document;
}());

// What a cut list left out: "…ほか 12,345 件（全 1,234,567 件）は省略しました。" with `unit`
// ("列", "項目", "件").
[[nodiscard]] std::string omission_text(std::uint64_t left_out, std::uint64_t total,
                                        std::string_view unit);
// The closing row of a cut table adds where the rest can be seen.
inline constexpr std::string_view REST_ELSEWHERE = "残りは画面またはコマンドラインで確認できます。";

// What the report takes from the main window at the moment the user confirms the save
// dialog. The desktop app and kelvra-cli build the same bytes from the same options.
struct ReportOptions {
    HeaderMode header_mode = HeaderMode::header;
    std::set<IssueKey> ignored;
    int preview_rows = 10; // value of the preview's row-count spin box, 1 to 10
    bool problem_only = false;
};

// `value` with & < > " ' replaced by &amp; &lt; &gt; &quot; &#x27;, each character once.
[[nodiscard]] std::string esc(std::string_view value);
// Appends esc(value) to `out` without a temporary.
void append_escaped(std::string& out, std::string_view value);

// The name the save dialog proposes: the source file's stem and "_解析レポート.html"
// ("a.b.csv" gives "a.b_解析レポート.html").
[[nodiscard]] std::string default_report_name(std::string_view source_path);
// That name in the source file's folder (the bare name when the path has no folder).
[[nodiscard]] std::string default_report_path(std::string_view source_path);

// Asks the processor to fetch the start of the text of the rows with findings from the
// `from`-th (an index of CsvData::issue_row_numbers()) on, PREFETCH_BATCH of them or up to the
// last. The rows with findings lie scattered over the whole text, each a cache miss when
// visited one by one; asked for a batch ahead, the memory system fetches them side by side.
void prefetch_rows(const CsvData& data, std::size_t from) noexcept;

// How many rows ahead the loops over rows with findings prefetch.
inline constexpr std::size_t PREFETCH_BATCH = 32;

// The tally's issue keys that are not ignored, by code and then column ascending.
[[nodiscard]] std::vector<IssueCount> active_report_items(std::vector<IssueCount> tally,
                                                          const std::set<IssueKey>& ignored);
// The items of the report of `data` with `options`: the tally under its header mode without
// its ignored keys.
[[nodiscard]] std::vector<IssueCount> active_report_items(const CsvData& data,
                                                          const ReportOptions& options);

// Characters (code points, "|" separators included, before escaping) of a source row that a
// problem row shows; a longer row shows these and then "…（全N文字）" with its whole length.
inline constexpr std::size_t RAW_TEXT_LIMIT = 1000;

// The verdict block's class ("ok" or "warning"), title and detail line.
struct ReportVerdict {
    std::string_view status_class;
    std::string_view title;
    std::string detail;
    // Bytes of the items' texts in `detail` (their separators and the closing note included),
    // and whether some were left out.
    std::size_t item_bytes = 0;
    bool items_cut = false;
};
// The items' texts take at most `item_budget` bytes: when they do not fit, those that fit
// with "…ほか N 項目（全 M 項目）は省略しました。" after them.
[[nodiscard]] ReportVerdict report_verdict(const CsvData& data,
                                           std::span<const IssueCount> active_items,
                                           std::size_t item_budget = SIZE_MAX);

// The row numbers (1-based) of the report's own preview, at most 10. Unlike the window's
// preview, problem-only mode takes every row with findings under the header mode, ignored or
// not, and drops row 1 in header mode only after the limit was applied.
[[nodiscard]] std::vector<std::size_t> report_preview_rows(const CsvData& data,
                                                           const ReportOptions& options);

// Decimal digits of max(1, row_count): the width of the zero-padded row numbers.
[[nodiscard]] int report_row_digits(const CsvData& data);

} // namespace kelvra
