// kelvra-cli under a limited address space (prlimit --as): when the system refuses memory, in
// the read or in any step after it, the command fails with "Cannot allocate memory" and exit
// status 2; it never aborts, and it leaves no output file behind. And the peak resident memory
// of reads that used to need far more than their text.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "cli_process.h"

#include <algorithm>

namespace {

constexpr qint64 MiB = 1024 * 1024;

QByteArray repeated_lines(const QByteArray& line, int count) {
    return line.repeated(count);
}

// How one run ended and the most memory it held resident.
struct PeakRun {
    int status = -1; // -1 when it did not exit normally
    qint64 peak_bytes = 0;
};

// Runs kelvra-cli with `args` and its output thrown away, `input` written into its standard
// input.
PeakRun run_for_peak(const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(PEAK_MEMORY), QStringList{QStringLiteral(KELVRA_CLI)} + args);
    if (!process.waitForStarted(60000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 2)
        return {};
    return {words[0].toInt(), words[1].toLongLong()};
}

// The rows of a customer list, in Japanese and ASCII, with CR LF line ends.
QByteArray customer_rows(int count) {
    QByteArray text = "ID,氏名,住所,電話番号,備考\r\n";
    const QList<QByteArray> names{"山田太郎", "佐藤花子", "Suzuki Ichiro", "高橋美咲"};
    for (int i = 0; i < count; ++i)
        text += QByteArray::number(i) + "," + names[i % names.size()] + ",東京都千代田区丸の内" +
                QByteArray::number(i % 9) + "-" + QByteArray::number(i % 7) + ",03-" +
                QByteArray::number(1000 + i % 9000) + "-" + QByteArray::number(i % 9973) +
                ",note " + QByteArray::number(i * 7 % 1000) + "\r\n";
    return text;
}

} // namespace

class TstCliMemory : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The smallest address space under which kelvra-cli handles a tiny file: below it the
    // program cannot even be loaded, which is not what these tests are about.
    qint64 floor = 0;

    QString write_file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Runs `args` under `limit` and checks the outcome is a result or the memory failure:
    // status 0 or 1, or status 2 with "Cannot allocate memory" and no `output` file. Returns
    // whether it succeeded.
    bool probe(const QStringList& args, qint64 limit, const QString& output) {
        if (!output.isEmpty())
            QFile::remove(output);
        const CliRun run = run_kelvra_cli(args, {}, limit);
        const QByteArray where = QByteArray::number(limit / MiB) + " MiB: ";
        if (run.status == 0 || run.status == 1)
            return true;
        if (run.status != 2 || !run.err.contains("Cannot allocate memory")) {
            QTest::qFail(where + "status " + QByteArray::number(run.status) + ", " + run.err,
                         __FILE__, __LINE__);
            return false;
        }
        if (!output.isEmpty() && QFile::exists(output))
            QTest::qFail(where + "output left behind", __FILE__, __LINE__);
        return false;
    }

    // The smallest limit (to 1 MiB) above `low` under which `args` succeeds, probing every
    // limit on the way; `high` must be enough.
    qint64 least_limit(const QStringList& args, qint64 low, qint64 high, const QString& output) {
        while (high - low > MiB && !QTest::currentTestFailed()) {
            const qint64 middle = low + (high - low) / 2;
            (probe(args, middle, output) ? high : low) = middle;
        }
        return high;
    }

  private slots:
    void initTestCase() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves terabytes of address space: no limit can be set");
#endif
        QVERIFY(dir.isValid());
        const QString tiny = write_file("tiny.csv", "a,b\n1,2\n");
        QCOMPARE(run_kelvra_cli({"inspect", tiny}).status, 0);
        qint64 low = 0;
        qint64 high = 1024 * MiB;
        while (high - low > MiB) {
            const qint64 middle = low + (high - low) / 2;
            (run_kelvra_cli({"inspect", tiny}, {}, middle).status == 0 ? high : low) = middle;
        }
        floor = high;
        QVERIFY2(floor < 1024 * MiB, "kelvra-cli does not start under 1 GiB");
    }

    // Every limit from the floor up to what the command needs gives a result or the memory
    // failure, in whatever step the memory runs out.
    void every_limit_fails_cleanly_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("writes"); // -o OUT
        QTest::newRow("inspect") << QStringList{"inspect"} << false;
        QTest::newRow("inspect --json --rows")
            << QStringList{"inspect", "--json", "--rows"} << false;
        QTest::newRow("report") << QStringList{"report"} << true;
        QTest::newRow("extract to CP932")
            << QStringList{"extract", "--column", "1", "--column", "0", "--encoding", "cp932"}
            << true;
    }
    void every_limit_fails_cleanly() {
        QFETCH(QStringList, options);
        QFETCH(bool, writes);
        // 100,000 rows with a finding in every cell: the tally, the report's finding columns
        // and the output all grow with it.
        const QString source =
            write_file("findings.csv", "id,name\n" + repeated_lines("??,\xef\xbd\xb1 \n", 100000));
        const QString output = writes ? dir.filePath("out") : QString();
        QStringList args = options;
        args.insert(1, source);
        if (writes)
            args << "-o" << output;

        const qint64 needed = least_limit(args, floor, floor + 128 * MiB, output);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY2(needed > floor + 4 * MiB, "the file needs no memory worth the name");
        QVERIFY2(needed < floor + 128 * MiB, "the file needs more than 128 MiB");
        // Every limit in the last 4 MiB below the need, where the read is done and the later
        // steps run out.
        for (qint64 limit = std::max(floor, needed - 4 * MiB);
             limit < needed && !QTest::currentTestFailed(); limit += MiB / 2)
            probe(args, limit, output);
        QVERIFY(probe(args, needed, output));
    }

    // X002 in every one of 5,000,000 rows (postal codes that lost their 0): with the extra
    // checks the record needs no more memory above the program's own than the seven checks'
    // findings-heavy files, 3.5 times the file. A table of the hits beside the findings, and
    // the findings copied while they were laid out again, took 6.5 times.
    void lost_zero_in_every_row() {
        QByteArray bytes = "郵便番号\n0600001\n";
        bytes.reserve(36 * MiB);
        for (int i = 0; i < 5'000'000; ++i)
            bytes += QByteArray::number(100000 + i % 900000) + '\n';
        const QString path = write_file("zeros.csv", bytes);
        const PeakRun base =
            run_for_peak({"inspect", write_file("zero.csv", "a\n0123\n123\n"), "--extra-checks"});
        const PeakRun run = run_for_peak({"inspect", path, "--extra-checks"});
        QCOMPARE(base.status, 1);
        QCOMPARE(run.status, 1);
        const double ratio = double(run.peak_bytes - base.peak_bytes) / double(bytes.size());
        qInfo("%.2f times the file above the program's own %.1f MiB", ratio,
              double(base.peak_bytes) / MiB);
        QVERIFY2(ratio < 3.5, qPrintable(QString("%1 times the file").arg(ratio)));
    }

    // A UTF-16 file needs at most the memory of its UTF-8 twin and a third of its own size,
    // from disk and from a pipe: it is decoded block by block into memory that grows with the
    // text. Decoded whole, beside the whole source and into room for the worst case, it took
    // 2.5 times its size.
    void utf16_follows_its_text_data() {
        QTest::addColumn<bool>("through_pipe");
        QTest::newRow("file") << false;
        QTest::newRow("pipe") << true;
    }
    void utf16_follows_its_text() {
        QFETCH(bool, through_pipe);
        const QByteArray text = customer_rows(400'000);
        const QString utf8_path = write_file("twin.csv", text);
        const QString utf16_text = QString::fromUtf8(text);
        QByteArray utf16("\xFF\xFE");
        utf16.append(reinterpret_cast<const char*>(utf16_text.utf16()), utf16_text.size() * 2);
        const QString utf16_path = write_file("unicode.txt", utf16);

        const PeakRun twin = run_for_peak({"inspect", utf8_path});
        const PeakRun run = through_pipe ? run_for_peak({"inspect", "-"}, utf16)
                                         : run_for_peak({"inspect", utf16_path});
        QCOMPARE(twin.status, 0);
        QCOMPARE(run.status, 0);
        const qint64 over = run.peak_bytes - twin.peak_bytes;
        const QString figures = QString("%1 MiB over the twin's %2 MiB for %3 MiB of UTF-16")
                                    .arg(double(over) / MiB, 0, 'f', 1)
                                    .arg(double(twin.peak_bytes) / MiB, 0, 'f', 1)
                                    .arg(double(utf16.size()) / MiB, 0, 'f', 1);
        qInfo("%s", qPrintable(figures));
        QVERIFY2(over <= utf16.size() / 3, qPrintable(figures));
    }

    // A CP932 refusal whose text is far larger than the record: a column name of 100,000
    // characters repeated in the line of each of 2,000 offending characters (200 MB). The read
    // and a UTF-8 export fit the limit; the refusal text does not, and the command fails with
    // the reader's out-of-memory text instead of aborting.
    void refusal_text_larger_than_memory() {
        const QString source =
            write_file("refusal.csv",
                       QByteArray(100000, 'a') + "\n" + repeated_lines("\xf0\x9f\x98\x80\n", 2000));
        const qint64 limit = floor + 64 * MiB;
        const QString written = dir.filePath("utf8.csv");
        const CliRun utf8 =
            run_kelvra_cli({"extract", source, "--column", "0", "-o", written}, {}, limit);
        QCOMPARE(utf8.status, 0);
        QVERIFY(QFile::exists(written));

        const QString refused = dir.filePath("cp932.csv");
        const CliRun cp932 = run_kelvra_cli(
            {"extract", source, "--column", "0", "--encoding", "cp932", "-o", refused}, {}, limit);
        QCOMPARE(cp932.status, 2);
        QVERIFY2(cp932.err.contains("Cannot allocate memory"), cp932.err.constData());
        QVERIFY(!QFile::exists(refused));
    }
};

QTEST_GUILESS_MAIN(TstCliMemory)
#include "tst_cli_memory.moc"
