// The report's decisions: escaping, the proposed name, the verdict and the preview's rows.

#include "report/report_model.h"
#include "results/attribution.h"
#include "tests/support/records.h"

#include <QTest>

#include <map>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

// The path and the comma are fixed because these tests vary only the values and, if asked, the
// encoding. Every value is written quoted, so a cell may hold a comma or a quote and still come
// back as one field.
CsvData record(const Table& rows, Encoding encoding = Encoding::utf8) {
    return record_from_values("/data/a.csv", encoding, ',', rows);
}

// `rows` rows of `columns` values "v", with the values given by `cells` (row number, column,
// value) put in place and every row listed in `short_rows` cut to one field.
Table table(std::size_t rows, std::size_t columns,
            std::initializer_list<std::tuple<std::size_t, std::size_t, std::string>> cells = {},
            std::initializer_list<std::size_t> short_rows = {}) {
    // Row numbers count from 1 and columns from 0, as in the report's own keys: {2, 1, "ｱ"} sets
    // t[1][1]. Row 0 is not allowed, since row - 1 would wrap round.
    Table t(rows, std::vector<std::string>(columns, "v"));
    for (const auto& [row, column, value] : cells)
        t[row - 1][column] = value;
    // Rows are cut after the cells are placed, so a value given for column 1 or later of a short
    // row is lost. Only its first field remains, which gives the row a column count mismatch when
    // the table has two or more columns.
    for (const std::size_t row : short_rows)
        t[row - 1].resize(1);
    return t;
}

// The length is passed on because a string_view need not end in a null character.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// These declarations have to stand outside any namespace. They let the types travel through
// QTest's data columns; QList<IssueKey> is covered once IssueKey is known.
Q_DECLARE_METATYPE(IssueKey)
Q_DECLARE_METATYPE(Table)

class TstReportModel : public QObject {
    Q_OBJECT

  private slots:
    void escaping_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain Japanese") << "東京都ｱｲｳ"
                                        << "東京都ｱｲｳ";
        QTest::newRow("all five") << "&<>\"'"
                                  << "&amp;&lt;&gt;&quot;&#x27;";
        // Only the leading ampersand of the input may change. An implementation that replaced
        // ampersands after the other characters would also escape the ones it had just written.
        QTest::newRow("reference not replaced twice") << "&amp;"
                                                      << "&amp;amp;";
        QTest::newRow("between multi-byte text") << "株式会社<A&B>"
                                                 << "株式会社&lt;A&amp;B&gt;";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("pipe and tab stay") << "a|b\tc"
                                           << "a|b\tc";
    }
    void escaping() {
        QFETCH(QString, value);
        QFETCH(QString, escaped);
        QCOMPARE(q(esc(value.toStdString())), escaped);
    }

    void default_name_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("two dots") << "/home/u/a.b.csv"
                                  << "/home/u/a.b_解析レポート.html";
        QTest::newRow("no extension") << "/home/u/data"
                                      << "/home/u/data_解析レポート.html";
        // A dot at the very start of the name does not begin an extension, so nothing is cut;
        // otherwise the name would be left empty before the suffix.
        QTest::newRow("leading dot") << "/home/u/.csv"
                                     << "/home/u/.csv_解析レポート.html";
        QTest::newRow("root folder") << "/a.csv"
                                     << "/a_解析レポート.html";
        QTest::newRow("no folder") << "a.csv"
                                   << "a_解析レポート.html";
    }
    void default_name() {
        QFETCH(QString, source);
        QFETCH(QString, proposed);
        QCOMPARE(q(default_report_path(source.toStdString())), proposed);
    }

    void verdict_data() {
        QTest::addColumn<Table>("rows");
        QTest::addColumn<QList<IssueKey>>("ignored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");

        const QString ok = "ok";
        const QString warning = "warning";
        QTest::newRow("no findings") << table(3, 2) << QList<IssueKey>{} << ok
                                     << "全 3 行を確認しました。 列数も 2 列で統一されています。";
        // The row count gets a thousands separator and the column count does not: 1,001 beside
        // 1000.
        QTest::newRow("1,000 columns, count plain")
            << table(1001, 1000) << QList<IssueKey>{} << ok
            << "全 1,001 行を確認しました。 列数も 1000 列で統一されています。";
        QTest::newRow("empty file") << Table{} << QList<IssueKey>{} << ok
                                    << "全 0 行を確認しました。 列数も 0 列で統一されています。";
        // Row 3 is cut to one field. Ignoring C001 makes the status ok, but the detail must still
        // mention the mismatch instead of claiming that all rows have 2 columns.
        QTest::newRow("C001 only, ignored")
            << table(4, 2, {}, {3}) << QList<IssueKey>{{Check::C001, -1}} << ok
            << "全 4 行を確認しました。 列数不一致の行があります。（列数不一致は無視設定されて"
               "います）";
        QTest::newRow("every key ignored, no mismatch")
            << table(3, 2, {{2, 1, "ｱ"}}) << QList<IssueKey>{{Check::C003, 1}} << ok
            << "全 3 行を確認しました。 列数も 2 列で統一されています。";
        QTest::newRow("C001 active") << table(5, 2, {}, {2, 4}) << QList<IssueKey>{} << warning
                                     << "C001: 列番号— / 2件　列数不一致：2行";
        // The ignored mismatch in row 4 yields no item and no count of rows, only the remark in
        // brackets. Column 2 of the key is shown as 3, because the text counts columns from 1.
        QTest::newRow("C001 ignored, others active")
            << table(5, 3, {{2, 2, "ｱ"}}, {4}) << QList<IssueKey>{{Check::C001, -1}} << warning
            << "C003: 列番号3 / 1件（列数不一致は無視設定されています）";
        // The cells are given out of order on purpose. Column 9 has findings in rows 2 and 4, so
        // it reads as column 10 with 2 findings, and it comes before column 11 although column 10
        // of row 2 was listed first.
        QTest::newRow("items in code then column order, one U+3000 between")
            << table(4, 11, {{2, 10, "??"}, {2, 9, "??"}, {3, 0, "１2"}, {4, 9, "??"}})
            << QList<IssueKey>{} << warning
            << "C002: 列番号1 / 1件　C006: 列番号10 / 2件　C006: 列番号11 / 1件";
        QTest::newRow("some keys ignored")
            << table(4, 3, {{2, 0, "ｱ"}, {2, 2, "??"}}) << QList<IssueKey>{{Check::C003, 0}}
            << warning << "C006: 列番号3 / 1件";
        // Rows 1 to 1234 get a trailing space in column 1, giving 1,234 findings of C007. The
        // short row is number 1300, outside that range, so it adds to C001 alone.
        Table many = table(1300, 2, {}, {});
        for (std::size_t r = 1; r <= 1234; ++r)
            many[r - 1][1] = "x ";
        many[1299].resize(1);
        QTest::newRow("counts with separators")
            << many << QList<IssueKey>{} << warning
            << "C001: 列番号— / 1件　C007: 列番号2 / 1,234件　列数不一致：1行";
    }
    void verdict() {
        QFETCH(Table, rows);
        QFETCH(QList<IssueKey>, ignored);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        const CsvData data = record(rows);
        ReportOptions options;
        options.ignored = std::set<IssueKey>(ignored.begin(), ignored.end());
        // The verdict is given the items and not the options, so the ignored set reaches it
        // through the list filtered here.
        const auto items = active_report_items(data, options);
        const ReportVerdict verdict = report_verdict(data, items);
        QCOMPARE(q(verdict.status_class), status);
        QCOMPARE(q(verdict.title), status == "ok" ? QString("✓ 検品上の確認事項はありません")
                                                  : QString("⚠ 確認が必要なデータがあります"));
        QCOMPARE(q(verdict.detail), detail);
    }

    // The mode travels as an int and is cast back to HeaderMode in the test, so the enum needs no
    // metatype declaration.
    void preview_rows_data() {
        QTest::addColumn<Table>("rows");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("problem_only");
        QTest::addColumn<QList<qsizetype>>("expected");

        const int header = int(HeaderMode::header);
        const int duplicate = int(HeaderMode::duplicate);
        const int data = int(HeaderMode::data);
        using L = QList<qsizetype>;
        QTest::newRow("header mode skips row 1")
            << table(5, 1) << header << 10 << false << L{2, 3, 4, 5};
        QTest::newRow("duplicate mode starts at row 1")
            << table(5, 1) << duplicate << 3 << false << L{1, 2, 3};
        QTest::newRow("data mode starts at row 1") << table(5, 1) << data << 2 << false << L{1, 2};
        // Without problem-only the header row is left out before the limit is applied: 10 rows
        // starting at row 2 end at row 11.
        QTest::newRow("at most 10 rows")
            << table(30, 1) << header << 10 << false << L{2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("single header row") << table(1, 1) << header << 10 << false << L{};
        QTest::newRow("single header row, problem-only")
            << table(1, 1, {{1, 0, "ｱ"}}) << header << 10 << true << L{};
        QTest::newRow("empty file") << Table{} << header << 10 << false << L{};

        // Rows 1, 3, 4 and 6 have findings.
        const Table problems = table(8, 2, {{1, 0, "ｱ"}, {3, 1, "??"}, {4, 0, "１2"}, {6, 1, "ｲ"}});
        // Here the limit comes first: rows 1, 3 and 4 are taken, then row 1 is dropped as the
        // header, leaving two rows for a limit of 3. With a limit of 1, row 1 uses the only place
        // and nothing is left.
        QTest::newRow("problem-only, row 1 takes a place in header mode")
            << problems << header << 3 << true << L{3, 4};
        QTest::newRow("problem-only, limit 1 leaves nothing in header mode")
            << problems << header << 1 << true << L{};
        QTest::newRow("problem-only, duplicate mode keeps row 1")
            << problems << duplicate << 3 << true << L{1, 3, 4};
        QTest::newRow("problem-only, all of them")
            << problems << data << 10 << true << L{1, 3, 4, 6};
    }
    void preview_rows() {
        QFETCH(Table, rows);
        QFETCH(int, mode);
        QFETCH(int, limit);
        QFETCH(bool, problem_only);
        QFETCH(QList<qsizetype>, expected);
        const CsvData data = record(rows);
        const ReportOptions options{.header_mode = HeaderMode(mode),
                                    .ignored = {},
                                    .preview_rows = limit,
                                    .problem_only = problem_only};
        QList<qsizetype> actual;
        for (const std::size_t n : report_preview_rows(data, options))
            actual.push_back(static_cast<qsizetype>(n));
        QCOMPARE(actual, expected);
    }

    // Rows whose findings are all ignored still appear in the problem-only preview.
    void preview_ignores_the_ignored_set() {
        // The finding in row 3 has exactly the key ignored below, so no active item remains and
        // the row can appear only if the preview disregards the ignored set.
        const CsvData data = record(table(4, 2, {{3, 1, "ｱ"}}));
        const ReportOptions options{.header_mode = HeaderMode::header,
                                    .ignored = {{Check::C003, 1}},
                                    .preview_rows = 10,
                                    .problem_only = true};
        QCOMPARE(report_preview_rows(data, options), std::vector<std::size_t>{3});
    }

    // The width is that of the largest row number without separators, so 1,000 rows need 4 digits.
    // An empty record still gets 1.
    void row_digits_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("digits");
        QTest::newRow("no rows") << 0 << 1;
        QTest::newRow("9 rows") << 9 << 1;
        QTest::newRow("10 rows") << 10 << 2;
        QTest::newRow("120 rows") << 120 << 3;
        QTest::newRow("1,000 rows") << 1000 << 4;
    }
    void row_digits() {
        QFETCH(int, rows);
        QFETCH(int, digits);
        QCOMPARE(report_row_digits(record(table(static_cast<std::size_t>(rows), 1))), digits);
    }
};

QTEST_GUILESS_MAIN(TstReportModel)
#include "tst_report_model.moc"
