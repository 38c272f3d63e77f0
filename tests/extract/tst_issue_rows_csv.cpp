/*
 * Checks the CSV made from the rows of one issue, byte for byte, and what an export reports when
 * it is refused or fails. Input text is parsed in memory, Attribution finds the row numbers that
 * belong to an issue key, and the export takes those rows together with positions that select
 * among them. The positions index that same row list, so the two have to be built from one key.
 * The default file names derived from a source path and a key are checked as well.
 */
#include "extract/issue_rows_export.h"
#include "platform/save_file.h"
#include "read/reader.h"
#include "results/attribution.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;

// Lets the encoding travel through addColumn and QFETCH, which store values as QVariant. The macro
// has to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(kelvra::OutputEncoding)

namespace {

// Keeps the data and drops the read error, so a failed read shows up as a null pointer.
std::shared_ptr<const CsvData> load(const QByteArray& bytes) {
    return read_csv_bytes("/data/t.csv", bytes.toStdString()).data;
}

// Selects the whole list in its own order. These are indexes, not row numbers: for rows 2 and 4
// the result is 0 and 1.
std::vector<std::size_t> all_positions(const RowNumbers& rows) {
    std::vector<std::size_t> positions(rows.size());
    for (std::size_t p = 0; p < positions.size(); ++p)
        positions[p] = p;
    return positions;
}

const QByteArray HEADER = "行番号,列,値,行の内容\r\n";

} // namespace

class TstIssueRowsCsv : public QObject {
    Q_OBJECT

  private slots:
    // The list written as CSV, byte for byte: the extraction's quoting and line ends.
    void csv_bytes_data() {
        // The column names and types must match the QFETCH lines of csv_bytes, which looks them up
        // by name.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<qlonglong>("column");
        QTest::addColumn<OutputEncoding>("encoding");
        QTest::addColumn<QByteArray>("csv");
        // Column 0 is written as 1. The tab alone does not make the value quoted; the row content
        // is quoted because it keeps the quotes of the source line, which are doubled.
        QTest::newRow("tab in a value (tab-separated file)")
            << QByteArray("a\tb\n\"ｱ\tx\"\ty\n") << 3 << 0LL << OutputEncoding::utf8
            << HEADER + "2,1,ｱ\tx,\"\"\"ｱ\tx\"\"\ty\"\r\n";
        // The row content is the source text, quoted once more: the value's single quote is two in
        // the file and four here.
        QTest::newRow("quote and line break, with BOM")
            << QByteArray("a,b\n\"ｱ\"\"\nz\",y\n") << 3 << 0LL << OutputEncoding::utf8_bom
            << "\xEF\xBB\xBF" + HEADER + "2,1,\"ｱ\"\"\nz\",\"\"\"ｱ\"\"\"\"\nz\"\",y\"\r\n";
        QTest::newRow("character outside CP932 in UTF-8")
            << QByteArray("a,b\n😀,y\n") << 4 << 0LL << OutputEncoding::utf8
            << HEADER + "2,1,😀,\"😀,y\"\r\n";
        // Column -1 stands for an issue of the whole row: the column is a dash and the value tells
        // that 1 of 3 columns is there. The header is spelled out in bytes because HEADER is
        // UTF-8.
        QTest::newRow("CP932: the dash of C001 is CP932's own")
            << QByteArray("a,b,c\nx\n") << 1 << -1LL << OutputEncoding::cp932
            << QByteArray("\x8d\x73\x94\xd4\x8d\x86,\x97\xf1,\x92\x6c,\x8d\x73\x82\xcc\x93\xe0"
                          "\x97\x65\r\n2,\x81\x5c,1 / 3 \x97\xf1,x\r\n");
    }
    void csv_bytes() {
        QFETCH(QByteArray, file);
        QFETCH(int, code);
        QFETCH(qlonglong, column);
        QFETCH(OutputEncoding, encoding);
        QFETCH(QByteArray, csv);
        const auto data = load(file);
        QVERIFY(data);
        const IssueKey key{static_cast<Check>(code), column};
        const RowNumbers rows = Attribution(*data, HeaderMode::header).rows_for(key);
        WriteStatus status{};
        const std::string bytes =
            issue_rows_csv_bytes(*data, key, rows, all_positions(rows), encoding, &status);
        QCOMPARE(status, WriteStatus::written);
        QCOMPARE(QByteArray::fromStdString(bytes), csv);
    }

    // CP932 is refused as in the extraction, naming every character by row; the target stays.
    void cp932_refusal_leaves_the_target() {
        // Rows 2 and 4 hold characters outside CP932; row 3 does not and stays off the list.
        const auto data = load("a,b\n😀,x\nok,y\né😀é,z\n");
        const IssueKey key{Check::C004, 0};
        const RowNumbers rows = Attribution(*data, HeaderMode::header).rows_for(key);
        QCOMPARE(rows.size(), 2u);
        QTemporaryDir dir;
        const QString target = dir.filePath("rows.csv");
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("before");
        file.close();
        const ExportResult result = export_issue_rows(*data, key, rows, all_positions(rows),
                                                      OutputEncoding::cp932, target.toStdString());
        QCOMPARE(result.kind, ExportResult::Kind::refused);
        const QString message = QString::fromStdString(result.message);
        QVERIFY(message.startsWith(QString::fromUtf8("CP932では表現できない文字")));
        QVERIFY2(message.contains(QString::fromUtf8("[2行目 / 行の内容]")), qPrintable(message));
        // One line per character and row: é and 😀 of row 4 once each.
        QCOMPARE(message.count(QString::fromUtf8("[4行目 / 行の内容]")), 2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("before"));
        file.close();

        // The same list in UTF-8 goes through and replaces the target, so the refusal came from
        // the encoding alone.
        const ExportResult written = export_issue_rows(
            *data, key, rows, all_positions(rows), OutputEncoding::utf8_bom, target.toStdString());
        QCOMPARE(written.kind, ExportResult::Kind::written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF" + HEADER));
    }

    void a_failed_write_says_why() {
        const auto data = load("a,b\nｱ,x\n");
        const RowNumbers rows = Attribution(*data, HeaderMode::header).rows_for({Check::C003, 0});
        const ExportResult result =
            export_issue_rows(*data, {Check::C003, 0}, rows, all_positions(rows),
                              OutputEncoding::utf8, "/nonexistent-folder/rows.csv");
        // A target that cannot be written is reported as failed, apart from refused, which is
        // about characters.
        QCOMPARE(result.kind, ExportResult::Kind::failed);
        QVERIFY(!result.message.empty());
    }

    void default_name() {
        // The column is 0-based in the key and 1-based in the name, so 2 gives 列3. With -1, as
        // below, the column part is left out.
        QCOMPARE(QString::fromStdString(default_issue_rows_path("/d/顧客.csv", {Check::C003, 2})),
                 QString::fromUtf8("/d/顧客_該当行_C003_列3.csv"));
        QCOMPARE(QString::fromStdString(default_issue_rows_name("a.b.csv", {Check::C001, -1})),
                 QString::fromUtf8("a.b_該当行_C001.csv"));
    }
};

// No application object is created; the tests run without an event loop.
QTEST_APPLESS_MAIN(TstIssueRowsCsv)
#include "tst_issue_rows_csv.moc"
