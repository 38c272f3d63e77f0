// Runs the built kelvra-cli report and checks its statuses and the document it writes.
#include "read/reader.h"
#include "report/report.h"
#include "text/text.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "cli_process.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <sstream>

using namespace kelvra;

namespace {

using Run = CliRun;

// Puts `report` in front, so callers pass just what follows the subcommand.
Run run_cli(const QStringList& args) {
    return run_kelvra_cli(QStringList{"report"} + args);
}

// A file that cannot be opened gives the same empty array as an empty file. A check that some text
// is absent therefore means something only once the run's status has been compared.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows 1 and 3 have half-width katakana in column 1, row 4 is short, row 5 ends with a space.
constexpr char SAMPLE[] = "id,name,memo\n1,ｱｲｳ,x\n2,b,y\n3,ｶﾅ,z\n4\n5,e,w \n";

} // namespace

// Lets ReportOptions be the type of a test data column, since addColumn and QFETCH go through
// QMetaType. The macro specializes a Qt template and so has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(ReportOptions)

class TstCliReport : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the input that initTestCase() writes once. The tests only read that file, so none
    // depends on another having run before it.
    QString sample;

  private slots:
    // QTest calls this once before the test functions and runs none of them if a check here fails.
    void initTestCase() {
        QVERIFY(dir.isValid());
        sample = dir.filePath("sample.csv");
        QFile file(sample);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file has to be closed before the CLI opens it, or buffered bytes could be missing.
        // The destructor of `file` does that on return.
        file.write(SAMPLE);
    }

    // The options reach the document: the file equals the one built in-process from the same
    // record and options.
    void writes_the_report_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<ReportOptions>("expected");

        QTest::newRow("defaults") << QStringList{} << ReportOptions{};
        // Columns count from 0, so C003:1 means `name`, the column with the half-width katakana.
        // C001 is a finding about a whole row and takes -1 in place of a column.
        QTest::newRow("every option")
            << QStringList{"--header-mode",  "data",     "--ignore",
                           "C001:-1",        "--ignore", "C003:1",
                           "--preview-rows", "2",        "--problem-only"}
            << ReportOptions{.header_mode = HeaderMode::data,
                             .ignored = {{Check::C001, -1}, {Check::C003, 1}},
                             .preview_rows = 2,
                             .problem_only = true};
        // The same options in the `--name=value` form, with other values. C007:2 is the trailing
        // space in `memo`, and 1 is the lowest number of preview rows the CLI accepts.
        QTest::newRow("values after =")
            << QStringList{"--header-mode=duplicate", "--ignore=C007:2", "--preview-rows=1"}
            << ReportOptions{.header_mode = HeaderMode::duplicate,
                             .ignored = {{Check::C007, 2}},
                             .preview_rows = 1,
                             .problem_only = false};
    }
    void writes_the_report() {
        QFETCH(QStringList, options);
        QFETCH(ReportOptions, expected);
        const QString out = dir.filePath("out.html");
        // The data rows share one output path. Without the removal, a run that wrote nothing could
        // be compared with the report of the row before.
        QFile::remove(out);
        const Run run = run_cli(QStringList{sample, "-o", out} + options);
        QCOMPARE(run.status, 0);
        QVERIFY(run.err.isEmpty());

        const ReadResult read = read_csv(sample.toStdString());
        QVERIFY(read.ok());
        std::ostringstream document;
        // The file size is an argument of its own, measured from the file here. The read above
        // succeeded, so the file is there to be measured.
        build_report(*read.data, expected, *current_file_size(sample.toStdString()), document);
        // The comparison is byte for byte, so anything that varies between two builds of the
        // report, such as a time stamp, would break it.
        QCOMPARE(read_all(out), QByteArray::fromStdString(document.str()));
    }

    // With --extra-checks the report lists X001-X007 among its check items and shows their
    // findings; an ignored one leaves the summary. Without it none of them appears.
    void extra_checks() {
        const QString file = dir.filePath("extra.csv");
        {
            // The inner block closes the file, and so flushes it, before the CLI reads it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("a,b\n=1+1,0123\n5.8E+11,123\n");
        }
        const QString off = dir.filePath("off.html");
        const QString on = dir.filePath("on.html");
        QCOMPARE(run_cli({file, "-o", off}).status, 0);
        QCOMPARE(run_cli({file, "-o", on, "--extra-checks", "--ignore", "X004:0"}).status, 0);
        const QString off_text = QString::fromUtf8(read_all(off));
        const QString on_text = QString::fromUtf8(read_all(on));
        // The shared prefix covers X001 to X007 in one test, whether as a check item or as a
        // finding.
        QVERIFY(!off_text.contains("X00"));
        // Codes in bold cells belong to the list of check items, codes in plain cells to the
        // summary. That is why the pattern for the ignored X004 below has a plain cell.
        QVERIFY(on_text.contains(QString::fromUtf8(
            "<tr><td><strong>X002</strong></td><td><strong>先頭の0の欠落の疑い</strong></td>")));
        // The number is the column counted from 1, unlike in --ignore. X002 finds one value, the
        // 123 that lacks the zero of 0123 above it, and its 2 stands for the second column.
        QVERIFY(on_text.contains("<tr><td>X001</td><td class=\"num\">1</td>"));
        QVERIFY(on_text.contains("<tr><td>X002</td><td class=\"num\">2</td>"));
        QVERIFY(!on_text.contains("<tr><td>X004</td>"));
    }

    // FILE and OUT are placeholders that refuses_bad_usage() replaces with real paths. Each
    // message is a part of the expected error text, not the whole of it.
    void refuses_bad_usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no output") << QStringList{"FILE"} << "-o OUT is missing";
        QTest::newRow("no file") << QStringList{"-o", "OUT"} << "FILE is missing";
        // This row and the next test the two halves of one rule: C001 takes no column but -1, and
        // the other codes take no negative column.
        QTest::newRow("C001 with a column")
            << QStringList{"FILE", "-o", "OUT", "--ignore", "C001:0"}
            << "--ignore takes CODE:COLUMN";
        QTest::newRow("negative column") << QStringList{"FILE", "-o", "OUT", "--ignore", "C003:-1"}
                                         << "--ignore takes CODE:COLUMN";
        QTest::newRow("unknown code") << QStringList{"FILE", "-o", "OUT", "--ignore", "C008:1"}
                                      << "--ignore takes CODE:COLUMN";
        QTest::newRow("code without column")
            << QStringList{"FILE", "-o", "OUT", "--ignore", "C003"} << "--ignore takes CODE:COLUMN";
        // The key is well formed, so the refusal names the missing option and not the CODE:COLUMN
        // form.
        QTest::newRow("extra check without them")
            << QStringList{"FILE", "-o", "OUT", "--ignore", "X004:0"}
            << "--ignore X004:0 needs --extra-checks";
        // 0 and 11 lie just outside the accepted range of 1 to 10.
        QTest::newRow("preview rows 0") << QStringList{"FILE", "-o", "OUT", "--preview-rows", "0"}
                                        << "--preview-rows takes a number from 1 to 10";
        QTest::newRow("preview rows 11") << QStringList{"FILE", "-o", "OUT", "--preview-rows", "11"}
                                         << "--preview-rows takes a number from 1 to 10";
        QTest::newRow("preview rows text") << QStringList{"FILE", "-o", "OUT", "--preview-rows=x"}
                                           << "--preview-rows takes a number from 1 to 10";
        QTest::newRow("bad header mode")
            << QStringList{"FILE", "-o", "OUT", "--header-mode", "first"} << "--header-mode";
        QTest::newRow("unknown option")
            << QStringList{"FILE", "-o", "OUT", "--json"} << "unknown option '--json'";
        QTest::newRow("two files") << QStringList{"FILE", "OTHER", "-o", "OUT"} << "only one FILE";
        // Both outputs are the same path, once as -o and once as --output. Giving the option twice
        // is refused even when the values agree.
        QTest::newRow("two outputs")
            << QStringList{"FILE", "-o", "OUT", "--output", "OUT"} << "only one -o OUT is taken";
    }
    void refuses_bad_usage() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // QFETCH made a local copy, so the arguments can be changed in place. Only an argument
        // equal to a placeholder is replaced, which leaves values such as C003:-1 alone.
        for (QString& arg : args) {
            if (arg == "FILE")
                arg = sample;
            else if (arg == "OUT")
                arg = dir.filePath("refused.html");
        }
        const Run run = run_cli(args);
        QCOMPARE(run.status, 2);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        QVERIFY(run.err.contains("usage: kelvra-cli report"));
        // No other test uses this name, so the file can exist only if a refused run wrote it.
        QVERIFY(!QFile::exists(dir.filePath("refused.html")));
    }

    // An unreadable source: status 2 with the read failure's line, and OUT untouched.
    void unreadable_file() {
        // OUT starts with known content, so the last check notices both a replaced file and one
        // that was merely truncated.
        const QString out = dir.filePath("kept.html");
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        const QString missing = dir.filePath("missing.csv");
        const Run run = run_cli({missing, "-o", out});
        QCOMPARE(run.status, 2);
        // The whole of stderr is compared, so no usage text may follow as it does after bad usage.
        // strerror() supplies the reason because its wording differs between platforms.
        QCOMPARE(run.err, "kelvra-cli: " + missing.toUtf8() + ": " +
                              QByteArray(std::strerror(ENOENT)) + "\n");
        QCOMPARE(read_all(out), QByteArray("old"));
    }

    // The parent folders do not exist, so OUT cannot be created. The run must name the path in its
    // error and leave no file there.
    void failed_write() {
        const QString out = dir.filePath("no/such/folder/out.html");
        const Run run = run_cli({sample, "-o", out});
        QCOMPARE(run.status, 2);
        QVERIFY2(QString::fromUtf8(run.err).contains(out), run.err.constData());
        QVERIFY(!QFile::exists(out));
    }

    // Help that was asked for goes to stdout with status 0 and needs neither FILE nor -o. After a
    // refusal, the usage text goes to stderr with status 2.
    void help() {
        const Run run = run_cli({"--help"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.startsWith("usage: kelvra-cli report FILE -o OUT"));
    }
};

QTEST_GUILESS_MAIN(TstCliReport)
#include "tst_cli_report.moc"
