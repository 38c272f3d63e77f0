// Files with a UTF-16 byte-order mark, as spreadsheets save "Unicode text": decoded piece by
// piece and then read like their UTF-8 twin; a code unit that does not decode fails the read.

#include "checks/checks.h"
#include "platform/platform.h"
#include "read/reader.h"
#include "text/text.h"
#include "text/utf16.h"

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

// The bytes of UTF-16 `units` in the other order.
QByteArray swapped(QByteArray units) {
    for (qsizetype i = 0; i + 1 < units.size(); i += 2)
        std::swap(units[i], units[i + 1]);
    return units;
}

// `bytes` written to a new file `name` in `dir`; its path.
QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The file at `path` read every way there is: copied, mapped, as a stream, and from bytes.
std::vector<ReadResult> read_every_way(const QString& path, const QByteArray& bytes) {
    std::vector<ReadResult> reads;
    for (const bool map_file : {false, true}) {
        ReadOptions options;
        options.map_file = map_file;
        reads.push_back(read_csv(path.toStdString(), options));
    }
    platform::InputFile input;
    if (input.open(path.toStdString()) == 0)
        reads.push_back(read_csv_stream(path.toStdString(), input));
    reads.push_back(read_csv_bytes(path.toStdString(), bytes.toStdString()));
    return reads;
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
        const QString path = written(dir, "unicode.txt", bytes);
        const std::vector<ReadResult> reads = read_every_way(path, bytes);
        QCOMPARE(reads.size(), std::size_t{4});
        for (const ReadResult& read : reads) {
            QVERIFY2(read.ok(), read.error.text.c_str());
            const CsvData& data = *read.data;
            QCOMPARE(QString::fromUtf8(encoding_label(data.encoding())), label);
            QCOMPARE(QString::fromUtf8(encoding_display_name(data.encoding())), display);
            QVERIFY(data.had_bom());
            QCOMPARE(data.delimiter(), '\t');
            QCOMPARE(rows_of(data), rows_of(*twin.data));
            QCOMPARE(data.column_non_empty(), twin.data->column_non_empty());
            QCOMPARE(data.tally(HeaderMode::header), twin.data->tally(HeaderMode::header));
            // é has no CP932 code: found as in a UTF-8 file.
            QVERIFY(!data.findings(4).empty());
            QCOMPARE(data.findings(4)[0].code, Check::C004);
            QCOMPARE(read.source_bytes, std::uint64_t(bytes.size()));
        }
    }

    // Split in two anywhere, a text decodes to the UTF-8 of the whole, and one that fails fails
    // at the same code unit: a character cut at the end of the first piece waits for the rest.
    void decodes_in_pieces_data() {
        QTest::addColumn<QByteArray>("units"); // little endian, without the mark
        QTest::addColumn<QString>("text");     // what they decode to; empty when they fail
        QTest::addColumn<int>("failure");      // the offset of the unit that fails, or -1
        const QString mixed =
            QString::fromUtf8("ab\u00e9\u5c71\U0001F600\U0001F600cd\u00e9fghij\U0001F600");
        QTest::newRow("mixed") << utf16_file(mixed, Utf16Order::little_endian).mid(2) << mixed
                               << -1;
        QTest::newRow("pair cut by a lone high surrogate")
            << QByteArray("a\0b\0c\0d\0e\0\x3D\xD8x\0", 14) << QString() << 10;
        QTest::newRow("low surrogate alone") << QByteArray("a\0\x00\xDE"
                                                           "b\0",
                                                           6)
                                             << QString() << 2;
        QTest::newRow("high surrogate last") << QByteArray("a\0b\0\x3D\xD8", 6) << QString() << 4;
        QTest::newRow("odd byte last") << QByteArray("a\0b\0c", 5) << QString() << 4;
    }
    void decodes_in_pieces() {
        QFETCH(QByteArray, units);
        QFETCH(QString, text);
        QFETCH(int, failure);
        for (const Utf16Order order : {Utf16Order::little_endian, Utf16Order::big_endian}) {
            const QByteArray bytes = order == Utf16Order::little_endian ? units : swapped(units);
            const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            QCOMPARE(utf16_first_invalid(all, order),
                     failure < 0 ? std::string_view::npos : std::size_t(failure));
            for (std::size_t split = 0; split <= all.size(); ++split) {
                std::string out(utf16_utf8_room(all.size()), '\0');
                const Utf16Step first =
                    utf16_decode(all.substr(0, split), order, false, out.data());
                QVERIFY(first.read <= split && (first.failed || split - first.read <= 3));
                Utf16Step second;
                if (!first.failed)
                    second = utf16_decode(all.substr(first.read), order, true,
                                          out.data() + first.written);
                const std::string where = "split at " + std::to_string(split);
                QVERIFY2(first.failed || second.read + first.read <= all.size(), where.c_str());
                const bool failed = first.failed || second.failed;
                QVERIFY2(failed == (failure >= 0), where.c_str());
                if (failed) {
                    QCOMPARE(first.failed ? first.read : first.read + second.read,
                             std::size_t(failure));
                    continue;
                }
                out.resize(first.written + second.written);
                QCOMPARE(QString::fromStdString(out), text);
            }
        }
    }

    // A file of several read blocks, whose blocks end inside characters: each of nine files
    // puts the rows one code unit further on, so that any block boundary splits a surrogate
    // pair in one of them. Read every way, each is its UTF-8 twin.
    void large_file_data() {
        QTest::addColumn<int>("shift");
        for (int shift = 0; shift < 9; ++shift)
            QTest::addRow("shifted by %d", shift) << shift;
    }
    void large_file() {
        QFETCH(int, shift);
        // Nine code units a row, two of them pairs.
        const QString row = QString::fromUtf8("a\U0001F600,\U0001F600b\r\n");
        const QString text = QString(shift, 'h') + "\r\n" + row.repeated(300000);
        const QByteArray bytes = utf16_file(text, Utf16Order::little_endian);
        QVERIFY(bytes.size() > 5'000'000);
        QTemporaryDir dir;
        const QString path = written(dir, "large.txt", bytes);
        const ReadResult twin = read_csv_bytes("twin.csv", text.toUtf8().toStdString());
        QVERIFY(twin.ok());
        for (const ReadResult& read : read_every_way(path, bytes)) {
            QVERIFY2(read.ok(), read.error.text.c_str());
            const CsvData& data = *read.data;
            QCOMPARE(data.row_count(), twin.data->row_count());
            for (std::size_t n = 1; n <= data.row_count(); ++n) {
                if (data.row_text(n) != twin.data->row_text(n))
                    QFAIL(qPrintable(QString("row %1 differs").arg(n)));
            }
            QCOMPARE(read.source_bytes, std::uint64_t(bytes.size()));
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
        // Past the first blocks read, the place is counted from the start of the file.
        const QByteArray far = QByteArray("\xFF\xFE") + QByteArray("a\0", 2).repeated(3'000'000);
        QTest::newRow("unpaired surrogate far in")
            << far + QByteArray("\x3D\xD8"
                                "b\0",
                                4)
            << "'utf-16-le' codec can't decode bytes in position 6000002-6000003: UTF-16 LE "
               "として読み込めませんでした";
        QTest::newRow("odd number of bytes far in")
            << far + "A"
            << "'utf-16-le' codec can't decode byte 0x41 in position 6000002: UTF-16 LE "
               "として読み込めませんでした";
    }
    void failures() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString path = written(dir, "bad.txt", bytes);
        for (const ReadResult& read : read_every_way(path, bytes)) {
            QVERIFY(!read.ok());
            QCOMPARE(read.error.kind, ReadError::Kind::decoding);
            QCOMPARE(QString::fromStdString(read.error.text), failure);
        }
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
