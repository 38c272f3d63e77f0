// Files with a UTF-16 byte-order mark, as spreadsheets save "Unicode text": decoded whole and
// then read like their UTF-8 twin; a code unit that does not decode fails the read.

#include "core/checks.h"
#include "core/reader.h"
#include "core/text.h"
#include "core/utf16.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;

namespace {

// `text` (UTF-8) as UTF-16 of `order` with its byte-order mark.
QByteArray utf16_file(const QString& text, Utf16Order order) {
    const bool little = order == Utf16Order::little_endian;
    QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar unit : text) {
        const char low = static_cast<char>(unit.unicode() & 0xFF);
        const char high = static_cast<char>(unit.unicode() >> 8);
        bytes.append(little ? low : high).append(little ? high : low);
    }
    return bytes;
}

// Every row of a record, values joined by "|" and rows by "/".
QString rows_of(const CsvData& data) {
    QStringList rows;
    for (std::size_t n = 1; n <= data.row_count(); ++n) {
        QStringList values;
        for (const std::string_view value : data.row(n))
            values << QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
        rows << values.join('|');
    }
    return rows.join('/');
}

// Excel's "Unicode text": tab-separated, CR LF, a quoted value across lines, a character
// outside the BMP and one that CP932 cannot hold.
const QString EXCEL_TEXT = QString::fromUtf8("ID\t氏名\t住所\r\n1\t山田\t東京都\r\n"
                                             "2\t佐藤😀\t\"大阪\r\n府\"\r\n3\tcafé\t\r\n");

} // namespace

class TstUtf16 : public QObject {
    Q_OBJECT

  private slots:
    // Read from disk (copied and mapped) and from bytes: the rows, counts and findings of
    // the UTF-8 twin, under the UTF-16 encoding.
    void reads_like_its_utf8_twin_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("display");
        QTest::newRow("little endian") << int(Utf16Order::little_endian) << "UTF-16LE"
                                       << "Unicode（UTF-16 LE・BOM付き）";
        QTest::newRow("big endian") << int(Utf16Order::big_endian) << "UTF-16BE"
                                    << "Unicode（UTF-16 BE・BOM付き）";
    }
    void reads_like_its_utf8_twin() {
        QFETCH(int, order);
        QFETCH(QString, label);
        QFETCH(QString, display);
        const QByteArray bytes = utf16_file(EXCEL_TEXT, static_cast<Utf16Order>(order));
        const ReadResult twin = read_csv_bytes("twin.csv", EXCEL_TEXT.toUtf8().toStdString());
        QVERIFY(twin.ok());

        QTemporaryDir dir;
        const QString path = dir.filePath("unicode.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        std::vector<ReadResult> reads;
        reads.push_back(read_csv_bytes("unicode.txt", bytes.toStdString()));
        for (const bool map_file : {false, true}) {
            ReadOptions options;
            options.map_file = map_file;
            reads.push_back(read_csv(path.toStdString(), options));
        }
        ReadError error;
        const std::optional<EncodingGuess> guess = detect_encoding(path.toStdString(), error);
        QVERIFY2(guess, error.text.c_str());
        QCOMPARE(QString::fromUtf8(encoding_label(guess->encoding)), label);
        QVERIFY(guess->had_bom);

        for (const ReadResult& read : reads) {
            QVERIFY2(read.ok(), read.error.text.c_str());
            const CsvData& data = *read.data;
            QCOMPARE(QString::fromUtf8(encoding_label(data.encoding())), label);
            QCOMPARE(QString::fromUtf8(encoding_display_name(data.encoding())), display);
            QVERIFY(data.had_bom());
            QCOMPARE(data.delimiter(), '\t');
            QCOMPARE(rows_of(data), rows_of(*twin.data));
            QCOMPARE(data.column_non_empty(), twin.data->column_non_empty());
            QCOMPARE(data.tally(), twin.data->tally());
            // é has no CP932 code: found as in a UTF-8 file.
            QVERIFY(!data.findings(4).empty());
            QCOMPARE(data.findings(4)[0].code, Check::C004);
        }
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::newRow("high surrogate without its partner")
            << QByteArray("\xFF\xFE"
                          "a\0\x3D\xD8"
                          "b\0",
                          8)
            << "'utf-16-le' codec can't decode bytes in position 4-5: UTF-16 LE "
               "として読み込めませんでした";
        QTest::newRow("low surrogate first")
            << QByteArray("\xFE\xFF\0a\xDE\x00", 6)
            << "'utf-16-be' codec can't decode bytes in position 4-5: UTF-16 BE "
               "として読み込めませんでした";
        QTest::newRow("high surrogate at the end") << QByteArray("\xFF\xFE\x3D\xD8", 4)
                                                   << "'utf-16-le' codec can't decode bytes in "
                                                      "position 2-3: UTF-16 LE "
                                                      "として読み込めませんでした";
        QTest::newRow("odd number of bytes")
            << QByteArray("\xFF\xFE"
                          "a\0b\0"
                          "A",
                          7)
            << "'utf-16-le' codec can't decode byte 0x41 in position 6: UTF-16 LE "
               "として読み込めませんでした";
    }
    void failures() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        const ReadResult read = read_csv_bytes("bad.txt", bytes.toStdString());
        QVERIFY(!read.ok());
        QCOMPARE(read.error.kind, ReadError::Kind::decoding);
        QCOMPARE(QString::fromStdString(read.error.text), failure);
        QVERIFY(!detect_encoding_of(bytes.toStdString()));
    }

    // A UTF-32 mark fails every way of reading with a line that names UTF-32, instead of the
    // file being taken for UTF-16 (FF FE 00 00 begins with the UTF-16 LE mark) or CP932 full
    // of NULs.
    void utf32_mark_fails_the_read_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::newRow("little endian")
            << QByteArray("\xFF\xFE\0\0a\0\0\0,\0\0\0b\0\0\0\n\0\0\0", 20)
            << "UTF-32 LE のファイル（先頭が FF FE 00 00）は読み込めません。UTF-8 または UTF-16 "
               "で保存し直してください";
        QTest::newRow("big endian")
            << QByteArray("\0\0\xFE\xFF\0\0\0a\0\0\0,\0\0\0b\0\0\0\n", 20)
            << "UTF-32 BE のファイル（先頭が 00 00 FE FF）は読み込めません。UTF-8 または UTF-16 "
               "で保存し直してください";
        QTest::newRow("mark alone")
            << QByteArray("\xFF\xFE\0\0", 4)
            << "UTF-32 LE のファイル（先頭が FF FE 00 00）は読み込めません。"
               "UTF-8 または UTF-16 で保存し直してください";
    }
    void utf32_mark_fails_the_read() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString path = dir.filePath("utf32.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        std::vector<ReadResult> reads;
        reads.push_back(read_csv_bytes("utf32.txt", bytes.toStdString()));
        for (const bool map_file : {false, true}) {
            ReadOptions options;
            options.map_file = map_file;
            reads.push_back(read_csv(path.toStdString(), options));
        }
        for (const ReadResult& read : reads) {
            QVERIFY(!read.ok());
            QCOMPARE(read.error.kind, ReadError::Kind::decoding);
            QCOMPARE(QString::fromStdString(read.error.text), failure);
        }
        ReadError error;
        QVERIFY(!detect_encoding(path.toStdString(), error));
        QCOMPARE(QString::fromStdString(error.text), failure);
        QVERIFY(!detect_encoding_of(bytes.toStdString()));
    }

    // Only the mark makes a file UTF-16: without one, UTF-16 text with its zero bytes is
    // ASCII with NUL characters, as before.
    void edges() {
        const ReadResult mark_only = read_csv_bytes("m.txt", "\xFF\xFE");
        QVERIFY(mark_only.ok());
        QCOMPARE(mark_only.data->encoding(), Encoding::utf16le);
        QCOMPARE(mark_only.data->row_count(), std::size_t{0});

        const ReadResult no_mark = read_csv_bytes("n.txt", std::string("a\0,\0b\0", 6));
        QVERIFY(no_mark.ok());
        QCOMPARE(no_mark.data->encoding(), Encoding::utf8);
        QCOMPARE(no_mark.data->column_count(), std::size_t{2});
    }
};

QTEST_GUILESS_MAIN(TstUtf16)
#include "tst_utf16.moc"
