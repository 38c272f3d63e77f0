/*
 * Tests the CSV reader from raw bytes to finished rows, one layer at a time. render turns a record
 * into a compact text, so a table row can state the expected rows, or the failure's text, next to
 * the input. Parsing tests call record_from_text through parsed, which leaves out detection, while
 * the others go through read_csv_bytes, read_csv or read_source, with real files both copied and
 * mapped. Some tests act while a read is under way or its mapping is still open: from the progress
 * hook, from a second thread or in a forked child, and there the order of steps matters.
 */
#include "platform/mapped_file_guard.h"
#include "read/reader.h"
#include "tests/support/records.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kelvra;

namespace {

// Rows as text: every row in parentheses, every value in angle brackets, NUL shown as \0.
// "(<a><b>)()" is a row of a and b followed by a row without fields.
QByteArray render(const CsvData& data) {
    // Brackets make the structure visible: a row without fields is () and a row with one empty
    // value is (<>), which joined values alone would show alike.
    QByteArray out;
    for (std::size_t n = 1; n <= data.row_count(); ++n) {
        out += '(';
        for (const std::string_view value : data.row(n)) {
            out += '<';
            for (const char c : value)
                out += c == '\0' ? QByteArray("\\0") : QByteArray(1, c);
            out += '>';
        }
        out += ')';
    }
    return out;
}

std::string bytes_of(const QByteArray& data) {
    return {data.constData(), static_cast<std::size_t>(data.size())};
}

// The rows of `text` parsed with `delimiter`, or the failure's text.
QByteArray parsed(const QByteArray& text, char delimiter) {
    // Encoding and delimiter are given, so neither has to be detected and the result shows the row
    // parser at work. A failure text cannot be taken for rows, as rendered rows start with a
    // parenthesis.
    const ReadResult result = record_from_text("t.csv", bytes_of(text), Encoding::utf8, delimiter);
    if (!result.ok())
        return QByteArray::fromStdString(result.error.text);
    return render(*result.data);
}

// Every ASCII letter repeated 20 times: the same rows with values long enough that the parser
// meets delimiters, quotes and boundaries inside its 16-byte blocks, not only in the tail.
QByteArray widened(const QByteArray& text) {
    // Applied to the input and the expected rows alike: a"b,c becomes 20 a, a quote, 20 b, a comma
    // and 20 c. Other characters stay single, so the structure is the same. The cast keeps
    // std::isalpha within its valid range for bytes from 0x80 on.
    QByteArray out;
    for (const char c : text)
        out += QByteArray(std::isalpha(static_cast<unsigned char>(c)) ? 20 : 1, c);
    return out;
}

const QByteArray CP932_SAMPLE = "\x96\xbc\x91\x4f\x2c\x8b\xe6\x95\xaa\x0d\x0a"
                                "\x8e\x52\x93\x63\x2c\xb1\xb2\x0d\x0a"; // 名前,区分 / 山田,ｱｲ
const QByteArray INVALID_PAIR = "\x81\x7f"; // neither UTF-8 nor a CP932 code
const QByteArray BOM = "\xef\xbb\xbf";
const char* const FAILURE_REASON = ": UTF-8 / CP932 のどちらでも読み込めませんでした";

// A file-system failure as the reader words it, in the language of the running system.
std::string system_text(int code, const std::string& path) {
    return std::string(std::strerror(code)) + ": '" + path + "'";
}

// The decoding failure: its first line names the positions, the second where UTF-8 and CP932
// broke (`utf8` and `cp932` as "{line} 行目（0x{byte}）").
QByteArray failure_text(const char* positions, const char* utf8, const char* cp932) {
    return QByteArray("'unknown' codec can't decode ") + positions + FAILURE_REASON +
           "\nUTF-8 は " + utf8 + "、CP932 は " + cp932 + "で読めなくなりました。";
}

std::string write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // An empty path tells that the write failed. On success the QFile closes when the function
    // returns, so the content is flushed before a test reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return QFile::encodeName(path).toStdString();
}

// The text of valid UTF-8 or CP932 content decoded one character at a time through the
// codec's code look-up, without a leading mark; empty for content that is neither.
std::string reference_text(const QByteArray& content) {
    const std::string_view bytes(content.constData(), static_cast<std::size_t>(content.size()));
    // UTF-8 is tried before CP932, in the same order as the reader, because some content is well
    // formed in both. Just one mark is taken off.
    if (is_valid_utf8(bytes))
        return std::string(bytes.substr(bytes.starts_with("\xef\xbb\xbf") ? 3 : 0));
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // A byte that is a code alone gives its character. A negative answer means it may lead a
        // pair, so it is looked up again with the next byte, as in 8E and 52 giving 0x8E52. A lead
        // byte at the very end stays negative and yields the empty text.
        std::int32_t cp = cp932_decode_code(byte);
        if (cp < 0 && i + 1 < bytes.size())
            cp = cp932_decode_code(byte << 8 | static_cast<unsigned char>(bytes[++i]));
        if (cp < 0)
            return {};
        append_utf8(text, static_cast<char32_t>(cp));
    }
    return text;
}

} // namespace

class TstReader : public QObject {
    Q_OBJECT

  private slots:
    // The whole read from bytes: encoding, mark, delimiter and rows, or the failure's text.
    void read_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("had_bom");
        QTest::addColumn<QByteArray>("rows"); // or the failure's text when encoding is empty

        QTest::newRow("empty file") << QByteArray() << "UTF-8" << false << QByteArray();
        QTest::newRow("mark only") << BOM << "UTF-8" << true << QByteArray();
        QTest::newRow("one line break") << QByteArray("\n") << "UTF-8" << false << QByteArray("()");
        QTest::newRow("mark removed from first value")
            << BOM + "id,名前\r\n1,山田\r\n"
            << "UTF-8" << true << QByteArray("(<id><名前>)(<1><山田>)");
        // One mark is removed and no more: the second is an ordinary character of the first value.
        QTest::newRow("second mark stays") << BOM + BOM + "a"
                                           << "UTF-8" << true << "(<" + BOM + "a>)";
        QTest::newRow("utf-8 without mark")
            << QByteArray("a;b\n1;2\n") << "UTF-8" << false << QByteArray("(<a><b>)(<1><2>)");
        QTest::newRow("nul is a character")
            << QByteArray("a\0b,c\n", 6) << "UTF-8" << false << QByteArray("(<a\\0b><c>)");
        QTest::newRow("cp932") << CP932_SAMPLE << "CP932" << false
                               << QByteArray("(<名前><区分>)(<山田><ｱｲ>)");
        // The mark is valid UTF-8, so UTF-8 breaks later, at 0x96, while CP932 breaks at once, as
        // EF BB is no pair. Three bytes of mark and 20 of sample give positions 0-22.
        QTest::newRow("mark then cp932 fails")
            << BOM + CP932_SAMPLE << "" << false
            << failure_text("bytes in position 0-22", "1 行目（0x96）", "1 行目（0xef）");
        QTest::newRow("one byte") << QByteArray("\x81") << "" << false
                                  << failure_text("byte 0x81 in position 0", "1 行目（0x81）",
                                                  "1 行目（0x81）");
        QTest::newRow("one byte, lower-case hex")
            << QByteArray("\xef") << "" << false
            << failure_text("byte 0xef in position 0", "1 行目（0xef）", "1 行目（0xef）");
        QTest::newRow("two bytes")
            << INVALID_PAIR << "" << false
            << failure_text("bytes in position 0-1", "1 行目（0x81）", "1 行目（0x81）");
        QTest::newRow("ten bytes")
            << INVALID_PAIR.repeated(5) << "" << false
            << failure_text("bytes in position 0-9", "1 行目（0x81）", "1 行目（0x81）");
        // The range covers the whole content up to 32 bytes and the first 32 beyond that: 31 bytes
        // give 0-30, 32 give 0-31, and 100 still give 0-31.
        QTest::newRow("31 bytes") << INVALID_PAIR.repeated(15) + "a"
                                  << "" << false
                                  << failure_text("bytes in position 0-30", "1 行目（0x81）",
                                                  "1 行目（0x81）");
        QTest::newRow("32 bytes") << INVALID_PAIR.repeated(16) << "" << false
                                  << failure_text("bytes in position 0-31", "1 行目（0x81）",
                                                  "1 行目（0x81）");
        QTest::newRow("100 bytes")
            << INVALID_PAIR.repeated(50) << "" << false
            << failure_text("bytes in position 0-31", "1 行目（0x81）", "1 行目（0x81）");
        QTest::newRow("value too long") << QByteArray("a,") + QByteArray(131073, 'x') << "" << false
                                        << QByteArray("field larger than field limit (131072)");
    }
    void read_bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(bool, had_bom);
        QFETCH(QByteArray, rows);

        const ReadResult result = read_csv_bytes("/data/in.csv", bytes_of(bytes));
        if (encoding.isEmpty()) {
            QVERIFY(!result.ok());
            QCOMPARE(QByteArray::fromStdString(result.error.text), rows);
            return;
        }
        QVERIFY2(result.ok(), result.error.text.c_str());
        QCOMPARE(QString::fromUtf8(encoding_label(result.data->encoding())), encoding);
        QCOMPARE(result.data->had_bom(), had_bom);
        QCOMPARE(QString::fromStdString(result.data->path()), "/data/in.csv");
        QCOMPARE(render(*result.data), rows);
    }

    // detect_encoding_of agrees with the read and fails exactly where the read fails.
    void detect_encoding_of_bytes() {
        QCOMPARE(detect_encoding_of("")->encoding, Encoding::utf8);
        QVERIFY(detect_encoding_of(bytes_of(BOM))->had_bom);
        QVERIFY(!detect_encoding_of("a\xef\xbb\xbf")->had_bom);
        QVERIFY(!detect_encoding_of(bytes_of(BOM + CP932_SAMPLE)));
        QVERIFY(!detect_encoding_of(bytes_of(INVALID_PAIR)));
        QCOMPARE(detect_encoding_of(bytes_of(CP932_SAMPLE))->encoding, Encoding::cp932);
    }

    // Line boundaries: where rows end and which lines are empty.
    void line_boundaries_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("rows");
        QTest::newRow("empty text") << QByteArray() << QByteArray();
        // A line break ends a row and does not open a new one. Two of them at the end therefore
        // give one empty row, not two.
        QTest::newRow("final LF adds no row") << QByteArray("a,b\n") << QByteArray("(<a><b>)");
        QTest::newRow("two LF add an empty row")
            << QByteArray("a,b\n\n") << QByteArray("(<a><b>)()");
        QTest::newRow("empty line between") << QByteArray("a\n\nb") << QByteArray("(<a>)()(<b>)");
        QTest::newRow("CR LF is one") << QByteArray("a\r\nb\r\n") << QByteArray("(<a>)(<b>)");
        // CR LF is joined only in that order. In LF CR each ends a row, and in CR CR LF the first
        // stands alone and the other two are one.
        QTest::newRow("LF CR is two") << QByteArray("a\n\rb") << QByteArray("(<a>)()(<b>)");
        QTest::newRow("CR alone") << QByteArray("a\rb\r") << QByteArray("(<a>)(<b>)");
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("(<a>)()(<b>)");
        for (const char* boundary :
             {"\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
            const QByteArray text = QByteArray("a,b") + boundary + "c" + boundary;
            QTest::newRow(("boundary " + QByteArray(boundary).toHex()).constData())
                << text << QByteArray("(<a><b>)(<c>)");
        }
        // Each value has bytes in common with a boundary: C2 from U+0085, E2 80 or the final A8
        // from U+2028, and 1F right after 1E. A test of one byte alone would split them.
        QTest::newRow("near boundaries are characters")
            << QByteArray("a\xc2\xa0,\xe2\x80\xa6\xe2\x81\xa8,\x1f") // U+00A0 U+2026 U+2068 U+001F
            << QByteArray("(<a\xc2\xa0><\xe2\x80\xa6\xe2\x81\xa8><\x1f>)");
        QTest::newRow("only a line break") << QByteArray("\r\n") << QByteArray("()");
    }
    void line_boundaries() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, rows);
        QCOMPARE(parsed(text, ','), rows);
        // The same case again with long runs. widened changes no delimiter, quote, bracket or
        // boundary, so widening the expected rows gives what the widened text must parse to.
        QCOMPARE(parsed(widened(text), ','), widened(rows));
    }

    // Fields, quotes and delimiters within a row.
    void quoting_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<char>("delimiter");
        QTest::addColumn<QByteArray>("rows");
        QTest::newRow("plain") << QByteArray("a,b,c") << ',' << QByteArray("(<a><b><c>)");
        QTest::newRow("space kept") << QByteArray("a, b ") << ',' << QByteArray("(<a>< b >)");
        QTest::newRow("delimiter at end") << QByteArray("a,\n") << ',' << QByteArray("(<a><>)");
        QTest::newRow("only a delimiter") << QByteArray(",") << ',' << QByteArray("(<><>)");
        QTest::newRow("delimiter inside quotes")
            << QByteArray("\"a,b\",c") << ',' << QByteArray("(<a,b><c>)");
        QTest::newRow("empty quotes") << QByteArray("\"\",x") << ',' << QByteArray("(<><x>)");
        // Read from the left: the first quote opens, each doubled quote gives one, and the last
        // single quote closes, which leaves a"b".
        QTest::newRow("doubled quotes")
            << QByteArray("\"a\"\"b\"\"\"") << ',' << QByteArray("(<a\"b\">)");
        QTest::newRow("only a doubled quote")
            << QByteArray("\"\"\"\"") << ',' << QByteArray("(<\">)");
        QTest::newRow("text after closing quote")
            << QByteArray("\"bc\"d,e") << ',' << QByteArray("(<bcd><e>)");
        // Once the quotes have closed, the value goes on as unquoted text. The third quote is then
        // an ordinary character and does not hide the comma after c.
        QTest::newRow("quote after closing quote is a character")
            << QByteArray("\"a\"b\"c,d") << ',' << QByteArray("(<ab\"c><d>)");
        // A quote opens a quoted value only as its first character. Behind the space it is plain
        // text, so the comma splits the value and both quotes remain.
        QTest::newRow("space before quote makes it unquoted")
            << QByteArray("a, \"b,c\"") << ',' << QByteArray("(<a>< \"b><c\">)");
        QTest::newRow("quote inside unquoted value")
            << QByteArray("a\"b,c") << ',' << QByteArray("(<a\"b><c>)");
        QTest::newRow("line break inside quotes kept")
            << QByteArray("\"x\ny\",z\nq") << ',' << QByteArray("(<x\ny><z>)(<q>)");
        QTest::newRow("CR LF and empty line inside quotes kept")
            << QByteArray("\"x\r\n\r\ny\"") << ',' << QByteArray("(<x\r\n\r\ny>)");
        // Each boundary occurs inside quotes between x and y, as a real row end after z, and as
        // the whole content of a quoted value, so one text shows both of its roles.
        for (const char* boundary : {"\r\n", "\n", "\r", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e",
                                     "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
            QTest::newRow(("kept inside quotes " + QByteArray(boundary).toHex()).constData())
                << "\"x" + QByteArray(boundary) + "y\",z" + boundary + "\"" + boundary + "\"" << ','
                << "(<x" + QByteArray(boundary) + "y><z>)(<" + boundary + ">)";
        }
        // The two quotes before the line feed are one escaped quote, so the value is still open
        // there. Taking the second as the closing one would end the row after a.
        QTest::newRow("pairs taken from the left across a line")
            << QByteArray("\"a\"\"\nb\"") << ',' << QByteArray("(<a\"\nb>)");
        QTest::newRow("unclosed quote takes the rest")
            << QByteArray("a,\"open\nrest,x\r\nmore\n") << ','
            << QByteArray("(<a><open\nrest,x\r\nmore\n>)");
        QTest::newRow("lone quote at the end")
            << QByteArray("a,\"") << ',' << QByteArray("(<a><>)");
        QTest::newRow("closing quote at line end")
            << QByteArray("\"a\"\n\"b\",\n") << ',' << QByteArray("(<a>)(<b><>)");
        QTest::newRow("tab delimiter")
            << QByteArray("a\tb,c\t\"d\te\"") << '\t' << QByteArray("(<a><b,c><d\te>)");
        QTest::newRow("pipe delimiter")
            << QByteArray("a|\"b|c\"x|") << '|' << QByteArray("(<a><b|cx><>)");
    }
    void quoting() {
        QFETCH(QByteArray, text);
        QFETCH(char, delimiter);
        QFETCH(QByteArray, rows);
        QCOMPARE(parsed(text, delimiter), rows);
        QCOMPARE(parsed(widened(text), delimiter), widened(rows));
    }

    // The limit counts characters of the value after unquoting, not bytes of the file.
    void field_limit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("loads");
        const QByteArray a = "a";
        const QByteArray kana = "\xe3\x81\x82"; // あ
        QTest::newRow("131072 plain") << a.repeated(131072) << true;
        QTest::newRow("131073 plain") << a.repeated(131073) << false;
        // 131,072 characters of three bytes are 393,216 bytes and still load, so the count is of
        // characters.
        QTest::newRow("131072 three-byte") << "x," + kana.repeated(131072) << true;
        QTest::newRow("131073 three-byte") << "x," + kana.repeated(131073) << false;
        // Each doubled quote is two bytes in the file and one character in the value, so 262,144
        // bytes inside the quotes just fit.
        QTest::newRow("131072 after unquoting")
            << "\"" + QByteArray("\"\"").repeated(131072) + "\"" << true;
        QTest::newRow("131073 after unquoting")
            << "\"" + QByteArray("\"\"").repeated(131073) + "\"" << false;
        // 65,535 + 2 + 65,535 is 131,072, exactly the limit. One more letter in the next row makes
        // 131,073.
        QTest::newRow("CR LF inside quotes counts as two")
            << "\"" + a.repeated(65535) + "\r\n" + a.repeated(65535) + "\"" << true;
        QTest::newRow("CR LF inside quotes over the limit")
            << "\"" + a.repeated(65536) + "\r\n" + a.repeated(65535) + "\"" << false;
        const QByteArray emoji = "\xf0\x9f\x98\x80"; // four bytes each
        // 65,535 + 1 + 65,536 is 131,072. A count in UTF-16 units would take each of these
        // characters as two and refuse the text.
        QTest::newRow("131072 four-byte, across lines")
            << "\"" + emoji.repeated(65535) + "\n" + emoji.repeated(65536) + "\"" << true;
        // No single line comes near the limit, but 200 lines of 1,000 characters make 200,000, so
        // the count has to carry on from line to line.
        QTest::newRow("unclosed quote over many lines")
            << "a,\"" + (a.repeated(999) + "\n").repeated(200) << false;
        QTest::newRow("text after closing quote counted")
            << "\"" + a.repeated(131072) + "\"b" << false;
    }
    void field_limit() {
        QFETCH(QByteArray, text);
        QFETCH(bool, loads);
        const QByteArray result = parsed(text, ',');
        if (loads)
            QVERIFY(result.startsWith('('));
        else
            QCOMPARE(result, QByteArray("field larger than field limit (131072)"));
    }

    // Per-column counts of the record built by the read.
    void column_counts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<qsizetype>>("non_empty");
        QTest::addColumn<QList<qsizetype>>("blank");
        QTest::addColumn<qsizetype>("data_rows");
        QTest::newRow("no rows") << QByteArray() << QList<qsizetype>{} << QList<qsizetype>{}
                                 << qsizetype(0);
        // A value the row does not have counts as blank, the same as an empty one: the second and
        // third columns have one value from the first row and one blank from the second.
        QTest::newRow("short second row") << QByteArray("a,b,c\nx\n") << QList<qsizetype>{2, 1, 1}
                                          << QList<qsizetype>{0, 1, 1} << qsizetype(1);
        // The row without fields counts as blank in both columns and as a data row, so 3 rows
        // leave 2 after the header.
        QTest::newRow("empty row between") << QByteArray("a,b\n\nc,d\n") << QList<qsizetype>{2, 2}
                                           << QList<qsizetype>{1, 1} << qsizetype(2);
        QTest::newRow("space is a value, empty is blank")
            << QByteArray(" ,\n,x") << QList<qsizetype>{1, 1} << QList<qsizetype>{1, 1}
            << qsizetype(1);
        // The first row takes part in the column counts but is no data row. Text without rows has
        // 0 data rows as well, not one less than none.
        QTest::newRow("single row") << QByteArray("a,b") << QList<qsizetype>{1, 1}
                                    << QList<qsizetype>{0, 0} << qsizetype(0);
    }
    void column_counts() {
        QFETCH(QByteArray, text);
        QFETCH(QList<qsizetype>, non_empty);
        QFETCH(QList<qsizetype>, blank);
        QFETCH(qsizetype, data_rows);
        const ReadResult result = read_csv_bytes("t.csv", bytes_of(text));
        QVERIFY(result.ok());
        const CsvData& data = *result.data;
        QCOMPARE(qsizetype(data.column_count()), non_empty.size());
        QCOMPARE(qsizetype(data.data_row_count()), data_rows);
        for (qsizetype c = 0; c < non_empty.size(); ++c) {
            QCOMPARE(qsizetype(data.column_non_empty()[c]), non_empty[c]);
            QCOMPARE(qsizetype(data.column_blank(c)), blank[c]);
        }
    }

    // Files on disk: the content is read whole; file-system failures name the file.
    void read_files() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("取引先.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(BOM + "名前\t区分\r\n山田\t\"A\tB\"\r\n");
        file.close();

        const ReadResult good = read_csv(path.toStdString());
        QVERIFY2(good.ok(), good.error.text.c_str());
        QCOMPARE(QString::fromStdString(good.data->path()), path);
        QCOMPARE(good.data->delimiter(), '\t');
        QVERIFY(good.data->had_bom());
        QCOMPARE(render(*good.data), QByteArray("(<名前><区分>)(<山田><A\tB>)"));

        const std::string missing = dir.filePath("none.csv").toStdString();
        const ReadResult absent = read_csv(missing);
        QVERIFY(!absent.ok());
        QCOMPARE(absent.error.kind, ReadError::Kind::file_system);
        QCOMPARE(absent.error.text, system_text(ENOENT, missing));

        const ReadResult folder = read_csv(dir.path().toStdString());
        QVERIFY(!folder.ok());
        QCOMPARE(folder.error.text, system_text(EISDIR, dir.path().toStdString()));

        // Root may read a file whatever its mode, so the check would fail there. For others, a
        // file with the owner's write permission alone gives EACCES when opened for reading.
        if (::geteuid() != 0) {
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
            const ReadResult locked = read_csv(path.toStdString());
            QCOMPARE(locked.error.text, system_text(EACCES, path.toStdString()));
        }
    }

    // The progress hook: counts only grow, end at the total (twice the file's size), and a
    // hook that says stop at any call ends the read as cancelled, with no record; copied or
    // mapped, UTF-8 or decoded from CP932.
    void progress_and_cancel_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("map_file");
        const QByteArray utf8 = QByteArray("id,名前\n") + QByteArray("1,山田\n").repeated(300000);
        const QByteArray cp932 = QByteArray("id,\x96\xbc\x91\x4f\n") +
                                 QByteArray("1,\x8e\x52\x93\x63\n").repeated(300000);
        QTest::newRow("utf-8 copied") << utf8 << false;
        QTest::newRow("utf-8 mapped") << utf8 << true;
        QTest::newRow("cp932 copied") << cp932 << false;
        QTest::newRow("cp932 mapped") << cp932 << true;
    }
    void progress_and_cancel() {
        QFETCH(QByteArray, content);
        QFETCH(bool, map_file);
        QTemporaryDir dir;
        const std::string path = write_file(dir, "p.csv", content);

        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        ReadOptions options;
        options.map_file = map_file;
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            calls.emplace_back(done, total);
            return true;
        };
        const ReadResult whole = read_csv(path, options);
        QVERIFY(whole.ok());
        QVERIFY(calls.size() >= 2);
        const auto total = 2 * static_cast<std::uint64_t>(content.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            QCOMPARE(calls[i].second, total);
            QVERIFY(calls[i].first <= total);
            QVERIFY(i == 0 || calls[i].first >= calls[i - 1].first);
        }
        QCOMPARE(calls.back().first, total);

        // One read per recorded call. The hook answers true stop_at times and then false, so 0
        // stops the first call and the last round stops the call that reports the total. This
        // relies on the same file and options leading to the same calls again.
        for (std::size_t stop_at = 0; stop_at < calls.size(); ++stop_at) {
            std::size_t seen = 0;
            // seen is new in each round and the hook holds a reference to it, so the hook has to
            // be set again before each read.
            options.progress = [&](std::uint64_t, std::uint64_t) { return seen++ < stop_at; };
            const ReadResult cancelled = read_csv(path, options);
            QVERIFY(!cancelled.ok());
            QCOMPARE(cancelled.error.kind, ReadError::Kind::cancelled);
        }
    }

    // A file that reports no size (a pipe) is still read whole, past the first buffer.
    void read_unsized_file() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath("pipe.csv"));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        const QByteArray content = QByteArray("id;値\n") + QByteArray("1;あ\n").repeated(400000);
        // Opening a FIFO waits for the other end, so writing needs its own thread; in one thread
        // the first open would not return. path and content are captured by reference and must
        // outlive the thread, which the join ensures.
        std::thread writer([&] {
            QFile fifo(QString::fromLocal8Bit(path));
            if (fifo.open(QIODevice::WriteOnly))
                fifo.write(content);
        });
        const ReadResult result = read_csv(path.toStdString());
        // Join before the first check: QVERIFY2 returns when it fails, and destroying a thread
        // that is still joinable ends the program.
        writer.join();
        QVERIFY2(result.ok(), result.error.text.c_str());
        QCOMPARE(result.data->row_count(), std::size_t(400001));
        QCOMPARE(result.data->delimiter(), ';');
        QCOMPARE(QByteArray::fromStdString(std::string(result.data->row(400001)[1])), "あ");
    }

    // Files of several read blocks and decoding pieces, copied and mapped: the text is that of
    // a plain decoding character by character, wherever blocks and pieces are cut.
    void read_large_sources_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("failure"); // empty when the read succeeds
        const std::size_t block = std::size_t{4} << 20;
        const QByteArray kana = "\xe3\x81\x82"; // あ
        // Two ASCII bytes first, so that one character of three bytes spans every 4 MB.
        QTest::newRow("utf-8 characters across blocks")
            << "ab" + kana.repeated(3000000) << QByteArray();
        QTest::newRow("utf-8 with mark") << BOM + "a," + kana.repeated(3000000) << QByteArray();
        // More than 8 MB of plain ASCII pass as UTF-8 before 82 A0 rules it out, so the turn to
        // CP932 comes only after several blocks.
        QTest::newRow("not utf-8 only at the end")
            << QByteArray(2 * block + 5, 'a') + "\n\x82\xa0" << QByteArray();
        // 20 bytes, pairs from odd offsets: a piece cut every 8 MB would split a pair.
        const QByteArray pairs =
            "12,\x83\x40\x93\x63\x82\xa0\x88\x9f\x81\x7c\x87\x40\xed\x40\xfa\x40\n";
        const QByteArray singles = "1,\xb1\xdf\x80\xa0\xfd\n";
        const QByteArray cp932 = pairs.repeated(1200000) + singles.repeated(1000);
        QTest::newRow("cp932 in many pieces") << cp932 << QByteArray();
        // No byte below 0x40 for longer than a piece: the piece grows until the next one.
        QTest::newRow("cp932 without a cut for 10 MB")
            << "a\n" + QByteArray("\x8e\x52\x83\x40").repeated(2600000) + "\n" + cp932
            << QByteArray();
        QTest::newRow("cp932 failing in its last piece")
            << cp932 + "\x81\x7f"
            << failure_text("bytes in position 0-31", "1 行目（0x83）", "1,201,001 行目（0x81）");
        QTest::newRow("cp932 ending inside a pair")
            << cp932 + "\x8e"
            << failure_text("bytes in position 0-31", "1 行目（0x83）", "1,201,001 行目（0x8e）");
    }
    void read_large_sources() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, failure);
        QTemporaryDir dir;
        const std::string path = write_file(dir, "large.csv", content);
        // Worked out once, for both ways of reading. It comes from a loop that takes one character
        // at a time and knows no pieces, so a mistake made at a cut cannot appear on both sides.
        const std::string expected = reference_text(content);
        for (const bool map_file : {false, true}) {
            ReadOptions options;
            options.map_file = map_file;
            DecodedText decoded;
            ReadError error;
            const bool ok = read_source(path, options, decoded, error);
            if (!failure.isEmpty()) {
                QVERIFY(!ok);
                QCOMPARE(error.kind, ReadError::Kind::decoding);
                QCOMPARE(QByteArray::fromStdString(error.text), failure);
                continue;
            }
            QVERIFY2(ok, error.text.c_str());
            QCOMPARE(decoded.source_bytes, std::uint64_t(content.size()));
            QCOMPARE(decoded.guess.had_bom, content.startsWith(BOM));
            // start is where the text begins inside the decoded view, so cutting there drops a
            // mark, which the reference leaves out too.
            const std::string_view text = decoded.text.view().substr(decoded.start);
            QCOMPARE(text.size(), expected.size());
            QVERIFY(text == expected);
        }
    }

    // A mapped file that another program writes to while it is read fails as changed, however
    // little was written: after UTF-8 was checked and before the rows were split (a lead byte
    // at the very end of a page-aligned file, which decoding must not follow past the
    // mapping), or between the sizing and the decoding of CP932 (more text than sized).
    void mapped_file_written_while_read_fails_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qsizetype>("at"); // where `written` goes; -1: nothing is written
        QTest::addColumn<QByteArray>("written");
        QByteArray utf8 = "id,名前\n" + QByteArray("1,山田\n").repeated(800);
        // Header and rows are 10 + 800 * 9 = 7,210 bytes, and 981 x and a line feed bring the file
        // to 8,192, two pages of 4,096. The byte at offset 8,191 is then the last of the mapping.
        utf8 += QByteArray(8192 - 1 - utf8.size(), 'x') + "\n";
        QTest::newRow("utf-8, a lead byte at the end")
            << utf8 << utf8.size() - 1 << QByteArray("\xf0");
        // Offset 12 is behind the 10-byte header and "1,". Both names take 6 bytes and both are
        // valid, so neither the size nor the encoding gives the change away.
        QTest::newRow("utf-8, another valid value") << utf8 << qsizetype(12) << QByteArray("佐藤");
        QTest::newRow("utf-8, nothing written") << utf8 << qsizetype(-1) << QByteArray();
        const QByteArray cp932 =
            "id,\x96\xbc\x91\x4f\n" + QByteArray("1,abcdefgh\n").repeated(2000);
        // Each 0xB1 is one byte in the file and three in UTF-8, so 8,000 of them decode to 24,000
        // bytes where ASCII would have given 8,000.
        QTest::newRow("cp932, half-width katakana for letters")
            << cp932 << qsizetype(100) << QByteArray(8000, '\xb1');
        QTest::newRow("cp932, nothing written") << cp932 << qsizetype(-1) << QByteArray();
    }
    void mapped_file_written_while_read_fails() {
        QFETCH(QByteArray, content);
        QFETCH(qsizetype, at);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const std::string path = write_file(dir, "changing.csv", content);
        // Written long ago: the write below moves the modification time for certain.
        const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);

        ReadOptions options;
        options.map_file = true;
        // Past the first quarter of the progress the bytes are checked (UTF-8) or sized (CP932).
        bool done = at < 0;
        // The reader calls the hook during the read, which gives a fixed moment for the write.
        // total is twice the size, so a quarter of it is half the file's bytes. The hook still
        // answers true, so the read is not cancelled and has to notice the change itself.
        options.progress = [&](std::uint64_t progress, std::uint64_t total) {
            if (!done && progress > total / 4) {
                done = true;
                const int fd = ::open(path.c_str(), O_WRONLY);
                // done falls back to false when the open or the write fails, so a later call tries
                // again and QVERIFY(done) below reports a write that did not happen.
                done = fd >= 0 &&
                       ::pwrite(fd, written.constData(), written.size(), at) == written.size();
                ::close(fd);
            }
            return true;
        };
        const ReadResult result = read_csv(path, options);
        QVERIFY(done);
        if (at < 0) {
            QVERIFY2(result.ok(), result.error.text.c_str());
            return;
        }
        QVERIFY(!result.ok());
        QCOMPARE(result.error.kind, ReadError::Kind::file_system);
        QCOMPARE(result.error.text, changed_while_read_error(path).text);
        QCOMPARE(result.error.text, std::string(MAPPED_FILE_CHANGED_TEXT) + ": '" + path + "'");
    }

    // kelvra-cli keeps its source mapped; a file truncated by another program meanwhile ends
    // the process with the guard's message and status instead of a crash.
    void truncated_mapped_file_ends_cleanly() {
        QTemporaryDir dir;
        const std::string path =
            write_file(dir, "shrinking.csv", QByteArray("a,b\n").repeated(1 << 18));
        int pipe_ends[2];
        QCOMPARE(::pipe(pipe_ends), 0);
        // The guard ends its process, so the read happens in a child. The child leaves through
        // _exit, so it does not return into the test run or run the exit handlers it inherited.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::dup2(pipe_ends[1], STDERR_FILENO);
            // Set up before the file is mapped. The 7 is the status the guard must exit with; it
            // differs from the 1 and 0 used below, so the parent can tell the outcomes apart.
            install_mapped_file_guard("kelvra-cli", path, 7);
            ReadOptions options;
            options.map_file = true;
            DecodedText decoded;
            ReadError error;
            // decoded keeps the mapping alive after read_source returns, so the file is cut to
            // nothing under it. Exit status 1 means that the setup failed. The char below is read
            // through volatile so that the access is not optimised away.
            if (!read_source(path, options, decoded, error) || ::truncate(path.c_str(), 0) != 0)
                ::_exit(1);
            // The last page of the mapping is gone now: reading it raises SIGBUS.
            const volatile char last = decoded.text.view().back();
            (void)last;
            ::_exit(0);
        }
        ::close(pipe_ends[1]);
        QByteArray message;
        char buffer[256];
        // read gives 0 once all write ends are closed, which is why the parent closes its own copy
        // above. The pipe is emptied before waitpid, so a child with much to write cannot block
        // for good.
        for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
            message.append(buffer, got);
        ::close(pipe_ends[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child killed by SIGBUS has no exit status, so this comes before WEXITSTATUS is looked
        // at.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 7);
        QCOMPARE(message, QByteArray::fromStdString("kelvra-cli: " + path + ": " +
                                                    std::string(MAPPED_FILE_CHANGED_TEXT) + "\n"));
    }
};

QTEST_GUILESS_MAIN(TstReader)
#include "tst_reader.moc"
