// Runs the built kelvra-cli extract on small files and checks what it writes and returns.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "cli_process.h"

#include <cerrno>
#include <cstring>

namespace {

using Run = CliRun;

// Puts the command name in front, so each test passes only what follows `extract` on the command
// line and gets back the exit status and both output streams.
Run run_cli(const QStringList& args) {
    return run_kelvra_cli(QStringList{"extract"} + args);
}

// A file that cannot be opened reads as the text "<missing>", so a comparison with expected bytes
// tells an absent file from an empty one.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Three columns, indexes 0 to 2. The last row stops after two values, so index 2 has to come out
// empty there, and the quoted value holds a comma, so the output has to quote it again.
const QByteArray SOURCE = "ID,氏名,備考\r\n"
                          "1,佐藤,\"要確認, 再送\"\r\n"
                          "2,鈴木\r\n";

} // namespace

// The tests share one temporary folder and the path in `source`, which initTestCase sets before
// any test runs. A slot whose name ends in `_data` fills the table for the slot named without that
// suffix, which then runs once per row. Files stay in the folder between tests, so a test that
// expects a file to be absent needs a name that no earlier run has written.
class TstCliExtract : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Path of in.csv, empty until initTestCase has run. the_refusal_escapes_what_it_quotes fetches
    // a local of the same name, which hides this member there.
    QString source;

    // Opening with WriteOnly truncates, so a second call with the same name replaces the content;
    // cp932_with_repairs relies on that. The QFile is flushed and closed when it leaves scope,
    // before the caller starts the command. A failure ends in qFatal because QVERIFY contains a
    // plain `return;` and does not compile in a function that returns a value.
    QString write_file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

  private slots:
    // When a check fails here, Qt Test runs none of the test functions, so they can take the
    // folder and `source` for granted.
    void initTestCase() {
        QVERIFY(dir.isValid());
        source = write_file("in.csv", SOURCE);
    }

    void writes_the_columns_in_order_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("expected");
        // Output follows the options, not the file: index 2, the blank column, index 0. The short
        // row 2,鈴木 has no index 2, so its line is two empty fields and then the ID: ",,2".
        QTest::newRow("columns and blanks in command-line order")
            << QStringList{"--column", "2", "--blank", "メモ", "--column", "0"}
            << QByteArray("備考,メモ,ID\r\n\"要確認, 再送\",,1\r\n,,2\r\n");
        // The ideographic space U+3000 and the tab are cut from the ends. With a single empty
        // column each data row is written as "" and not as an empty line.
        QTest::newRow("blank names are trimmed, inner spaces stay")
            << QStringList{"--blank=\u3000前年度 金額\t"}
            << QByteArray("前年度 金額\r\n\"\"\r\n\"\"\r\n");
        QTest::newRow("a column given twice is written twice")
            << QStringList{"--column", "1", "--blank", "メモ", "--column", "1"}
            << QByteArray("氏名,メモ,氏名\r\n佐藤,,佐藤\r\n鈴木,,鈴木\r\n");
        // The first row is used both as header and as data, so three source rows give four lines
        // and ID appears twice.
        QTest::newRow("mode duplicate")
            << QStringList{"--header-mode", "duplicate", "--column", "0"}
            << QByteArray("ID\r\nID\r\n1\r\n2\r\n");
        // The header line is generated from the zero-based index, and the file's own first row
        // moves down into the data.
        QTest::newRow("mode data") << QStringList{"--header-mode=data", "--column", "1"}
                                   << QByteArray("列 1\r\n氏名\r\n佐藤\r\n鈴木\r\n");
        QTest::newRow("utf-8 is the default")
            << QStringList{"--encoding", "utf-8", "--column", "2", "--column", "1"}
            << QByteArray("備考,氏名\r\n\"要確認, 再送\",佐藤\r\n,鈴木\r\n");
        // The same columns as the row before, so the expected bytes differ from it only by the
        // three bytes of the mark.
        QTest::newRow("utf-8-bom: the byte-order mark, then exactly the UTF-8 file")
            << QStringList{"--encoding=utf-8-bom", "--column", "2", "--column", "1"}
            << QByteArray("\xEF\xBB\xBF"
                          "備考,氏名\r\n\"要確認, 再送\",佐藤\r\n,鈴木\r\n");
        // The heading and both values are two characters of two bytes each; the line ends stay the
        // single bytes CR and LF.
        QTest::newRow("cp932") << QStringList{"--encoding", "cp932", "--column", "1"}
                               << QByteArray("\x8E\x81\x96\xBC\r\n\x8D\xB2\x93\xA1\r\n"
                                             "\x97\xE9\x96\xD8\r\n");
    }
    void writes_the_columns_in_order() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, expected);
        const QString out = dir.filePath("out.csv");
        // Every row writes to the same path. Without the removal, a run that wrote nothing could
        // pass on the file left by the row before.
        QFile::remove(out);
        const Run run = run_cli(QStringList{source, "-o", out} + options);
        // stderr is compared first because a failed QCOMPARE leaves the function: the report then
        // shows the command's own message and not just a wrong status.
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(read_all(out), expected);
    }

    // Excel's "Unicode text" (UTF-16 LE with its mark, tabs): the same output as from the
    // comma-separated UTF-8 file, in UTF-8 unless asked otherwise.
    void from_a_utf16_file() {
        // This turns every comma into a tab, the one inside the quoted value included; the next
        // statement puts that one back, so that the values equal those of SOURCE.
        QString tabbed = QString(SOURCE).replace(',', '\t');
        tabbed.replace("\"要確認\t 再送\"", "\"要確認, 再送\"");
        QByteArray utf16 = "\xFF\xFE";
        // Each UTF-16 unit is written low byte first, as the mark FF FE announces: 氏 is U+6C0F and
        // becomes 0F 6C. std::as_const keeps the loop from detaching the string.
        for (const QChar unit : std::as_const(tabbed)) {
            utf16.append(static_cast<char>(unit.unicode() & 0xFF));
            utf16.append(static_cast<char>(unit.unicode() >> 8));
        }
        const QString input = write_file("unicode.txt", utf16);
        for (const QStringList& options :
             {QStringList{"--column", "2", "--column", "1"},
              QStringList{"--encoding", "cp932", "--column", "1", "--blank", "メモ"}}) {
            const QString from_utf16 = dir.filePath("from_utf16.csv");
            const QString from_utf8 = dir.filePath("from_utf8.csv");
            // Both statuses are checked before the files are compared. Two runs that failed in the
            // first round would otherwise both read as "<missing>" and count as equal.
            QCOMPARE(run_cli(QStringList{input, "-o", from_utf16} + options).status, 0);
            QCOMPARE(run_cli(QStringList{source, "-o", from_utf8} + options).status, 0);
            QCOMPARE(read_all(from_utf16), read_all(from_utf8));
        }
    }

    // The refusal text exactly, ended by its line feed so that the next message starts on a
    // line of its own; status 1, and the file at OUT as it was.
    void a_cp932_refusal() {
        // The voiced sound mark is spelled as bytes so that it stays a separate U+3099 after カ and
        // is not merged into ガ. The refusal lists the mark alone, not カ.
        const QString input = write_file("emoji.csv", "名前\r\n😀\r\nカ\xE3\x82\x99\r\n");
        // OUT starts with known content, so a command that truncated it before refusing would be
        // noticed below.
        const QString out = write_file("keep.csv", "previous\r\n");
        const Run run = run_cli({input, "-o", out, "--encoding", "cp932", "--column", "0"});
        QCOMPARE(run.status, 1);
        // Row numbers count the header as row 1, so 😀 in the first data row is reported in row 2.
        QCOMPARE(QString::fromUtf8(run.err),
                 QString("CP932では表現できない文字が含まれています。\n\n"
                         "データを壊さないため、書き出しを中止しました。\n"
                         "Unicode（UTF-8）での保存をお勧めします。\n\n"
                         "CP932で表現できない文字：\n"
                         "・😀（U+1F600）  [2行目 / 名前]\n"
                         "・U+3099（結合濁点）  [3行目 / 名前]\n"));
        QCOMPARE(read_all(out), QByteArray("previous\r\n"));

        const QString fresh = dir.filePath("never.csv");
        // Only a blank column is written, so the characters in the input that CP932 lacks do not
        // matter: the check covers what is written, not what is read.
        QCOMPARE(run_cli({input, "-o", fresh, "--encoding", "cp932", "--blank", "x"}).status, 0);
        // Here the blank column's own name holds the character that CP932 lacks. The run is
        // refused, and the comparison below still finds the file of the run before.
        QCOMPARE(run_cli({input, "-o", fresh, "--encoding", "cp932", "--blank", "é"}).status, 1);
        QCOMPARE(read_all(fresh), QByteArray("x\r\n\"\"\r\n\"\"\r\n"));
    }

    // Names and characters quoted by the refusal come from the file: a line feed or an escape
    // sequence in them is shown as inspect shows it, one detail line per character.
    void the_refusal_escapes_what_it_quotes_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("detail");
        // The line feed is inside a quoted name, so it does not end a row: 😀 stands on the third
        // physical line but is reported in row 2.
        QTest::newRow("escape sequence and line feed in a column name")
            << QByteArray("\"a\x1b[2Jb\nc\"\r\n😀\r\n")
            << QByteArray("・😀（U+1F600）  [2行目 / a\\x1b[2Jb\\x0ac]\n");
        QTest::newRow("a C1 control as the refused character")
            << QByteArray("名前\r\nx\xC2\x9By\r\n")
            << QByteArray("・\\u009b（U+009B）  [2行目 / 名前]\n");
    }
    void the_refusal_escapes_what_it_quotes() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, detail);
        const QString input = write_file("hostile.csv", source);
        const Run run = run_cli(
            {input, "-o", dir.filePath("never.csv"), "--encoding", "cp932", "--column", "0"});
        QCOMPARE(run.status, 1);
        // Matching from the heading to the end of stderr proves that there is exactly one detail
        // line and that nothing follows it.
        QVERIFY2(run.err.endsWith("CP932で表現できない文字：\n" + detail), run.err.constData());
    }

    // IN and OUT are placeholders that usage_errors replaces with real paths. The reason is only a
    // part of the message, not the whole text.
    void usage_errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no column") << QStringList{"IN", "-o", "OUT"} << "no output column";
        QTest::newRow("no output") << QStringList{"IN", "--column", "0"} << "-o OUT";
        QTest::newRow("two outputs") << QStringList{"IN", "-o", "OUT", "-o", "OUT", "--column", "0"}
                                     << "only one -o OUT is taken";
        QTest::newRow("no file") << QStringList{"-o", "OUT", "--column", "0"} << "FILE";
        // Valid indexes in in.csv are 0 to 2. This can only be known once the file has been read,
        // yet it still counts as a usage error with status 2.
        QTest::newRow("index outside the file")
            << QStringList{"IN", "-o", "OUT", "--column", "3"} << "outside the file";
        QTest::newRow("negative index")
            << QStringList{"IN", "-o", "OUT", "--column", "-1"} << "--column";
        QTest::newRow("index not a number")
            << QStringList{"IN", "-o", "OUT", "--column", "2x"} << "--column";
        QTest::newRow("empty blank name")
            << QStringList{"IN", "-o", "OUT", "--blank", ""} << "--blank";
        // Trimming leaves nothing of a space, a tab and U+3000, so the name is refused just like
        // the empty one.
        QTest::newRow("blank name of white space")
            << QStringList{"IN", "-o", "OUT", "--blank", " \t\u3000"} << "--blank";
        QTest::newRow("unknown encoding")
            << QStringList{"IN", "-o", "OUT", "--encoding", "sjis", "--column", "0"}
            << "--encoding";
        QTest::newRow("unknown header mode")
            << QStringList{"IN", "-o", "OUT", "--header-mode", "none", "--column", "0"}
            << "--header-mode";
        QTest::newRow("unknown option")
            << QStringList{"IN", "-o", "OUT", "--columns", "0"} << "--columns";
        // The message names the piece that failed, not the whole value: kana is accepted and only
        // zenkaku is quoted.
        QTest::newRow("unknown rule")
            << QStringList{"IN", "-o", "OUT", "--fix", "kana,zenkaku", "--column", "0"}
            << "unknown rule 'zenkaku' in --fix (rules: mojibake, invisible, kana, marks, alnum, "
               "cp932, spaces, all)";
        // The comma at the end leaves an empty piece after kana, which is refused and not skipped.
        QTest::newRow("empty rule")
            << QStringList{"IN", "-o", "OUT", "--fix", "kana,", "--column", "0"}
            << "unknown rule '' in --fix";
        QTest::newRow("unknown line end")
            << QStringList{"IN", "-o", "OUT", "--line-end", "cr", "--column", "0"} << "--line-end";
        QTest::newRow("change log over the output")
            << QStringList{"IN", "-o", "OUT", "--changes", "OUT", "--fix", "all", "--column", "0"}
            << "--changes and -o name the same file";
    }
    void usage_errors() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const QString out = dir.filePath("not-written.csv");
        // QFETCH made `args` a local copy, so the replacement does not touch the table. Only
        // arguments that are exactly IN or OUT are changed.
        for (QString& arg : args)
            arg = arg == "IN" ? source : arg == "OUT" ? out : arg;
        const Run run = run_cli(args);
        QCOMPARE(run.status, 2);
        QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.constData());
        QVERIFY(run.err.contains("usage: kelvra-cli extract"));
        // Any row that created the output would also make later rows fail here, since they share
        // this path.
        QVERIFY(!QFile::exists(out));
    }

    void other_failures() {
        const QString out = dir.filePath("x.csv");
        const Run unreadable = run_cli({dir.filePath("missing.csv"), "-o", out, "--column", "0"});
        QCOMPARE(unreadable.status, 2);
        QVERIFY(!unreadable.err.isEmpty());
        QVERIFY(!QFile::exists(out));

        // The folder does not exist, so opening fails with ENOENT. The whole message is compared:
        // program name, path, system text and one line feed.
        const QString missing_folder = dir.filePath("no/such/folder/x.csv");
        const Run unwritable = run_cli({source, "-o", missing_folder, "--column", "0"});
        QCOMPARE(unwritable.status, 2);
        QCOMPARE(unwritable.err, "kelvra-cli: " + missing_folder.toUtf8() + ": " +
                                     QByteArray(std::strerror(ENOENT)) + "\n");
    }

    // --fix: the repaired file, one line per rule that changed something on stderr (none for
    // a rule that changed nothing), the change log when asked; without --fix nothing new.
    void repairs() {
        // The full-width １ in the last row is spelled as bytes EF BC 91. None of the rules asked
        // for below changes it, so it must come through as it is.
        const QString input =
            write_file("dirty.csv", "ID,ﾒﾓ\r\n1,ｶﾞｽ \r\n2,ﾊﾟﾝ\r\n3,\xEF\xBC\x91\r\n");
        const QString out = dir.filePath("fixed.csv");
        const QString log = dir.filePath("changes.csv");
        // Rules from both --fix options add up, whether given singly or as a comma list. marks
        // changes nothing here and so must have no line on stderr.
        Run run = run_cli({input, "-o", out, "--column", "1", "--fix", "kana", "--fix=spaces,marks",
                           "--line-end", "lf", "--changes", log});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QByteArray());
        // The counts are values, the header included: kana changes ﾒﾓ, ｶﾞｽ and ﾊﾟﾝ, which makes
        // three, and spaces changes only the value that ends in a space.
        QCOMPARE(QString::fromUtf8(run.err), QString("kelvra-cli: 半角カナを全角にする: 3 値\n"
                                                     "kelvra-cli: 前後の空白を取り除く: 1 値\n"));
        QCOMPARE(read_all(out), QByteArray("メモ\nガス\nパン\n\xEF\xBC\x91\n"));
        // The log starts with the byte-order mark and keeps CR LF although the output was asked
        // for with LF. The header is logged with a dash for its row, columns count from 1, and the
        // column name is the one before the repair. A value changed by two rules gets one line
        // that names both.
        QCOMPARE(read_all(log),
                 QByteArray("\xEF\xBB\xBF行番号,列,項目名,規則,修正前,修正後\r\n"
                            "—,2,ﾒﾓ,半角カナを全角にする,ﾒﾓ,メモ\r\n"
                            "2,2,ﾒﾓ,半角カナを全角にする、前後の空白を取り除く,ｶﾞｽ ,ガス\r\n"
                            "3,2,ﾒﾓ,半角カナを全角にする,ﾊﾟﾝ,パン\r\n"));

        // A rule that finds nothing prints nothing; no --fix prints nothing either.
        run = run_cli({input, "-o", out, "--column", "0", "--fix", "all"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        // This run puts the unrepaired values into OUT; they are the content that the failing run
        // below must leave in place.
        run = run_cli({input, "-o", out, "--column", "1"});
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(read_all(out), QByteArray("ﾒﾓ\r\nｶﾞｽ \r\nﾊﾟﾝ\r\n\xEF\xBC\x91\r\n"));

        // A change log that cannot be written fails with its own path and leaves OUT alone.
        const QString unwritable = dir.filePath("no/such/folder/changes.csv");
        run = run_cli({input, "-o", out, "--column", "1", "--fix", "all", "--changes", unwritable});
        QCOMPARE(run.status, 2);
        QCOMPARE(run.err, "kelvra-cli: " + unwritable.toUtf8() + ": " +
                              QByteArray(std::strerror(ENOENT)) + "\n");
        QCOMPARE(read_all(out), QByteArray("ﾒﾓ\r\nｶﾞｽ \r\nﾊﾟﾝ\r\n\xEF\xBC\x91\r\n"));
    }

    // With --fix cp932 the characters a CP932 export refused become CP932's; 😀 is refused as
    // before, listed alone.
    void cp932_with_repairs() {
        // With the repair the third row still holds 😀, so the whole export is refused and
        // marks-out.csv must not appear, even though the other characters could be replaced.
        const QString input = write_file("marks.csv", "記号\r\n—¥–•\r\n〜😀\r\n");
        const QString out = dir.filePath("marks-out.csv");
        Run run =
            run_cli({input, "-o", out, "--encoding", "cp932", "--column", "0", "--fix", "cp932"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.endsWith("CP932で表現できない文字：\n・😀（U+1F600）  [3行目 / 記号]\n"),
                 run.err.constData());
        QVERIFY(!QFile::exists(out));

        // The same file without the row that was refused, so the same command now succeeds.
        write_file("marks.csv", "記号\r\n—¥–•\r\n");
        run = run_cli({input, "-o", out, "--encoding", "cp932", "--column", "0", "--fix", "cp932"});
        QCOMPARE(run.status, 0);
        // The count is of values, not characters: four replaced characters in one value count
        // once.
        QCOMPARE(run.err, QByteArray("kelvra-cli: CP932にない記号を置き換える: 1 値\n"));
        // ―￥－・ in CP932.
        QCOMPARE(read_all(out),
                 QByteArray("\x8B\x4C\x8D\x86\r\n\x81\x5C\x81\x8F\x81\x7C\x81\x45\r\n"));
    }

    // Help asked for goes to stdout with status 0, while a usage error prints its usage line on
    // stderr with status 2.
    void help() {
        const Run run = run_cli({"--help"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.startsWith("usage: kelvra-cli extract"));
    }
};

// The guiless main creates no GUI application, so the test needs no display. The .moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstCliExtract)
#include "tst_cli_extract.moc"
