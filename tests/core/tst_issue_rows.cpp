/*
 * Tests that the row lists behind the tally agree with its counts, and that what is shown for such
 * a row is right to the byte. The main path reads bytes into a record, lets Attribution turn a key
 * of check code and column into row numbers, and hands that list to the functions that filter or
 * copy it. Row numbers count from 1 with the headings as row 1, while positions in a list of rows
 * count from 0. For generated files the expected lists come from a plain search over the findings.
 */
#include "read/reader.h"
#include "read/record_builder.h"
#include "results/attribution.h"
#include "results/issue_rows.h"
#include "tests/support/records.h"

#include <QTest>

#include <random>

using namespace kelvra;

namespace {

std::shared_ptr<const CsvData> load(const std::string& bytes) {
    ReadResult result = read_csv_bytes("t.csv", bytes);
    return std::move(result.data);
}

std::vector<std::size_t> to_vector(const RowNumbers& rows) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back(rows[i]);
    return out;
}

// The rows of a key by the definition of the tally: every row with findings, each distinct
// code, each column that attribution gives for it.
std::vector<std::size_t> reference_rows(const CsvData& data, IssueKey key) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < data.issue_row_numbers().size(); ++i) {
        const std::size_t number = data.issue_row_numbers()[i];
        // A row can hold the same code several times, once per value. It is asked about once and
        // added at most once, so the list has distinct rows, as the count of a tally line does.
        bool has = false;
        for (const Finding& f : data.findings_at(i))
            has |= f.code == key.code;
        if (!has)
            continue;
        const auto columns = Attribution(data, HeaderMode::header).columns_for(number, key.code);
        if (std::find(columns.begin(), columns.end(), key.column) != columns.end())
            rows.push_back(number);
    }
    return rows;
}

// A file whose values trigger every check in several columns, with short rows, quoted line
// breaks, doubled quotes and mixed line ends.
std::string generated_file(unsigned seed, std::size_t rows) {
    // The standard fixes the sequence of mt19937 for a seed, and the draws below use plain
    // remainders and not a library distribution, whose results may differ between implementations.
    // A seed therefore names the same file everywhere.
    std::mt19937 random(seed);
    // Where an entry lands matters: "tail " is a C007 finding only as the last value of its row.
    // The replacement character is written apart from the b after it because a hex escape takes in
    // every hex digit that follows, and b is one.
    const std::vector<std::string> pool = {
        "plain",
        "ｱｲｳ",
        "１2",
        "a\xEF\xBF\xBD"
        "b",
        "é",
        "カ\u3099",
        "x??y",
        "tail ",
        "全角　",
        "\"q\"\"t\"",
        "\"line\nbreak\"",
        "",
        "ok ｶﾅ",
        "12",
    };
    std::string text = "id,a,b,c,d\r\n";
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t fields = random() % 8 == 0 ? 1 + random() % 4 : 5;
        for (std::size_t c = 0; c < fields; ++c) {
            if (c != 0)
                text += ',';
            text += pool[random() % pool.size()];
        }
        text += random() % 3 == 0 ? "\n" : "\r\n";
    }
    return text;
}

} // namespace

class TstIssueRows : public QObject {
    Q_OBJECT

  private slots:
    // For generated files, every line of the tally lists exactly its counted rows.
    void rows_match_the_tally_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("rows");
        QTest::newRow("small") << 1u << 40;
        QTest::newRow("medium") << 7u << 700;
        QTest::newRow("larger") << 42u << 3000;
    }
    void rows_match_the_tally() {
        QFETCH(unsigned, seed);
        QFETCH(int, rows);
        const auto data = load(generated_file(seed, static_cast<std::size_t>(rows)));
        QVERIFY(data);
        // Without this the loop would pass on an empty tally and prove nothing.
        QVERIFY(data->tally(HeaderMode::header).size() > 10);
        for (const IssueCount& line : data->tally(HeaderMode::header)) {
            const RowNumbers listed = Attribution(*data, HeaderMode::header).rows_for(line.key);
            const auto wanted = reference_rows(*data, line.key);
            QCOMPARE(listed.size(), line.count);
            QCOMPARE(to_vector(listed), wanted);
        }
    }

    void keys_without_a_line_list_nothing() {
        const auto data = load("a,b\nｱ,x\n");
        // A key can lack a line because the column has no such finding, the file has no such
        // column, or the check found nothing. The last comparison shows that the finding does
        // exist, under column 0.
        QCOMPARE(Attribution(*data, HeaderMode::header).rows_for({Check::C003, 1}).size(), 0u);
        QCOMPARE(Attribution(*data, HeaderMode::header).rows_for({Check::C003, 7}).size(), 0u);
        QCOMPARE(Attribution(*data, HeaderMode::header).rows_for({Check::C001, -1}).size(), 0u);
        QCOMPARE(Attribution(*data, HeaderMode::header).rows_for({Check::C003, 0}).size(), 1u);
    }

    // C007 counts only the row's last value: a trailing space in column 2 of a row that goes on
    // is no finding there.
    void c007_only_where_the_value_is_last() {
        // Row 2 ends in "z ", so its finding is in column 2 while "y " is passed over. Row 4 has
        // only two values, which makes the same "y " the last one and gives it a finding.
        const auto data = load("a,b,c\nx,y ,z \nx,y,z\nx,y \n");
        QCOMPARE(to_vector(Attribution(*data, HeaderMode::header).rows_for({Check::C007, 2})),
                 std::vector<std::size_t>{2});
        QCOMPARE(to_vector(Attribution(*data, HeaderMode::header).rows_for({Check::C007, 1})),
                 std::vector<std::size_t>{4});
    }

    void row_text_is_the_line_without_its_end_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("CR LF") << QByteArray("a,b\r\nc,d\r\n") << 1 << QByteArray("a,b");
        QTest::newRow("LF, last row") << QByteArray("a,b\nc,d\n") << 2 << QByteArray("c,d");
        QTest::newRow("CR") << QByteArray("a,b\rc,d") << 1 << QByteArray("a,b");
        QTest::newRow("no end") << QByteArray("a,b\nc,d") << 2 << QByteArray("c,d");
        // Only a break outside quotes ends the row; the one inside stays, and so do the quotes,
        // since this is the text of the file and not the parsed values.
        QTest::newRow("quoted break stays")
            << QByteArray("a,\"x\r\ny\"\r\nc,d\r\n") << 1 << QByteArray("a,\"x\r\ny\"");
        QTest::newRow("U+2028 ends a row") << QByteArray("a,b\xE2\x80\xA8"
                                                         "c,d")
                                           << 1 << QByteArray("a,b");
        QTest::newRow("empty line") << QByteArray("a,b\n\nc,d\n") << 2 << QByteArray();
    }
    void row_text_is_the_line_without_its_end() {
        QFETCH(QByteArray, file);
        QFETCH(int, row);
        QFETCH(QByteArray, text);
        const auto data = load(file.toStdString());
        QVERIFY(data);
        QCOMPARE(QByteArray::fromStdString(std::string(data->row_text(row))), text);
    }

    // The characters marked in the rows list: those that make the check hold in that value of
    // that record (the encoding decides C004's second reason, the column X002).
    void triggering_ranges_data() {
        // The number of the check as Check stores it: 1 to 7 stand for C001 to C007 and 8 to 14
        // for X001 to X007. The test casts it back, so the rows depend on that numbering.
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArrayList>("values"); // a column below its header; the last is marked
        QTest::addColumn<bool>("cp932_file");
        QTest::addColumn<QByteArray>("marked"); // the last value with [ ] around each range
        const auto one = [](const QByteArray& value) { return QByteArrayList{value}; };
        QTest::newRow("C002 both kinds of digits")
            << 2 << one("tel １2-3") << false << QByteArray("tel [１2]-[3]");
        QTest::newRow("C003 each run") << 3 << one("ｱｲ-ｳ") << false << QByteArray("[ｱｲ]-[ｳ]");
        // é is outside CP932 too, but as long as the value has a replacement character only that
        // is marked. The next row shows the other reason: é and 😀 touch and form one range, while
        // ① has a place in CP932.
        QTest::newRow("C004 replacement wins over outside CP932")
            << 4 << one("é\xEF\xBF\xBDx") << false << QByteArray("é[\xEF\xBF\xBD]x");
        QTest::newRow("C004 outside CP932") << 4 << one("aé😀b①") << false << QByteArray("a[é😀]b①");
        QTest::newRow("C004 CP932 record never tests the second variant")
            << 4 << one("aé") << true << QByteArray("aé");
        QTest::newRow("C005 mark with its base")
            << 5 << one("カ\xE3\x82\x99ナ") << false << QByteArray("[カ\xE3\x82\x99]ナ");
        QTest::newRow("C006 runs of two or more")
            << 6 << one("a?b???c??") << false << QByteArray("a?b[???]c[??]");
        QTest::newRow("C007 trailing spaces of both widths")
            << 7 << one("a b \xE3\x80\x80 ") << false << QByteArray("a b[ \xE3\x80\x80 ]");
        QTest::newRow("X001 the number") << 8 << one("5.8E+11") << false << QByteArray("[5.8E+11]");
        QTest::newRow("X002 the short value")
            << 9 << QByteArrayList{"0012", "12"} << false << QByteArray("[12]");
        QTest::newRow("X003 the digits")
            << 10 << one("1234567890123456") << false << QByteArray("[1234567890123456]");
        QTest::newRow("X004 the sign that starts the formula")
            << 11 << one("=A1+1") << false << QByteArray("[=]A1+1");
        QTest::newRow("X005 each invisible character") << 12
                                                       << one("a\xC2\xA0"
                                                              "b\xE2\x80\x8B")
                                                       << false
                                                       << QByteArray("a[\xC2\xA0]"
                                                                     "b[\xE2\x80\x8B]");
        QTest::newRow("X006 leading spaces of both widths")
            << 13
            << one(" \xE3\x80\x80"
                   "a b")
            << false << QByteArray("[ \xE3\x80\x80]a b");
        QTest::newRow("X007 replacement and the kana's mojibake")
            << 14 << one("縺ゅ\xEF\xBF\xBD繧") << false << QByteArray("[縺]ゅ[\xEF\xBF\xBD繧]");
        QTest::newRow("check does not hold") << 3 << one("アイウ") << false << QByteArray("アイウ");
    }
    void triggering_ranges() {
        QFETCH(int, code);
        QFETCH(QByteArrayList, values);
        QFETCH(bool, cp932_file);
        QFETCH(QByteArray, marked);
        // The heading is row 1, so with the values below it the last value's row number equals
        // rows.size(), which is what triggering_ranges() is given.
        std::vector<std::vector<std::string>> rows{{"h"}};
        for (const QByteArray& value : values)
            rows.push_back({value.toStdString()});
        const CsvData data = record_from_values(
            "t.csv", cp932_file ? Encoding::cp932 : Encoding::utf8, ',', rows, true);
        const std::string text = values.back().toStdString();
        std::string out;
        // This is the byte after the last range written. The ranges have to come in ascending
        // order without overlap, or text would be repeated. For ｱｲ-ｳ, three bytes to a kana, they
        // are 0 to 6 and 7 to 10, and the hyphen at byte 6 is copied between them.
        std::size_t at = 0;
        for (const ByteRange& range :
             Attribution(data, HeaderMode::header)
                 .triggering_ranges(text, rows.size(), 0, true, static_cast<Check>(code))) {
            out += text.substr(at, range.begin - at) + "[" +
                   text.substr(range.begin, range.end - range.begin) + "]";
            at = range.end;
        }
        out += text.substr(at);
        QCOMPARE(QByteArray::fromStdString(out), marked);
    }

    // The copy and kelvra-cli rows: what a spreadsheet pastes, byte for byte.
    void tsv_text_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<qlonglong>("column");
        QTest::addColumn<QByteArray>("tsv");
        const QByteArray header = "行番号\t列\t値\t行の内容\n";
        QTest::newRow("tab in the row's text (tab-separated file)")
            << QByteArray("a\tb\nｱ x\ty\n") << 3 << 0LL << header + "2\t1\tｱ x\t\"ｱ x\ty\"\n";
        // The value cell holds the parsed value with one quote, which is doubled when the cell is
        // wrapped in quotes. The row cell starts from the raw text with its four quotes: they
        // become eight, and the wrapping adds two more.
        QTest::newRow("quote and line break")
            << QByteArray("a,b\n\"ｱ\"\"\nz\",y\n") << 3 << 0LL
            << header + "2\t1\t\"ｱ\"\"\nz\"\t\"\"\"ｱ\"\"\"\"\nz\"\",y\"\n";
        QTest::newRow("tab inside a quoted value")
            << QByteArray("a,b\n\"ｱ\tb\",y\nc,d\ne,f\n") << 3 << 0LL
            << header + "2\t1\t\"ｱ\tb\"\t\"\"\"ｱ\tb\"\",y\"\n";
        QTest::newRow("character outside CP932 copied as it is")
            << QByteArray("a,b\n😀,y\n") << 4 << 0LL << header + "2\t1\t😀\t😀,y\n";
        // The heading, 1200 full rows and the short one make row 1202. C001 has no column of its
        // own, so a dash stands there; in the rows above, key column 0 is printed as 1.
        QTest::newRow("C001: field count against column count, row number plain")
            << QByteArray("a,b,c\n") + QByteArray("x,y,z\n").repeated(1200) + "x\n"
            << 1 << -1LL << header + "1202\t—\t1 / 3 列\tx\n";
    }
    void tsv_text() {
        QFETCH(QByteArray, file);
        QFETCH(int, code);
        QFETCH(qlonglong, column);
        QFETCH(QByteArray, tsv);
        const auto data = load(file.toStdString());
        QVERIFY(data);
        const IssueKey key{static_cast<Check>(code), column};
        const RowNumbers rows = Attribution(*data, HeaderMode::header).rows_for(key);
        // append_issue_rows_tsv() takes positions in rows and not row numbers; 0 to size - 1
        // selects the whole list.
        std::vector<std::size_t> all(rows.size());
        for (std::size_t p = 0; p < all.size(); ++p)
            all[p] = p;
        std::string out;
        append_issue_rows_tsv(out, *data, key, rows, all);
        QCOMPARE(QByteArray::fromStdString(out), tsv);
    }

    void title() {
        QCOMPARE(QString::fromStdString(issue_rows_title({Check::C003, 2}, "フリガナ")),
                 QString::fromUtf8("該当行 — C003 半角カタカナ（フリガナ）"));
        QCOMPARE(QString::fromStdString(issue_rows_title({Check::C001, -1}, "x")),
                 QString::fromUtf8("該当行 — C001 列数不一致"));
    }

    void shorten_middle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shortened");
        QTest::newRow("fits") << "abcdef" << 6 << "abcdef";
        // The limit includes the ellipsis: 5 leaves 4 characters, two at each end; 6 leaves 5, and
        // the odd one goes to the head.
        QTest::newRow("odd limit") << "abcdefgh" << 5 << "ab…gh";
        QTest::newRow("even limit, head longer") << "abcdefgh" << 6 << "abc…gh";
        QTest::newRow("counts characters, not bytes")
            << QString::fromUtf8("あいうえおかき") << 4 << QString::fromUtf8("あい…き");
    }
    void shorten_middle() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, shortened);
        // The qualified name is needed: inside the class, shorten_middle alone would find this
        // test method and not the function under test.
        QCOMPARE(QString::fromStdString(
                     kelvra::shorten_middle(text.toStdString(), static_cast<std::size_t>(limit))),
                 shortened);
    }

    void filter_and_jump() {
        const auto data = load("a,b\nｱ,apple\n\"ｲ\"\"x\",pe\nｳ,plum\nx,y\nｴ,pear\n");
        const IssueKey key{Check::C003, 0};
        const RowNumbers rows = Attribution(*data, HeaderMode::header).rows_for(key);
        QCOMPARE(to_vector(rows), (std::vector<std::size_t>{2, 3, 4, 6}));
        // The doubled quote is single in the value only.
        QCOMPARE(filter_issue_rows(*data, key, rows, "ｲ\"x"), (std::vector<std::size_t>{1}));
        // The results are positions in rows: pear stands in column 1 of row 6, which is position
        // 3. The filter thus looks at the rest of the row too, not just at the value the key
        // names.
        QCOMPARE(filter_issue_rows(*data, key, rows, "pear"), (std::vector<std::size_t>{3}));
        QCOMPARE(filter_issue_rows(*data, key, rows, "ｳ"), (std::vector<std::size_t>{2}));
        QCOMPARE(filter_issue_rows(*data, key, rows, "none").size(), 0u);
        QCOMPARE(filter_issue_rows(*data, key, rows, "").size(), 4u);
        // lower_bound() gives the first position whose row number is not below the argument: 5
        // leads to row 6 at position 3, and a number past the last row gives the size of the list.
        QCOMPARE(rows.lower_bound(5), 3u);
        QCOMPARE(rows.lower_bound(1), 0u);
        QCOMPARE(rows.lower_bound(7), 4u);
    }

    void row_numbers_past_four_billion() {
        RowNumbers rows;
        // The shift needs a std::size_t of 64 bits. Cut to 32 bits, the number would turn into 5
        // and break the ascending order that lower_bound() depends on; 0xFFFFFFFF is the last
        // value that fits in 32 bits.
        const std::size_t big = (std::size_t{1} << 32) + 5;
        for (const std::size_t n : {std::size_t{3}, std::size_t{0xFFFFFFFF}, big, big + 1})
            rows.push_back(n);
        QCOMPARE(rows.size(), 4u);
        QCOMPARE(rows[1], std::size_t{0xFFFFFFFF});
        QCOMPARE(rows[2], big);
        QCOMPARE(rows[3], big + 1);
        QCOMPARE(rows.lower_bound(big), 2u);
    }
};

QTEST_APPLESS_MAIN(TstIssueRows)
#include "tst_issue_rows.moc"
