// --input-encoding and --delimiter: every command reads FILE as chosen, a regular file and
// standard input alike; inspect's JSON says what was chosen only when something was.
#include "cli_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// EUC-JP (氏名,備考 / 日本,ｱｲ) with half-width katakana (C003 in column 2), which detection
// cannot read.
const QByteArray EUCJP = "\xBB\xE1\xCC\xBE,\xC8\xF7\xB9\xCD\n"
                         "\xC6\xFC\xCB\xDC,\x8E\xB1\x8E\xB2\n";
// UTF-8 with one damaged byte in row 3, column 2.
const QByteArray DAMAGED = "a,b\nok,\xE3\x81\x82\nbad,x\xFFy\n";
// Tab-separated values that hold commas: detection takes the comma.
const QByteArray TABS = "Name, first\tcity\nO'Neil, Pat\tDublin\n";

// Compared as the whole end of the third error line, so every character counts, the option name
// included.
const char* const EUCJP_HINT = "EUC-JP として読める可能性があります。"
                               "文字コードを指定して開き直してください: --input-encoding euc-jp";

} // namespace

// Each test is a table of rows run against the built program. The rows share one temporary
// directory, which is removed with the object, and no test depends on a file left by another.
class TstCliReadChoice : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Opening for writing truncates, so a row that reuses a name gets exactly its own bytes. The
    // file is flushed and closed when `out` goes out of scope, before the caller starts the
    // program on the returned path. A failed write aborts the run, because QVERIFY cannot be used
    // in a function that returns a value.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

  private slots:
    // A failure here makes Qt Test skip the remaining tests, so `file` can rely on the directory.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Each command, from a file and from standard input.
    void commands_read_as_chosen_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("args"); // after COMMAND FILE
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out"); // what stdout holds (a part of it for the report)
        // Status 1 goes with a successful read: the half-width katakana is reported as an issue,
        // yet standard error must stay empty.
        QTest::newRow("inspect, EUC-JP")
            << EUCJP << QStringList{"inspect", "--input-encoding", "euc-jp"} << 1
            << QByteArray("文字コード：日本語（EUC-JP）・指定\n区切り文字：カンマ (,)\n");
        // Both lines of TABS hold one comma and one tab, so either delimiter gives two even
        // columns and only the choice settles it.
        QTest::newRow("inspect, tab chosen") << TABS << QStringList{"inspect", "--delimiter", "tab"}
                                             << 0 << QByteArray("区切り文字：タブ (Tab)・指定\n");
        // Columns in an issue key count from 0 and those in the output from 1: C004:1 finds the
        // value shown as row 3, column 2. The byte 0xFF has become U+FFFD. This row also covers
        // the form with an equals sign.
        QTest::newRow("rows, replaced byte")
            << DAMAGED << QStringList{"rows", "--input-encoding=utf-8-replace", "--issue", "C004:1"}
            << 0 << QByteArray("行番号\t列\t値\t行の内容\n3\t2\tx�y\tbad,x�y\n");
        // Column 1 is the second one, counted from 0. The input is EUC-JP with LF, the output
        // UTF-8 with CRLF.
        QTest::newRow("extract, EUC-JP")
            << EUCJP
            << QStringList{"extract", "--input-encoding", "euc-jp", "-o", "-", "--column", "1"} << 0
            << QByteArray("備考\r\nｱｲ\r\n");
        QTest::newRow("report, EUC-JP")
            << EUCJP << QStringList{"report", "--input-encoding", "euc-jp", "-o", "-"} << 0
            << QByteArray("日本語（EUC-JP）・指定");
    }
    void commands_read_as_chosen() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        const QString path = file(QStringLiteral("in.csv"), bytes);
        // The source goes in at index 1, right after the command, into a fresh copy of `args` for
        // each pass. The file pass gets empty standard input, so its content can only come from
        // the path.
        for (const QString& source : {path, QStringLiteral("-")}) {
            QStringList full = args;
            full.insert(1, source);
            const CliRun run = run_kelvra_cli(full, source == "-" ? bytes : QByteArray());
            QCOMPARE(run.status, status);
            QVERIFY2(run.out.contains(out), run.out.constData());
            QCOMPARE(run.err, QByteArray());
        }
    }

    // Detection fails on EUC-JP and names the option that reads it.
    void detection_names_the_option() {
        const QString path = file(QStringLiteral("euc.csv"), EUCJP);
        const CliRun run = run_kelvra_cli({"inspect", path});
        QCOMPARE(run.status, 2);
        // Trimming drops the final line break, which would otherwise give a fourth, empty element.
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].contains("UTF-8 / CP932 のどちらでも読み込めませんでした"));
        QCOMPARE(lines[2], ("kelvra-cli: " + path + ": " + EUCJP_HINT).toUtf8());
    }

    // The JSON's two keys appear in a read with a choice only, both of them.
    void json_says_what_was_chosen_data() {
        QTest::addColumn<QStringList>("args");
        // Text instead of a bool, because there are three outcomes: "true", "false" and no key at
        // all. An empty and a null QString compare equal, so "" matches what `shown` returns for a
        // missing key.
        QTest::addColumn<QString>("encoding_chosen"); // "" for no key
        QTest::addColumn<QString>("delimiter_chosen");
        QTest::newRow("detected") << QStringList{} << ""
                                  << "";
        // Giving auto explicitly counts as no choice, so neither key appears.
        QTest::newRow("auto given")
            << QStringList{"--input-encoding", "auto", "--delimiter", "auto"} << ""
            << "";
        QTest::newRow("encoding") << QStringList{"--input-encoding", "utf-8"} << "true"
                                  << "false";
        // The delimiter is given as the character itself here, not by its word as with tab above.
        QTest::newRow("delimiter") << QStringList{"--delimiter", ","} << "false"
                                   << "true";
    }
    void json_says_what_was_chosen() {
        QFETCH(QStringList, args);
        QFETCH(QString, encoding_chosen);
        QFETCH(QString, delimiter_chosen);
        const QString path = file(QStringLiteral("plain.csv"), "a,b\n1,2\n");
        const CliRun run = run_kelvra_cli(QStringList{"inspect", path, "--json"} + args);
        QCOMPARE(run.status, 0);
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        const auto shown = [&](const char* key) {
            return json.contains(QLatin1String(key))
                       ? QString(json.value(QLatin1String(key)).toBool() ? "true" : "false")
                       : QString();
        };
        QCOMPARE(shown("encoding_chosen"), encoding_chosen);
        QCOMPARE(shown("delimiter_chosen"), delimiter_chosen);
    }

    // A word outside the choices is bad usage.
    void bad_choices_are_bad_usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("encoding") << QStringList{"--input-encoding", "sjis"}
                                  << QByteArray("kelvra-cli inspect: --input-encoding takes auto, "
                                                "utf-8, utf-8-replace, cp932, euc-jp, utf-16le or "
                                                "utf-16be, not 'sjis'\n");
        QTest::newRow("quote") << QStringList{"--delimiter", "\""}
                               << QByteArray("kelvra-cli inspect: --delimiter takes auto, comma, "
                                             "tab, semicolon, pipe or one ASCII character other "
                                             "than a double quote or a line end, not '\"'\n");
    }
    void bad_choices_are_bad_usage() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, error);
        // The test never creates x.csv. A missing file would also end with status 2, so the
        // message is what shows that the bad word was rejected first.
        const CliRun run = run_kelvra_cli(QStringList{"inspect", "x.csv"} + args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.startsWith(error), run.err.constData());
        QCOMPARE(run.out, QByteArray());
    }
};

// The main function made here uses QCoreApplication, so the test runs without a display. The moc
// output is included below it because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(TstCliReadChoice)
#include "tst_cli_read_choice.moc"
