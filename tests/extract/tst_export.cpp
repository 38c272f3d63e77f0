/*
 * Runs export_extraction on real files in temporary folders and checks both the reported result
 * and what is left on disk. A test usually puts OLD_CONTENT at or beside the target, exports a
 * record held in memory, then compares content and folder listing through read_all and entries.
 * Three outcomes are told apart: written, refused because a character has no CP932 code, and
 * failed with the system's message. FileSizeLimit brings about a failure in the middle of a write.
 */
#include "extract/export.h"
#include "read/csv_data.h"
#include "tests/support/records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

// The path is only the record's idea of its source; a test that needs such a file on disk creates
// it itself.
CsvData make_data(const Table& rows, std::string path = "/data/in.csv") {
    return record_from_values(std::move(path), Encoding::utf8, ',', rows);
}

// The export's message as the window shows it.
QString text(const ExportResult& result) {
    return QString::fromStdString(result.message);
}

// A path as the file system takes it.
std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Returns a marker instead of empty bytes when the file cannot be opened, so a missing file does
// not pass for an empty one.
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// QVERIFY and QCOMPARE return from this helper only. The test is marked as failed, but the caller
// goes on running.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden entries are listed so that a leftover temporary file with a leading dot is noticed.
// Without QDir::System, FIFOs and dangling links do not appear; the test that uses them looks at
// those with lstat.
QStringList entries(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Limits the size of files this process may write, so that a write fails partway with the
// file system's error (EFBIG) as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process. It has to be ignored before the limit
        // drops, so that an oversized write returns EFBIG instead.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, which lets an unprivileged process
        // raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so the signal is still ignored for as long as the low limit
        // applies.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    // A copy would restore the limit and the handler a second time, possibly while another object
    // still relies on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

// Differs from every output the tests ask for, so finding it again proves that the target was not
// rewritten.
const QByteArray OLD_CONTENT = "old,file\r\nkeep,me\r\n";

} // namespace

class TstExport : public QObject {
    Q_OBJECT

  private slots:
    void writes_the_file() {
        QTemporaryDir dir;
        const QString target = dir.filePath("out.csv");
        write_all(target, OLD_CONTENT);
        const CsvData data = make_data({{"a", "b"}, {"1", "2"}});
        const std::vector items{ExtractionItem::original(1, "b"), ExtractionItem::blank("x")};
        const ExportResult result =
            export_extraction(data, items, HeaderMode::header, OutputEncoding::utf8, bytes(target));
        QCOMPARE(result.kind, ExportResult::Kind::written);
        QCOMPARE(read_all(target), QByteArray("b,x\r\n2,\r\n"));
        // The listing also shows that no helper file stays behind after a successful export.
        QCOMPARE(entries(dir), QStringList{"out.csv"});
    }

    void a_refused_export_touches_no_file() {
        QTemporaryDir dir;
        const QString existing = dir.filePath("existing.csv");
        write_all(existing, OLD_CONTENT);
        const CsvData data = make_data({{"a"}, {"😀"}});
        const std::vector items{ExtractionItem::original(0, "a")};
        // One target exists and one does not: the first must keep its content, the second must not
        // be created.
        for (const QString& target : {existing, dir.filePath("new.csv")}) {
            const ExportResult result = export_extraction(data, items, HeaderMode::header,
                                                          OutputEncoding::cp932, bytes(target));
            QCOMPARE(result.kind, ExportResult::Kind::refused);
            // The row number counts source rows including the header, so the first data row is
            // reported as row 2, together with the item's name.
            QVERIFY(text(result).contains(u"[2行目 / a]"));
        }
        QCOMPARE(read_all(existing), OLD_CONTENT);
        QCOMPARE(entries(dir), QStringList{"existing.csv"});
    }

    // A refusal touches no kind of target: the content is refused before anything is opened,
    // so a FIFO without reader does not even block.
    void a_refused_export_leaves_any_target_alone_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind :
             {"read-only file", "hard link", "symbolic link", "dangling link", "FIFO", "/dev/full"})
            QTest::newRow(kind) << kind;
    }
    void a_refused_export_leaves_any_target_alone() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const std::string folder = bytes(dir.path());
        const std::string file = folder + "/existing.csv";
        write_all(dir.filePath("existing.csv"), OLD_CONTENT);
        // Opening this file for writing would normally be denied, so the expected refusal must
        // come from the content and not from the permissions.
        QVERIFY(::chmod(file.c_str(), 0444) == 0);
        std::string target = file;
        if (kind == "hard link" || kind == "symbolic link") {
            target = folder + "/link.csv";
            QVERIFY((kind == "hard link" ? ::link : ::symlink)(file.c_str(), target.c_str()) == 0);
        } else if (kind == "dangling link") {
            target = folder + "/link.csv";
            // The link points to a name that does not exist in its own folder. Following it while
            // opening for writing would create new.csv, which the listing would show.
            QVERIFY(::symlink("new.csv", target.c_str()) == 0);
        } else if (kind == "FIFO") {
            target = folder + "/pipe";
            QVERIFY(::mkfifo(target.c_str(), 0600) == 0);
        } else if (kind == "/dev/full") {
            // Lies outside the temporary folder; on Linux a write to this device fails as on a
            // full disk.
            target = "/dev/full";
        }
        const QStringList before = entries(dir);
        struct stat old_status {};
        // lstat looks at the link itself; stat would follow it and fail on the dangling one.
        QVERIFY(::lstat(target.c_str(), &old_status) == 0);

        const CsvData data = make_data({{"a"}, {"😀"}});
        const ExportResult result =
            export_extraction(data, std::vector{ExtractionItem::original(0, "a")},
                              HeaderMode::header, OutputEncoding::cp932, target);
        QCOMPARE(result.kind, ExportResult::Kind::refused);
        QCOMPARE(entries(dir), before);
        QCOMPARE(read_all(dir.filePath("existing.csv")), OLD_CONTENT);
        struct stat status {};
        QVERIFY(::lstat(target.c_str(), &status) == 0);
        QCOMPARE(status.st_mode, old_status.st_mode);
        // A different inode would mean the entry was replaced by a new file, and a changed link
        // count that a hard link was cut off or added.
        QCOMPARE(status.st_ino, old_status.st_ino);
        QCOMPARE(status.st_nlink, old_status.st_nlink);
    }

    // CP932 refusals whatever stage of the write they are found at; refusal wins over a
    // file-system failure.
    void cp932_refusals_data() {
        QTest::addColumn<int>("rows"); // data rows of plain text before the bad one
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");   // the item's name, whatever row 1 holds
        QTest::addColumn<QString>("target"); // relative to the folder holding existing.csv
        QTest::addColumn<QString>("line");
        // One header row and 100,000 plain rows come first, so the bad value is in row 100,002.
        QTest::newRow("late in a large file") << 100000 << int(HeaderMode::header) << "a"
                                              << "existing.csv"
                                              << "・😀（U+1F600）  [100002行目 / a]";
        // With -1 the table is just the row holding é. Header mode does not write it as data and
        // the item carries another name, yet the export is still refused.
        QTest::newRow("row 1 in mode header, not written under another name")
            << -1 << int(HeaderMode::header) << "other"
            << "existing.csv"
            << "・é（U+00E9）  [1行目 / other]";
        // One first row and 10 plain rows put the bad value in row 12. The folder does not exist
        // either, but the result must be refused, not failed.
        QTest::newRow("missing folder") << 10 << int(HeaderMode::data) << "a"
                                        << "missing/out.csv"
                                        << "・😀（U+1F600）  [12行目 / a]";
    }
    void cp932_refusals() {
        QFETCH(int, rows);
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QString, target);
        QFETCH(QString, line);
        Table table{{rows < 0 ? "é" : "a"}};
        for (int i = 0; i < rows; ++i)
            table.push_back({"東京都中央区 1-2-3"});
        if (rows >= 0)
            table.push_back({"😀"});
        QTemporaryDir dir;
        write_all(dir.filePath("existing.csv"), OLD_CONTENT);
        const ExportResult result = export_extraction(
            make_data(table), std::vector{ExtractionItem::original(0, name.toStdString())},
            static_cast<HeaderMode>(mode), OutputEncoding::cp932, bytes(dir.filePath(target)));
        QCOMPARE(result.kind, ExportResult::Kind::refused);
        // Only the end is compared, so the message may begin with other text, but this must be the
        // last character listed.
        QVERIFY(text(result).endsWith("CP932で表現できない文字：\n" + line));
        QCOMPARE(read_all(dir.filePath("existing.csv")), OLD_CONTENT);
        QCOMPARE(entries(dir), QStringList{"existing.csv"});
    }

    // The write fails after a few hundred kilobytes: the old file stays whole and no partial
    // file is left beside it.
    void a_write_failing_midway_leaves_the_old_file() {
        QTemporaryDir dir;
        const QString target = dir.filePath("out.csv");
        write_all(target, OLD_CONTENT);
        // A record takes 10 + 1 + 18 + 2 = 31 bytes, about 6.2 million in all, well past the limit
        // of 262,144.
        const CsvData data = make_data(Table(200000, {"0123456789", "顧客名", "東京都中央区"}));
        const std::vector items{ExtractionItem::original(0, "a"), ExtractionItem::original(2, "c")};
        ExportResult result;
        {
            // The limit applies to the whole process, so the block ends it before the checks below
            // read files or report anything.
            const FileSizeLimit limit(256 * 1024);
            result = export_extraction(data, items, HeaderMode::data, OutputEncoding::utf8,
                                       bytes(target));
        }
        QCOMPARE(result.kind, ExportResult::Kind::failed);
        // The file system's own reason, not a generic one.
        QCOMPARE(result.message, std::string(std::strerror(EFBIG)));
        QCOMPARE(read_all(target), OLD_CONTENT);
        QCOMPARE(entries(dir), QStringList{"out.csv"});
    }

    void unwritable_targets_fail_with_the_system_text_data() {
        QTest::addColumn<QString>("relative");
        // Missing parent folders are not created: the listing afterwards holds nothing but the
        // folder made by the test.
        QTest::newRow("missing folder") << "no/such/folder/out.csv";
        QTest::newRow("a folder") << "folder";
    }
    void unwritable_targets_fail_with_the_system_text() {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const CsvData data = make_data({{"a"}, {"1"}});
        const ExportResult result = export_extraction(
            data, std::vector{ExtractionItem::original(0, "a")}, HeaderMode::header,
            OutputEncoding::utf8, bytes(dir.filePath(relative)));
        QCOMPARE(result.kind, ExportResult::Kind::failed);
        QVERIFY(!result.message.empty());
        QCOMPARE(entries(dir), QStringList{"folder"});
        // Nothing may be left inside the folder either when the folder itself is the target.
        QVERIFY(QDir(dir.filePath("folder")).isEmpty());
    }

    // The record is in memory: the source file itself can be the target.
    void the_source_file_can_be_replaced() {
        QTemporaryDir dir;
        const QString source = dir.filePath("in.csv");
        write_all(source, "a,b\r\n1,2\r\n");
        // The record names the same file that is exported to, and its values do not have to be
        // read from there again.
        const CsvData data = make_data({{"a", "b"}, {"1", "2"}}, source.toStdString());
        const ExportResult result =
            export_extraction(data, std::vector{ExtractionItem::original(1, "b")},
                              HeaderMode::header, OutputEncoding::utf8, bytes(source));
        QCOMPARE(result.kind, ExportResult::Kind::written);
        QCOMPARE(read_all(source), QByteArray("b\r\n2\r\n"));
    }
};

// Needs no display, and the moc file included next supplies the code behind Q_OBJECT for this
// class.
QTEST_GUILESS_MAIN(TstExport)
#include "tst_export.moc"
