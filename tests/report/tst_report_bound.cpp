// The report's size bound: a document that fits is written whole, a larger one cuts the tables
// that exceed their shares and the problem rows, each ending with a row that says what was
// left out, and the document stays well-formed.

#include "read/reader.h"
#include "report/report.h"
#include "tests/support/records.h"

#include <QTest>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace kelvra;

namespace {

constexpr std::uint64_t HUGE_LIMIT = std::uint64_t{1} << 40;

ReportLimits unlimited() {
    return {.document = HUGE_LIMIT,
            .verdict_items = HUGE_LIMIT,
            .column_rows = HUGE_LIMIT,
            .preview = HUGE_LIMIT,
            .summary_rows = HUGE_LIMIT};
}

std::string build(const CsvData& data, const ReportLimits& limits,
                  const ReportOptions& options = {}, std::string_view line_end = "\n") {
    std::string document;
    build_report(
        data, options, 1, limits,
        [&](std::string_view chunk) {
            document += chunk;
            return true;
        },
        {}, line_end);
    return document;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::shared_ptr<const CsvData> read_bytes(std::string bytes) {
    ReadResult result = read_csv_bytes("/data/hostile.csv", std::move(bytes));
    if (!result.ok())
        qFatal("unreadable fixture: %s", result.error.text.c_str());
    return result.data;
}

// Rows of `columns` values that each carry C002, C003 and C006, the last also C007: the
// shape of a file "full of findings".
std::string findings_file(std::size_t bytes, std::size_t columns) {
    std::string row;
    for (std::size_t c = 0; c < columns; ++c)
        row += c == 0 ? "ｱ１1??" : ",ｱ１1??";
    row += " \n";
    std::string file;
    while (file.size() + row.size() <= std::max(bytes, row.size()))
        file += row;
    return file;
}

std::string_view section(std::string_view document, std::string_view heading) {
    const std::string start = "<h2>" + std::string(heading) + "</h2>";
    const std::size_t from = document.find(start);
    const std::size_t to = document.find("</section>", from);
    return document.substr(from, to - from);
}

// The text between `begin` and the next `end` after it.
std::string_view between(std::string_view text, std::string_view begin, std::string_view end) {
    const std::size_t from = text.find(begin);
    if (from == std::string_view::npos)
        return {};
    const std::size_t start = from + begin.size();
    return text.substr(start, text.find(end, start) - start);
}

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The parts of the document that the limits govern: the rows of each table as written.
enum class Part { verdict, columns, preview, summary, problems };

std::string part(std::string_view document, Part which) {
    switch (which) {
    case Part::verdict:
        return std::string(
            between(section(document, "検品結果"), "<div>", "</div>")); // no mismatches here
    case Part::columns:
        return std::string(between(section(document, "CSVの列について"),
                                   "<tbody>\n                    \n", "                </tbody>"));
    case Part::preview: {
        const std::string_view preview = section(document, "読み込みデータの確認");
        return std::string(between(preview, "<th>行</th>\n                        ", "\n")) +
               std::string(between(preview, "<tbody>\n                    ", "\n"));
    }
    case Part::summary:
        return std::string(between(section(document, "検品結果の一覧"), "<tbody>", "</tbody>"));
    case Part::problems:
        return std::string(
            between(section(document, "問題のあるデータ"), "<tbody>\n                    ", "\n"));
    }
    return {};
}

// What a cut part ends with, and how its shown entries are counted.
struct PartShape {
    std::string unit;
    std::string entry; // one occurrence per shown entry (and one in the closing row)
    bool closing_has_entry;
    bool rest_elsewhere; // the closing row says where the rest is
};

PartShape shape(Part which) {
    switch (which) {
    case Part::verdict:
        return {"項目", ": 列番号", false, false};
    case Part::columns:
        return {"列", "<tr>", true, true};
    case Part::preview:
        return {"列", "<th>", false, true};
    case Part::summary:
        return {"項目", "<tr>", true, true};
    case Part::problems:
        return {"件", "<tr>", true, true};
    }
    return {};
}

// Where the closing text of a cut part begins.
std::string_view closing_start(Part which) {
    switch (which) {
    case Part::verdict:
        return "…ほか";
    case Part::columns:
        return "                <tr>\n                    <td class=\"note\"";
    default:
        return "<tr><td class=\"note\"";
    }
}

std::uint64_t& share(ReportLimits& limits, Part which) {
    switch (which) {
    case Part::verdict:
        return limits.verdict_items;
    case Part::columns:
        return limits.column_rows;
    case Part::preview:
        return limits.preview;
    case Part::summary:
        return limits.summary_rows;
    case Part::problems:
        break;
    }
    return limits.document;
}

// Checks that `document` is well-formed: every tag is a lower-case name with quoted
// attributes, every element closes in order (meta has no end tag), no bare < or > and no &
// outside a reference in text. Returns the first fault, or an empty text.
std::string markup_fault(std::string_view document) {
    if (!document.starts_with("<!DOCTYPE html>\n") || !document.ends_with("</html>\n"))
        return "document start or end";
    std::vector<std::string_view> open;
    std::size_t at = std::string_view("<!DOCTYPE html>").size();
    const auto text_fault = [](std::string_view text) -> std::string {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '>')
                return "bare > in text";
            if (text[i] != '&')
                continue;
            const std::string_view rest = text.substr(i);
            if (!(rest.starts_with("&amp;") || rest.starts_with("&lt;") ||
                  rest.starts_with("&gt;") || rest.starts_with("&quot;") ||
                  rest.starts_with("&#x27;")))
                return "bare & in text";
        }
        return {};
    };
    while (true) {
        const std::size_t lt = document.find('<', at);
        const std::string_view text =
            document.substr(at, (lt == std::string_view::npos ? document.size() : lt) - at);
        if (std::string fault = text_fault(text); !fault.empty())
            return fault + " at " + std::to_string(at);
        if (lt == std::string_view::npos)
            break;
        const std::size_t gt = document.find('>', lt);
        const std::string_view tag = document.substr(lt + 1, gt - lt - 1);
        at = gt + 1;
        const bool closing = tag.starts_with('/');
        const std::string_view body = closing ? tag.substr(1) : tag;
        const std::string_view name = body.substr(0, body.find(' '));
        if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") !=
                                std::string_view::npos)
            return "bad tag <" + std::string(tag.substr(0, 40)) + "> at " + std::to_string(lt);
        if (closing) {
            if (open.empty() || open.back() != name)
                return "unmatched </" + std::string(name) + "> at " + std::to_string(lt);
            open.pop_back();
            continue;
        }
        // Attributes: ` name="value"`, the value without quotes or angle brackets.
        std::string_view attributes = body.substr(name.size());
        while (!attributes.empty()) {
            const std::size_t eq = attributes.find("=\"");
            const std::size_t quote = attributes.find('"', eq + 2);
            if (!attributes.starts_with(' ') || eq == std::string_view::npos ||
                quote == std::string_view::npos)
                return "bad attributes in <" + std::string(tag.substr(0, 60)) + ">";
            attributes.remove_prefix(quote + 1);
        }
        if (name != "meta")
            open.push_back(name);
    }
    return open.empty() ? std::string() : "unclosed <" + std::string(open.back()) + ">";
}

// Findings in every cell of 30 rows of 40 columns, with a header row: every table has rows
// and every limit can be reached.
std::shared_ptr<const CsvData> busy_record() {
    std::string file;
    for (int c = 0; c < 40; ++c)
        file += (c == 0 ? "" : ",") + std::string("項目") + std::to_string(c);
    file += "\n";
    for (int r = 0; r < 30; ++r) {
        for (int c = 0; c < 40; ++c)
            file += (c == 0 ? "" : ",") + std::string("ｱ") + std::to_string(r * 100 + c);
        file += "\n";
    }
    return read_bytes(file);
}

// Closing texts and how often each occurs.
using Closings = std::vector<std::pair<std::string, std::size_t>>;

} // namespace

Q_DECLARE_METATYPE(Part)
Q_DECLARE_METATYPE(Closings)
Q_DECLARE_METATYPE(std::string)

class TstReportBound : public QObject {
    Q_OBJECT

  private slots:
    // Each limit one byte under, at and one byte over what its part takes whole, while the
    // shares apply: a part is cut exactly when its share is under its size, and a cut part
    // keeps to its share, shows the start of its rows and ends with its closing row.
    void cut_points_data() {
        QTest::addColumn<Part>("which");
        QTest::addColumn<int>("offset");
        const std::pair<const char*, Part> parts[] = {{"verdict", Part::verdict},
                                                      {"column table", Part::columns},
                                                      {"preview", Part::preview},
                                                      {"summary", Part::summary},
                                                      {"problem rows", Part::problems}};
        for (const auto& [name, which] : parts) {
            for (const int offset : {-1, 0, 1}) {
                const std::string row = std::string(name) + (offset < 0   ? ", one byte under"
                                                             : offset > 0 ? ", one byte over"
                                                                          : ", exactly");
                QTest::newRow(row.c_str()) << which << offset;
            }
        }
    }
    void cut_points() {
        QFETCH(Part, which);
        QFETCH(int, offset);
        const auto data = busy_record();
        const std::string whole = build(*data, unlimited());
        const std::string whole_part = part(whole, which);
        QVERIFY(!whole_part.empty());

        ReportLimits limits = unlimited();
        if (which == Part::problems) {
            // The problem rows take what the document leaves: cut by the document's limit.
            limits.document = whole.size() + offset;
        } else {
            // One byte too long to fit whole, and another table far over its share: the
            // shares apply.
            limits.document = whole.size() - 1;
            share(limits, which == Part::columns ? Part::summary : Part::columns) = 1;
            share(limits, which) = whole_part.size() + offset;
        }
        const std::string document = build(*data, limits);
        QVERIFY(document.size() <= limits.document);
        QCOMPARE(markup_fault(document), std::string());
        const std::string cut_part = part(document, which);
        if (offset >= 0) {
            QCOMPARE(cut_part, whole_part);
            if (which == Part::problems)
                QCOMPARE(document, whole);
            return;
        }
        QVERIFY(cut_part.size() <= whole_part.size() - 1);
        // The closing text says how many of how many entries were left out.
        const PartShape s = shape(which);
        const std::size_t entries = occurrences(whole_part, s.entry);
        const std::size_t shown = occurrences(cut_part, s.entry) - (s.closing_has_entry ? 1 : 0);
        QVERIFY(shown < entries);
        const std::string note = omission_text(entries - shown, entries, s.unit);
        const std::string closing =
            note + (s.rest_elsewhere ? std::string(REST_ELSEWHERE) : std::string());
        QVERIFY2(cut_part.find(closing) != std::string::npos, cut_part.substr(0, 300).c_str());
        // What is shown is the start of the whole part.
        const std::size_t end = cut_part.find(closing_start(which));
        QVERIFY(end != std::string::npos);
        std::string_view shown_text = std::string_view(cut_part).substr(0, end);
        if (which == Part::verdict && shown_text.ends_with("\u3000"))
            shown_text.remove_suffix(std::string_view("\u3000").size());
        if (which == Part::preview) // the headings: each row is cut to the same columns
            shown_text = shown_text.substr(0, shown_text.find("<tr>"));
        QVERIFY(whole_part.starts_with(shown_text));
    }

    // A table over its share does not cut a document that fits whole.
    void a_document_that_fits_is_whole_whatever_the_shares() {
        const auto data = busy_record();
        const std::string whole = build(*data, unlimited());
        const ReportLimits tight{.document = whole.size(),
                                 .verdict_items = 1,
                                 .column_rows = 1,
                                 .preview = 1,
                                 .summary_rows = 1};
        QCOMPARE(build(*data, tight), whole);
    }

    // The text outside the tables stays under its allowance with the longest file name a
    // folder can hold, every byte of it escaped to six, in either system's line ends.
    void fixed_text_stays_under_its_allowance() {
        const CsvData data =
            record_from_values("/data/" + std::string(251, '\'') + ".csv", Encoding::utf8, ',', {});
        for (const std::string_view line_end : {"\n", "\r\n"})
            QVERIFY(build(data, ReportLimits{}, {}, line_end).size() < FIXED_TEXT_BYTES);
    }

    // With CR LF line ends (a report written on Windows) the document is the LF one with its own
    // line ends turned into CR LF, and nothing else: a line break inside a value stays the
    // source's bytes (CR LF does not become CR CR LF, nor LF CR LF).
    void crlf_line_ends_leave_values_alone() {
        const auto data = read_bytes("名前,備考\r\nｱ,\"x\r\ny\"\r\nｲ,\"p\nq\"\r\nｳ,\"r\rs\"\r\n");
        const std::string lf = build(*data, ReportLimits{});
        const std::string crlf = build(*data, ReportLimits{}, {}, "\r\n");
        for (const std::string_view value : {"x\r\ny", "p\nq", "r\rs"}) {
            QCOMPARE(occurrences(crlf, "<td>" + std::string(value) + "</td>"), std::size_t{1});
            QCOMPARE(occurrences(crlf, "|" + std::string(value) + "</code>"), std::size_t{1});
        }
        const std::string expected =
            replaced(replaced(replaced(lf, "\n", "\r\n"), "x\r\r\ny", "x\r\ny"), "p\r\nq", "p\nq");
        QCOMPARE(crlf, expected);
    }

    // The limit counts the line ends as written: a CR LF document of values full of line
    // feeds keeps to it as the LF one does, is cut the same way and stays whole at its end.
    void line_ends_count_against_the_limit_data() {
        QTest::addColumn<std::string>("line_end");
        QTest::newRow("LF") << std::string("\n");
        QTest::newRow("CR LF") << std::string("\r\n");
    }
    void line_ends_count_against_the_limit() {
        QFETCH(std::string, line_end);
        std::string file = "名前,備考\n";
        for (int r = 0; r < 300; ++r) {
            file += "ｱ" + std::to_string(r) + ",\"";
            for (int k = 0; k < 40; ++k)
                file += "行\n";
            file += "\"\n";
        }
        const auto data = read_bytes(file);
        const std::string whole = build(*data, unlimited(), {}, line_end);
        for (const std::uint64_t limit : {whole.size(), whole.size() - 1, whole.size() * 2 / 3}) {
            ReportLimits limits = unlimited();
            limits.document = limit;
            const std::string document = build(*data, limits, {}, line_end);
            QVERIFY2(document.size() <= limit, std::to_string(document.size()).c_str());
            QVERIFY(document.ends_with("</html>" + line_end));
            QCOMPARE(occurrences(document, "件（全 300 件）は省略しました。"),
                     static_cast<std::size_t>(limit < whole.size()));
            QCOMPARE(markup_fault(replaced(document, "\r\n", "\n")), std::string());
        }
    }

    // Pathological files at the production limits: each report stays within 64 MB, is
    // well-formed and says where it was cut; the problem rows come first in what is kept.
    void pathological_files_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<Closings>("closings");

        QTest::newRow("one line of 1,000,000 commas")
            << std::string(1'000'000, ',') + "\n"
            << Closings{{"列（全 1,000,001 列）は省略しました。" + std::string(REST_ELSEWHERE), 2}};
        QTest::newRow("191 KB full of findings")
            << findings_file(191'000, 200)
            << Closings{{"件（全 57,095 件）は省略しました。" + std::string(REST_ELSEWHERE), 1}};
        QTest::newRow("100,000 columns of findings")
            << findings_file(1, 100'000)
            << Closings{
                   {"項目（全 300,001 項目）は省略しました。</div>", 1},
                   {"列（全 100,000 列）は省略しました。" + std::string(REST_ELSEWHERE), 1},
                   {"項目（全 300,001 項目）は省略しました。" + std::string(REST_ELSEWHERE), 1},
                   {"件（全 300,001 件）は省略しました。" + std::string(REST_ELSEWHERE), 1}};
    }
    void pathological_files() {
        QFETCH(std::string, bytes);
        QFETCH(Closings, closings);
        const auto data = read_bytes(bytes);
        const std::string document = build(*data, ReportLimits{});
        QVERIFY2(document.size() <= 64'000'000, std::to_string(document.size()).c_str());
        QCOMPARE(markup_fault(document), std::string());
        for (const auto& [text, count] : closings)
            QVERIFY2(occurrences(document, text) == count, text.c_str());
    }
};

QTEST_GUILESS_MAIN(TstReportBound)
#include "tst_report_bound.moc"
