// Reading with a chosen encoding and delimiter: every way of reading a file (copied, mapped,
// streamed, from bytes) gives the same record or the same failure; detection stays as it was
// and hints at EUC-JP where that reads the file.

#include "platform/platform.h"
#include "read/read_choice.h"
#include "read/reader.h"
#include "results/attribution.h"
#include "results/facts.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

using namespace kelvra;

// QTest columns keep their values in a QVariant, and QFETCH takes them out by type, so the enum
// has to be known to the meta-type system. The macro belongs outside any namespace and before the
// first use.
Q_DECLARE_METATYPE(kelvra::InputEncoding)

namespace {

QString qs(std::string_view text) {
    // The length goes along because a string_view need not end in NUL and a value may contain one.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every row of a record, values joined by "|" and rows by "/".
QString rows_of(const CsvData& data) {
    QStringList rows;
    for (std::size_t n = 1; n <= data.row_count(); ++n) {
        QStringList values;
        for (const std::string_view value : data.row(n))
            values << qs(value);
        rows << values.join('|');
    }
    return rows.join('/');
}

// The file of `bytes` read every way there is with `choice`: copied, mapped, as a stream and
// from bytes. The test fails unless all of them agree on the rows, the facts, or the failure.
ReadResult read_agreeing(const QByteArray& bytes, ReadChoice choice) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("in.csv")).toStdString();
    {
        // The inner block ends the QFile, which flushes and closes it before the first read opens
        // the path.
        QFile file(QString::fromStdString(path));
        // qFatal is used in these helpers because QVERIFY and QCOMPARE leave with a bare return,
        // which a function with a result cannot have.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", path.c_str());
    }
    std::vector<ReadResult> reads;
    // The copied read goes first and so becomes the one the others are measured against.
    for (const bool map_file : {false, true}) {
        ReadOptions options;
        options.map_file = map_file;
        options.choice = choice;
        reads.push_back(read_csv(path, options));
    }
    ReadOptions options;
    options.choice = choice;
    platform::InputFile input;
    if (input.open(path) == 0)
        reads.push_back(read_csv_stream(path, input, options));
    reads.push_back(read_csv_bytes(path, bytes.toStdString(), options));
    for (const ReadResult& read : reads) {
        const ReadResult& first = reads.front();
        if (read.ok() != first.ok())
            qFatal("the ways of reading disagree on success");
        // A failed read has no record, so its text and its EUC-JP hint are compared and the loop
        // moves on before data is used.
        if (!read.ok()) {
            if (read.error.text != first.error.text ||
                read.error.readable_as_eucjp != first.error.readable_as_eucjp)
                qFatal("the ways of reading disagree: %s / %s", read.error.text.c_str(),
                       first.error.text.c_str());
            continue;
        }
        if (rows_of(*read.data) != rows_of(*first.data) ||
            encoding_fact_text(*read.data) != encoding_fact_text(*first.data) ||
            delimiter_fact_text(*read.data) != delimiter_fact_text(*first.data) ||
            read.data->tally(HeaderMode::header) != first.data->tally(HeaderMode::header))
            qFatal("the ways of reading disagree on the record");
    }
    return std::move(reads.front());
}

// CP932 bytes of `utf8` (every character must have a code).
QByteArray cp932_of(const char* utf8) {
    std::string out;
    if (!cp932_encode(utf8, out))
        qFatal("no CP932 for %s", utf8);
    return QByteArray::fromStdString(out);
}

// The EUC-JP twin of CP932 `bytes`: a double-byte code moved from Shift_JIS to its JIS row
// and cell, half-width katakana after 0x8E.
QByteArray eucjp_of_cp932(const QByteArray& bytes) {
    // The input must be whole CP932: a lead byte must have its trail byte behind it, since the
    // loop reads on without asking. Lead bytes up to 0xEF work, because 0xF0 would give row 95 and
    // EUC-JP rows end at 94.
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.append(static_cast<char>(b));
        } else if (b >= 0xA1 && b <= 0xDF) {
            out.append('\x8E').append(static_cast<char>(b));
        } else {
            const auto t = static_cast<unsigned char>(bytes[++i]);
            // Each lead byte covers two rows, and the leads from 0xE0 on continue where 0x9F
            // stops: 0x9F gives row 61 and 0xE0 row 63. For 山, 8E 52, the row is 13 * 2 + 1 = 27
            // and the cell 0x52 - 0x3F = 19, which is written as BB B3.
            unsigned row = (b <= 0x9F ? b - 0x81 : b - 0xC1) * 2 + 1;
            // Trail bytes skip 0x7F, so from 0x80 on one more is taken off to keep the cells
            // dense: 0x7E is cell 63 and 0x80 is cell 64.
            unsigned cell = t - (t >= 0x80 ? 0x40 : 0x3F);
            // Trail bytes from 0x9F on belong to the second row of the pair and start again at
            // cell 1. For あ, 82 A0, row 3 becomes 4 and the cell is 2, giving A4 A2.
            if (t >= 0x9F) {
                ++row;
                cell = t - 0x9E;
            }
            out.append(static_cast<char>(0xA0 + row)).append(static_cast<char>(0xA0 + cell));
        }
    }
    return out;
}

// Japanese business data in characters that CP932 and EUC-JP map alike: a header, full-width
// and half-width digits mixed (C002), half-width katakana (C003), ① of row 13, question marks
// (C006) and a short row (C001).
const char* const TWIN_TEXT = "氏名,住所,備考\r\n"
                              "山田太郎,東京都千代田区１2番,ｶﾀｶﾅ\r\n"
                              "佐藤花子,大阪府①,???\r\n"
                              "鈴木,札幌市\r\n";

} // namespace

// QTest runs each private slot, and a slot named X_data fills the table that X is then run with,
// once per row. The reads here go through read_agreeing, so one row tests the ways of reading
// together.
class TstReadChoice : public QObject {
    Q_OBJECT

  private slots:
    // The words of the CLI and the window's reading line.
    void parses_the_choices_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("delimiter"); // -1: refused
        QTest::newRow("auto") << "auto" << 0;
        QTest::newRow("comma") << "comma" << int(',');
        QTest::newRow("tab") << "tab" << int('\t');
        QTest::newRow("semicolon") << "semicolon" << int(';');
        QTest::newRow("pipe") << "pipe" << int('|');
        QTest::newRow("one character") << ":" << int(':');
        QTest::newRow("the character itself") << ";" << int(';');
        QTest::newRow("space") << " " << int(' ');
        // Refused are characters that already have a meaning to the row parser, the quote and line
        // boundaries, then texts that are not one ASCII character.
        QTest::newRow("double quote") << "\"" << -1;
        QTest::newRow("line feed") << "\n" << -1;
        QTest::newRow("carriage return") << "\r" << -1;
        QTest::newRow("record separator") << "\x1e" << -1;
        QTest::newRow("two characters") << "ab" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("not ASCII") << "、" << -1;
    }
    void parses_the_choices() {
        QFETCH(QString, text);
        QFETCH(int, delimiter);
        const std::optional<char> parsed = parse_delimiter_choice(text.toStdString());
        // The char goes through unsigned char so that no byte can turn into -1, the mark for a
        // refusal.
        QCOMPARE(parsed ? int(static_cast<unsigned char>(*parsed)) : -1, delimiter);
        // This loop does not use the row's data: each listed name must parse back to its own
        // value, so a new entry in the table is covered without a new row here.
        for (const InputEncodingInfo& info : INPUT_ENCODINGS)
            QCOMPARE(parse_input_encoding(info.name), std::optional(info.value));
        QCOMPARE(parse_input_encoding("eucjp"), std::nullopt);
    }

    // Each encoding as chosen: what it reads and how the basic facts name it, or where it
    // fails.
    void reads_the_chosen_encoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<InputEncoding>("encoding");
        QTest::addColumn<QString>("rows");    // empty: the read fails
        QTest::addColumn<QString>("outcome"); // the encoding fact, or the failure's text
        // Used twice: as EUC-JP it reads あ and 日本, while as CP932 the bytes A4, A2 and C6 are
        // single-byte codes and FC, at position 8, is no code.
        const QByteArray eucjp("a,b\n\xA4\xA2,\xC6\xFC\xCB\xDC\n");
        QTest::newRow("EUC-JP") << eucjp << InputEncoding::eucjp << "a|b/あ|日本"
                                << "日本語（EUC-JP）・指定";
        QTest::newRow("EUC-JP, JIS X 0212 and half-width katakana")
            << QByteArray("\x8F\xB0\xA1,\x8E\xB1,\xA1\xC1\n") << InputEncoding::eucjp << "丂|ｱ|〜"
            << "日本語（EUC-JP）・指定";
        QTest::newRow("EUC-JP, not EUC-JP")
            << QByteArray("a\nb\x82\xA0\n") << InputEncoding::eucjp << ""
            << "'euc_jp' codec can't decode byte 0x82 in position 3: EUC-JP として読み込めません"
               "でした\n2 行目（0x82）で読めなくなりました。";
        QTest::newRow("CP932") << QByteArray("\x82\xA0,\xB1\n") << InputEncoding::cp932 << "あ|ｱ"
                               << "日本語（Windows / CP932）・指定";
        QTest::newRow("CP932, not CP932")
            << eucjp << InputEncoding::cp932 << ""
            << "'cp932' codec can't decode byte 0xfc in position 8: CP932 として読み込めません"
               "でした\n2 行目（0xfc）で読めなくなりました。";
        QTest::newRow("UTF-8 with its mark")
            << QByteArray("\xEF\xBB\xBFx,\xE3\x81\x82\n") << InputEncoding::utf8 << "x|あ"
            << "Unicode（UTF-8）・指定";
        QTest::newRow("UTF-8, not UTF-8")
            << QByteArray("a\n\x82\xA0\n") << InputEncoding::utf8 << ""
            << "'utf-8' codec can't decode byte 0x82 in position 2: UTF-8 として読み込めません"
               "でした\n2 行目（0x82）で読めなくなりました。";
        // One U+FFFD per maximal ill-formed subsequence.
        QTest::newRow("replace: a lone continuation byte")
            << QByteArray("a\x80z\n") << InputEncoding::utf8_replace << "a�z"
            << "Unicode（UTF-8・読めないバイトを�にする）・指定";
        // E3 81 is a good start that the z cuts off, so both bytes share one U+FFFD.
        QTest::newRow("replace: a truncated 3-byte sequence")
            << QByteArray("a\xE3\x81z\n") << InputEncoding::utf8_replace << "a�z"
            << "Unicode（UTF-8・読めないバイトを�にする）・指定";
        QTest::newRow("replace: an overlong form")
            << QByteArray("a\xC0\xAFz\n") << InputEncoding::utf8_replace << "a��z"
            << "Unicode（UTF-8・読めないバイトを�にする）・指定";
        // After ED only 80 to 9F may follow, so A0 breaks the sequence at once and the three bytes
        // are replaced one by one.
        QTest::newRow("replace: a surrogate")
            << QByteArray("a\xED\xA0\x80z\n") << InputEncoding::utf8_replace << "a���z"
            << "Unicode（UTF-8・読めないバイトを�にする）・指定";
        QTest::newRow("replace: bytes F5-FF")
            << QByteArray("\xEF\xBB\xBF\xF5,\xFF\xFE\n") << InputEncoding::utf8_replace << "�|��"
            << "Unicode（UTF-8・読めないバイトを�にする）・指定";
        QTest::newRow("replace: valid UTF-8")
            << QByteArray("\xE3\x81\x82\n") << InputEncoding::utf8_replace << "あ"
            << "Unicode（UTF-8・読めないバイトを�にする）・指定";
        // UTF-16 text holds NUL bytes, so the array is given its length; without it the bytes
        // would end at the first NUL. The B0 in the literal is the byte pair 42 30, U+3042.
        QTest::newRow("UTF-16 LE without a mark")
            << QByteArray("a\0,\0B0\n\0", 8) << InputEncoding::utf16le << "a|あ"
            << "Unicode（UTF-16 LE）・指定";
        QTest::newRow("UTF-16 LE with its mark") << QByteArray("\xFF\xFE"
                                                               "a\0\n\0",
                                                               6)
                                                 << InputEncoding::utf16le << "a"
                                                 << "Unicode（UTF-16 LE・BOM付き）・指定";
        QTest::newRow("UTF-16 BE without a mark")
            << QByteArray("\0a\0,0B\0\n", 8) << InputEncoding::utf16be << "a|あ"
            << "Unicode（UTF-16 BE）・指定";
        // Four bytes make a and the line feed. The fifth has no partner, so the failure names
        // position 4 and, unlike the byte-wise encodings above, no line.
        QTest::newRow("UTF-16 BE, odd length")
            << QByteArray("\0a\0\n\0", 5) << InputEncoding::utf16be << ""
            << "'utf-16-be' codec can't decode byte 0x00 in position 4: UTF-16 BE として読み込め"
               "ませんでした";
        QTest::newRow("UTF-16 LE, a lone surrogate")
            << QByteArray("a\0\x00\xD8z\0", 6) << InputEncoding::utf16le << ""
            << "'utf-16-le' codec can't decode bytes in position 2-3: UTF-16 LE として読み込め"
               "ませんでした";
    }
    void reads_the_chosen_encoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(InputEncoding, encoding);
        QFETCH(QString, rows);
        QFETCH(QString, outcome);
        const ReadResult read = read_agreeing(bytes, {encoding, '\0'});
        // An empty rows column marks a read that must fail. The function returns here because such
        // a result has no record to look into.
        if (rows.isEmpty()) {
            QVERIFY(!read.ok());
            QCOMPARE(read.error.kind, ReadError::Kind::decoding);
            QCOMPARE(qs(read.error.text), outcome);
            return;
        }
        QVERIFY2(read.ok(), read.error.text.c_str());
        QCOMPARE(rows_of(*read.data), rows);
        QCOMPARE(qs(encoding_fact_text(*read.data)), outcome);
        QVERIFY(read.data->encoding_chosen());
        QVERIFY(!read.data->delimiter_chosen());
        // Text that came from CP932 has CP932 codes already, so the test for characters without
        // one is on for the other encodings and off for this one.
        QVERIFY(read.data->tests_cp932() == (read.data->encoding() != Encoding::cp932));
        // The way back has to be exact: utf8 and utf8_replace stay apart, while UTF-16 LE gives
        // utf16le with or without its mark.
        QCOMPARE(input_encoding_of(read.data->encoding()), encoding);
    }

    // Detection is as before, and its failure names EUC-JP only where EUC-JP reads the file.
    void detection_hints_at_eucjp_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("hint");
        // EUC-JP that CP932 does not read: あい, 日本 with a trailing lead byte of CP932.
        QTest::newRow("EUC-JP") << QByteArray("a,b\n\xA4\xA2\xA4\xA4,\xC6\xFC\xCB\xDC\n") << true;
        // 81 with a space behind it is broken as UTF-8, CP932 and EUC-JP alike, so the message
        // stays without the hint.
        QTest::newRow("neither") << QByteArray("a\n\x81 \n") << false;
    }
    void detection_hints_at_eucjp() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, hint);
        const ReadResult read = read_agreeing(bytes, {});
        QVERIFY(!read.ok());
        // The expected text is built by the function that words the plain failure. The hint, where
        // it applies, is one more line behind it and changes nothing before.
        const std::string first =
            decoding_failure_text(std::string_view(bytes.constData(), bytes.size()));
        QCOMPARE(read.error.readable_as_eucjp, hint);
        QCOMPARE(qs(read.error.text), qs(first) + (hint ? "\n" + qs(EUCJP_HINT_TEXT) : QString()));
        // Chosen, it reads.
        if (hint)
            QVERIFY(read_agreeing(bytes, {InputEncoding::eucjp, '\0'}).ok());
    }

    // Nothing chosen: the facts name no choice.
    void detection_names_no_choice() {
        const ReadResult read = read_agreeing("a;b\n1;2\n", {});
        QVERIFY(read.ok());
        QCOMPARE(qs(encoding_fact_text(*read.data)), QStringLiteral("Unicode（UTF-8）"));
        QCOMPARE(qs(delimiter_fact_text(*read.data)), QStringLiteral("セミコロン (;)"));
        QVERIFY(!read.data->encoding_chosen() && !read.data->delimiter_chosen());
    }

    // An EUC-JP file and its CP932 twin give the same rows, profile and findings.
    void eucjp_reads_like_its_cp932_twin() {
        const QByteArray cp932 = cp932_of(TWIN_TEXT);
        const ReadResult sjis = read_agreeing(cp932, {});
        // The encoding is chosen for the EUC-JP side, as detection does not settle on EUC-JP by
        // itself but at most hints at it.
        const ReadResult euc = read_agreeing(eucjp_of_cp932(cp932), {InputEncoding::eucjp, '\0'});
        QVERIFY(sjis.ok() && euc.ok());
        QCOMPARE(sjis.data->encoding(), Encoding::cp932);
        QCOMPARE(rows_of(*euc.data), rows_of(*sjis.data));
        // Both reads could agree and still be wrong, so the rows are also checked against the
        // source text. The last CR LF turns into a trailing slash, which chopped(1) removes.
        QCOMPARE(rows_of(*euc.data), QString::fromUtf8(TWIN_TEXT)
                                         .replace(QStringLiteral("\r\n"), QStringLiteral("/"))
                                         .replace(',', '|')
                                         .chopped(1));
        QCOMPARE(euc.data->column_non_empty().size(), sjis.data->column_non_empty().size());
        for (std::size_t c = 0; c < euc.data->column_count(); ++c)
            QCOMPARE(euc.data->column_non_empty()[c], sjis.data->column_non_empty()[c]);
        QCOMPARE(euc.data->tally(HeaderMode::header), sjis.data->tally(HeaderMode::header));
        // Two empty tallies would be equal as well, so the twins must have findings for the line
        // above to mean something.
        QVERIFY(!euc.data->tally(HeaderMode::header).empty());
        QCOMPARE(euc.data->mismatch_count(), sjis.data->mismatch_count());
    }

    // A JIS X 0212 character has no CP932 code: C004 finds it in an EUC-JP file.
    void eucjp_values_are_tested_against_cp932() {
        const ReadResult read =
            read_agreeing("h\n\x8F\xB0\xA1\nok\n", {InputEncoding::eucjp, '\0'});
        QVERIFY(read.ok());
        const Attribution attribution(*read.data, HeaderMode::header);
        // The entry reads as check C004, column 0, one finding. Columns count from 0 but rows from
        // 1 with the header, so the value below h is in row 2.
        QCOMPARE(attribution.tally(), (std::vector<IssueCount>{{{Check::C004, 0}, 1}}));
        QCOMPARE(std::vector<std::size_t>(attribution.rows_for({Check::C004, 0}).begin(),
                                          attribution.rows_for({Check::C004, 0}).end()),
                 std::vector<std::size_t>{2});
    }

    // 300 rows of UTF-8 with one damaged byte on line 291: replaced, C004 lists that row alone.
    void damaged_utf8_finds_its_cell() {
        QByteArray bytes = "番号,氏名,メモ\n";
        // Starting at 2 makes the loop number the rows of the record, as the header is row 1. The
        // 0xFF in row 291 becomes one U+FFFD, which has no CP932 code.
        for (int row = 2; row <= 300; ++row)
            bytes += QByteArray::number(row) + ",山田" + QByteArray::number(row) +
                     (row == 291 ? ",テス\xFF"
                                   "ト\n"
                                 : ",テスト\n");
        const ReadResult read = read_agreeing(bytes, {InputEncoding::utf8_replace, '\0'});
        QVERIFY(read.ok());
        QCOMPARE(read.data->row_count(), std::size_t{300});
        const Attribution attribution(*read.data, HeaderMode::header);
        QCOMPARE(attribution.tally(), (std::vector<IssueCount>{{{Check::C004, 2}, 1}}));
        QCOMPARE(std::vector<std::size_t>(attribution.rows_for({Check::C004, 2}).begin(),
                                          attribution.rows_for({Check::C004, 2}).end()),
                 std::vector<std::size_t>{291});
        QCOMPARE(qs(read.data->row(291)[2]), QStringLiteral("テス�ト"));
    }

    // Files read with the delimiter a person sees, chosen; detection may see another.
    void reads_the_chosen_delimiter_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("detected");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("fact");
        // Detection and choice agree here. Apostrophes are ordinary characters, and the space
        // after a semicolon stays in the value.
        QTest::newRow("semicolons between quoted titles")
            << QByteArray("'Tenacious D'; 'The pick of destiny';2006\n"
                          "'Weezer'; 'Pinkerton';1996\n")
            << "semicolon"
            << "セミコロン (;)"
            << "'Tenacious D'| 'The pick of destiny'|2006/'Weezer'| 'Pinkerton'|1996"
            << "セミコロン (;)・指定";
        // Each line has one comma and one tab, and detection settles on the comma. The chosen tab
        // leaves the commas inside the values.
        QTest::newRow("tab-separated values holding commas and quotes")
            << QByteArray("Name, first\tcity\nO'Neil, Pat\tDublin\nD'Arcy, Jo\tParis\n") << "tab"
            << "カンマ (,)"
            << "Name, first|city/O'Neil, Pat|Dublin/D'Arcy, Jo|Paris"
            << "タブ (Tab)・指定";
        // The text holds no comma at all, yet detection names the comma, so a colon has to be
        // chosen.
        QTest::newRow("another character") << QByteArray("a:b\n1:2\n") << ":"
                                           << "カンマ (,)"
                                           << "a|b/1|2"
                                           << "その他 (:)・指定";
    }
    void reads_the_chosen_delimiter() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, delimiter);
        QFETCH(QString, detected);
        QFETCH(QString, rows);
        QFETCH(QString, fact);
        const ReadResult auto_read = read_agreeing(bytes, {});
        QVERIFY(auto_read.ok());
        QCOMPARE(qs(delimiter_fact_text(*auto_read.data)), detected);
        const std::optional<char> chosen = parse_delimiter_choice(delimiter.toStdString());
        QVERIFY(chosen);
        const ReadResult read = read_agreeing(bytes, {InputEncoding::automatic, *chosen});
        QVERIFY(read.ok());
        QCOMPARE(rows_of(*read.data), rows);
        QCOMPARE(qs(delimiter_fact_text(*read.data)), fact);
        QVERIFY(read.data->delimiter_chosen() && !read.data->encoding_chosen());
    }
};

QTEST_GUILESS_MAIN(TstReadChoice)
#include "tst_read_choice.moc"
