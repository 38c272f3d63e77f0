// The document of the analysis report, written in document order as it is built.

#include "report/report.h"

#include "app_info.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "results/attribution.h"
#include "results/facts.h"
#include "text/text.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace kelvra {

namespace {

// The line end of the fixed texts below; each becomes the document's own line end as it is
// appended (CR LF in a report written on Windows). Line breaks inside values are never
// translated: they are the source's bytes.
constexpr char FIXED_NL = '\n';

// Appending text, numbers and indentation: shared by the document and by the scratch text of
// one table row.
template <class Self> class Appending {
  public:
    Self& text(std::string_view s) {
        buffer().append(s);
        return self();
    }
    // Fixed text of whole lines, each ended by FIXED_NL, with the document's line ends.
    Self& lines(std::string_view s) {
        for (std::size_t start = 0; start < s.size();) {
            const std::size_t end = std::min(s.find(FIXED_NL, start), s.size());
            buffer().append(s.substr(start, end - start));
            if (end < s.size())
                self().end_line();
            start = end + 1;
        }
        return self();
    }
    Self& escaped(std::string_view s) {
        append_escaped(buffer(), s);
        return self();
    }
    Self& plain(std::uint64_t value) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        buffer().append(digits.data(), end);
        return self();
    }
    Self& separated(std::uint64_t value) {
        buffer().append(fmt_number(static_cast<std::int64_t>(value)));
        return self();
    }
    Self& padded(std::uint64_t value, int width) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        const auto length = static_cast<int>(end - digits.data());
        if (length < width)
            buffer().append(static_cast<std::size_t>(width - length), '0');
        buffer().append(digits.data(), end);
        return self();
    }
    // A line: `indent` spaces, then whatever follows until the line feed.
    Self& line(int indent) {
        buffer().append(static_cast<std::size_t>(indent), ' ');
        return self();
    }

  private:
    Self& self() { return static_cast<Self&>(*this); }
    std::string& buffer() { return self().buffer_; }
};

// The text of one table row, built before it is known whether it goes into the document.
class RowText : public Appending<RowText> {
  public:
    explicit RowText(std::string_view line_end) : line_end_(line_end) {}

    [[nodiscard]] std::string_view view() const noexcept { return buffer_; }
    [[nodiscard]] std::size_t size() const noexcept { return buffer_.size(); }
    RowText& clear() noexcept {
        buffer_.clear();
        return *this;
    }
    RowText& end_line() {
        buffer_.append(line_end_);
        return *this;
    }

  private:
    friend class Appending<RowText>;
    std::string_view line_end_;
    std::string buffer_;
};

// Collects the document and hands it to the sink whenever a chunk is full, byte for byte as
// it is counted. After the sink refused once, everything else is dropped.
class DocumentWriter : public Appending<DocumentWriter> {
  public:
    DocumentWriter(const ReportSink& sink, std::string_view line_end)
        : sink_(sink), line_end_(line_end) {
        buffer_.reserve(CHUNK_BYTES + CHUNK_BYTES / 4);
    }

    [[nodiscard]] bool ok() const noexcept { return ok_; }
    // Bytes of the document so far, handed over or not.
    [[nodiscard]] std::uint64_t written() const noexcept { return handed_ + buffer_.size(); }

    using Appending::line;
    void end_line() {
        buffer_.append(line_end_);
        flush_if_full();
    }
    // Hands over a full chunk; long lines of table rows call it after each row.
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
    friend class Appending<DocumentWriter>;
    static constexpr std::size_t CHUNK_BYTES = 256 * 1024;

    void flush() {
        if (ok_ && !buffer_.empty())
            ok_ = sink_(buffer_);
        handed_ += buffer_.size();
        buffer_.clear();
    }

    const ReportSink& sink_;
    std::string_view line_end_;
    std::string buffer_;
    std::uint64_t handed_ = 0;
    bool ok_ = true;
};

// The rows of one table within `budget` bytes, its closing row included: every row when they
// all fit, otherwise as many as leave room for the closing row. A row that could take that
// room is held back until it is known whether the rest fit too, so a table is cut only when
// its rows exceed the budget.
class BoundedRows {
  public:
    BoundedRows(DocumentWriter& out, std::uint64_t budget, std::uint64_t closing_row_bytes)
        : out_(out), budget_(budget),
          safe_(budget > closing_row_bytes ? budget - closing_row_bytes : 0) {}

    // Offers the next row; false once the table is cut, when no further row is wanted.
    bool add(std::string_view row) {
        if (cut_)
            return false;
        if (held_.empty() && used_ + row.size() <= safe_) {
            out_.text(row);
            out_.flush_if_full();
            used_ += row.size();
            ++shown_;
            return true;
        }
        if (used_ + held_.size() + row.size() <= budget_) {
            held_.append(row);
            ++held_rows_;
            return true;
        }
        cut_ = true;
        held_.clear();
        return false;
    }

    // After the last row offered: writes the rows held back unless the table was cut, and
    // returns whether it was (the caller then writes the closing row).
    bool finish() {
        if (!cut_) {
            out_.text(held_);
            out_.flush_if_full();
            shown_ += held_rows_;
        }
        return cut_;
    }

    [[nodiscard]] std::uint64_t shown() const noexcept { return shown_; }

  private:
    DocumentWriter& out_;
    std::uint64_t budget_;
    std::uint64_t safe_; // what the shown rows may take and still leave room for the closing row
    std::uint64_t used_ = 0;
    std::string held_;
    std::uint64_t held_rows_ = 0;
    std::uint64_t shown_ = 0;
    bool cut_ = false;
};

constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max();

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

// What every pass over the document reads.
struct ReportInputs {
    ReportInputs(const CsvData& data_, const ReportOptions& options_, std::uint64_t file_size_,
                 const ReportLimits& limits_, std::string_view line_end_)
        : data(data_), options(options_), file_size(file_size_), limits(limits_),
          attribution(data_, options_.header_mode), line_end(line_end_),
          active_items(active_report_items(attribution.tally(), options_.ignored)) {
        for (const IssueCount& item : active_items)
            problem_rows += item.count;
    }

    const CsvData& data;
    const ReportOptions& options;
    std::uint64_t file_size;
    const ReportLimits& limits;
    // What the findings concern under the report's header mode.
    Attribution attribution;
    std::string_view line_end; // ends every line of the document
    std::vector<IssueCount> active_items;
    // The rows of "問題のあるデータ": one per row and active issue key that the tally counts.
    std::uint64_t problem_rows = 0;
    int row_digits = report_row_digits(data);
};

// The shape of one pass over the document.
struct Layout {
    // Cut each table whose rows exceed its share: the document does not fit whole.
    bool shares = false;
    // Write the rows of "問題のあるデータ"; without them, the pass measures the rest.
    bool problem_rows = true;
};

// What a pass found: the bytes of each table's rows as written, closing rows included.
struct Measures {
    std::uint64_t verdict_items = 0;
    bool verdict_cut = false;
    std::uint64_t column_rows = 0;
    std::uint64_t preview = 0;
    std::uint64_t summary_rows = 0;

    [[nodiscard]] bool within_shares(const ReportLimits& limits) const noexcept {
        return verdict_items <= limits.verdict_items && column_rows <= limits.column_rows &&
               preview <= limits.preview && summary_rows <= limits.summary_rows;
    }
};

// Everything after the rows of "問題のあるデータ": the same in every document.
std::string closing_text(std::string_view line_end) {
    RowText text(line_end);
    text.end_line()
        .lines("                </tbody>\n"
               "            </table>\n"
               "        </div>\n"
               "    </section>\n"
               "\n"
               "    <footer>\n")
        .line(8)
        .text(APP_NAME)
        .text(" Version ")
        .text(APP_VERSION)
        .end_line()
        .lines("    </footer>\n"
               "</div>\n"
               "</body>\n"
               "</html>\n");
    return std::string(text.view());
}

// The closing row of a cut table whose rows are single lines: one cell across `colspan`
// columns.
std::string closing_row(std::uint64_t left_out, std::uint64_t total, std::string_view unit,
                        std::uint64_t colspan) {
    std::string row = "<tr><td class=\"note\" colspan=\"";
    row.append(std::to_string(colspan))
        .append("\">")
        .append(omission_text(left_out, total, unit))
        .append(REST_ELSEWHERE)
        .append("</td></tr>");
    return row;
}

// One pass over the document: writes it to `out` in document order as it is built.
class DocumentPass {
  public:
    DocumentPass(const ReportInputs& in, DocumentWriter& out, Layout layout,
                 const ProgressHook& progress)
        : in_(in), data_(in.data), options_(in.options), out_(out), layout_(layout),
          progress_(progress), row_(in.line_end) {}

    // Writes the whole document; false when the sink refused a chunk or the hook stopped it.
    bool write() {
        head();
        out_.line(4).text("<h1>").text(APP_NAME).text("</h1>").end_line();
        out_.line(4, "<div class=\"subtitle\">CSV解析レポート</div>");
        out_.empty_line();
        basic_information();
        out_.empty_line();
        verdict();
        out_.empty_line();
        reading_notices();
        check_items();
        out_.empty_line();
        columns();
        out_.empty_line();
        preview();
        out_.empty_line();
        summary();
        out_.empty_line();
        problem_data();
        if (!out_.finish())
            return false;
        const std::uint64_t rows = data_.issue_row_numbers().size();
        return !progress_ || progress_(rows, rows);
    }

    // Writes the rows of "問題のあるデータ", or its line for none, in at most `room` bytes;
    // returns whether rows were left out.
    bool problem_rows(std::uint64_t room) {
        if (in_.problem_rows == 0) {
            out_.text("<tr><td colspan=\"5\">問題として検出されたデータはありません。</td></tr>");
            return false;
        }
        const std::uint64_t total = in_.problem_rows;
        BoundedRows rows(out_, room, closing_row(total, total, "件", 5).size());
        write_problem_rows(rows);
        const bool cut = rows.finish();
        if (cut)
            out_.text(closing_row(total - rows.shown(), total, "件", 5));
        return cut;
    }

    [[nodiscard]] const Measures& measures() const noexcept { return measures_; }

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
        out_.lines(STYLE);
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
        for (const Fact& fact : basic_facts(data_, in_.file_size)) {
            info_row(fact.label, [&] {
                out_.escaped(fact.from_file ? utf8_for_display(fact.value) : fact.value);
            });
        }
        out_.line(8, "</table>");
        section_end();
    }

    void verdict() {
        // Without shares the whole list is wanted; one longer than the document cannot be
        // part of it, so it is built no further.
        const std::uint64_t budget =
            layout_.shares ? in_.limits.verdict_items : in_.limits.document;
        const ReportVerdict verdict =
            report_verdict(data_, in_.active_items,
                           static_cast<std::size_t>(std::min<std::uint64_t>(budget, SIZE_MAX)));
        measures_.verdict_items = verdict.item_bytes;
        measures_.verdict_cut = verdict.items_cut;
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

    // What reading noticed, one item per notice; a file without any has no such section.
    void reading_notices() {
        const std::vector<Notice> notices = kelvra::reading_notices(data_);
        if (notices.empty())
            return;
        out_.line(4, "<section class=\"notices\">");
        out_.line(8).text("<h2>").text(READING_NOTICES_TITLE).text("</h2>").end_line();
        out_.line(8, "<ul>");
        for (const Notice& notice : notices)
            out_.line(12).text("<li>").escaped(notice.text).text("</li>").end_line();
        out_.line(8, "</ul>");
        section_end();
        out_.empty_line();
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
            if (item.group == CheckGroup::extra && !data_.extra_checks())
                continue;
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
        column_rows();
        out_.line(16, "</tbody>");
        out_.line(12, "</table>");
        out_.line(8, "</div>");
        section_end();
    }

    // The eight lines of each column, within the column table's share.
    void column_rows() {
        const std::uint64_t total = data_.column_count();
        const std::uint64_t start = out_.written();
        BoundedRows rows(out_, layout_.shares ? in_.limits.column_rows : UNLIMITED,
                         column_closing_row(total, total).size());
        for (std::size_t c = 0; c < total && out_.ok(); ++c) {
            const auto cells = structure_row(data_, c, options_.header_mode);
            row_.clear().line(16).text("<tr>").end_line();
            row_.line(20).text("<td class=\"num\">").text(cells[0]).text("</td>").end_line();
            row_.line(20).text("<td class=\"num\">").text(cells[1]).text("</td>").end_line();
            row_.line(20).text("<td>").escaped(cells[2]).text("</td>").end_line();
            row_.line(20).text("<td class=\"count\">").text(cells[3]).text("</td>").end_line();
            row_.line(20).text("<td class=\"count\">").text(cells[4]).text("</td>").end_line();
            row_.line(16).text("</tr>").end_line();
            row_.line(16).end_line();
            if (!rows.add(row_.view()))
                break;
        }
        if (rows.finish())
            out_.text(column_closing_row(total - rows.shown(), total));
        measures_.column_rows = out_.written() - start;
    }

    // The closing row of the column table, in the eight-line form of its rows.
    [[nodiscard]] std::string column_closing_row(std::uint64_t left_out,
                                                 std::uint64_t total) const {
        RowText row(in_.line_end);
        row.line(16).text("<tr>").end_line();
        row.line(20)
            .text("<td class=\"note\" colspan=\"5\">")
            .text(omission_text(left_out, total, "列"))
            .text(REST_ELSEWHERE)
            .text("</td>")
            .end_line();
        row.line(16).text("</tr>").end_line();
        row.line(16).end_line();
        return std::string(row.view());
    }

    template <class Out> void preview_heading(Out& out, std::size_t column) const {
        out.text("<th>").escaped(column_name(data_, column, options_.header_mode)).text("</th>");
    }
    template <class Out> static void preview_cell(Out& out, std::string_view value) {
        if (value.empty())
            out.text("<td class=\"blank\">（空欄）</td>");
        else
            out.text("<td>").escaped(value).text("</td>");
    }
    template <class Out> static void preview_row_start(Out& out, std::size_t number) {
        out.text("<tr><td class=\"num\">").plain(number).text("</td>");
    }
    static constexpr std::string_view NO_PREVIEW_ROWS = "<tr><td>データ行はありません。</td></tr>";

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
        const std::vector<std::size_t> numbers = report_preview_rows(data_, options_);
        const std::size_t total = data_.column_count();
        const std::size_t shown = preview_columns(numbers);
        out_.line(24);
        std::uint64_t start = out_.written();
        for (std::size_t c = 0; c < shown && out_.ok(); ++c) {
            preview_heading(out_, c);
            out_.flush_if_full();
        }
        measures_.preview = out_.written() - start;
        out_.end_line();
        out_.line(20, "</tr>");
        out_.line(16, "</thead>");
        out_.line(16, "<tbody>");
        out_.line(20);
        start = out_.written();
        if (numbers.empty())
            out_.text(NO_PREVIEW_ROWS);
        Row row;
        for (const std::size_t number : numbers) {
            data_.read_row(number, row);
            preview_row_start(out_, number);
            for (std::size_t c = 0; c < shown && out_.ok(); ++c) {
                preview_cell(out_, row.value_or_empty(c));
                out_.flush_if_full();
            }
            out_.text("</tr>");
        }
        if (shown < total)
            out_.text(closing_row(total - shown, total, "列", shown + 1));
        measures_.preview += out_.written() - start;
        out_.end_line();
        out_.line(16, "</tbody>");
        out_.line(12, "</table>");
        out_.line(8, "</div>");
        section_end();
    }

    // The columns the preview shows: all of them, or, when its headings and rows exceed the
    // preview's share, as many as leave room for the closing row. Looks at no more columns
    // than the share can hold.
    std::size_t preview_columns(const std::vector<std::size_t>& numbers) {
        const std::size_t total = data_.column_count();
        if (!layout_.shares || total == 0)
            return total;
        const std::uint64_t budget = in_.limits.preview;
        // A column takes at least its heading ("<th>", a name, "</th>") and a cell of at
        // least "<td>", one character and "</td>" in each row.
        const std::uint64_t least = 9 + 10 * numbers.size();
        const auto columns =
            static_cast<std::size_t>(std::min<std::uint64_t>(total, budget / least + 1));
        // The bytes of each column's cells, counted row by row (a column of 11 values of
        // 786,432 bytes takes 8.7 MB: four bytes hold it).
        std::vector<std::uint32_t> cells(numbers.empty() ? 0 : columns, 0);
        std::uint64_t used = numbers.empty() ? NO_PREVIEW_ROWS.size() : 0;
        Row row;
        for (const std::size_t number : numbers) {
            data_.read_row(number, row);
            preview_row_start(row_.clear(), number);
            used += row_.size() + std::string_view("</tr>").size();
            for (std::size_t c = 0; c < columns; ++c) {
                preview_cell(row_.clear(), row.value_or_empty(c));
                cells[c] += static_cast<std::uint32_t>(row_.size());
            }
        }
        const std::uint64_t reserve = closing_row(total, total, "列", total + 1).size();
        std::size_t fitting = 0; // the columns that leave room for the closing row
        for (std::size_t c = 0; c < columns; ++c) {
            preview_heading(row_.clear(), c);
            used += row_.size() + (cells.empty() ? 0 : cells[c]);
            if (used + reserve <= budget)
                fitting = c + 1;
            if (used > budget)
                return fitting;
        }
        return total; // all fit: `columns` is `total` whenever they can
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
        const std::uint64_t start = out_.written();
        const std::uint64_t total = in_.active_items.size();
        if (total == 0)
            out_.text("<tr><td colspan=\"4\">確認項目はありません。</td></tr>");
        BoundedRows rows(out_, layout_.shares ? in_.limits.summary_rows : UNLIMITED,
                         closing_row(total, total, "項目", 4).size());
        for (const IssueCount& item : in_.active_items) {
            if (!out_.ok())
                break;
            row_.clear()
                .text("<tr><td>")
                .escaped(check_code(item.key.code))
                .text("</td><td class=\"num\">")
                .escaped(issue_column_text(item.key.column))
                .text("</td><td class=\"count\">")
                .separated(item.count)
                .text("</td><td>このエラーは無視：いいえ</td></tr>");
            if (!rows.add(row_.view()))
                break;
        }
        if (rows.finish())
            out_.text(closing_row(total - rows.shown(), total, "項目", 4));
        measures_.summary_rows = out_.written() - start;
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
        const std::string closing = closing_text(in_.line_end);
        if (layout_.problem_rows) {
            // The rows take what the document has left once the text after them is counted.
            const std::uint64_t after = out_.written() + closing.size();
            problem_rows(after < in_.limits.document ? in_.limits.document - after : 0);
        }
        out_.text(closing);
    }

    // What the problem rows of one source row share.
    struct SourceRow {
        std::size_t number = 0;
        const RowFindings* findings = nullptr; // the reason of each check: its first finding's
        std::string raw;                       // escaped raw text, built on first use
        bool raw_built = false;
    };

    // Offers the problem rows to `rows` in order until it wants no more. Stops early once the
    // sink has refused a chunk or the hook asked to stop.
    void write_problem_rows(BoundedRows& rows) {
        const auto& numbers = data_.issue_row_numbers();
        SourceRow source;
        for (std::size_t i = 0; i < numbers.size() && out_.ok(); ++i) {
            if (i % ROWS_PER_REPORT == 0 && progress_ && !progress_(i, numbers.size())) {
                out_.stop();
                return;
            }
            if (i % PREFETCH_BATCH == 0)
                prefetch_rows(data_, i);
            source.number = numbers[i];
            source.raw_built = false;
            // One reason per code, from its first finding; codes in order of first finding.
            const RowFindings findings = in_.attribution.row_findings_at(i);
            source.findings = &findings;
            hits_.clear();
            in_.attribution.append_field_hits(i, scratch_row_, hits_);
            for (std::size_t k = 0; k < findings.count; ++k) {
                const Check code = findings.order[k];
                if (is_row_check(code)) {
                    if (!problem_row(rows, source, code, WHOLE_ROW_COLUMN))
                        return;
                    continue;
                }
                for (const FieldHit& hit : hits_) {
                    if ((hit.checks & check_bit(code)) &&
                        !problem_row(rows, source, code, hit.column))
                        return;
                }
            }
        }
    }

    // Offers one problem row, unless its issue key is ignored; false once `rows` wants no more.
    bool problem_row(BoundedRows& rows, SourceRow& source, Check code, std::int64_t column) {
        if (options_.ignored.contains({code, column}))
            return true;
        if (!source.raw_built) {
            source.raw.clear();
            raw_text(source.number, source.raw);
            source.raw_built = true;
        }
        row_.clear()
            .text("<tr><td class=\"num\">")
            .padded(source.number, in_.row_digits)
            .text("</td><td>")
            .escaped(check_code(code))
            .text("</td><td class=\"num\">");
        // The column text: "—" for the whole row, else the 1-based column number.
        if (column < 0)
            row_.text("—");
        else
            row_.plain(static_cast<std::uint64_t>(column) + 1);
        row_.text("</td><td>")
            .escaped(reason_text(source.findings->first_of(code)))
            .text("</td><td><code>")
            .text(source.raw)
            .text("</code></td></tr>");
        // The problem rows form one line, as long as the report; BoundedRows hands over full
        // chunks on the way (one wide source row can give thousands of problem rows).
        return rows.add(row_.view());
    }

    // The row's fields joined with "|", escaped ("|" itself needs no escaping). A row longer
    // than RAW_TEXT_LIMIT characters shows only its start and its whole length: every problem
    // row of a source row repeats its text, so one wide row would otherwise make the report
    // grow with the square of its width.
    void raw_text(std::size_t number, std::string& raw) {
        data_.read_row(number, scratch_row_);
        const Row& row = scratch_row_;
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

    const ReportInputs& in_;
    const CsvData& data_;
    const ReportOptions& options_;
    DocumentWriter& out_;
    Layout layout_;
    const ProgressHook& progress_;
    Measures measures_;
    RowText row_;                // the table row being built
    Row scratch_row_;            // a source row being read
    std::vector<FieldHit> hits_; // the hits of the source row being written
};

// Whether the tables must keep to their shares: only when the document would not fit whole.
// Counts the document without its problem rows, up to the limit (so a file of millions of
// columns costs no more than the limit's worth of text), and, only when a table exceeds its
// share, the problem rows up to what the limit leaves.
bool needs_shares(const ReportInputs& in) {
    const std::uint64_t limit = in.limits.document;
    std::uint64_t counted = 0;
    const ReportSink count_to_limit = [&](std::string_view chunk) {
        counted += chunk.size();
        return counted <= limit;
    };
    const ProgressHook no_progress;
    DocumentWriter rest_out(count_to_limit, in.line_end);
    DocumentPass rest(in, rest_out, {.shares = false, .problem_rows = false}, no_progress);
    if (!rest.write() || rest_out.written() > limit || rest.measures().verdict_cut)
        return true;
    if (rest.measures().within_shares(in.limits))
        return false; // the shares would cut nothing: the problem rows take what is left
    const ReportSink discard = [](std::string_view) { return true; };
    DocumentWriter rows_out(discard, in.line_end);
    DocumentPass rows(in, rows_out, {}, no_progress);
    return rows.problem_rows(limit - rest_out.written());
}

} // namespace

bool build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  const ReportLimits& limits, const ReportSink& sink, const ProgressHook& progress,
                  std::string_view line_end) {
    const ReportInputs in(data, options, file_size, limits, line_end);
    const Layout layout{.shares = needs_shares(in)};
    DocumentWriter out(sink, line_end);
    return DocumentPass(in, out, layout, progress).write();
}

bool build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  const ReportSink& sink, const ProgressHook& progress) {
    return build_report(data, options, file_size, ReportLimits{}, sink, progress);
}

void build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  std::ostream& out) {
    build_report(data, options, file_size, [&](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return static_cast<bool>(out);
    });
}

} // namespace kelvra
