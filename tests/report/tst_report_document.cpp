// Whole report documents for small records, compared byte for byte with documents written by
// hand in data/.

#include "read/reader.h"
#include "report/report.h"
#include "tests/support/records.h"

#include <QFile>
#include <QTest>

#include <cstdint>
#include <sstream>
#include <utility>
#include <vector>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

struct Fixture {
    Fixture() = default;
    Fixture(std::string source_path, std::uint64_t size)
        : path(std::move(source_path)), file_size(size) {}

    std::string path;
    Encoding encoding = Encoding::utf8;
    char delimiter = ',';
    Table rows;
    std::uint64_t file_size = 0;
    ReportOptions options;
};

// 120 rows of four columns; findings in rows 1, 3, 7, 9, 12 and 15 (row 12 is short);
// (C001, -1) and (C006, 1) are ignored and the preview shows only rows with findings.
Fixture findings_fixture() {
    Fixture f("/data/受注一覧.v2.csv", 12345);
    f.rows.push_back({"番号", "氏名", "電話", "備考 "});
    for (int n = 2; n <= 120; ++n)
        f.rows.push_back({std::to_string(n), "山田", "03-1234-5678", ""});
    f.rows[3 - 1] = {"ｻﾄｳ", "x", "０3", ""};
    f.rows[7 - 1] = {"7", "田中", "03-1111-2222", "要確認 "};
    f.rows[9 - 1] = {"9", "\xEF\xBF\xBDX", "03", "café"};
    f.rows[12 - 1] = {"12", "??"};
    f.rows[15 - 1] = {"15", "ﾃｽﾄ", "x", "メモ"};
    f.options.ignored = {{Check::C001, -1}, {Check::C006, 1}};
    f.options.problem_only = true;
    return f;
}

Fixture wide_fixture() {
    Fixture f("/data/wide.csv", 9890);
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int i = 0; i < 1000; ++i) {
        first.push_back("c" + std::to_string(i));
        second.push_back("v" + std::to_string(i));
    }
    f.rows = {first, second};
    f.options.header_mode = HeaderMode::data;
    return f;
}

Fixture escaping_fixture() {
    Fixture f("/data/R&D <\"見積\"> 'v1'.csv", 1000);
    f.encoding = Encoding::cp932;
    f.delimiter = '\t';
    f.rows = {{"a&b", "<tag>", "\"q\"", "it's"}, {"1 & 2", "x<y", "", "say \"hi\" "}};
    f.options.header_mode = HeaderMode::duplicate;
    f.options.preview_rows = 2;
    return f;
}

std::string build(const Fixture& f) {
    const CsvData data = record_from_values(f.path, f.encoding, f.delimiter, f.rows);
    std::ostringstream out;
    build_report(data, f.options, f.file_size, out);
    return out.str();
}

QString golden_path(const QString& name) {
    return QStringLiteral(KELVRA_TEST_DATA "/") + name + QStringLiteral(".html");
}

QByteArray golden(const QString& name) {
    QFile file(golden_path(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden document %s", qPrintable(file.fileName()));
    return file.readAll();
}

// KELVRA_UPDATE_GOLDEN=1 writes the documents as built instead of comparing them: the way to
// take an intended change of the report into the golden files (review the diff before
// committing it).
bool updating_golden() {
    return qEnvironmentVariableIsSet("KELVRA_UPDATE_GOLDEN");
}

void write_golden(const QString& name, const QByteArray& document) {
    QFile file(golden_path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        qFatal("cannot write golden document %s", qPrintable(file.fileName()));
}

// The first differing line, for a readable failure.
QString first_difference(const QByteArray& actual, const QByteArray& expected) {
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray left = i < a.size() ? a[i] : QByteArray("<end>");
        const QByteArray right = i < e.size() ? e[i] : QByteArray("<end>");
        if (left != right) {
            return QStringLiteral("line %1:\n  actual:   %2\n  expected: %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(left.left(300)), QString::fromUtf8(right.left(300)));
        }
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::string)

class TstReportDocument : public QObject {
    Q_OBJECT

  private slots:
    void document_data() {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QString>("golden");

        QTest::newRow("empty file") << Fixture("/data/empty.csv", 0) << "empty";

        Fixture single("/data/header_only.csv", 15);
        single.rows = {{"id", "名前", "メモ"}};
        QTest::newRow("single header row") << single << "single_header";

        Fixture short_rows("/data/short.csv", 12);
        short_rows.rows = {{"a", "b"}, {"1", "2"}, {"3"}};
        short_rows.options.ignored = {{Check::C001, -1}};
        short_rows.options.problem_only = true;
        QTest::newRow("C001 the only finding and ignored") << short_rows << "c001_only_ignored";

        QTest::newRow("findings, some ignored, 120 rows") << findings_fixture() << "findings";
        QTest::newRow("1,000 columns without findings") << wide_fixture() << "wide";
        QTest::newRow("markup characters everywhere") << escaping_fixture() << "escaping";
    }

    void document() {
        QFETCH(Fixture, fixture);
        QFETCH(QString, golden);
        const QByteArray actual = QByteArray::fromStdString(build(fixture));
        if (updating_golden()) {
            write_golden(golden, actual);
            return;
        }
        const QByteArray expected = ::golden(golden);
        if (actual != expected)
            QFAIL(qPrintable(first_difference(actual, expected)));
    }

    // A file with notices: one section of them right after the verdict, nothing else added.
    void reading_notices_section() {
        const ReadResult read =
            read_csv_bytes("/data/memo.csv", "id,memo\r\n1,x\n2,\"open\r\n3,y\r\n");
        QVERIFY(read.ok());
        std::ostringstream out;
        build_report(*read.data, {}, 40, out);
        const std::string document = out.str();
        const std::string section =
            "    <section class=\"notices\">\n"
            "        <h2>読み込み時の注意</h2>\n"
            "        <ul>\n"
            "            <li>3 行目の 2 列目（ファイルの 3 "
            "行目）で始まる引用符が閉じられず、末尾までの 2 "
            "行が1つの値になっています。</li>\n"
            "            <li>改行コードが混在しています：CR LF 1 行、LF 1 行</li>\n"
            "        </ul>\n"
            "    </section>\n\n";
        const std::size_t verdict = document.find("<h2>検品結果</h2>");
        const std::size_t check_items =
            document.find("    <section>\n        <h2>チェック項目一覧");
        QVERIFY(verdict != std::string::npos && check_items != std::string::npos);
        const std::size_t at = document.find(section);
        QVERIFY(at != std::string::npos);
        QVERIFY(at > verdict);
        QCOMPARE(at + section.size(), check_items);
        QCOMPARE(document.find("class=\"notices\"", at + section.size()), std::string::npos);
    }

    // C001 active: "—" as the column everywhere, and a short row's raw text holds only its own
    // fields.
    void c001_active() {
        Fixture f("/data/short.csv", 12);
        f.rows = {{"a", "b"}, {"1", "2"}, {"3"}};
        const std::string document = build(f);
        QVERIFY(
            document.find("            <div>C001: 列番号— / 1件\u3000列数不一致：1行</div>\n") !=
            std::string::npos);
        QVERIFY(
            document.find("<tbody><tr><td>C001</td><td class=\"num\">—</td><td "
                          "class=\"count\">1</td><td>このエラーは無視：いいえ</td></tr></tbody>") !=
            std::string::npos);
        QVERIFY(document.find("                    <tr><td class=\"num\">3</td><td>C001</td><td "
                              "class=\"num\">—</td><td>列数が一致しません</td><td><code>3</code></"
                              "td></tr>\n") != std::string::npos);
    }

    // A problem row shows at most 1,000 characters of its source row (counted before escaping,
    // separators included), then the row's whole length.
    void raw_text_bound_data() {
        QTest::addColumn<std::vector<std::string>>("fields");
        QTest::addColumn<std::string>("shown");

        const auto times = [](std::string_view text, int n) {
            std::string out;
            for (int i = 0; i < n; ++i)
                out += text;
            return out;
        };
        QTest::newRow("1,000 characters, whole")
            << std::vector<std::string>{"??", "<" + times("あ", 996)}
            << "??|&lt;" + times("あ", 996);
        QTest::newRow("1,001 characters, cut inside a value")
            << std::vector<std::string>{"??", "<" + times("あ", 997)}
            << "??|&lt;" + times("あ", 996) + "…（全1,001文字）";
        QTest::newRow("cut right after a separator")
            << std::vector<std::string>{"??" + std::string(997, 'x'), "&b"}
            << "??" + std::string(997, 'x') + "|…（全1,002文字）";
        QTest::newRow("four-byte characters") << std::vector<std::string>{"??", times("😀", 1200)}
                                              << "??|" + times("😀", 997) + "…（全1,203文字）";
    }
    void raw_text_bound() {
        QFETCH(std::vector<std::string>, fields);
        QFETCH(std::string, shown);
        Fixture f("/data/long.csv", 1);
        f.rows = {fields};
        const std::string document = build(f);
        const std::string row = "<td><code>" + shown + "</code></td></tr>";
        QVERIFY(document.find(row) != std::string::npos);
    }

    // One row of 20,000 cells of "??": 20,000 problem rows, each with the bounded text, so the
    // report grows with the row's width and not with its square.
    void wide_row_of_findings() {
        Fixture f("/data/wide.csv", 1);
        f.rows = {std::vector<std::string>(20000, "??")};
        const std::string document = build(f);
        const std::string tail = "…（全59,999文字）</code></td></tr>";
        std::size_t rows = 0;
        for (std::size_t at = document.find(tail); at != std::string::npos;
             at = document.find(tail, at + tail.size()))
            ++rows;
        QCOMPARE(rows, std::size_t{20000});
        // Under 2,000 bytes a problem row (it was 1.2 GB in all, 60,000 bytes a row).
        QVERIFY2(document.size() < 20000 * 2000, std::to_string(document.size()).c_str());
    }

    // A large report is handed over in several chunks whose concatenation is the document, and
    // a sink that refuses stops the build.
    void chunks_and_refusal() {
        Fixture f = findings_fixture();
        for (int n = 0; n < 20000; ++n)
            f.rows.push_back({std::to_string(n), "ｱ", "x", "y "});
        const CsvData data = record_from_values(f.path, f.encoding, f.delimiter, f.rows);

        std::string joined;
        int chunks = 0;
        QVERIFY(build_report(data, f.options, 1, [&](std::string_view chunk) {
            joined += chunk;
            ++chunks;
            return true;
        }));
        QVERIFY(chunks > 1);
        std::ostringstream whole;
        build_report(data, f.options, 1, whole);
        QCOMPARE(joined, whole.str());
        QVERIFY(joined.ends_with("</html>\n"));

        int calls = 0;
        QVERIFY(!build_report(data, f.options, 1, [&](std::string_view) {
            ++calls;
            return false;
        }));
        QCOMPARE(calls, 1);
    }

    // The hook is told the rows with findings written out of all of them, from none to all,
    // and stops the build whenever it returns false, also after the last chunk was handed over.
    void progress_follows_the_problem_rows_and_stops_the_build_data() {
        QTest::addColumn<int>("stop_at"); // the call of the hook that returns false; 0: none
        QTest::newRow("runs to the end") << 0;
        QTest::newRow("stopped half-way") << 2;
        QTest::newRow("stopped after the last chunk") << -1;
    }
    void progress_follows_the_problem_rows_and_stops_the_build() {
        QFETCH(int, stop_at);
        Fixture f = findings_fixture();
        for (int n = 0; n < 20000; ++n)
            f.rows.push_back({std::to_string(n), "ｱ", "x", "y "});
        const CsvData data = record_from_values(f.path, f.encoding, f.delimiter, f.rows);
        const std::uint64_t rows = data.issue_row_numbers().size();
        std::ostringstream whole;
        build_report(data, f.options, 1, whole);

        std::string joined;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        const bool built = build_report(
            data, f.options, 1,
            [&](std::string_view chunk) {
                joined += chunk;
                return true;
            },
            [&](std::uint64_t done, std::uint64_t total) {
                calls.emplace_back(done, total);
                const bool last = done == total;
                return !(static_cast<int>(calls.size()) == stop_at || (stop_at < 0 && last));
            });

        QVERIFY(!calls.empty());
        QCOMPARE(calls.front(), (std::pair<std::uint64_t, std::uint64_t>{0, rows}));
        for (std::size_t i = 1; i < calls.size(); ++i) {
            QVERIFY(calls[i].first > calls[i - 1].first);
            QCOMPARE(calls[i].second, rows);
        }
        QCOMPARE(built, stop_at == 0);
        if (stop_at > 0) {
            QCOMPARE(calls.size(), static_cast<std::size_t>(stop_at));
            QVERIFY(joined.size() < whole.str().size());
            return;
        }
        QVERIFY(calls.size() > 2); // not only at the start and the end
        QCOMPARE(calls.back(), (std::pair<std::uint64_t, std::uint64_t>{rows, rows}));
        QCOMPARE(joined, whole.str());
    }
};

QTEST_GUILESS_MAIN(TstReportDocument)
#include "tst_report_document.moc"
