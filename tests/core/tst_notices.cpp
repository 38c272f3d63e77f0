// Reading notices: each one fires on the files it describes and stays silent on the near
// misses, with the exact text the window, the report and kelvra-cli show.

#include "read/notices.h"
#include "read/reader.h"

#include <QTest>

using namespace kelvra;

namespace {

// The notice texts of a file's read, joined by "|".
QString notice_texts(const QByteArray& bytes) {
    const ReadResult result = read_csv_bytes("t.csv", bytes.toStdString());
    // A failed read has no record to ask for notices. Its text comes back with a prefix, so the
    // comparison in notices() fails and shows the reason.
    if (!result.ok())
        return "failed: " + QString::fromStdString(result.error.text);
    QStringList texts;
    for (const Notice& notice : notice_lines(result.data->notices()))
        texts << QString::fromStdString(notice.text);
    // No notices join to an empty string, which is how the rows that expect "" check for silence.
    return texts.join('|');
}

// Used to push counts past 999, so that the expected texts carry a thousands separator. A count of
// zero gives an empty array.
QByteArray lines(int count, const QByteArray& line) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += line;
    return out;
}

const QByteArray BOM = "\xef\xbb\xbf";

} // namespace

class TstNotices : public QObject {
    Q_OBJECT

  private slots:
    void notices_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // texts joined by "|"; empty: no notice

        // A quote that only the end of the file closes.
        QTest::newRow("unclosed quote takes the following lines")
            << QByteArray("id,memo\r\n1,\"abc\r\n2,x\r\n3,y\r\n")
            << "2 行目の 2 列目（ファイルの 2 行目）で始まる引用符が閉じられず、末尾までの 3 "
               "行が1つの値になっています。";
        QTest::newRow("unclosed quote after a closed multi-line value, with a mark")
            << BOM + "a,\"x\ny\"\nb,c,\"open\nrest\n" + lines(1200, "z\n")
            << "2 行目の 3 列目（ファイルの 3 行目）で始まる引用符が閉じられず、末尾までの "
               "1,202 行が1つの値になっています。";
        QTest::newRow("unclosed quote, last line without line end")
            << QByteArray("\"a\rb\rc")
            << "1 行目の 1 列目（ファイルの 1 行目）で始まる引用符が"
               "閉じられず、末尾までの 3 行が1つの値になっています。";
        QTest::newRow("quote opened on the last line") << QByteArray("a,b\r\nc,\"d") << "";
        // The line end belongs to the open value, but no further line follows it, so no other line
        // was swallowed and no notice is due.
        QTest::newRow("quote opened on the last line, line end after it")
            << QByteArray("a,b\n\"c\n") << "";
        QTest::newRow("lone quote at the very end") << QByteArray("a,b\r\n\"") << "";
        QTest::newRow("closed quotes across lines") << QByteArray("a,\"x\ny\"\nb,\"\"\"\"\n") << "";
        QTest::newRow("quote inside an unquoted value") << QByteArray("a,b\"c\nd,e\n") << "";

        // Records ended by more than one kind of line end.
        QTest::newRow("all three kinds")
            << QByteArray("a\r\nb\nc\rd\r\n")
            << "改行コードが混在しています：CR LF 2 行、LF 1 行、CR 1 行";
        QTest::newRow("LF and CR, empty lines counted")
            << QByteArray("a\n\nb\r") << "改行コードが混在しています：LF 2 行、CR 1 行";
        QTest::newRow("counts with separators")
            << lines(1000, "x,y\r\n") + "x,y\n"
            << "改行コードが混在しています：CR LF 1,000 行、LF 1 行";
        // Both records end in LF. The CR LF and the CRs are part of quoted values, so just one
        // kind is left.
        QTest::newRow("line ends inside quoted values do not count")
            << QByteArray("a,\"x\r\ny\ry\"\nb,\"\r\"\n") << "";
        QTest::newRow("last row without a line end") << QByteArray("a\r\nb\r\nc") << "";
        // U+2028 and the vertical tab stand between the letters, yet CR LF is the one kind
        // counted. The literal is split because a hex escape would take a following c or d as
        // another digit.
        QTest::newRow("other line boundaries do not count") << QByteArray("a\r\nb\xe2\x80\xa8"
                                                                          "c\x0b"
                                                                          "d\r\n")
                                                            << "";

        // UTF-8 that one byte turned into CP932.
        QTest::newRow("UTF-8 then a CP932 character")
            << QByteArray("\xe5\x90\x8d\xe5\x89\x8d,\xe3\x83\xa1\xe3\x83\xa2\r\n"
                          "\xe5\xb1\xb1\xe7\x94\xb0,OK\r\n\x8d\xb2\x93\xa1,\x82\xa0\r\n")
            << "UTF-8 として読めないバイト（0x8d）がファイルの 3 行目にあるため、CP932 "
               "として読み込みました。それより前は UTF-8 として読める内容です。文字化けしていないか"
               "確認してください。";
        QTest::newRow("CP932 with nothing but ASCII before its first character")
            << QByteArray("id,name\r\n1,\x8e\x52\x93\x63\r\n") << "";
        // C3 BD is well-formed UTF-8 and C4 before the comma is not, so the read falls to CP932. A
        // two-byte sequence before the break does not raise the notice here.
        QTest::newRow("CP932 half-width katakana that happen to be two-byte UTF-8")
            << QByteArray("\xc3\xbd\xc4,\xb6\xc5\r\n") << "";
        QTest::newRow("valid UTF-8") << QByteArray("\xe5\xb1\xb1\xe7\x94\xb0,x\r\n") << "";

        // Several at once, in their fixed order.
        QTest::newRow("two notices")
            << QByteArray("\xe5\x90\x8d\xe5\x89\x8d\n\x82\xa0\r\n1,\"x\r\ny\r\n")
            << "3 行目の 2 列目（ファイルの 3 行目）で始まる引用符が閉じられず、末尾までの 2 "
               "行が1つの値になっています。|UTF-8 として読めないバイト（0x82）がファイルの 2 "
               "行目にあるため、CP932 として読み込みました。それより前は UTF-8 として読める内容で"
               "す。文字化けしていないか確認してください。|改行コードが混在しています：CR LF 1 "
               "行、LF 1 行";
    }
    void notices() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        // The joined text also pins the order. In the last row the quote comes first, then the
        // encoding, then the line ends, whose counts stop at the open quote: one LF and one CR LF.
        QCOMPARE(notice_texts(bytes), expected);
    }

    // Neither encoding: the failure's text gains a line that says where each one broke.
    void decoding_failure_location_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("second_line");
        QTest::newRow("UTF-8 and CP932 break on different lines")
            << QByteArray("a\r\n\xe3\x81\x82\r\n\x82\xa0\r\n\x81\x7f\r\n")
            << "UTF-8 は 3 行目（0x82）、CP932 は 2 行目（0x82）で読めなくなりました。";
        QTest::newRow("a lead byte at the very end")
            << lines(1500, "\n") + "\xff\x81"
            << "UTF-8 は 1,501 行目（0xff）、CP932 は 1,501 行目（0x81）で読めなくなりました。";
        QTest::newRow("one byte")
            << QByteArray("\x81")
            << "UTF-8 は 1 行目（0x81）、CP932 は 1 行目（0x81）で読めなくなり"
               "ました。";
    }
    void decoding_failure_location() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, second_line);
        const ReadResult result = read_csv_bytes("t.csv", bytes.toStdString());
        QVERIFY(!result.ok());
        QCOMPARE(result.error.kind, ReadError::Kind::decoding);
        const QStringList text = QString::fromStdString(result.error.text).split('\n');
        // The size is checked before text[1] is used, as QCOMPARE leaves the function when it
        // fails.
        QCOMPARE(text.size(), 2);
        QVERIFY(text[0].startsWith("'unknown' codec can't decode"));
        QCOMPARE(text[1], second_line);
    }

    void physical_lines() {
        QCOMPARE(count_line_ends(""), std::size_t{0});
        QCOMPARE(count_line_ends("a\r\nb\nc\rd"), std::size_t{3});
        QCOMPARE(count_line_ends("\n\r"), std::size_t{2}); // LF then CR: two line ends
        // The offset counts from 0 and the line from 1: offset 3 is the b after CR LF. The next
        // check uses an offset equal to the size, which lies on the line after the final CR.
        QCOMPARE(line_of("a\r\nb", 3), std::size_t{2});
        QCOMPARE(line_of("a\r", 2), std::size_t{2});
    }
};

QTEST_GUILESS_MAIN(TstNotices)
#include "tst_notices.moc"
