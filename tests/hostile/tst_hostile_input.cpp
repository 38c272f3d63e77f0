// Files a user may receive that are not ordinary CSV: what cannot be read fails with the file
// system's text, oversized values fail with the field-length text, NUL is kept as an ordinary
// character, and nothing crashes, not even bytes that changed after they were checked.

#include "checks/checks.h"
#include "extract/csv_writer.h"
#include "read/reader.h"
#include "read/sniffer.h"
#include "report/report.h"
#include "tests/support/records.h"
#include "text/cp932.h"
#include "text/text.h"
#include "text/utf8.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvra;
using namespace std::string_literals;

namespace {

// A file-system failure as the reader words it, in the language of the running system.
std::string system_text(int code, const std::string& path) {
    return std::string(std::strerror(code)) + ": '" + path + "'";
}

std::string write_file(const QTemporaryDir& dir, const QString& name, const std::string& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
}

std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out.append(unit);
    return out;
}

// Bytes at the very end of readable memory, followed by a page that faults on any access: a
// read or write past their end crashes the test instead of passing unseen. A mapped file
// whose size is a multiple of the page size ends like this.
class GuardedBytes {
  public:
    explicit GuardedBytes(std::string_view bytes) : size_(bytes.size()) {
        const std::size_t page = page_size();
        readable_ = (size_ + page - 1) / page * page + page;
        base_ = static_cast<char*>(::mmap(nullptr, readable_ + page, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED || ::mprotect(base_ + readable_, page, PROT_NONE) != 0)
            qFatal("no guard page");
        std::memcpy(data(), bytes.data(), size_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { ::munmap(base_, readable_ + page_size()); }

    [[nodiscard]] char* data() const noexcept { return base_ + readable_ - size_; }
    [[nodiscard]] char* end() const noexcept { return base_ + readable_; }
    [[nodiscard]] std::string_view view() const noexcept { return {data(), size_}; }

  private:
    static std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
    char* base_ = nullptr;
    std::size_t readable_ = 0;
    std::size_t size_;
};

std::string report_of(const CsvData& data) {
    std::ostringstream out;
    build_report(data, ReportOptions{}, 100, out);
    return out.str();
}

} // namespace

class TstHostileInput : public QObject {
    Q_OBJECT

  private slots:
    void directory_fails_with_file_system_text() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const ReadResult result = read_csv(dir.path().toStdString());
        QVERIFY(!result.ok());
        QCOMPARE(result.error.kind, ReadError::Kind::file_system);
        QCOMPARE(result.error.text, system_text(EISDIR, dir.path().toStdString()));
    }

    // As root the permission bits do not stop a read, so the read runs in a child process
    // that gave up root for the unprivileged user "nobody".
    void unreadable_file_fails_with_file_system_text() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0711) == 0);
        const std::string path = write_file(dir, "locked.csv", "a,b\n1,2\n");
        QVERIFY(::chmod(path.c_str(), 0) == 0);

        if (::geteuid() != 0) {
            const ReadResult result = read_csv(path);
            QVERIFY(!result.ok());
            QCOMPARE(result.error.kind, ReadError::Kind::file_system);
            QCOMPARE(result.error.text, system_text(EACCES, path));
            return;
        }
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            constexpr uid_t nobody = 65534;
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
            const ReadResult result = read_csv(path);
            const bool as_expected = !result.ok() &&
                                     result.error.kind == ReadError::Kind::file_system &&
                                     result.error.text == system_text(EACCES, path);
            ::_exit(as_expected ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3)
            QSKIP("cannot switch to the user nobody here");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // The file was picked in the dialog and removed before the read.
    void vanished_file_fails_with_file_system_text() {
        QTemporaryDir dir;
        const std::string path = write_file(dir, "gone.csv", "a,b\n");
        QVERIFY(QFile::remove(QString::fromStdString(path)));
        const ReadResult result = read_csv(path);
        QVERIFY(!result.ok());
        QCOMPARE(result.error.kind, ReadError::Kind::file_system);
        QCOMPARE(result.error.text, system_text(ENOENT, path));
    }

    // The source was removed after loading: its size cannot be read, so no report is
    // written and an existing file at the target stays as it was.
    void report_of_vanished_source_writes_nothing() {
        QTemporaryDir dir;
        const std::string source = write_file(dir, "source.csv", "a,b\n1,2\n");
        const ReadResult result = read_csv(source);
        QVERIFY(result.ok());
        QVERIFY(QFile::remove(QString::fromStdString(source)));

        const std::string fresh = dir.filePath("fresh.html").toStdString();
        QCOMPARE(write_report_file(fresh, *result.data, ReportOptions{}).kind,
                 ReportOutcome::Kind::failed);
        QVERIFY(!QFile::exists(QString::fromStdString(fresh)));

        const std::string existing = write_file(dir, "existing.html", "old report");
        QCOMPARE(write_report_file(existing, *result.data, ReportOptions{}).kind,
                 ReportOutcome::Kind::failed);
        QFile file(QString::fromStdString(existing));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old report"));
    }

    // Characters are counted after doubled quotes became one and line boundaries inside
    // quotes were dropped; a multi-byte character counts once.
    void field_limit_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qsizetype>("value_bytes"); // of the long value; -1 when the read fails
        const auto limit = FIELD_LIMIT;
        const auto row = [](const std::string& s) { return QByteArray::fromStdString(s); };
        QTest::newRow("ascii at the limit")
            << row("h\n" + std::string(limit, 'a') + "\n") << qsizetype(limit);
        QTest::newRow("ascii one over")
            << row("h\n" + std::string(limit + 1, 'a') + "\n") << qsizetype(-1);
        QTest::newRow("one over, last line without line end")
            << row("h,i\nx," + std::string(limit + 1, 'a')) << qsizetype(-1);
        QTest::newRow("one over in a middle row")
            << row("h\n" + std::string(limit + 1, 'a') + "\nafter\n") << qsizetype(-1);
        QTest::newRow("four-byte characters at the limit")
            << row(repeat("\xF0\x9F\x98\x80", limit)) << qsizetype(4 * limit);
        QTest::newRow("four-byte characters one over")
            << row(repeat("\xF0\x9F\x98\x80", limit + 1)) << qsizetype(-1);
        QTest::newRow("doubled quotes at the limit")
            << row("\"" + repeat("\"\"", limit) + "\"\n") << qsizetype(limit);
        QTest::newRow("doubled quotes one over")
            << row("\"" + repeat("\"\"", limit + 1) + "\"\n") << qsizetype(-1);
        QTest::newRow("line breaks inside quotes are counted")
            << row("\"" + repeat("a\r\n", limit / 3) + "aa\"\n") << qsizetype(limit);
        QTest::newRow("quoted, one over across lines")
            << row("\"" + repeat("a\n", limit / 2) + "a\"\n") << qsizetype(-1);
        QTest::newRow("unclosed quote taking the rest, one over")
            << row("x\n\"" + std::string(limit + 1, 'b')) << qsizetype(-1);
        // Half-width katakana in CP932 is one byte on disk and three in the decoded text.
        QTest::newRow("CP932 at the limit")
            << row(std::string(limit, '\xB1')) << qsizetype(3 * limit);
        QTest::newRow("CP932 one over") << row(std::string(limit + 1, '\xB1')) << qsizetype(-1);
    }
    void field_limit() {
        QFETCH(QByteArray, content);
        QFETCH(qsizetype, value_bytes);
        const ReadResult result = read_csv_bytes("long.csv", content.toStdString());
        if (value_bytes < 0) {
            QVERIFY(!result.ok());
            QCOMPARE(result.error.kind, ReadError::Kind::field_too_long);
            QCOMPARE(result.error.text, "field larger than field limit (131072)"s);
            return;
        }
        QVERIFY2(result.ok(), result.error.text.c_str());
        std::size_t longest = 0;
        for (std::size_t n = 1; n <= result.data->row_count(); ++n)
            for (const std::string_view value : result.data->row(n))
                longest = std::max(longest, value.size());
        QCOMPARE(longest, static_cast<std::size_t>(value_bytes));
    }

    // NUL is an ordinary character of its value: it does not end a value, a row or the file,
    // no check reports it, and extraction and report write it as it is.
    void nul_is_an_ordinary_character_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("encoding");
        const QByteArray utf8("\xE5\x90\x8D\xE5\x89\x8D,memo\r\nA\0B,x\0\r\n\0,\"\0\"\r\n", 28);
        QTest::newRow("UTF-8") << utf8 << "UTF-8";
        const QByteArray cp932("\x96\xBC\x91\x4F,memo\r\nA\0B,x\0\r\n\0,\"\0\"\r\n", 26);
        QTest::newRow("CP932") << cp932 << "CP932";
    }
    void nul_is_an_ordinary_character() {
        QFETCH(QByteArray, content);
        QFETCH(QString, encoding);
        QTemporaryDir dir;
        const std::string path = write_file(dir, "nul.csv", content.toStdString());
        const ReadResult result = read_csv(path);
        QVERIFY2(result.ok(), result.error.text.c_str());
        const CsvData& data = *result.data;
        QCOMPARE(QString::fromUtf8(encoding_label(data.encoding())), encoding);
        QCOMPARE(data.delimiter(), ',');
        QCOMPARE(data.row_count(), std::size_t{3});
        QCOMPARE(data.column_count(), std::size_t{2});
        QCOMPARE(data.row(1)[0], std::string_view("名前"));
        QCOMPARE(data.row(2)[0], std::string_view("A\0B", 3));
        QCOMPARE(data.row(2)[1], std::string_view("x\0", 2));
        QCOMPARE(data.row(3)[0], std::string_view("\0", 1));
        QCOMPARE(data.row(3)[1], std::string_view("\0", 1));
        QCOMPARE(data.column_non_empty().values(), (std::vector<std::size_t>{3, 3}));
        QCOMPARE(data.total_findings(), std::size_t{0});

        // Written back unchanged and unquoted, in either output encoding.
        const ExtractionItem items[] = {ExtractionItem::original(0, "名前"),
                                        ExtractionItem::original(1, "memo")};
        const std::string written = "名前,memo\r\nA\0B,x\0\r\n\0,\0\r\n"s;
        WriteStatus status = WriteStatus::sink_failed;
        QCOMPARE(extraction_bytes(data, items, HeaderMode::header, OutputEncoding::utf8, &status),
                 written);
        QCOMPARE(status, WriteStatus::written);
        std::string written_cp932;
        QVERIFY(cp932_encode(written, written_cp932));
        QCOMPARE(extraction_bytes(data, items, HeaderMode::header, OutputEncoding::cp932, &status),
                 written_cp932);
        QCOMPARE(status, WriteStatus::written);

        const std::string report = report_of(data);
        QVERIFY(report.find("A\0B"s) != std::string::npos);
        QVERIFY(report.find("x\0"s) != std::string::npos);
    }

    // kelvra-cli reads a mapped file, which another program may write to after its bytes were
    // checked: then a valid file can end in the lead byte of a sequence. Nothing that decodes
    // the text reads past its end; the cut sequence reads as U+FFFD.
    void utf8_changed_after_its_check_is_never_read_past_its_end_data() {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("two-byte lead") << QByteArray("\xc3");
        QTest::newRow("three-byte lead") << QByteArray("\xe3");
        QTest::newRow("three-byte sequence cut after two") << QByteArray("\xe3\x81");
        QTest::newRow("four-byte lead") << QByteArray("\xf0");
        QTest::newRow("four-byte sequence cut after two") << QByteArray("\xf0\x9f");
        QTest::newRow("four-byte sequence cut after three") << QByteArray("\xf0\x9f\x98");
        QTest::newRow("continuation byte") << QByteArray("\x80");
        QTest::newRow("FF") << QByteArray("\xff");
    }
    void utf8_changed_after_its_check_is_never_read_past_its_end() {
        QFETCH(QByteArray, end);
        const std::string value = "山田" + end.toStdString();
        const GuardedBytes text("id,名前\r\n1," + value);
        const GuardedBytes last(value);

        std::u32string decoded;
        for (std::size_t pos = 0; pos < text.view().size();)
            decoded.push_back(next_code_point(text.view(), pos));
        QVERIFY(decoded == U"id,名前\r\n1,山田\uFFFD");
        QVERIFY(value_check_bits(last.view(), true, true) & check_bit(Check::C004));
        QCOMPARE(detect_delimiter(text.view()), ',');
        QCOMPARE(trim_white_space(last.view()), value);
    }

    // CP932 is sized in one pass and decoded in a second; a mapped file written to in between
    // decodes to something else. The decoder notices, reading nothing past the bytes and
    // writing nothing past the room that the first pass sized.
    void cp932_changed_after_sizing_is_never_decoded_out_of_bounds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("room"); // bytes of UTF-8 the first pass counted
        QTest::newRow("lead byte at the end") << QByteArray("a,\x82") << 3;
        QTest::newRow("pair without a code") << QByteArray("a,\x81\x7f") << 4;
        QTest::newRow("more text than sized")
            << QByteArray(64, '\xb1') << 64; // half-width katakana, sized as ASCII
        QTest::newRow("more text than sized, at the last character") << QByteArray("abc\xb1") << 4;
        QTest::newRow("less text than sized") << QByteArray("abc") << 9;
    }
    void cp932_changed_after_sizing_is_never_decoded_out_of_bounds() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, room);
        const GuardedBytes source(bytes.toStdString());
        const GuardedBytes out(std::string(static_cast<std::size_t>(room), '\0'));
        QVERIFY(cp932_decode_valid(source.view(), out.data(), out.end()) == nullptr);
    }

    // Text that is no longer valid UTF-8 may hold a value of continuation bytes, which count
    // as no characters: its bytes still bound it, so that every value's length fits its row.
    void value_of_changed_bytes_keeps_the_field_limit() {
        const std::string value((std::size_t{1} << 20) + 1, '\x80');
        const ReadResult result =
            record_from_text("changed.csv", "h\n" + value + "\n", Encoding::utf8, ',');
        QVERIFY(!result.ok());
        QCOMPARE(result.error.kind, ReadError::Kind::field_too_long);
    }

    // Offsets into a text over 4 GiB must not wrap. This needs about 10 GB of memory and a
    // few minutes, so it runs only when asked for: KELVRA_HUGE_TESTS=1.
    void file_over_4_gib_keeps_its_offsets() {
        if (qEnvironmentVariableIntValue("KELVRA_HUGE_TESTS") != 1)
            QSKIP("set KELVRA_HUGE_TESTS=1 to read a 4.3 GB file");
        QTemporaryDir dir(QDir::currentPath() + "/huge-XXXXXX");
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath("huge.csv").toStdString();
        // Rows of 64 bytes: a 10-digit row number, a fixed filler and a quoted copy of the
        // number, so every row can be checked by its own content.
        constexpr std::uint64_t row_bytes = 64;
        constexpr std::uint64_t rows = 70'000'000; // 4.48 GB
        {
            std::FILE* out = std::fopen(path.c_str(), "wb");
            QVERIFY(out != nullptr);
            std::string block;
            char line[row_bytes + 1];
            for (std::uint64_t r = 0; r < rows; ++r) {
                std::snprintf(line, sizeof line, "%010llu,%s,\"%010llu\"\n",
                              static_cast<unsigned long long>(r),
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM",
                              static_cast<unsigned long long>(r));
                block.append(line, row_bytes);
                if (block.size() >= (std::size_t{1} << 24)) {
                    QCOMPARE(std::fwrite(block.data(), 1, block.size(), out), block.size());
                    block.clear();
                }
            }
            QCOMPARE(std::fwrite(block.data(), 1, block.size(), out), block.size());
            QCOMPARE(std::fclose(out), 0);
        }
        QVERIFY(rows * row_bytes > (std::uint64_t{1} << 32));

        const ReadResult result = read_csv(path);
        QVERIFY2(result.ok(), result.error.text.c_str());
        QVERIFY(QFile::remove(QString::fromStdString(path)));
        const CsvData& data = *result.data;
        QCOMPARE(data.row_count(), static_cast<std::size_t>(rows));
        QCOMPARE(data.column_count(), std::size_t{3});
        QCOMPARE(data.mismatch_count(), std::size_t{0});
        // Rows around the 4 GiB mark and the last one.
        const std::uint64_t wrap_row = (std::uint64_t{1} << 32) / row_bytes;
        for (const std::uint64_t r : {wrap_row - 1, wrap_row, wrap_row + 1, rows - 1}) {
            char number[16];
            std::snprintf(number, sizeof number, "%010llu", static_cast<unsigned long long>(r));
            const Row row = data.row(static_cast<std::size_t>(r + 1));
            QCOMPARE(row[0], std::string_view(number));
            QCOMPARE(row[2], std::string_view(number));
        }
    }
};

QTEST_GUILESS_MAIN(TstHostileInput)
#include "tst_hostile_input.moc"
