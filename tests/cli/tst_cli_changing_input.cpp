// kelvra-cli maps FILE instead of copying it, so another program may write to it during a run.
// Every command then still ends by itself, with a failure (exit status 2, as a rule the
// changed-file failure) or with a result, never with a crash.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "cli_process.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

class TstCliChangingInput : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString source;
    qint64 size = 0;

  private slots:
    // 32 MB of UTF-8 rows, a multiple of the page size, so that the mapping ends with the file.
    void initTestCase() {
        QVERIFY(dir.isValid());
        const QByteArray row = "1,山田太郎,東京都中央区1-2-3,090-1234-5678\n";
        QByteArray content = "id,name,address,tel\n" + row.repeated((32 << 20) / row.size());
        content.chop(1);
        content += QByteArray((4096 - (content.size() + 1) % 4096) % 4096, 'x') + '\n';
        QCOMPARE(content.size() % 4096, 0);
        source = dir.filePath("changing.csv");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        size = content.size();
    }

    // The review's case: the last byte becomes the lead byte of a four-byte sequence, and back,
    // again and again while the command runs; decoding once trusted the check it made before.
    void last_byte_flipping_during_the_run_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("inspect") << QStringList{"inspect", source, "--json"};
        QTest::newRow("report") << QStringList{"report", source, "-o", dir.filePath("r.html")};
        QTest::newRow("extract") << QStringList{"extract",  source, "-o", dir.filePath("e.csv"),
                                                "--column", "3"};
    }
    void last_byte_flipping_during_the_run() {
        QFETCH(QStringList, args);
        for (int run = 0; run < 3; ++run) {
            std::atomic<bool> running{true};
            std::thread writer([&] {
                const int fd = ::open(QFile::encodeName(source).constData(), O_WRONLY);
                for (unsigned i = 0; fd >= 0 && running; ++i) {
                    (void)::pwrite(fd, i % 2 == 0 ? "\xf0" : "\n", 1, size - 1);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                (void)::pwrite(fd, "\n", 1, size - 1);
                ::close(fd);
            });
            const CliRun result = run_kelvra_cli(args);
            running = false;
            writer.join();
            QVERIFY2(result.status != -1, "kelvra-cli did not end by itself");
            // Mostly the changed-file failure; a change within one tick of the file system's
            // clock after the mapping can pass unseen, and the bytes then decide.
            QVERIFY2(result.status >= 0 && result.status <= 2, result.err.constData());
            QCOMPARE(result.err.isEmpty(), result.status != 2);
            // A failure is one line that names the file once.
            if (result.status == 2) {
                QCOMPARE(result.err.count('\n'), 1);
                QCOMPARE(result.err.count(QFile::encodeName(source)), 1);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TstCliChangingInput)
#include "tst_cli_changing_input.moc"
