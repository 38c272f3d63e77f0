/*
 * Checks the bytes that extraction_bytes and write_extraction make from an in-memory record and a
 * list of items. Tables written as Qt strings go through to_table, make_data and to_items; the
 * output is then held against literal bytes, against reference_bytes, or against the values
 * read_csv_bytes finds in it. FailingSink takes the place of a file where a write is refused or
 * cancelled. Slots ending in _data supply the rows that QFETCH fetches in the slot of the same
 * name, so column names and types must match in both. The random tables come from fixed seeds and
 * repeat from run to run.
 */
#include "extract/csv_writer.h"
#include "extract/export.h"
#include "read/csv_data.h"
#include "read/reader.h"
#include "tests/support/records.h"
#include "text/cp932.h"

#include <QTest>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

// Takes values that are already split, so a test can hold rows of unequal length, rows without
// fields and values with any control character without first writing CSV text for them.
CsvData make_data(const Table& rows, std::string path = "/data/in.csv") {
    return record_from_values(std::move(path), Encoding::utf8, ',', rows);
}

// QString::toStdString gives UTF-8 and carries the length along, so a NUL inside a value survives
// the conversion.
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

// "3" is the source column 3, "-name" a blank column called name.
std::vector<ExtractionItem> to_items(const QStringList& texts, const CsvData& data,
                                     HeaderMode mode) {
    std::vector<ExtractionItem> items;
    for (const QString& text : texts) {
        // Only the first dash is cut: "--a" is a blank column called "-a", and "-" alone is one
        // with an empty name, which the random cases do produce. Other texts must be plain decimal
        // numbers, since toULongLong returns 0 for anything else and would select column 0.
        if (text.startsWith(u'-'))
            items.push_back(ExtractionItem::blank(text.mid(1).toStdString()));
        else
            items.push_back(ExtractionItem::original(text.toULongLong(),
                                                     column_name(data, text.toULongLong(), mode)));
    }
    return items;
}

// Characters of the random values of the round trip.
std::vector<std::string> round_trip_alphabet() {
    // The NUL entry is built from a count because a literal "\0" would end at once and add an
    // empty string. Entries are joined at random, so a lone "\r" can also meet a "\n" and form a
    // pair.
    std::vector<std::string> alphabet{
        "a",  "Z", " ",     ",", "\"", "\"\"", ";", "|",
        "\t", "'", "あ",    "ｱ", "漢", "〜",   "😀", std::string(1, '\0'),
        "—",  "※", "\u00a0"};
    // Every line boundary of the reader: a quoted value keeps it as written.
    for (const char* boundary :
         {"\r", "\n", "\r\n", "\v", "\f", "\x1c", "\x1d", "\x1e", "\u0085", "\u2028", "\u2029"})
        alphabet.emplace_back(boundary);
    return alphabet;
}

// The format written out by hand, field by field; the writer must agree at every size.
std::string reference_bytes(const CsvData& data, const std::vector<ExtractionItem>& items,
                            HeaderMode mode) {
    // Quotes a value only when it holds a comma, a double quote or a line boundary of the reader.
    const auto field = [](std::string_view v) {
        // find_first_of compares single bytes, so it can only take the one-byte boundaries. The
        // others are searched as whole UTF-8 sequences: U+0085 is C2 85 and shares C2 with U+00A0,
        // and U+2028 is E2 80 A8 and shares E2 80 with the dash U+2014.
        const bool bare = v.find_first_of(",\"\r\n\v\f\x1c\x1d\x1e") == std::string_view::npos &&
                          v.find("\u0085") == std::string_view::npos &&
                          v.find("\u2028") == std::string_view::npos &&
                          v.find("\u2029") == std::string_view::npos;
        if (bare)
            return std::string(v);
        std::string quoted = "\"";
        for (const char c : v) {
            // A quote inside the value is doubled, so a value that is one double quote comes out
            // as four: the opening one, the doubled pair and the closing one.
            if (c == '"')
                quoted += '"';
            quoted += c;
        }
        return quoted + '"';
    };
    const auto record = [&](const std::vector<std::string_view>& values) {
        // A single empty value would leave nothing but the line end, so it is written as two
        // double quotes. Two empty values need no such mark, as their comma already shows the
        // record.
        if (values.size() == 1 && values[0].empty())
            return std::string("\"\"\r\n");
        std::string line;
        for (std::size_t i = 0; i < values.size(); ++i)
            line += (i > 0 ? "," : "") + field(values[i]);
        return line + "\r\n";
    };
    std::vector<std::string_view> names;
    for (const auto& item : items)
        names.push_back(item.name);
    // The names follow the same field rules as the values. The rule that quotes a first name
    // filling the delimiter sample is not reproduced here, so this function suits only items with
    // short names.
    std::string out = record(names);
    // Rows count from 1. In header mode row 1 has already served as the names and data begins at
    // row 2; in the other modes row 1 is written as data too. With no rows the loop does not run
    // and the header record stands alone.
    for (std::size_t n = mode == HeaderMode::header ? 2 : 1; n <= data.row_count(); ++n) {
        const Row row = data.row(n);
        std::vector<std::string_view> values;
        // Blank items and columns beyond the end of a short row both give an empty value, so all
        // records have as many fields as there are items.
        for (const auto& item : items)
            values.push_back(item.is_original() ? row.value_or_empty(item.column)
                                                : std::string_view{});
        out += record(values);
    }
    return out;
}

// Refuses every chunk after `accepted` bytes, like a disk that fills up.
class FailingSink final : public ByteSink {
  public:
    // The limit is a total over all calls, not a size per chunk.
    explicit FailingSink(std::size_t accepted) : accepted_(accepted) {}
    bool write(std::string_view bytes) override {
        // A chunk is taken whole or not at all, so received never holds part of one. A chunk that
        // exactly reaches the limit still fits, which lets a test size the sink to the expected
        // output.
        if (received.size() + bytes.size() > accepted_)
            return false;
        received.append(bytes);
        return true;
    }
    std::string received;

  private:
    std::size_t accepted_;
};

} // namespace

// Qt Test runs the private slots one by one, and a slot with a _data twin once per row of it. The
// tests share no fields, so none depends on the order.
class TstCsvWriter : public QObject {
    Q_OBJECT

  private slots:
    void file_format_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("expected");
        // The modes travel through the test table as int and are cast back in the test, so
        // HeaderMode needs no registration as a Qt metatype.
        const int header = int(HeaderMode::header);
        const int duplicate = int(HeaderMode::duplicate);
        const int data = int(HeaderMode::data);
        const QList<QStringList> abc{
            {"ID", "名前", "金額"}, {"1", "佐藤", "100"}, {"2", "鈴木", "200"}};

        // The table has two rows below its header, hence two records of quotes. The name itself is
        // not empty and stays bare.
        QTest::newRow("one blank item: each data record is two double quotes")
            << abc << QStringList{"-メモ"} << header << QByteArray("メモ\r\n\"\"\r\n\"\"\r\n");
        QTest::newRow("one original item with an empty value")
            << QList<QStringList>{{"a"}, {""}, {"x"}} << QStringList{"0"} << header
            << QByteArray("a\r\n\"\"\r\nx\r\n");
        // The row without fields still yields a full record: both columns are missing, both values
        // are empty, and the one comma between them remains.
        QTest::newRow("two items, a source row without fields: one comma")
            << QList<QStringList>{{"a", "b"}, {}, {"x", "y"}} << QStringList{"0", "1"} << header
            << QByteArray("a,b\r\n,\r\nx,y\r\n");
        QTest::newRow("three blank items: commas alone")
            << abc << QStringList{"-x", "-y", "-z"} << header
            << QByteArray("x,y,z\r\n,,\r\n,,\r\n");
        QTest::newRow("header mode header: data from row 2")
            << abc << QStringList{"1", "0"} << header
            << QByteArray("名前,ID\r\n佐藤,1\r\n鈴木,2\r\n");
        // The name ID appears twice, once as the header record and once as the value of row 1.
        QTest::newRow("header mode duplicate: row 1 is also data")
            << abc << QStringList{"0"} << duplicate << QByteArray("ID\r\nID\r\n1\r\n2\r\n");
        // Columns count from 0, so item 2 is the third column. Its own first value is then data
        // and appears in the second record.
        QTest::newRow("header mode data: index names, every row")
            << abc << QStringList{"2", "-備考"} << data
            << QByteArray("列 2,備考\r\n金額,\r\n100,\r\n200,\r\n");
        // Items 1 and 0 swap the columns. The row holding just "1" has no column 1 and gives ",1";
        // from the row of four only the two chosen columns are taken.
        QTest::newRow("short row gives an empty field, long row is cut")
            << QList<QStringList>{{"a", "b"}, {"1"}, {"1", "2", "3", "4"}} << QStringList{"1", "0"}
            << header << QByteArray("b,a\r\n,1\r\n2,1\r\n");
        // Row 1 has no field for column 1, so even in header mode the name falls back to the index
        // form.
        QTest::newRow("a short first row names the column by index")
            << QList<QStringList>{{"a"}, {"1", "2"}} << QStringList{"1"} << header
            << QByteArray("列 1\r\n2\r\n");
        // Comma, double quote, CR and LF bring quotes. Outer spaces, tabs, semicolons, bars,
        // single quotes and the ideographic space do not, and outer spaces must come through
        // untrimmed.
        QTest::newRow("minimal quoting")
            << QList<QStringList>{{"v"},
                                  {"a,b"},
                                  {"say \"hi\""},
                                  {"\""},
                                  {"line\nfeed"},
                                  {"cr\rreturn"},
                                  {"crlf\r\n"},
                                  {"  lead and trail  "},
                                  {"tab\there"},
                                  {"semi;pipe|"},
                                  {"全角\u3000空白"},
                                  {"'single'"}}
            << QStringList{"0"} << header
            << QByteArray("v\r\n\"a,b\"\r\n\"say \"\"hi\"\"\"\r\n\"\"\"\"\r\n\"line\nfeed\"\r\n"
                          "\"cr\rreturn\"\r\n\"crlf\r\n\"\r\n  lead and trail  \r\ntab\there\r\n"
                          "semi;pipe|\r\n全角\u3000空白\r\n'single'\r\n");
        // Every line boundary of the reader, alone, inside a longer value (past the first
        // eight bytes) and beside characters that share its lead byte.
        QTest::newRow("line boundaries are quoted")
            << QList<QStringList>{{"v"},
                                  {"\v", "\f", "\x1c", "\x1d", "\x1e"},
                                  {"\u0085", "\u2028", "\u2029"},
                                  {"0123456789\u2029", "abcdefgh\x1d", "ab\u0085cdefghijk"}}
            << QStringList{"0", "1", "2", "3", "4"} << header
            << QByteArray("v,列 1,列 2,列 3,列 4\r\n"
                          "\"\v\",\"\f\",\"\x1c\",\"\x1d\",\"\x1e\"\r\n"
                          "\"\u0085\",\"\u2028\",\"\u2029\",,\r\n"
                          "\"0123456789\u2029\",\"abcdefgh\x1d\",\"ab\u0085cdefghijk\",,\r\n");
        // These sit right beside the boundaries or share their first bytes: U+2027 and U+202A
        // enclose U+2028 and U+2029, U+0084 comes just before U+0085, and 1B and 1F enclose 1C to
        // 1E. A test on the lead byte alone or a range one too wide would quote them.
        QTest::newRow("look-alikes of line boundaries stay bare")
            << QList<QStringList>{{"v"}, {"\u0084\u00a0\u2027\u202a\u2030…—"}, {"\x1f\x1b\t"}}
            << QStringList{"0"} << header
            << QByteArray("v\r\n\u0084\u00a0\u2027\u202a\u2030…—\r\n\x1f\x1b\t\r\n");
        // The third item is blank, so its quoted name heads a column of empty values and the data
        // record ends in a comma.
        QTest::newRow("names are quoted like values")
            << QList<QStringList>{{"a,b", "say \"x\""}, {"1", "2"}} << QStringList{"0", "1", "-c,d"}
            << header << QByteArray("\"a,b\",\"say \"\"x\"\"\",\"c,d\"\r\n1,2,\r\n");
        // The delimiter is judged from the first 10,000 characters: a first value filling them
        // with a semicolon there is quoted, so that they hold no candidate at all.
        const QString semicolons = QString(";").repeated(10000);
        // Both names are the same 10,000 semicolons, yet only the first is expected in quotes: it
        // alone covers the sample, and the second starts behind it.
        QTest::newRow("a first name filling the delimiter sample is quoted")
            << abc << QStringList{"-" + semicolons, "-" + semicolons} << header
            << ("\"" + semicolons + "\"," + semicolons + "\r\n,\r\n,\r\n").toUtf8();
        // With 9,999 semicolons the separating comma is the 10,000th character and still falls
        // inside the sample, so no quotes are needed.
        QTest::newRow("a first name one character shorter stays bare")
            << abc << QStringList{"-" + semicolons.mid(1), "-b"} << header
            << (semicolons.mid(1) + ",b\r\n,\r\n,\r\n").toUtf8();
        // The header record does not depend on the source having rows.
        QTest::newRow("no rows: the header record alone")
            << QList<QStringList>{} << QStringList{"-x"} << header << QByteArray("x\r\n");
        QTest::newRow("no rows, mode duplicate") << QList<QStringList>{} << QStringList{"-x", "-y"}
                                                 << duplicate << QByteArray("x,y\r\n");
        QTest::newRow("one row, mode header: no data record")
            << QList<QStringList>{{"a"}} << QStringList{"0"} << header << QByteArray("a\r\n");
        // The length is given because QByteArray would otherwise stop at the NUL: x, CR, LF, a,
        // NUL, b, CR and LF make 8 bytes.
        QTest::newRow("NUL is an ordinary character")
            << QList<QStringList>{{"x"}, {QString("a") + QChar(0) + "b"}} << QStringList{"0"}
            << header << QByteArray("x\r\na\0b\r\n", 8);
        // Each of these takes two UTF-16 units in the QString but a single four-byte sequence in
        // the output.
        QTest::newRow("surrogate-pair characters pass unchanged")
            << QList<QStringList>{{"😀"}, {"𠮷野家"}} << QStringList{"0"} << header
            << QByteArray("😀\r\n𠮷野家\r\n");
    }
    void file_format() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, items);
        QFETCH(int, mode);
        QFETCH(QByteArray, expected);
        const CsvData data = make_data(to_table(rows));
        const auto header_mode = static_cast<HeaderMode>(mode);
        // Needs the finished record, because the names of original items are looked up in it under
        // the same mode that the write uses.
        const auto list = to_items(items, data, header_mode);
        WriteStatus status{};
        const std::string bytes =
            extraction_bytes(data, list, header_mode, OutputEncoding::utf8, &status);
        QCOMPARE(status, WriteStatus::written);
        // Both sides keep their length, so the comparison runs past a NUL.
        QCOMPARE(QByteArray::fromStdString(bytes), expected);
        // CP932, where it holds every character, quotes the same fields.
        std::string encoded;
        // The encoder returns false when a character has no CP932 code, and the row then skips
        // this check, as the one with 😀 does. Otherwise encoding the UTF-8 result afterwards must
        // give the same bytes as asking the writer for CP932.
        if (cp932_encode(bytes, encoded))
            QVERIFY(extraction_bytes(data, list, header_mode, OutputEncoding::cp932) == encoded);
    }

    // Many rows with every kind of special character, values up to a mebibyte long: the chunked
    // writer matches the field-by-field format whatever falls on a chunk boundary; with a
    // byte-order mark it is EF BB BF and exactly that, and its CP932 is the codec's encoding.
    void large_input_matches_the_format_data() {
        QTest::addColumn<int>("encoding");
        QTest::newRow("utf-8") << int(OutputEncoding::utf8);
        QTest::newRow("utf-8 with byte-order mark") << int(OutputEncoding::utf8_bom);
        QTest::newRow("cp932") << int(OutputEncoding::cp932);
    }
    void large_input_matches_the_format() {
        QFETCH(int, encoding);
        std::mt19937 random(7);
        // Every entry must have a CP932 code, or the QVERIFY around cp932_encode below fails. The
        // last entry adds eight plain bytes at once, so special characters land at many different
        // offsets.
        const std::string alphabet[] = {"a", "b",  ",",  "\"", "\r", "\n", " ",    "あ",
                                        "ｱ", "〜", "\t", "①",  "¬",  "\v", "\x1e", "12345678"};
        Table rows;
        for (int r = 0; r < 20000; ++r) {
            // Rows get 0 to 4 fields, so columns 0, 2 and 3 chosen below are often missing and the
            // fill with empty values is exercised as well.
            std::vector<std::string> row(random() % 5);
            for (auto& value : row)
                for (unsigned n = random() % 12; n > 0; --n)
                    value += alphabet[random() % std::size(alphabet)];
            rows.push_back(std::move(row));
        }
        // The worst case for growth: every quote is doubled and two more enclose the value, so
        // this field takes 2 * FIELD_LIMIT + 2 bytes.
        rows.push_back({std::string(FIELD_LIMIT, '"'), "x"});
        rows.push_back({std::string(FIELD_LIMIT, 'y')});
        // FIELD_LIMIT characters but two bytes more in UTF-8, as the last one takes three. The
        // quote at the very start means the whole value has to be written quoted.
        rows.push_back({"\"" + std::string(FIELD_LIMIT - 2, 'y') + "あ"});
        const CsvData data = make_data(rows);
        for (const auto mode : {HeaderMode::header, HeaderMode::data}) {
            // The items leave out column 1, run against the source order and put a blank between
            // two originals, so a writer that copied source rows through would not match.
            const std::vector<ExtractionItem> items{
                ExtractionItem::original(2, "c"), ExtractionItem::blank("b"),
                ExtractionItem::original(0, "a"), ExtractionItem::original(3, "d")};
            // Built as UTF-8 first; the CP932 and byte-order mark variants are derived from it, so
            // one reference covers the three encodings.
            std::string expected = reference_bytes(data, items, mode);
            if (encoding == int(OutputEncoding::cp932)) {
                std::string encoded;
                QVERIFY(cp932_encode(expected, encoded));
                expected = std::move(encoded);
            }
            if (encoding == int(OutputEncoding::utf8_bom))
                expected.insert(0, "\xEF\xBB\xBF");
            WriteStatus status{};
            const std::string bytes =
                extraction_bytes(data, items, mode, static_cast<OutputEncoding>(encoding), &status);
            QCOMPARE(status, WriteStatus::written);
            // Shows that the long values really arrived: the row of quotes gives about 2 *
            // FIELD_LIMIT bytes and the other two about one each, four in all.
            QVERIFY(bytes.size() > 3 * FIELD_LIMIT);
            QVERIFY(bytes == expected);
        }
    }

    // Extractions of two or more columns, with and without byte-order mark, read back
    // comma-separated with the same values, record for record. Besides files that once read
    // back otherwise: random source rows (no fields up to six, empty values, every awkward
    // character) with random items, and random rows all alike, made of one other delimiter,
    // doubled quotes and line feeds, where every candidate splits each record alike and only
    // the quotes can tell the comma.
    void extraction_reads_back_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("bom");
        const int header = int(HeaderMode::header);

        // A semicolon splits the quoted value into four parts, two of which look quoted.
        QTest::newRow("semicolons and doubled quotes")
            << QList<QStringList>{{"a", "memo;;;"}, {"b", "x;\"\";\"\";z"}} << QStringList{"0", "1"}
            << header << false;
        // A tab splits each quoted value at its line feed into two records of three fields.
        QList<QStringList> tabs{{"a", "memo\t\t"}};
        // The header also ends in two tabs and splits into three fields. Read with tabs, the file
        // would be 41 regular records, one for the header and two for each of the 20 rows, so
        // regularity alone cannot rule the tab out.
        for (int r = 0; r < 20; ++r)
            tabs.append({"b" + QString::number(r), "x\t\t\n\"\"\t\"\"\tz"});
        QTest::newRow("tabs, quotes after line feeds")
            << tabs << QStringList{"0", "1"} << header << false;
        // The first name fills the 10,000 characters the delimiter is judged from.
        QTest::newRow("first name fills the sample")
            << QList<QStringList>{{QString("あ;").repeated(5000), "b"}, {"1", "2"}}
            << QStringList{"0", "1"} << header << true;

        std::mt19937 random(11);
        const std::vector<std::string> alphabet = round_trip_alphabet();
        // Gives an empty value at least one time in four, otherwise up to most - 1 letters. A
        // letter may be several characters long, such as a doubled quote.
        const auto value_of = [&](const std::vector<std::string>& letters, unsigned most) {
            QString value;
            for (unsigned n = random() % 4 == 0 ? 0 : random() % most; n > 0; --n)
                value += QString::fromStdString(letters[random() % letters.size()]);
            return value;
        };
        // Draws 2 to 5 items. Two is the least, because a single column puts no separating comma
        // into the file for the reader to find.
        const auto add_items = [&](const QList<QStringList>& rows, QStringList& items) {
            // The widest row sets the range, so a drawn column exists in at least one row but may
            // be missing in shorter ones. The same column can be drawn twice.
            std::size_t columns = 0;
            for (const QStringList& row : rows)
                columns = std::max<std::size_t>(columns, row.size());
            for (std::size_t n = 2 + random() % 4; n > 0; --n) {
                // When no row has a field, columns is 0 and the remainder would divide by zero;
                // all items are then blank.
                const std::size_t column = columns == 0 ? 0 : random() % columns;
                items.append(columns == 0 || random() % 4 == 0 ? "-" + value_of(alphabet, 8)
                                                               : QString::number(column));
            }
        };
        for (int round = 0; round < 300; ++round) {
            QList<QStringList> rows(random() % 12);
            for (QStringList& row : rows) {
                row.resize(random() % 7);
                for (QString& value : row)
                    value = value_of(alphabet, 8);
            }
            QStringList items;
            add_items(rows, items);
            // The mode is drawn as 0 to 2 and cast back in the test, so a HeaderMode with another
            // value would not be reached. Odd rounds carry the byte-order mark, and the round
            // number in the row name finds a failing table again.
            QTest::addRow("random %d", round)
                << rows << items << int(random() % 3) << (round % 2 == 1);
        }
        const std::vector<std::string> others{";", "|", "\t"};
        for (int round = 0; round < 300; ++round) {
            // Only one foreign delimiter per table, so it occurs often enough to compete with the
            // comma.
            std::vector<std::string> letters{others[random() % others.size()], "\"\""};
            if (random() % 2 == 0)
                letters.emplace_back("\n");
            QStringList row(2 + random() % 3);
            for (QString& value : row) {
                // At least one letter each, so no value is empty here.
                for (unsigned n = 1 + random() % 8; n > 0; --n)
                    value += QString::fromStdString(letters[random() % letters.size()]);
            }
            QStringList items;
            for (int c = 0; c < row.size(); ++c)
                items.append(QString::number(c));
            // One row repeated 1 to 12 times. In the modes that take names from row 1, the header
            // record has the same text as the data records.
            QTest::addRow("rows alike %d", round) << QList<QStringList>(1 + random() % 12, row)
                                                  << items << int(random() % 3) << (round % 2 == 1);
        }
    }
    void extraction_reads_back() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, items);
        QFETCH(int, mode);
        QFETCH(bool, bom);
        const Table table = to_table(rows);
        const CsvData data = make_data(table);
        const auto header_mode = static_cast<HeaderMode>(mode);
        const std::vector<ExtractionItem> list = to_items(items, data, header_mode);

        const std::string bytes = extraction_bytes(
            data, list, header_mode, bom ? OutputEncoding::utf8_bom : OutputEncoding::utf8);
        const ReadResult read = read_csv_bytes("/data/out.csv", bytes);
        QVERIFY2(read.ok(), read.error.text.c_str());
        QCOMPARE(read.data->had_bom(), bom);
        // Percent-encoding keeps control characters and line ends readable in the failure message.
        const QByteArray context = QByteArray::fromStdString(bytes).toPercentEncoding();
        // Checked before any value, since a wrong delimiter would otherwise show up only as
        // puzzling field differences.
        QVERIFY2(read.data->delimiter() == ',', context.constData());
        const CsvData& back = *read.data;
        // The number of source rows used up as the header: row 1 in header mode, none in the
        // others.
        const std::size_t first = header_mode == HeaderMode::header ? 1 : 0;
        // Three source rows in header mode give 1 + 3 - 1 = 3 records. The minimum is for the
        // empty table, where there is no row to subtract and the header record still counts: 1 + 0
        // - 0 = 1.
        QVERIFY2(back.row_count() == 1 + table.size() - std::min(first, table.size()),
                 context.constData());
        for (std::size_t r = 0; r < back.row_count(); ++r) {
            const Row written = back.row(r + 1);
            QVERIFY2(written.size() == list.size(), context.constData());
            // Record 0 holds the names and has no source row. Record 1 comes from row 2 in header
            // mode and from row 1 otherwise, which is first + r in both cases.
            const Row source = r == 0 ? Row() : data.row(first + r);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string_view expected = r == 0 ? std::string_view(list[i].name)
                                                  : list[i].is_original()
                                                      ? source.value_or_empty(list[i].column)
                                                      : std::string_view{};
                QVERIFY2(written[i] == expected, context.constData());
            }
        }
    }

    void cp932_stops_at_a_character_without_a_code_data() {
        // The characters without a code take four, two and three bytes in UTF-8. The last follows
        // 5,000 encodable ones, 15,000 bytes into its value, so the encoding has to fail long
        // after it began.
        QTest::addColumn<QString>("value");
        QTest::newRow("four-byte character") << "abc😀";
        QTest::newRow("two-byte character, quoted") << "a,é";
        QTest::newRow("three-byte character late in a value") << QString(5000, u'あ') + "—";
    }
    void cp932_stops_at_a_character_without_a_code() {
        QFETCH(QString, value);
        // The header and the row before are encodable, so output already exists in some form when
        // the bad value is met.
        const CsvData data = make_data({{"a"}, {"x"}, {value.toStdString()}});
        WriteStatus status{};
        const std::string bytes =
            extraction_bytes(data, std::vector{ExtractionItem::original(0, "a")},
                             HeaderMode::header, OutputEncoding::cp932, &status);
        QCOMPARE(status, WriteStatus::not_encodable);
        // Nothing of the encodable beginning may be handed out on failure.
        QVERIFY(bytes.empty());
    }

    void a_refusing_sink_stops_the_write() {
        // Each record takes 10 + 1 + 10 + 2 = 23 bytes, about 4.6 million in all, far beyond the
        // sink's 1,048,576, so a refusal is certain.
        Table rows(200000, std::vector<std::string>{"0123456789", "abcdefghij"});
        const CsvData data = make_data(rows);
        const std::vector items{ExtractionItem::original(0, "a"), ExtractionItem::original(1, "b")};
        FailingSink sink(1 << 20);
        QCOMPARE(write_extraction(data, items, HeaderMode::data, OutputEncoding::utf8, sink),
                 WriteStatus::sink_failed);
        QVERIFY(sink.received.size() <= std::size_t{1} << 20);
    }

    // The hook is told the records written out of all of them, from none to all, and stops
    // the write whenever it returns false, also after the last record went to the sink.
    void progress_follows_the_records_and_stops_the_write_data() {
        // A negative value asks for false in the call where done equals total, because the number
        // of calls before it is not known in advance.
        QTest::addColumn<int>("stop_at"); // the call of the hook that returns false; 0: none
        QTest::newRow("runs to the end") << 0;
        QTest::newRow("stopped before the first record") << 1;
        QTest::newRow("stopped half-way") << 2;
        QTest::newRow("stopped after the last record") << -1;
    }
    void progress_follows_the_records_and_stops_the_write() {
        QFETCH(int, stop_at);
        const std::uint64_t records = 100000;
        // One row more than records, since header mode does not write row 1 as data.
        const CsvData data = make_data(Table(records + 1, std::vector<std::string>{"あいう", "x"}));
        const std::vector items{ExtractionItem::original(0, "a")};
        const std::string whole =
            extraction_bytes(data, items, HeaderMode::header, OutputEncoding::cp932);

        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        // Sized to the exact output, 3 bytes of header and 8 per record, 800,003 in all, so the
        // sink never refuses a correct write and any early end comes from the hook.
        FailingSink sink(whole.size());
        const WriteStatus status = write_extraction(
            data, items, HeaderMode::header, OutputEncoding::cp932, sink,
            [&](std::uint64_t done, std::uint64_t total) {
                // Recorded before the decision, so calls.size() is the number of the current call
                // counted from 1 and can never equal a stop_at of 0.
                calls.emplace_back(done, total);
                const bool last = done == total;
                return !(static_cast<int>(calls.size()) == stop_at || (stop_at < 0 && last));
            });

        QVERIFY(!calls.empty());
        QCOMPARE(calls.front(), (std::pair<std::uint64_t, std::uint64_t>{0, records}));
        for (std::size_t i = 1; i < calls.size(); ++i) {
            // The count must grow strictly: a repeated report, for example a second one at the
            // end, fails here.
            QVERIFY(calls[i].first > calls[i - 1].first);
            QCOMPARE(calls[i].second, records);
        }
        // When only the last call returns false, all bytes have already reached the sink, yet the
        // status below is still cancelled.
        if (stop_at == 0 || stop_at < 0) {
            QVERIFY(calls.size() > 2); // not only at the start and the end
            QCOMPARE(calls.back(), (std::pair<std::uint64_t, std::uint64_t>{records, records}));
            QCOMPARE(sink.received, whole);
        }
        if (stop_at == 0) {
            QCOMPARE(status, WriteStatus::written);
            return;
        }
        QCOMPARE(status, WriteStatus::cancelled);
        if (stop_at > 0) {
            // After returning false the hook must not be called again.
            QCOMPARE(calls.size(), static_cast<std::size_t>(stop_at));
            QVERIFY(sink.received.size() < whole.size());
        }
    }

    // The name loses its last extension and gains "_extracted.csv"; the folder stays in front. A
    // leading dot does not start an extension, so ".csv" is kept whole, and a dot in a folder name
    // is not mistaken for one.
    void default_names_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("last extension only") << "/home/u/data.tar.csv"
                                             << "data.tar_extracted.csv"
                                             << "/home/u/data.tar_extracted.csv";
        QTest::newRow("no extension") << "/home/u/data"
                                      << "data_extracted.csv"
                                      << "/home/u/data_extracted.csv";
        QTest::newRow("only a leading dot") << "/home/u/.csv"
                                            << ".csv_extracted.csv"
                                            << "/home/u/.csv_extracted.csv";
        QTest::newRow("japanese name") << "/tmp/顧客 一覧.CSV"
                                       << "顧客 一覧_extracted.csv"
                                       << "/tmp/顧客 一覧_extracted.csv";
        QTest::newRow("in the root folder") << "/a.csv"
                                            << "a_extracted.csv"
                                            << "/a_extracted.csv";
        QTest::newRow("no folder") << "a.csv"
                                   << "a_extracted.csv"
                                   << "a_extracted.csv";
        QTest::newRow("dot in the folder") << "/x.y/data"
                                           << "data_extracted.csv"
                                           << "/x.y/data_extracted.csv";
    }
    void default_names() {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(QString::fromStdString(default_extraction_name(source.toStdString())), name);
        QCOMPARE(QString::fromStdString(default_extraction_path(source.toStdString())), path);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file included after
// it holds the meta-object code for the class, which Q_OBJECT requires when the class is declared
// in a .cpp file.
QTEST_GUILESS_MAIN(TstCsvWriter)
#include "tst_csv_writer.moc"
