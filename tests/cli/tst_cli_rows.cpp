/*
 * Runs `kelvra-cli rows` and compares its exit status, stdout and stderr with expected values.
 * initTestCase() writes FILE_BYTES to one shared file for the general tests, while those for extra
 * checks, encodings and leading zeros write their own files into the same temporary folder. The
 * expected statuses are 0 when rows are listed, 1 when a valid key matches no row, and 2 for bad
 * usage or an unreadable file. A test with a `_data` partner runs once for each row that the
 * partner adds.
 */
#include "cli_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Row numbers count records, with the header as row 1. The quoted line break makes row 3 span two
// lines, so the record starting with 4 is row 5 although it begins on the sixth line. Row 4 has a
// single field.
const QByteArray FILE_BYTES = "id,kana,note\r\n"
                              "1,ｱｲｳ,x\r\n"
                              "2,ok,\"a\"\"b\nc\"\r\n"
                              "3\r\n"
                              "4,ｶ,ｷ \r\n";

// The heading line of the text output: row number, column, value and row content, separated by
// tabs. It is printed even when no row follows. The column printed below it counts from 1, while
// --issue counts from 0.
const QByteArray HEADER = "行番号\t列\t値\t行の内容\n";

} // namespace

class TstCliRows : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("rows.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is not opened in text mode, so the CRLF line ends reach the disk as they stand
        // on every platform.
        file.write(FILE_BYTES);
    }

    void text_and_status_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        // Key column 1 is printed as 2. The katakana values are in rows 2 and 5, and the one in
        // column 2 of row 5 is left out because the key names another column.
        QTest::newRow("rows in row order") << QStringList{"--issue", "C003:1"} << 0
                                           << HEADER + "2\t2\tｱｲｳ\t1,ｱｲｳ,x\n5\t2\tｶ\t4,ｶ,ｷ \n";
        // A finding about a whole row has a dash for its column, and its value is the field count:
        // 1 of the 3 that the header has.
        QTest::newRow("C001 with -1")
            << QStringList{"--issue=C001:-1"} << 0 << HEADER + "4\t—\t1 / 3 列\t3\n";
        // Row 5 again, now for the trailing space in its third field. The space must survive in
        // both the value and the row text.
        QTest::newRow("value in another column of the same row")
            << QStringList{"--issue", "C007:2", "--header-mode", "data"} << 0
            << HEADER + "5\t3\tｷ \t4,ｶ,ｷ \n";
        // The key is valid but `id` holds no such value, which gives status 1 and not the 2 of an
        // error.
        QTest::newRow("no such rows: 1, header only")
            << QStringList{"--issue", "C003:0"} << 1 << HEADER;
    }
    void text_and_status() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        // The same bytes are read once from the path and once from stdin through `-`. Both runs
        // must print the same output.
        for (const QString& file : {path, QStringLiteral("-")}) {
            const CliRun run = run_kelvra_cli(QStringList{"rows", file} + args,
                                              file == "-" ? FILE_BYTES : QByteArray());
            QCOMPARE(run.status, status);
            QCOMPARE(run.out, out);
            // Finding no rows is not an error, so stderr stays empty with status 1 as well.
            QCOMPARE(run.err, QByteArray());
        }
    }

    // The extra checks have rows only in a file read with them: "-123" is a number, not X004.
    void extra_checks_only_when_asked() {
        // Two values that start with a sign a formula can start with. Only =SUM(A1) in row 2 may
        // be listed.
        const QString formulas = dir.filePath(QStringLiteral("formulas.csv"));
        QFile file(formulas);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("id,v\r\n1,=SUM(A1)\r\n2,-123\r\n");
        file.close();
        const CliRun with =
            run_kelvra_cli({"rows", formulas, "--issue", "X004:1", "--extra-checks"});
        QCOMPARE(with.status, 0);
        QCOMPARE(with.out, HEADER + "2\t2\t=SUM(A1)\t1,=SUM(A1)\n");
        // Without them an extra check's key names nothing the read can find: bad usage.
        const CliRun without = run_kelvra_cli({"rows", formulas, "--issue", "X004:1"});
        QCOMPARE(without.status, 2);
        QVERIFY2(without.err.contains("--issue X004:1 needs --extra-checks"),
                 without.err.constData());
        // Refused usage leaves stdout empty, without even the heading line.
        QVERIFY(without.out.isEmpty());
    }

    // A value outside CP932 counts in every file that can hold one, whatever its encoding.
    void rows_of_every_encoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QString::fromUtf8("a,b\n🙂,x\ny,🙂\n");
        // Builds UTF-16 by hand: a byte order mark, then the two bytes of each code unit in the
        // order asked for. Shifting and masking make the result independent of the host's byte
        // order. The emoji is two units, D83D DE42, so in little endian it becomes 3D D8 42 DE.
        const auto utf16 = [&](bool little_endian) {
            QByteArray bytes = little_endian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            for (const QChar unit : text) {
                const char low = static_cast<char>(unit.unicode() & 0xFF);
                const char high = static_cast<char>(unit.unicode() >> 8);
                bytes += little_endian ? low : high;
                bytes += little_endian ? high : low;
            }
            return bytes;
        };
        // toUtf8() adds no byte order mark, so this input has none, unlike the two UTF-16 ones.
        QTest::newRow("UTF-8") << text.toUtf8();
        QTest::newRow("UTF-16LE") << utf16(true);
        QTest::newRow("UTF-16BE") << utf16(false);
    }
    void rows_of_every_encoding() {
        QFETCH(QByteArray, bytes);
        const QString file = dir.filePath(QStringLiteral("encoded.csv"));
        QFile out(file);
        // Each data row reuses the file name. WriteOnly empties the old content first, so no bytes
        // of a longer input remain.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        // One emoji in each column: row 2 for key column 0 and row 3 for key column 1. The
        // expected output is UTF-8 for all three inputs.
        for (const auto& [key, row] : {std::pair{"C004:0", "2\t1\t🙂\t🙂,x\n"},
                                       std::pair{"C004:1", "3\t2\t🙂\ty,🙂\n"}}) {
            const CliRun run = run_kelvra_cli({"rows", file, "--issue", key});
            QCOMPARE(run.status, 0);
            QCOMPARE(run.out, HEADER + row);
        }
    }

    // X002 holds against a column's data values: row 1 is one of them in modes duplicate and
    // data, and only a header in mode header.
    void leading_zeros_follow_the_header_mode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("rows"); // the row numbers listed, comma-separated
        // With 0012 taken as the header, 12 is the only value left and nothing shows that it lost
        // zeros.
        QTest::newRow("header: row 1 names the column")
            << QByteArray("0012\n12\n") << "header" << QByteArray();
        // Here 0012 is a value of the column, so the shorter 12 in row 2 counts as having lost its
        // zeros.
        QTest::newRow("data: row 1 is data")
            << QByteArray("0012\n12\n") << "data" << QByteArray("2");
        QTest::newRow("duplicate: row 1 is data too")
            << QByteArray("0012\n12\n") << "duplicate" << QByteArray("2");
        QTest::newRow("header: a name above digits")
            << QByteArray("abc\n0012\n12\n") << "header" << QByteArray("3");
        // One value that is not a number, abc, keeps the whole column from being tested, so even
        // 12 is not listed.
        QTest::newRow("data: a name is no digit")
            << QByteArray("abc\n0012\n12\n") << "data" << QByteArray();
        // Both 99 and 12 are shorter than 0012, so rows 1 and 3 are listed. In mode header the
        // same bytes give row 3 alone.
        QTest::newRow("data: row 1 itself lost its zero")
            << QByteArray("99\n0012\n12\n") << "data" << QByteArray("1,3");
        QTest::newRow("header: row 1 is no value")
            << QByteArray("99\n0012\n12\n") << "header" << QByteArray("3");
    }
    void leading_zeros_follow_the_header_mode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mode);
        QFETCH(QByteArray, rows);
        const QString file = dir.filePath(QStringLiteral("digits.csv"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const CliRun run = run_kelvra_cli(
            {"rows", file, "--header-mode", mode, "--extra-checks", "--issue", "X002:0", "--json"});
        // An empty expectation stands for status 1, since no row matches.
        QCOMPARE(run.status, rows.isEmpty() ? 1 : 0);
        QByteArrayList listed;
        for (const QJsonValue& row : QJsonDocument::fromJson(run.out).object()["rows"].toArray())
            listed << QByteArray::number(row.toObject()["row"].toInt());
        // The numbers are joined in the order of the JSON array, so "1,3" checks the order of the
        // rows too.
        QCOMPARE(listed.join(','), rows);
    }

    void json() {
        const CliRun run = run_kelvra_cli({"rows", path, "--issue", "C003:1", "--json"});
        QCOMPARE(run.status, 0);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object["code"].toString(), "C003");
        // JSON keeps the column as --issue counts it, from 0, while the text output prints 2 for
        // the same column.
        QCOMPARE(object["column"].toInt(), 1);
        QCOMPARE(object["column_name"].toString(), "kana");
        QCOMPARE(object["count"].toInt(), 2);
        const QJsonArray rows = object["rows"].toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].toObject()["row"].toInt(), 5);
        // `value` is the cell alone and `text` the whole row, including the space at its end.
        QCOMPARE(rows[1].toObject()["value"].toString(), QString::fromUtf8("ｶ"));
        QCOMPARE(rows[1].toObject()["text"].toString(), QString::fromUtf8("4,ｶ,ｷ "));

        const CliRun mismatch = run_kelvra_cli({"rows", path, "--issue", "C001:-1", "--json"});
        const QJsonObject row =
            QJsonDocument::fromJson(mismatch.out).object()["rows"].toArray()[0].toObject();
        // A C001 row reports its number of fields as a number, here 1, where the text output has
        // "1 / 3 列".
        QCOMPARE(row["fields"].toInt(), 1);
        QCOMPARE(row["text"].toString(), "3");
    }

    // F is a placeholder for the path of the shared file, filled in by bad_usage().
    void bad_usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no issue") << QStringList{"rows", "F"}
                                  << QByteArray("--issue CODE:COLUMN is missing");
        QTest::newRow("no file") << QStringList{"rows", "--issue", "C003:1"}
                                 << QByteArray("FILE is missing");
        QTest::newRow("malformed key") << QStringList{"rows", "F", "--issue", "C003"}
                                       << QByteArray("--issue takes CODE:COLUMN");
        QTest::newRow("C001 with a column") << QStringList{"rows", "F", "--issue", "C001:2"}
                                            << QByteArray("--issue takes CODE:COLUMN");
        QTest::newRow("two issues")
            << QStringList{"rows", "F", "--issue", "C003:1", "--issue", "C003:2"}
            << QByteArray("only one --issue");
        QTest::newRow("unknown option") << QStringList{"rows", "F", "--issue", "C003:1", "--rows"}
                                        << QByteArray("unknown option '--rows'");
        // The message names every kind of code the option takes.
        QTest::newRow("unknown code") << QStringList{"rows", "F", "--issue", "Y001:1"}
                                      << QByteArray("(C002:0 ... C007:N, X001:0 ... X007:N with "
                                                    "--extra-checks, or C001:-1)");
        QTest::newRow("extra check without the extra checks")
            << QStringList{"rows", "F", "--issue", "X002:1"}
            << QByteArray("--issue X002:1 needs --extra-checks");
    }
    void bad_usage() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        // The anchors restrict the replacement to an argument that is exactly F.
        args.replaceInStrings(QRegularExpression("^F$"), path);
        const CliRun run = run_kelvra_cli(args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    void unreadable_file_is_a_failure() {
        const CliRun run =
            run_kelvra_cli({"rows", dir.filePath("missing.csv"), "--issue", "C003:1"});
        // Status 2, not 1, so that a caller can tell an unread file from one without matching
        // rows.
        QCOMPARE(run.status, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY(run.err.startsWith("kelvra-cli: "));
    }

  private:
    // Deletes the folder and the files the tests made in it when the test object is destroyed.
    QTemporaryDir dir;
    QString path;
};

// This main creates no application object, so nothing the tests call may depend on one.
QTEST_APPLESS_MAIN(TstCliRows)
#include "tst_cli_rows.moc"
