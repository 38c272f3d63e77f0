// Standard input ("-"), /dev/stdin, named pipes and the files of /proc as FILE: every command
// reads them to their end and does what it does for a regular file of the same bytes; the size
// shown is the bytes read.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "cli_process.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// CP932 with findings in a data row (C003, C006), so that decoding and the checks are shown to
// work on what came through the pipe.
const QByteArray SOURCE = "\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\r\n1,\xB1??\r\n2,x\r\n";

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes `bytes` into the FIFO at `path` once a reader opened it; gives up after ten seconds
// without one, so that a command that never opens the pipe fails the test instead of hanging.
void feed_fifo(const QByteArray& path, const QByteArray& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int fd = -1;
    while ((fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

} // namespace

class TstCliInputs : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString regular;

    // Runs `command FILE rest...` with FILE given as `kind`: "-", "/dev/stdin" or "fifo" (a
    // named pipe that a second thread fills).
    CliRun run(const QString& command, const QString& kind, const QStringList& rest) {
        if (kind != QStringLiteral("fifo"))
            return run_kelvra_cli(QStringList{command, kind} + rest, SOURCE);
        const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
        QFile::remove(fifo);
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
            qFatal("mkfifo failed");
        std::thread writer(feed_fifo, QFile::encodeName(fifo), SOURCE);
        CliRun result = run_kelvra_cli(QStringList{command, fifo} + rest);
        writer.join();
        return result;
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        regular = dir.filePath(QStringLiteral("regular.csv"));
        QFile file(regular);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(SOURCE) == SOURCE.size());
    }

    void every_command_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("standard input") << "-";
        QTest::newRow("/dev/stdin") << "/dev/stdin";
        QTest::newRow("named pipe") << "fifo";
    }

    void every_command() {
        QFETCH(QString, kind);
        const QString shown = kind == "fifo" ? dir.filePath(QStringLiteral("pipe.csv")) : kind;

        // inspect: as for the regular file, with the bytes read as the size.
        const CliRun inspected = run(QStringLiteral("inspect"), kind, {"--json", "--rows"});
        QCOMPARE(inspected.status, 1);
        QVERIFY2(inspected.err.isEmpty(), inspected.err.constData());
        QJsonObject json = QJsonDocument::fromJson(inspected.out).object();
        QCOMPARE(json["path"].toString(), shown);
        QCOMPARE(json["file_size"].toInteger(), SOURCE.size());
        QJsonObject expected =
            QJsonDocument::fromJson(run_kelvra_cli({"inspect", regular, "--json", "--rows"}).out)
                .object();
        for (const char* key : {"path", "file_name"}) {
            json.remove(key);
            expected.remove(key);
        }
        QCOMPARE(json, expected);

        // report: the size row holds the bytes read; everything but the names is the regular
        // file's document.
        const QString from_input = dir.filePath(QStringLiteral("input.html"));
        const QString from_file = dir.filePath(QStringLiteral("file.html"));
        const CliRun reported = run(QStringLiteral("report"), kind, {"-o", from_input});
        QCOMPARE(reported.status, 0);
        QVERIFY2(reported.err.isEmpty(), reported.err.constData());
        QCOMPARE(run_kelvra_cli({"report", regular, "-o", from_file}).status, 0);
        const QString name = shown.mid(shown.lastIndexOf('/') + 1);
        const QString stem = name.endsWith(QStringLiteral(".csv")) ? name.chopped(4) : name;
        QString document = QString::fromUtf8(read_all(from_input));
        QVERIFY(document.contains(
            QStringLiteral("<td>ファイルサイズ</td><td>%1 bytes</td>").arg(SOURCE.size())));
        document.replace("<title>" + stem + " - ", QStringLiteral("<title>regular - "))
            .replace("<td>" + name + "</td>", QStringLiteral("<td>regular.csv</td>"));
        QCOMPARE(document, QString::fromUtf8(read_all(from_file)));

        // extract: the same bytes as from the regular file.
        const QString extracted = dir.filePath(QStringLiteral("out.csv"));
        const CliRun written = run(QStringLiteral("extract"), kind,
                                   {"-o", extracted, "--column", "1", "--encoding", "cp932"});
        QCOMPARE(written.status, 0);
        QCOMPARE(read_all(extracted), QByteArray("\x94\xF5\x8D\x6C\r\n\xB1??\r\nx\r\n"));
    }

    // The files of /proc and /sys report a size of 0 or a page, whatever they hold: the size
    // shown is the bytes read, by inspect and in the report.
    void files_without_a_size_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("/proc (size 0)") << "/proc/version";
        QTest::newRow("/sys (size 4096)") << "/sys/devices/system/cpu/online";
    }
    void files_without_a_size() {
        QFETCH(QString, path);
        const QByteArray content = read_all(path);
        if (content == "<missing>")
            QSKIP("this system has no such file");
        const CliRun inspected = run_kelvra_cli({"inspect", path, "--json"});
        QVERIFY2(inspected.err.isEmpty(), inspected.err.constData());
        QCOMPARE(QJsonDocument::fromJson(inspected.out).object()["file_size"].toInteger(),
                 content.size());
        const QString report = dir.filePath(QStringLiteral("sizeless.html"));
        QCOMPARE(run_kelvra_cli({"report", path, "-o", report}).status, 0);
        QVERIFY(QString::fromUtf8(read_all(report))
                    .contains(QStringLiteral("<td>ファイルサイズ</td><td>%1 bytes</td>")
                                  .arg(content.size())));
    }

    // An empty standard input is an empty file: no rows, size 0.
    void empty_standard_input() {
        const CliRun run = run_kelvra_cli({"inspect", "-", "--json"});
        QCOMPARE(run.status, 0);
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(json["file_size"].toInteger(), 0);
        QCOMPARE(json["row_count"].toInt(), 0);
    }

    // A file named "-" is reached as "./-".
    void a_file_named_dash() {
        QFile file(dir.filePath(QStringLiteral("-")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a\n") == 2);
        file.close();
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(KELVRA_CLI), {"inspect", "./-", "--json"});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished());
        const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        QCOMPARE(json["file_name"].toString(), "-");
        QCOMPARE(json["row_count"].toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TstCliInputs)
#include "tst_cli_inputs.moc"
