// The document of the analysis report, written in document order as it is built.

#include "report/report.h"

#include "core/app_info.h"
#include "core/text.h"
#include "core/utf8.h"

#include <array>
#include <charconv>

namespace kelvra {

namespace {

// The document's line end. Files are opened in text mode, so on Windows each "\n" becomes
// CR LF when written and elsewhere it stays LF; the text itself always uses "\n".
constexpr std::string_view NL = "\n";

// Collects the document and hands it to the sink whenever a chunk is full. After the sink
// refused once, everything else is dropped.
class DocumentWriter {
  public:
    explicit DocumentWriter(const ReportSink& sink) : sink_(sink) {
        buffer_.reserve(CHUNK_BYTES + CHUNK_BYTES / 4);
    }

    [[nodiscard]] bool ok() const noexcept { return ok_; }

    DocumentWriter& text(std::string_view s) {
        buffer_.append(s);
        return *this;
    }
    DocumentWriter& escaped(std::string_view s) {
        append_escaped(buffer_, s);
        return *this;
    }
    DocumentWriter& plain(std::uint64_t value) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        buffer_.append(digits.data(), end);
        return *this;
    }
    DocumentWriter& separated(std::uint64_t value) {
        buffer_.append(fmt_number(static_cast<std::int64_t>(value)));
        return *this;
    }
    DocumentWriter& padded(std::uint64_t value, int width) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        const auto length = static_cast<int>(end - digits.data());
        if (length < width)
            buffer_.append(static_cast<std::size_t>(width - length), '0');
        buffer_.append(digits.data(), end);
        return *this;
    }
    // A line: `indent` spaces, then whatever follows until end_line().
    DocumentWriter& line(int indent) {
        buffer_.append(static_cast<std::size_t>(indent), ' ');
        return *this;
    }
    void end_line() {
        buffer_.append(NL);
        flush_if_full();
    }
    // Hands over a full chunk; the long line of problem rows calls it after each row.
    void flush_if_full() {
        if (buffer_.size() >= CHUNK_BYTES)
            flush();
    }
    // A whole line of fixed text.
    void line(int indent, std::string_view s) { line(indent).text(s).end_line(); }
    void empty_line() { end_line(); }

    bool finish() {
        flush();
        return ok_;
    }
    // Gives up: nothing more reaches the sink.
    void stop() { ok_ = false; }

  private:
    static constexpr std::size_t CHUNK_BYTES = 256 * 1024;

    void flush() {
        if (ok_ && !buffer_.empty())
            ok_ = sink_(buffer_);
        buffer_.clear();
    }

    const ReportSink& sink_;
    std::string buffer_;
    bool ok_ = true;
};

// Everything from the style element's start tag to its end tag.
constexpr std::string_view STYLE = R"(<style>
    body {
        margin: 0;
        padding: 32px;
        background: #f5f6f7;
        color: #222;
        font-family: "Yu Gothic UI", "Meiryo", sans-serif;
        line-height: 1.6;
    }
    .page {
        max-width: 1500px;
        margin: 0 auto;
    }
    h1 {
        margin: 0 0 6px;
        font-size: 28px;
    }
    .subtitle {
        color: #666;
        margin-bottom: 24px;
    }
    section {
        background: #fff;
        border: 1px solid #d8dadd;
        border-radius: 8px;
        padding: 18px 20px;
        margin-bottom: 18px;
        box-shadow: 0 1px 2px rgba(0,0,0,.04);
    }
    h2 {
        font-size: 19px;
        margin: 0 0 12px;
        padding-bottom: 7px;
        border-bottom: 1px solid #ddd;
    }
    table {
        border-collapse: collapse;
        width: 100%;
        background: white;
    }
    th {
        background: #eceeef;
        font-weight: bold;
        white-space: nowrap;
    }
    th, td {
        border: 1px solid #d7d9dc;
        padding: 6px 9px;
        text-align: left;
        vertical-align: top;
    }
    td.num, td.count {
        text-align: right;
        white-space: nowrap;
    }
    table.check-items td:first-child {
        white-space: nowrap;
    }
    td.blank {
        color: #888;
        background: #fafafa;
        font-style: italic;
    }
    .info td:first-child {
        width: 180px;
        background: #f5f6f7;
        font-weight: bold;
        white-space: nowrap;
    }
    .result {
        border-left: 5px solid #2e9b45;
        background: #f0faf2;
        padding: 12px 15px;
    }
    .result.warning {
        border-left-color: #d68b00;
        background: #fff8e8;
    }
    .result-title {
        font-weight: bold;
        margin-bottom: 3px;
    }
    .note {
        color: #666;
        font-size: 13px;
    }
    .scroll {
        overflow-x: auto;
    }
    .data-table {
        min-width: max-content;
    }
    code {
        white-space: pre-wrap;
        word-break: break-all;
        font-family: Consolas, monospace;
    }
    footer {
        color: #777;
        font-size: 12px;
        text-align: right;
        margin-top: 24px;
    }
</style>
)";

class ReportBuilder {
  public:
    ReportBuilder(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  const ReportSink& sink, const ProgressHook& progress)
        : data_(data), options_(options), file_size_(file_size), out_(sink), progress_(progress),
          columns_(data),
          active_items_(active_report_items(tally_issues(data), options.ignored)) {}

    bool build() {
        head();
        out_.line(4).text("<h1>").text(APP_NAME).text("</h1>").end_line();
        out_.line(4, "<div class=\"subtitle\">CSV解析レポート</div>");
        out_.empty_line();
        basic_information();
        out_.empty_line();
        verdict();
        out_.empty_line();
        check_items();
        out_.empty_line();
        columns();
        out_.empty_line();
        preview();
        out_.empty_line();
        summary();
        out_.empty_line();
        problem_data();
        out_.empty_line();
        out_.line(4, "<footer>");
        out_.line(8).text(APP_NAME).text(" Version ").text(APP_VERSION).end_line();
        out_.line(4, "</footer>");
        out_.line(0, "</div>");
        out_.line(0, "</body>");
        out_.line(0, "</html>");
        if (!out_.finish())
            return false;
        const std::uint64_t rows = data_.issue_row_numbers().size();
        return !progress_ || progress_(rows, rows);
    }

  private:
    void head() {
        out_.line(0, "<!DOCTYPE html>");
        out_.line(0, "<html lang=\"ja\">");
        out_.line(0, "<head>");
        out_.line(0, "<meta charset=\"UTF-8\">");
        out_.line(0)
            .text("<title>")
            .escaped(utf8_for_display(file_stem(file_name(data_.path()))))
            .text(" - CSV解析レポート</title>")
            .end_line();
        out_.text(STYLE);
        out_.line(0, "</head>");
        out_.line(0, "<body>");
        out_.line(0, "<div class=\"page\">");
    }

    void section_start(std::string_view heading) {
        out_.line(4, "<section>");
        out_.line(8).text("<h2>").text(heading).text("</h2>").end_line();
    }
    void section_end() { out_.line(4, "</section>"); }

    // A two-cell row of the information table; the value is written by `value`.
    template <class Value> void info_row(std::string_view label, Value&& value) {
        out_.line(12).text("<tr><td>").text(label).text("</td><td>");
        value();
        out_.text("</td></tr>").end_line();
    }

    void basic_information() {
        section_start("基本情報");
        out_.line(8, "<table class=\"info\">");
        info_row("ファイル名", [&] { out_.escaped(utf8_for_display(file_name(data_.path()))); });
        info_row("ファイルサイズ", [&] { out_.separated(file_size_).text(" bytes"); });
        info_row("文字コード", [&] { out_.text(encoding_display_name(data_.encoding())); });
        info_row("区切り文字", [&] { out_.escaped(delimiter_display_name(data_.delimiter())); });
        info_row("総行数", [&] { out_.separated(data_.row_count()); });
        info_row("データ行数", [&] { out_.separated(data_.data_row_count()); });
        info_row("列数", [&] { out_.separated(data_.column_count()); });
        out_.line(8, "</table>");
        section_end();
    }

    void verdict() {
        const ReportVerdict verdict = report_verdict(data_, active_items_);
        section_start("検品結果");
        out_.line(8).text("<div class=\"result ").text(verdict.status_class).text("\">").end_line();
        out_.line(12)
            .text("<div class=\"result-title\">")
            .text(verdict.title)
            .text("</div>")
            .end_line();
        out_.line(12).text("<div>").text(verdict.detail).text("</div>").end_line();
        out_.line(8, "</div>");
        section_end();
    }

    void table_head(std::initializer_list<std::string_view> headings) {
        out_.line(16, "<thead>");
        out_.line(20, "<tr>");
        for (const std::string_view heading : headings)
            out_.line(24).text("<th>").text(heading).text("</th>").end_line();
        out_.line(20, "</tr>");
        out_.line(16, "</thead>");
    }

    void check_items() {
        section_start("チェック項目一覧");
        out_.line(8, "<p class=\"note\">");
        out_.line(12, "このツールでは、次の項目を確認しています。");
        out_.line(12, "実際に検出された項目は、下の「検品結果の一覧」に表示します。");
        out_.line(8, "</p>");
        out_.line(8, "<div class=\"scroll\">");
        out_.line(12, "<table class=\"check-items\">");
        table_head({"確認コード", "検査項目", "内容"});
        out_.line(16, "<tbody>");
        out_.line(20);
        for (const CheckInfo& item : CHECK_CATALOGUE) {
            out_.text("<tr><td><strong>")
                .escaped(item.code)
                .text("</strong></td><td><strong>")
                .escaped(item.short_name)
                .text("</strong></td><td>")
                .escaped(item.description)
                .text("</td></tr>");
        }
        out_.end_line();
        out_.line(16, "</tbody>");
        out_.line(12, "</table>");
        out_.line(8, "</div>");
        section_end();
    }

    void columns() {
        section_start("CSVの列について");
        out_.line(8, "<p>");
        out_.line(12)
            .text("このCSVには <strong>")
            .separated(data_.column_count())
            .text(" 個</strong> の項目があります。")
            .end_line();
        out_.line(12, "「データあり」は完全な空欄ではない値の数です。");
        out_.line(12, "<strong>0 やスペースだけの値もデータあり</strong>として数えています。");
        out_.line(8, "</p>");
        out_.line(8, "<p class=\"note\">");
        out_.line(12,
                  "列番号は、プログラムなどで項目を指定するときに使う番号です。0から始まります。");
        out_.line(8, "</p>");
        out_.line(8, "<div class=\"scroll\">");
        out_.line(12, "<table>");
        table_head({"順番", "列番号", "項目名", "データあり", "空欄"});
        out_.line(16, "<tbody>");
        out_.line(20).end_line();
        for (std::size_t c = 0; c < data_.column_count(); ++c) {
            out_.line(16, "<tr>");
            out_.line(20).text("<td class=\"num\">").plain(c + 1).text("</td>").end_line();
            out_.line(20).text("<td class=\"num\">").plain(c).text("</td>").end_line();
            out_.line(20)
                .text("<td>")
                .escaped(column_name(data_, c, options_.header_mode))
                .text("</td>")
                .end_line();
            out_.line(20)
                .text("<td class=\"count\">")
                .separated(data_.column_non_empty()[c])
                .text("</td>")
                .end_line();
            out_.line(20)
                .text("<td class=\"count\">")
                .separated(data_.column_blank(c))
                .text("</td>")
                .end_line();
            out_.line(16, "</tr>");
            out_.line(16).end_line();
        }
        out_.line(16, "</tbody>");
        out_.line(12, "</table>");
        out_.line(8, "</div>");
        section_end();
    }

    void preview() {
        section_start("読み込みデータの確認");
        out_.line(8, "<p class=\"note\">");
        out_.line(12, "最大10行を表示しています。空欄は「（空欄）」と表示します。");
        out_.line(8, "</p>");
        out_.line(8, "<div class=\"scroll\">");
        out_.line(12, "<table class=\"data-table\">");
        out_.line(16, "<thead>");
        out_.line(20, "<tr>");
        out_.line(24, "<th>行</th>");
        out_.line(24);
        for (std::size_t c = 0; c < data_.column_count(); ++c)
            out_.text("<th>").escaped(column_name(data_, c, options_.header_mode)).text("</th>");
        out_.end_line();
        out_.line(20, "</tr>");
        out_.line(16, "</thead>");
        out_.line(16, "<tbody>");
        out_.line(20);
        const std::vector<std::size_t> rows = report_preview_rows(data_, options_);
        if (rows.empty())
            out_.text("<tr><td>データ行はありません。</td></tr>");
        for (const std::size_t number : rows) {
            const Row row = data_.row(number);
            out_.text("<tr><td class=\"num\">").plain(number).text("</td>");
            for (std::size_t c = 0; c < data_.column_count(); ++c) {
                const std::string_view value = row.value_or_empty(c);
                if (value.empty())
                    out_.text("<td class=\"blank\">（空欄）</td>");
                else
                    out_.text("<td>").escaped(value).text("</td>");
            }
            out_.text("</tr>");
        }
        out_.end_line();
        out_.line(16, "</tbody>");
        out_.line(12, "</table>");
        out_.line(8, "</div>");
        section_end();
    }

    void summary() {
        section_start("検品結果の一覧");
        out_.line(8, "<p class=\"note\">画面の「検品結果」と同じ確認項目を、列番号と件数で記録"
                     "しています。列番号は1始まりです。</p>");
        out_.line(8, "<div class=\"scroll\">");
        out_.line(12, "<table>");
        out_.line(16, "<thead><tr><th>確認コード</th><th>列番号</th><th>件数</th><th>扱い</th>"
                      "</tr></thead>");
        out_.line(16).text("<tbody>");
        if (active_items_.empty())
            out_.text("<tr><td colspan=\"4\">確認項目はありません。</td></tr>");
        for (const IssueCount& item : active_items_) {
            out_.text("<tr><td>")
                .escaped(check_code(item.key.code))
                .text("</td><td class=\"num\">")
                .escaped(column_text(item.key.column))
                .text("</td><td class=\"count\">")
                .separated(item.count)
                .text("</td><td>このエラーは無視：いいえ</td></tr>");
        }
        out_.text("</tbody>").end_line();
        out_.line(12, "</table>");
        out_.line(8, "</div>");
        section_end();
    }

    void problem_data() {
        section_start("問題のあるデータ");
        out_.line(8, "<p class=\"note\">確認コードが付いた行を、元データに近い <code>|</code> "
                     "区切りで表示しています。これは修正ではなく、確認のための参考表示です。</p>");
        out_.line(8, "<div class=\"scroll\">");
        out_.line(12, "<table class=\"data-table\">");
        out_.line(16, "<thead>");
        out_.line(20, "<tr><th>行番号</th><th>確認コード</th><th>列番号</th><th>内容</th>"
                      "<th>元データ（|区切り）</th></tr>");
        out_.line(16, "</thead>");
        out_.line(16, "<tbody>");
        out_.line(20);
        if (!problem_rows())
            out_.text("<tr><td colspan=\"5\">問題として検出されたデータはありません。</td></tr>");
        out_.end_line();
        out_.line(16, "</tbody>");
        out_.line(12, "</table>");
        out_.line(8, "</div>");
        section_end();
    }

    // What the problem rows of one source row share.
    struct SourceRow {
        std::size_t number = 0;
        PerCheck<std::string_view> reason_of{}; // by check: the reason of its first finding
        std::string raw;                        // escaped raw text, built on first use
        bool raw_built = false;
    };

    // Writes the problem rows on the current line; returns whether there was any. Stops early
    // once the sink has refused a chunk.
    bool problem_rows() {
        const auto& numbers = data_.issue_row_numbers();
        SourceRow source;
        const std::span<const std::size_t> all(numbers);
        for (std::size_t i = 0; i < numbers.size() && out_.ok(); ++i) {
            if (i % ROWS_PER_REPORT == 0 && progress_ && !progress_(i, numbers.size())) {
                out_.stop();
                break;
            }
            if (i % PREFETCH_BATCH == 0)
                prefetch_rows(data_, all.subspan(i, std::min(PREFETCH_BATCH, numbers.size() - i)));
            source.number = numbers[i];
            source.reason_of = {};
            source.raw_built = false;
            // One reason per code, from its first finding; codes in order of first finding.
            PerCheck<Check> order{};
            std::size_t codes = 0;
            for (const Finding& finding : data_.findings_at(i)) {
                auto& reason = source.reason_of[check_index(finding.code)];
                if (reason.empty()) {
                    reason = reason_text(finding);
                    order[codes++] = finding.code;
                }
            }
            for (std::size_t k = 0; k < codes; ++k) {
                const Check code = order[k];
                if (code == Check::C001) {
                    problem_row(source, code, -1);
                    continue;
                }
                for (const FindingColumns::Hit& hit : columns_.row(i)) {
                    if (hit.checks & check_bit(code))
                        problem_row(source, code, hit.column);
                }
            }
        }
        return any_problem_row_;
    }

    // One problem row, unless its issue key is ignored.
    void problem_row(SourceRow& source, Check code, std::int64_t column) {
        if (options_.ignored.contains({code, column}))
            return;
        if (!source.raw_built) {
            source.raw.clear();
            raw_text(source.number, source.raw);
            source.raw_built = true;
        }
        out_.text("<tr><td class=\"num\">")
            .padded(source.number, row_digits_)
            .text("</td><td>")
            .escaped(check_code(code))
            .text("</td><td class=\"num\">");
        // The column text: "—" for the whole row, else the 1-based column number.
        if (column < 0)
            out_.text("—");
        else
            out_.plain(static_cast<std::uint64_t>(column) + 1);
        out_.text("</td><td>")
            .escaped(source.reason_of[check_index(code)])
            .text("</td><td><code>")
            .text(source.raw)
            .text("</code></td></tr>");
        any_problem_row_ = true;
        // The problem rows form one line, as long as the report; hand over full chunks on
        // the way (one wide source row can give thousands of problem rows).
        out_.flush_if_full();
    }

    // The row's fields joined with "|", escaped ("|" itself needs no escaping). A row longer
    // than RAW_TEXT_LIMIT characters shows only its start and its whole length: every problem
    // row of a source row repeats its text, so one wide row would otherwise make the report
    // grow with the square of its width.
    void raw_text(std::size_t number, std::string& raw) const {
        const Row row = data_.row(number);
        std::size_t length = row.size() == 0 ? 0 : row.size() - 1; // the separators
        for (std::size_t c = 0; c < row.size(); ++c)
            length += count_code_points(row[c]);
        std::size_t room = std::min(length, RAW_TEXT_LIMIT);
        for (std::size_t c = 0; c < row.size() && room != 0; ++c) {
            if (c != 0) {
                raw.push_back('|');
                if (--room == 0)
                    break;
            }
            const std::string_view value = row[c];
            const std::size_t end = utf8_prefix_bytes(value, room);
            append_escaped(raw, value.substr(0, end));
            room -= count_code_points(value.substr(0, end));
        }
        if (length > RAW_TEXT_LIMIT)
            raw.append("…（全")
                .append(fmt_number(static_cast<std::int64_t>(length)))
                .append("文字）");
    }

    // Rows with findings between two calls of the progress hook: a few hundred kilobytes of
    // document at most, so a stop is felt at once.
    static constexpr std::size_t ROWS_PER_REPORT = 1024;

    const CsvData& data_;
    const ReportOptions& options_;
    std::uint64_t file_size_;
    DocumentWriter out_;
    const ProgressHook& progress_;
    FindingColumns columns_;
    std::vector<IssueCount> active_items_;
    int row_digits_ = report_row_digits(data_);
    bool any_problem_row_ = false;
};

} // namespace

bool build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  const ReportSink& sink, const ProgressHook& progress) {
    return ReportBuilder(data, options, file_size, sink, progress).build();
}

void build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  std::ostream& out) {
    build_report(data, options, file_size, [&](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return static_cast<bool>(out);
    });
}

} // namespace kelvra
