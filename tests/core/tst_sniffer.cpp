#include "core/reader.h"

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

        QTest::newRow("characters, not bytes")
            << lines(4000, "\xe3\x81\x82") + lines(300, "\"x\";\"y\"") << ';';
        QTest::newRow("CR LF lines") << QByteArray("a;b\r\n1;2\r\n") << ';';
        QTest::newRow("CR lines") << QByteArray("a;b,c\r1;2\r3;4,5,6\r") << ';';
        QTest::newRow("comma inside some values")
            << QByteArray("名前|住所\n山田|東京都, 中央区\n佐藤|大阪府\n") << '|';
        QTest::newRow("sample cut inside a line") << long_tab_lines() << '\t';
        QTest::newRow("two odd lines in 45") << lines(2, "a;b") + lines(43, "a;b;c") << ';';
        QTest::newRow("two odd lines in 40 are too many")
            << lines(2, "a;b") + lines(38, "a;b;c") << ',';
        QTest::newRow("quoted lines without delimiter") << QByteArray("\"a\"\n\"b\"\n") << ',';
    }
    void detect() {
        QFETCH(QByteArray, text);
        QFETCH(char, delimiter);
        QCOMPARE(detect_delimiter(std::string_view(text.constData(), text.size())), delimiter);
    }
};

QTEST_GUILESS_MAIN(TstSniffer)
#include "tst_sniffer.moc"
