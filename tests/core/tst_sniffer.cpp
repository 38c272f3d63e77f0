#include "read/reader.h"
#include "read/sniffer.h"

#include <QTest>

using namespace kelvra;

namespace {

QByteArray lines(int count, const QByteArray& line) {
    return (line + '\n').repeated(count);
}

// Three lines of 40 tab-separated values of 99 characters: the 10,000-character sample ends
// inside the third line.
QByteArray long_tab_lines() {
    QList<QByteArray> values(40, QByteArray(99, 'v'));
    return lines(3, values.join('\t'));
}

// Rows of 10 and 8 fields mixed, with semicolons, pipes, tabs and quotes in some values.
QByteArray ragged_comma_file() {
    QByteArray text;
    for (int row = 0; row < 30; ++row) {
        QList<QByteArray> values;
        for (int field = 0; field < (row % 3 == 0 ? 8 : 10); ++field)
            values.append("v" + QByteArray::number(field));
        if (row % 4 == 1)
            values[2] = "03-1234-5678;12";
        if (row % 5 == 2)
            values[3] = "\"a|b;c\"";
        if (row % 7 == 3)
            values[4] = "x\ty";
        text += values.join(',') + "\r\n";
    }
    return text;
}

} // namespace

class TstSniffer : public QObject {
    Q_OBJECT

  private slots:
    void detect_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<char>("delimiter");

        QTest::newRow("empty text") << QByteArray() << ',';
        QTest::newRow("one value per line") << QByteArray("a\nb\nc") << ',';
        QTest::newRow("commas") << QByteArray("a,b,c\n1,2,3\n4,5,6") << ',';
        QTest::newRow("tabs") << QByteArray("a\tb\tc\n1\t2\t3") << '\t';
        QTest::newRow("commas only inside quotes")
            << QByteArray("a;\"b,c\";d\n1;\"2,3\";4\n5;\"6,7\";8") << ';';
        QTest::newRow("quoted values around a tab")
            << QByteArray("\"a,b\"\t\"c,d\"\n\"1,2\"\t\"3,4\"") << '\t';
        QTest::newRow("pipes") << QByteArray("a|b|c\n1|2|3") << '|';
        QTest::newRow("comma before semicolon") << QByteArray("a,b;c\n1,2;3") << ',';
        QTest::newRow("tab before semicolon") << QByteArray("a\tb;c\n1\t2;3") << '\t';
        QTest::newRow("semicolon before pipe") << QByteArray("a;b|c\n1;2|3") << ';';
        QTest::newRow("one line without break") << QByteArray("id,name,tel") << ',';
        QTest::newRow("no consistent count") << QByteArray("a,b,c\n1,2\n3,4,5,6\n7") << ',';
        QTest::newRow("only the first 10,000 characters")
            << lines(2500, "x;y") + lines(100, "a,b,c") << ';';

        // 1,000 lines of 6 characters (12 bytes) tie comma and semicolon; the lines after
        // them, which only a sample of characters reaches, make the semicolon consistent.
        QTest::newRow("characters, not bytes")
            << lines(1000, "あ,い;う") + lines(1000, "\"x\";\"y\"") << ';';
        QTest::newRow("CR LF lines") << QByteArray("a;b\r\n1;2\r\n") << ';';
        QTest::newRow("CR lines") << QByteArray("a;b,c\r1;2\r3;4,5,6\r") << ';';
        QTest::newRow("comma inside some values")
            << QByteArray("名前|住所\n山田|東京都, 中央区\n佐藤|大阪府\n") << '|';
        QTest::newRow("sample cut inside a line") << long_tab_lines() << '\t';
        QTest::newRow("two odd lines in 45") << lines(2, "a;b") + lines(43, "a;b;c") << ';';
        QTest::newRow("two odd lines in 40 are too many")
            << lines(2, "a;b") + lines(38, "a;b;c") << ',';
        QTest::newRow("quoted lines without delimiter") << QByteArray("\"a\"\n\"b\"\n") << ',';

        // Consistency first: a candidate in some values does not outweigh the delimiter.
        QTest::newRow("ragged comma file") << ragged_comma_file() << ',';
        QTest::newRow("tab file with a comma in one quoted value")
            << QByteArray("id\tname\tnote\n1\tA\t\"He said, \"\"hi\"\"\"\"\n2\tB\tok\n") << '\t';
        QTest::newRow("tab file, quoted values with commas and quotes first in lines")
            << QByteArray("note\tid\tname\n\"He said, \"\"hi\"\", twice\"\t1\tA\n\"ok\"\t2\tB\n")
            << '\t';
        QTest::newRow("extraction output with semicolons and pipes in values")
            << QByteArray("tel,memo\r\n03-1234-5678;12,a|b\r\n045-111-2222;3,c|d\r\n"
                          "06-0000-0000;9,\"x,y|z\"\r\n")
            << ',';
        QTest::newRow("extraction output, semicolons in every record")
            << QByteArray("a;b,c;d\r\n1;2,3;4\r\n") << ',';
        // Quoted values may span lines: the lines inside them are no records of their own.
        QTest::newRow("line breaks inside quoted values")
            << QByteArray("name;address\n山田;\"東京都\n中央区, 1-1\"\n佐藤;\"大阪府\r\n北区\"\n")
            << ';';
        QTest::newRow("quote evidence breaks a tie of consistency")
            << QByteArray("\"a|b\";\"c|d\"\n\"e|f\";\"g|h\"\n") << ';';
        // Values of semicolons and doubled quotes: split at the semicolons, they look quoted
        // twice where the comma sees one quoted value, but leave quotes in unquoted values.
        QTest::newRow("a clean split beats more quote evidence")
            << QByteArray("a,memo;;;\r\nb,\"x;\"\"\"\";\"\"\"\";z\"\r\n") << ',';
        QTest::newRow("a clean split beats more quote evidence, records split differently")
            << QByteArray("a,m\t\t\r\n") + lines(3, "b,\"x\t\t\n\"\"\"\"\t\"\"\"\"\tz\"\r") << ',';
        QTest::newRow("text after a closing quote counts against")
            << QByteArray("\"a\"x,\"b\"y;c\n\"d\"x,\"e\"y;f\n") << ';';
        QTest::newRow("too inconsistent: quoted values decide")
            << lines(6, "1;\"山田\";\"東京都, 中央区\";x") + lines(3, "2;\"佐藤\"") << ';';
        QTest::newRow("sample cut inside a quoted value spanning lines")
            << lines(9, "a|b") + "\"" + lines(200, QByteArray(60, 'q')) + "\"|z\n"
            << '|';
    }
    void detect() {
        QFETCH(QByteArray, text);
        QFETCH(char, delimiter);
        QCOMPARE(detect_delimiter(std::string_view(text.constData(), text.size())), delimiter);
    }
};

QTEST_GUILESS_MAIN(TstSniffer)
#include "tst_sniffer.moc"
