/*
 * Checks the scan that looks for characters CP932 cannot hold before an extraction is written, and
 * the messages made from its findings. Small tables become CsvData, and short item texts become
 * the chosen columns; the scan returns failures in a fixed order, each of which is turned into one
 * line of text using the same item list. The last test runs the writer itself on data that passed
 * the scan and compares the bytes.
 */
#include "extract/cp932_precheck.h"
#include "extract/csv_writer.h"
#include "read/csv_data.h"
#include "tests/support/records.h"

#include <QTest>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

// Row 1 of the table stays an ordinary record here; whether it supplies the column names is
// decided by the header mode.
CsvData make_data(const Table& rows) {
    return record_from_values("/data/in.csv", Encoding::utf8, ',', rows);
}

// "3" is the source column 3 named under `mode`, "-name" a blank column called name.
std::vector<ExtractionItem> to_items(const QStringList& texts, const CsvData& data,
                                     HeaderMode mode) {
    // The name is taken from the data at this point, so the mode changes it: column 0 may be
    // called é under one mode and 列 0 under another.
    std::vector<ExtractionItem> items;
    for (const QString& text : texts) {
        if (text.startsWith(u'-'))
            items.push_back(ExtractionItem::blank(text.mid(1).toStdString()));
        else
            items.push_back(ExtractionItem::original(text.toULongLong(),
                                                     column_name(data, text.toULongLong(), mode)));
    }
    return items;
}

// A failure refers to its item by index, so the list used for the scan must also be the one used
// for the text.
QStringList detail_lines(const CsvData& data, const std::vector<ExtractionItem>& items) {
    QStringList lines;
    for (const Cp932Failure& failure : cp932_precheck(data, items))
        lines << QString::fromStdString(cp932_detail_line(failure, items));
    return lines;
}

// Rows are kept as QStringList in the test tables and turned into UTF-8 strings here. Empty and
// short rows keep their length.
Table to_table(const QList<QStringList>& rows) {
    Table table;
    for (const QStringList& row : rows) {
        std::vector<std::string> values;
        for (const QString& value : row)
            values.push_back(value.toStdString());
        table.push_back(std::move(values));
    }
    return table;
}

} // namespace

class TstCp932Precheck : public QObject {
    Q_OBJECT

  private slots:
    // Which characters fail, and the order and de-duplication of the lines.
    void failures_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("lines");
        // The mode travels through the test table as an int and is cast back in failures().
        const int header = int(HeaderMode::header);
        const int duplicate = int(HeaderMode::duplicate);
        const int data = int(HeaderMode::data);

        QTest::newRow("everything representable")
            << QList<QStringList>{{"氏名", "備考"}, {"山田　太郎", "〜①ｱ\\~ ¬"}, {"ﾔﾏﾀﾞ", "髙﨑"}}
            << QStringList{"0", "1", "-メモ"} << header << QStringList{};
        // Row numbers count from 1 and include the header row, so the em dash in the third row is
        // reported on 3行目.
        QTest::newRow("wave dash passes, em dash fails")
            << QList<QStringList>{{"a"}, {"〜"}, {"—"}} << QStringList{"0"} << header
            << QStringList{"・—（U+2014）  [3行目 / a]"};
        // Code points are padded to four digits and grow to five or six as needed. The two
        // combining marks are shown by code and name instead of the bare character, which would
        // attach to the bullet before it.
        QTest::newRow("display forms and code widths")
            << QList<QStringList>{{"備考"}, {"é😀\u3099\u309A\U0010FFFD"}} << QStringList{"0"}
            << header
            << QStringList{"・é（U+00E9）  [2行目 / 備考]", "・😀（U+1F600）  [2行目 / 備考]",
                           "・U+3099（結合濁点）  [2行目 / 備考]",
                           "・U+309A（結合半濁点）  [2行目 / 備考]",
                           QString::fromUtf8("・\U0010FFFD（U+10FFFD）  [2行目 / 備考]")};
        // Items are b, the blank ñ, then a. The name ñ comes first; in row 2 é precedes the dash
        // because b was chosen before a, and within a the dash precedes the emoji by position.
        QTest::newRow("names first in item order, then rows, items, positions")
            << QList<QStringList>{{"a", "b"}, {"x—y😀", "é"}, {"", "😀"}}
            << QStringList{"1", "-ñ", "0"} << header
            << QStringList{"・ñ（U+00F1）  [項目名：ñ]", "・é（U+00E9）  [2行目 / b]",
                           "・—（U+2014）  [2行目 / a]", "・😀（U+1F600）  [2行目 / a]",
                           "・😀（U+1F600）  [3行目 / b]"};
        QTest::newRow("a repeat in one value or one name gives one line")
            << QList<QStringList>{{"a"}, {"😀😀x😀"}} << QStringList{"-éé", "0"} << header
            << QStringList{"・é（U+00E9）  [項目名：éé]", "・😀（U+1F600）  [2行目 / a]"};
        QTest::newRow("the same character in two rows gives two lines")
            << QList<QStringList>{{"a"}, {"é"}, {"é"}} << QStringList{"0"} << header
            << QStringList{"・é（U+00E9）  [2行目 / a]", "・é（U+00E9）  [3行目 / a]"};
        // Repeats are judged by the name shown, not by the item, since both lines would read the
        // same. The next case differs only in the names and keeps both lines.
        QTest::newRow("two items of one name in one row give one line")
            << QList<QStringList>{{"x", "x"}, {"é", "é"}} << QStringList{"0", "1"} << header
            << QStringList{"・é（U+00E9）  [2行目 / x]"};
        QTest::newRow("two items of different names in one row give two lines")
            << QList<QStringList>{{"x", "y"}, {"é", "é"}} << QStringList{"0", "1"} << header
            << QStringList{"・é（U+00E9）  [2行目 / x]", "・é（U+00E9）  [2行目 / y]"};
        QTest::newRow("two blank items of one name give one name line")
            << QList<QStringList>{{"a"}} << QStringList{"-é", "-é"} << header
            << QStringList{"・é（U+00E9）  [項目名：é]"};
        // Row 1 is scanned as data even when it supplies the names, so its é is reported once as a
        // name and once on 1行目.
        QTest::newRow("mode header: a name from row 1 fails twice")
            << QList<QStringList>{{"é"}, {"1"}} << QStringList{"0"} << header
            << QStringList{"・é（U+00E9）  [項目名：é]", "・é（U+00E9）  [1行目 / é]"};
        QTest::newRow("mode duplicate: the same two lines")
            << QList<QStringList>{{"é"}, {"1"}} << QStringList{"0"} << duplicate
            << QStringList{"・é（U+00E9）  [項目名：é]", "・é（U+00E9）  [1行目 / é]"};
        // The name is now 列 0, which CP932 can hold, so only the data line is left.
        QTest::newRow("mode data: row 1 under an index name")
            << QList<QStringList>{{"é"}, {"1"}} << QStringList{"0"} << data
            << QStringList{"・é（U+00E9）  [1行目 / 列 0]"};
        // The blank item is called b like source column 1, yet the é in that column is not
        // reported: a blank item has no source column.
        QTest::newRow("blank items are not scanned in the data")
            << QList<QStringList>{{"a", "é"}, {"1", "é"}} << QStringList{"-b", "0"} << header
            << QStringList{};
        QTest::newRow("columns outside the chosen ones are not scanned")
            << QList<QStringList>{{"a", "b"}, {"1", "😀"}} << QStringList{"0"} << header
            << QStringList{};
        // Rows 2 and 3 have no second column but still count, so the é is on 4行目.
        QTest::newRow("short rows and empty rows have nothing to fail")
            << QList<QStringList>{{"a", "b"}, {}, {"1"}, {"1", "é"}} << QStringList{"1"} << header
            << QStringList{"・é（U+00E9）  [4行目 / b]"};
    }
    void failures() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, items);
        QFETCH(int, mode);
        QFETCH(QStringList, lines);
        const CsvData data = make_data(to_table(rows));
        QCOMPARE(detail_lines(data, to_items(items, data, static_cast<HeaderMode>(mode))), lines);
    }

    // Beyond the point where one row's repeats are looked up by hashing.
    void many_failures_in_one_row() {
        std::string value;
        // Each of the 80 emoji is added twice, each time followed by é. That makes 320 characters
        // but only 81 different ones.
        for (char32_t cp = 0x1F600; cp < 0x1F600 + 80; ++cp)
            for (int twice = 0; twice < 2; ++twice)
                value += QString::fromUcs4(&cp, 1).toStdString() + "é";
        const CsvData data = make_data({{"a", "b"}, {value, value}});
        const std::vector items{ExtractionItem::original(0, "a"), ExtractionItem::original(1, "b")};
        const auto failures = cp932_precheck(data, items);
        // 81 lines for each of the two items, whose names differ. The order is that of first
        // appearance: the first emoji, é, then the other 79, so the last emoji is at index 80 and
        // item 1 starts at 81.
        QCOMPARE(failures.size(), std::size_t{2 * 81});
        QCOMPARE(failures[0].character, char32_t{0x1F600});
        QCOMPARE(failures[1].character, char32_t{0xE9});
        QCOMPARE(failures[80].character, char32_t{0x1F600 + 79});
        QCOMPARE(failures[81].item, std::size_t{1});
        QCOMPARE(failures[81].character, char32_t{0x1F600});
    }

    void refusal_message() {
        // カ itself passes and only the combining mark after it fails, so the second row gives one
        // line.
        const CsvData data = make_data({{"氏名"}, {"カ\u3099"}, {"😀"}});
        const std::vector items{ExtractionItem::original(0, "氏名")};
        const auto failures = cp932_precheck(data, items);
        QCOMPARE(QString::fromStdString(cp932_refusal_message(failures, items)),
                 QString("CP932では表現できない文字が含まれています。\n"
                         "\n"
                         "データを壊さないため、書き出しを中止しました。\n"
                         "Unicode（UTF-8）での保存をお勧めします。\n"
                         "\n"
                         "CP932で表現できない文字：\n"
                         "・U+3099（結合濁点）  [2行目 / 氏名]\n"
                         "・😀（U+1F600）  [3行目 / 氏名]"));
        // The title is built from pointer and size, so it need not end in a NUL.
        QCOMPARE(QString::fromUtf8(CP932_REFUSAL_TITLE.data(), CP932_REFUSAL_TITLE.size()),
                 QString("CP932では保存できません"));
    }

    void no_cap_on_the_lines() {
        Table rows{{"a"}};
        for (int i = 0; i < 5000; ++i)
            rows.push_back({"é"});
        const CsvData data = make_data(rows);
        const std::vector items{ExtractionItem::original(0, "a")};
        const std::string message = cp932_refusal_message(cp932_precheck(data, items), items);
        // The fixed text before the list has six line breaks and the 5000 lines have 4999 between
        // them, with none after the last: 5 + 5000. The header row makes the last one row 5001.
        QCOMPARE(QString::fromStdString(message).count(u'\n'), 5 + 5000);
        QVERIFY(QString::fromStdString(message).endsWith("・é（U+00E9）  [5001行目 / a]"));
    }

    // A file that passes the pre-check encodes completely with the same encoder.
    void cp932_file_bytes() {
        const CsvData data = make_data({{"名前", "記号"}, {"あ〜", "①,ｱ"}, {"髙", "\\~"}});
        const std::vector items{ExtractionItem::original(0, "名前"),
                                ExtractionItem::original(1, "記号"), ExtractionItem::blank("空")};
        QVERIFY(cp932_precheck(data, items).empty());
        WriteStatus status{};
        // The second field of row 2 contains a comma and is therefore quoted. The blank item
        // contributes its name to the header and an empty field to each record, which is why both
        // data lines end in a comma before CR LF.
        const std::string bytes =
            extraction_bytes(data, items, HeaderMode::header, OutputEncoding::cp932, &status);
        QCOMPARE(status, WriteStatus::written);
        QCOMPARE(QByteArray::fromStdString(bytes),
                 QByteArray("\x96\xBC\x91\x4F,\x8B\x4C\x8D\x86,\x8B\xF3\r\n"
                            "\x82\xA0\x81\x60,\"\x87\x40,\xB1\",\r\n"
                            "\xEE\xE0,\\~,\r\n")); // 髙: the NEC-selected code
    }
};

QTEST_GUILESS_MAIN(TstCp932Precheck)
#include "tst_cp932_precheck.moc"
