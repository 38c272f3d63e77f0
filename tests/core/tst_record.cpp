/*
 * Builds small CSV records from literal rows and checks what they hold: per-column counts, column
 * names, findings per row, and the columns those findings are attributed to. In the table-driven
 * tests, a slot ending in _data fills named rows, and the slot of the same name runs once for
 * each, fetching inputs with QFETCH and comparing through QTEST. Counts and findings are flattened
 * to short strings first, so one comparison covers both content and order. Row numbers start at 1
 * with the header row, while column indexes start at 0.
 */
#include "checks/checks.h"
#include "read/csv_data.h"
#include "read/record_builder.h"
#include "results/attribution.h"
#include "tests/support/records.h"

#include <QTest>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

CsvData make(const Table& rows, Encoding encoding = Encoding::utf8) {
    return record_from_values("/tmp/x.csv", encoding, ',', rows);
}

// "row:code,code;row:code" for every row with findings, codes in recorded order.
QString findings_text(const CsvData& data) {
    QStringList parts;
    for (std::size_t i = 0; i < data.issue_row_numbers().size(); ++i) {
        QStringList codes;
        // findings_at takes the position in issue_row_numbers, not a row number; the reasons test
        // uses findings, which takes the row number itself.
        for (const Finding& f : data.findings_at(i))
            codes << QString::fromUtf8(check_code(f.code).data()) + (f.alt_reason ? "*" : "");
        parts << QString::number(data.issue_row_numbers()[i]) + ":" + codes.join(',');
    }
    return parts.join(';');
}

QString sizes_text(const std::vector<std::size_t>& values) {
    QStringList parts;
    for (const std::size_t v : values)
        parts << QString::number(v);
    return parts.join(',');
}

} // namespace

// The macro specialises a Qt template, so it has to sit at global scope and before the first
// addColumn or QFETCH that uses Table.
Q_DECLARE_METATYPE(Table)

class TstRecord : public QObject {
    Q_OBJECT

  private slots:
    void counts_data() {
        QTest::addColumn<Table>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("non_empty");
        QTest::addColumn<QString>("blank");
        QTest::addColumn<int>("data_rows");
        QTest::newRow("no rows") << Table{} << 0 << ""
                                 << "" << 0;
        QTest::newRow("single row") << Table{{"a", "b"}} << 2 << "1,1"
                                    << "0,0" << 0;
        // Cells missing from a short row count as blank: "x" leaves columns 1 and 2 with one blank
        // each, next to one value each from the first row.
        QTest::newRow("short row") << Table{{"a", "b", "c"}, {"x"}} << 3 << "2,1,1"
                                   << "0,1,1" << 1;
        // A row without any cells is still a data row and adds one blank to every column, giving
        // blanks "1,1" and two data rows.
        QTest::newRow("empty row between") << Table{{"a", "b"}, {}, {"c", "d"}} << 2 << "2,2"
                                           << "1,1" << 2;
        QTest::newRow("space counts, empty does not") << Table{{" ", ""}, {"", "x"}} << 2 << "1,1"
                                                      << "1,1" << 1;
        // The first row is left out of the data row count even when it is empty, so two empty rows
        // give one data row and no columns.
        QTest::newRow("all rows empty") << Table{{}, {}} << 0 << ""
                                        << "" << 1;
    }
    void counts() {
        QFETCH(Table, rows);
        const CsvData data = make(rows);
        // The cast matches the int type of the expected column, since QTEST compares values of the
        // same type.
        QTEST(int(data.column_count()), "columns");
        QTEST(sizes_text(data.column_non_empty().values()), "non_empty");
        QTEST(sizes_text(data.column_blank()), "blank");
        QTEST(int(data.data_row_count()), "data_rows");
        QCOMPARE(data.row_count(), rows.size());
    }

    void column_names_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("header") << int(HeaderMode::header)
                                << QStringList{"ID", "列 1", "名前", "列 3"};
        QTest::newRow("duplicate")
            << int(HeaderMode::duplicate) << QStringList{"ID", "列 1", "名前", "列 3"};
        QTest::newRow("data") << int(HeaderMode::data)
                              << QStringList{"列 0", "列 1", "列 2", "列 3"};
    }
    void column_names() {
        QFETCH(int, mode);
        // The second row is wider than the first, so column 3 has no header cell. It gets the
        // index name, just as column 1 does for its empty header cell.
        const CsvData data = make({{"ID", "", "名前"}, {"1", "2", "3", "4"}});
        QStringList names;
        for (std::size_t c = 0; c < data.column_count(); ++c)
            names << QString::fromStdString(column_name(data, c, static_cast<HeaderMode>(mode)));
        QTEST(names, "names");
    }

    // Names of a wide first row are found from marks every few values: quoted values with
    // doubled quotes, delimiters and line breaks on either side of a mark must not shift them.
    void wide_first_row_names() {
        std::vector<std::string> first;
        for (int c = 0; c < 70; ++c) {
            const std::string tags[] = {"", "a,b", "say \"hi\"", "x\r\ny", "名前"};
            // The number suffix makes each non-empty name unique, so a lookup that slips by one
            // value cannot match by chance. Column 1 becomes "a,b1", while columns 3, 10, 17 and
            // so on stay empty and expect the index name.
            first.push_back(c % 7 == 3 ? std::string() : tags[c % 5] + std::to_string(c));
        }
        // The 75-cell row widens the record past the 70 names, so columns 70 to 74 test the
        // fallback beyond the end of the first row.
        const CsvData data = make({first, std::vector<std::string>(75, "v")});
        QCOMPARE(data.column_count(), std::size_t{75});
        for (std::size_t c = 0; c < data.column_count(); ++c) {
            const std::string expected =
                c < first.size() && !first[c].empty() ? first[c] : index_column_name(c);
            QCOMPARE(column_name(data, c, HeaderMode::header), expected);
        }
        const CsvData empty_first = make({{}, {"a", "b"}});
        QCOMPARE(column_name(empty_first, 1, HeaderMode::header), "列 1");
    }

    // Counts spread over the table's blocks survive growing, adding and taking back.
    void column_counts_in_blocks() {
        // Pairs on either side of multiples of 65,536, plus the first column and one well inside
        // the last stretch.
        const std::vector<std::size_t> columns{0,       65'535,  65'536,  131'071,
                                               131'072, 262'143, 262'144, 300'000};
        ColumnCounts a;
        ColumnCounts b;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Column i of the list gets i + 1 counts in a and a single one in b. Distinct totals
            // expose a count that lands in the wrong column: 131'072, at index 4, must read 5.
            for (std::size_t n = 0; n <= i; ++n)
                a.increment(columns[i]);
            b.increment(columns[i]);
        }
        // The size follows the highest column incremented, 300'000, plus one.
        QCOMPARE(a.size(), std::size_t{300'001});
        for (std::size_t i = 0; i < columns.size(); ++i)
            QCOMPARE(a[columns[i]], std::uint64_t{i + 1});
        QCOMPARE(a[1], std::uint64_t{0});
        QCOMPARE(a[299'999], std::uint64_t{0});

        // The second argument of add selects subtraction, so a + b - b must equal a again,
        // starting from an empty object.
        ColumnCounts sum;
        sum.add(a, false);
        sum.add(b, false);
        sum.add(b, true);
        QVERIFY(sum == a);
        sum.extend_to(400'000);
        QCOMPARE(sum[399'999], std::uint64_t{0});
        // Only zero columns were appended, yet the two differ, because the size takes part in the
        // comparison.
        QVERIFY(sum != a);
        // Cut short and grown again, the columns past the cut count from zero.
        sum.resize(65'536);
        sum.extend_to(300'001);
        // Column 65'535 is the last one kept by the cut and still holds its 2 counts; 65'536 and
        // 300'000 held 3 and 8 before it.
        QCOMPARE(sum[65'535], a[65'535]);
        QCOMPARE(sum[65'536], std::uint64_t{0});
        QCOMPARE(sum[300'000], std::uint64_t{0});
    }

    void same_names_are_kept() {
        const CsvData data = make({{"a", "a"}});
        QCOMPARE(column_name(data, 0, HeaderMode::header), "a");
        QCOMPARE(column_name(data, 1, HeaderMode::header), "a");
        QCOMPARE(index_column_name(12), "列 12");
    }

    // Rows and their findings in recorded order; '*' marks C004's CP932 reason.
    void findings_data() {
        QTest::addColumn<Table>("rows");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("expected");
        const int utf8 = int(Encoding::utf8);
        const int cp932 = int(Encoding::cp932);
        QTest::newRow("short and empty rows")
            << Table{{"a", "b", "c"}, {"1", "2"}, {}} << utf8 << "2:C001;3:C001";
        // With a width of zero, an empty row has the expected number of cells, so C001 is not
        // raised.
        QTest::newRow("all rows empty") << Table{{}, {}} << utf8 << "";
        // C002 needs both digit widths within one value; a value wholly in either width passes.
        QTest::newRow("mixed digits") << Table{{"１2"}, {"１２"}, {"12"}} << utf8 << "1:C002";
        QTest::newRow("half-width katakana")
            << Table{{"ｱｲｳ"}, {"｡"}, {"アイウ"}} << utf8 << "1:C003;2:C003";
        QTest::newRow("replacement char") << Table{{"a\uFFFDb"}} << utf8 << "1:C004";
        // "①" is representable in CP932 and so passes, unlike "é" and the emoji.
        QTest::newRow("outside cp932") << Table{{"é"}, {"😀"}, {"①"}} << utf8 << "1:C004*;2:C004*";
        QTest::newRow("cp932 record: first variant only")
            << Table{{"é"}, {"\uFFFD"}} << cp932 << "2:C004";
        // A field yields at most one C004 here, and the missing '*' shows that the replacement
        // character decided its reason.
        QTest::newRow("replacement wins over outside cp932")
            << Table{{"é\uFFFD"}} << utf8 << "1:C004";
        // The combining mark U+3099 is reported twice, as outside CP932 and as a combining mark.
        // The precomposed "ガ" and the spacing mark U+309B raise neither.
        QTest::newRow("combining mark")
            << Table{{"カ\u3099"}, {"ガ"}, {"カ\u309B"}} << utf8 << "1:C004*,C005";
        // Two or more adjacent ASCII question marks are needed; single, separated and full-width
        // ones pass.
        QTest::newRow("question marks")
            << Table{{"??"}, {"1???2"}, {"?"}, {"？？"}, {"?a?"}} << utf8 << "1:C006;2:C006";
        // Both the ASCII and the ideographic space count, but a tab does not. In the fifth row the
        // last field is empty, so the space in the field before it is ignored.
        QTest::newRow("trailing space last field only")
            << Table{{"a ", "b"}, {"a", "b "}, {"a", "b\u3000"}, {"a", "b\t"}, {"a ", ""}} << utf8
            << "2:C007;3:C007";
        QTest::newRow("digits before katakana") << Table{{"１2ｱ"}} << utf8 << "1:C002,C003";
        // Within a field the order follows the code, not the text: "ｱ1１" starts with katakana, yet
        // C002 comes before C003.
        QTest::newRow("C001 first, then field by field")
            << Table{{"a", "b", "c"}, {"??", "ｱ1１"}} << utf8 << "2:C001,C006,C002,C003";
        QTest::newRow("one code twice in a row")
            << Table{{"??", "x", "??"}} << utf8 << "1:C006,C006";
        QTest::newRow("header row checked") << Table{{"名前 "}, {"x"}} << utf8 << "1:C007";
    }
    void findings() {
        QFETCH(Table, rows);
        QFETCH(int, encoding);
        const CsvData data = make(rows, static_cast<Encoding>(encoding));
        QTEST(findings_text(data), "expected");
    }

    void reasons() {
        // Rows 2 and 3 each have one cell of two, so the column mismatch is finding 0 and C004 is
        // finding 1.
        const CsvData data = make({{"a", "b"}, {"é\uFFFD"}, {"😀"}});
        QCOMPARE(data.mismatch_count(), 2u);
        QCOMPARE(reason_text(data.findings(2)[1]), "文字化けを示す文字（�）が含まれています");
        QCOMPARE(reason_text(data.findings(3)[1]), "CP932では表現できない文字が含まれています");
        QCOMPARE(reason_text(data.findings(3)[0]), "列数が一致しません");
        QVERIFY(data.findings(1).empty());
        // A row number past the end gives an empty result.
        QVERIFY(data.findings(99).empty());
    }

    void columns_for_issue_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<qint64>>("columns");
        QTest::newRow("C006 twice") << 2 << "C006" << QList<qint64>{0, 2};
        QTest::newRow("C003 one column") << 2 << "C003" << QList<qint64>{1};
        // The last field is that of the row itself, index 3 of four cells, not the last of the
        // record's five columns.
        QTest::newRow("C007 last field only") << 2 << "C007" << QList<qint64>{3};
        // C001 belongs to a whole row, so -1 is returned without looking at the row: row 1 has no
        // mismatch, and rows 0 and 4 do not exist.
        QTest::newRow("C001 any row") << 1 << "C001" << QList<qint64>{-1};
        QTest::newRow("C001 row 0") << 0 << "C001" << QList<qint64>{-1};
        QTest::newRow("row 0") << 0 << "C006" << QList<qint64>{};
        QTest::newRow("past the end") << 4 << "C006" << QList<qint64>{};
        QTest::newRow("C001 past the end") << 4 << "C001" << QList<qint64>{-1};
    }
    void columns_for_issue() {
        QFETCH(int, row);
        QFETCH(QString, code);
        const CsvData data = make({{"a", "b", "c", "d", "e"}, {"??", "ｱ", "??", "x "}, {"x", "y"}});
        Check check{};
        QVERIFY(parse_check_code(code.toStdString(), check));
        QList<qint64> columns;
        for (const auto c : Attribution(data, HeaderMode::header).columns_for(row, check))
            columns << c;
        QTEST(columns, "columns");
    }

    void tally_counts_rows_per_key() {
        // Row 2: katakana in columns 2 and 5, and ?? twice in column 0 only once per row.
        const CsvData data = make({{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"},
                                   {"??", "", "ｱ", "", "", "ｲ", "", "", "", "", "x"},
                                   {"", "", "", "", "", "", "", "", "", "ｳ", "ｴ"},
                                   {"??", "ｱ"}});
        QStringList lines;
        for (const IssueCount& item : data.tally(HeaderMode::header))
            lines << QStringLiteral("%1/%2=%3")
                         .arg(QString::fromUtf8(check_code(item.key.code).data()))
                         .arg(item.key.column)
                         .arg(item.count);
        // Entries are sorted by code and then by column as a number, so 9 precedes 10. C006 in
        // column 0 totals 2 from rows 2 and 4, and C001 comes from row 4, which has two of eleven
        // cells.
        QCOMPARE(lines, (QStringList{"C001/-1=1", "C003/1=1", "C003/2=1", "C003/5=1", "C003/9=1",
                                     "C003/10=1", "C006/0=2"}));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstRecord)
#include "tst_record.moc"
