#pragma once

// The decisions of the analysis report that do not depend on how it is written: escaping, the
// proposed file name, the active items, the verdict and the preview's choice of rows. No Qt.

#include "core/checks.h"
#include "core/csv_data.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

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

// Asks the processor to fetch the start of the text of each listed row (row numbers). The rows
// with findings lie scattered over the whole text, each a cache miss when visited one by one;
// asked for a batch ahead, the memory system fetches them side by side.
void prefetch_rows(const CsvData& data, std::span<const std::size_t> row_numbers) noexcept;

// How many rows ahead the loops over rows with findings prefetch.
inline constexpr std::size_t PREFETCH_BATCH = 32;

// The columns behind the findings of every row with findings, found with one scan per row
// that stops as soon as every finding of the row is placed. Gives the same columns as
// columns_for_issue, without scanning a row once per code.
class FindingColumns {
  public:
    // One field that produced findings: its column index and the checks that fired there, as
    // bits (bit n for check Cn; C001 never appears, it concerns the whole row).
    struct Hit {
        std::uint32_t column;
        std::uint32_t checks;
    };

    explicit FindingColumns(const CsvData& data);

    // The hits of the i-th row with findings (i indexes CsvData::issue_row_numbers()), in
    // column order.
    [[nodiscard]] std::span<const Hit> row(std::size_t i) const noexcept {
        return {hits_.data() + starts_[i], hits_.data() + starts_[i + 1]};
    }

  private:
    std::vector<Hit> hits_;
    std::vector<std::size_t> starts_{0};
};

// The tally's issue keys that are not ignored, by code and then column ascending.
[[nodiscard]] std::vector<IssueCount> active_report_items(std::vector<IssueCount> tally,
                                                          const std::set<IssueKey>& ignored);
[[nodiscard]] std::vector<IssueCount> active_report_items(const CsvData& data,
                                                          const std::set<IssueKey>& ignored);

// Characters (code points, "|" separators included, before escaping) of a source row that a
// problem row shows; a longer row shows these and then "…（全N文字）" with its whole length.
inline constexpr std::size_t RAW_TEXT_LIMIT = 1000;

// "—" for C001's whole-row column -1, else the 1-based column number.
[[nodiscard]] std::string column_text(std::int64_t column);

// The verdict block's class ("ok" or "warning"), title and detail line.
struct ReportVerdict {
    std::string_view status_class;
    std::string_view title;
    std::string detail;
};
[[nodiscard]] ReportVerdict report_verdict(const CsvData& data,
                                           std::span<const IssueCount> active_items);

// The row numbers (1-based) of the report's own preview, at most 10. Unlike the window's
// preview, problem-only mode takes every row with findings, ignored or not, and drops row 1
// in header mode only after the limit was applied.
[[nodiscard]] std::vector<std::size_t> report_preview_rows(const CsvData& data,
                                                           const ReportOptions& options);

// Decimal digits of max(1, row_count): the width of the zero-padded row numbers.
[[nodiscard]] int report_row_digits(const CsvData& data);

} // namespace kelvra
