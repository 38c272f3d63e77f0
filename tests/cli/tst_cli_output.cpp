// Where report and extract write: "-o -" and the names of standard output are standard
// output, names are bytes used exactly, and a failure is one line naming the path:
// "kelvra-cli: PATH: text". Also what happens to the standard descriptors and to a run that
// is interrupted.
#include "text/utf8.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

struct RawRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `program` with `args` (bytes, not text: QProcess would convert them), standard output
// and error into files in `scratch`, after `setup` changed the child's descriptors or limits
// (only async-signal-safe calls there: the test process has threads).
RawRun run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& scratch, const std::function<void()>& setup = {}) {
    const std::string out_path = scratch + "/stdout";
    const std::string err_path = scratch + "/stderr";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        if (setup)
            setup();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    RawRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

// Runs kelvra-cli; a status below 0 is the signal that ended it.
RawRun run_raw(const std::vector<std::string>& args, const std::string& scratch,
               const std::function<void()>& setup = {}) {
    return run_program(KELVRA_CLI, args, scratch, setup);
}

// In a child before exec: `path` opened as descriptor `fd`.
void open_as(int fd, const char* path, int flags) {
    const int opened = ::open(path, flags, 0644);
    ::dup2(opened, fd);
    ::close(opened);
}

QByteArray bytes(const std::string& s) {
    return QByteArray::fromStdString(s);
}

const std::string SOURCE = "ID,名前\r\n1,ｱｲｳ\r\n";
// SOURCE's column 1 extracted.
const std::string EXTRACTION = "名前\r\nｱｲｳ\r\n";
const std::string REFUSAL =
    "読み込んだCSVファイル自体には書き出せません。別のファイル名を指定してください。";

// The command-line words of one command that writes OUT.
std::vector<std::string> command(const std::string& name, const std::string& source,
                                 const std::string& out) {
    if (name == "extract")
        return {"extract", source, "-o", out, "--column", "1"};
    return {"report", source, "-o", out};
}

} // namespace

class TstCliOutput : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::string folder;
    std::string source;

    void write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        folder = QFile::encodeName(dir.path()).toStdString();
        source = folder + "/in.csv";
        write(source, SOURCE);
    }
    void cleanupTestCase() {
        // QTemporaryDir cannot remove names that are not UTF-8.
        for (const char* name : {"/\x93\xfa.csv", "/\x8c\x8e.csv", "/\x93\xfa.html"})
            ::unlink((folder + name).c_str());
    }

    // "-o -" gives on standard output the bytes the same command writes to a file.
    void dash_is_standard_output_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("extract") << "extract";
        QTest::newRow("report") << "report";
    }
    void dash_is_standard_output() {
        QFETCH(QString, name);
        const std::string file = folder + "/as-file";
        const RawRun to_file = run_raw(command(name.toStdString(), source, file), folder);
        QCOMPARE(to_file.status, 0);
        const RawRun to_stdout = run_raw(command(name.toStdString(), source, "-"), folder);
        QCOMPARE(bytes(to_stdout.err), QByteArray());
        QCOMPARE(to_stdout.status, 0);
        QCOMPARE(bytes(to_stdout.out), bytes(read_file(file)));
        QVERIFY(::access((folder + "/-").c_str(), F_OK) != 0);
    }

    // Every write failure is one line naming OUT as given, status 2; control characters and
    // bytes that are not UTF-8 show as escapes.
    void failures_name_the_path_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("out");   // relative to the folder
        QTest::addColumn<QByteArray>("shown"); // as the failure line shows it
        QTest::addColumn<int>("error");
        for (const char* name : {"extract", "report"}) {
            const auto row = [&](const char* what, const QByteArray& out, const QByteArray& shown,
                                 int error) {
                QTest::addRow("%s: %s", name, what) << QString(name) << out << shown << error;
            };
            row("missing folder", "missing/out", "missing/out", ENOENT);
            row("folder", "sub", "sub", EISDIR);
            row("symbolic link loop", "loop", "loop", ELOOP);
            row("name not UTF-8 in a missing folder", "\x93\xfa/\x8c\x8e.csv",
                "\\x93\\xfa/\\x8c\\x8e.csv", ENOENT);
            row("terminal escape and line break in a missing folder", "\x1b]2;x\x07\n/out",
                "\\x1b]2;x\\x07\\x0a/out", ENOENT);
        }
    }
    void failures_name_the_path() {
        QFETCH(QString, name);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, shown);
        QFETCH(int, error);
        ::mkdir((folder + "/sub").c_str(), 0755);
        ::symlink("loop", (folder + "/loop").c_str());
        const std::string path = folder + "/" + out.toStdString();
        const RawRun run = run_raw(command(name.toStdString(), source, path), folder);
        QCOMPARE(run.status, 2);
        QCOMPARE(bytes(run.err), bytes("kelvra-cli: " + folder + "/" + shown.toStdString() + ": " +
                                       std::strerror(error) + "\n"));
        QCOMPARE(bytes(run.out), QByteArray());
    }

    // Read failures are such lines too, naming FILE: the system's text, the decoding failure
    // (whose second line tells where each encoding broke), the field limit.
    void read_failures_name_the_file_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");    // relative to the folder
        QTest::addColumn<QByteArray>("content"); // null: not created
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("text");
        for (const char* name : {"inspect", "report", "extract"}) {
            const auto row = [&](const char* what, const QByteArray& file,
                                 const QByteArray& content, const QByteArray& shown,
                                 const QByteArray& text) {
                QTest::addRow("%s: %s", name, what)
                    << QString(name) << file << content << shown << text;
            };
            row("missing", "missing.csv", {}, "missing.csv", std::strerror(ENOENT));
            row("folder", "sub", {}, "sub", std::strerror(EISDIR));
            row("neither UTF-8 nor CP932", "bad.csv", "\x81\x20", "bad.csv",
                "'unknown' codec can't decode bytes in position 0-1: "
                "UTF-8 / CP932 のどちらでも読み込めませんでした\n"
                "UTF-8 は 1 行目（0x81）、CP932 は 1 行目（0x81）で読めなくなりました。");
            row("value over the field limit", "long.csv", "a," + QByteArray(131073, 'x') + "\n",
                "long.csv", "field larger than field limit (131072)");
            row("terminal escape and line break in the name", "\x1b[2J\n.csv", {},
                "\\x1b[2J\\x0a.csv", std::strerror(ENOENT));
        }
    }
    void read_failures_name_the_file() {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, text);
        ::mkdir((folder + "/sub").c_str(), 0755);
        const std::string path = folder + "/" + file.toStdString();
        if (!content.isNull())
            write(path, content.toStdString());
        const std::string out = folder + "/never-written";
        std::vector<std::string> words{name.toStdString(), path};
        if (name != "inspect")
            words = command(name.toStdString(), path, out);
        const RawRun run = run_raw(words, folder);
        QCOMPARE(run.status, 2);
        // A text of two lines (the decoding failure) is two lines, each with the prefix.
        std::string expected;
        for (const QByteArray& line : text.split('\n'))
            expected += "kelvra-cli: " + folder + "/" + shown.toStdString() + ": " +
                        line.toStdString() + "\n";
        QCOMPARE(bytes(run.err), bytes(expected));
        QCOMPARE(bytes(run.out), QByteArray());
        QVERIFY(::access(out.c_str(), F_OK) != 0);
    }

    // A closed standard descriptor is never reused for a file: writing to a closed standard
    // output, or reading a closed standard input, is one failure line and status 2. Files are
    // limited to 16 MB, so a tool that copies a file onto itself stops soon.
    void closed_standard_descriptors_data() {
        QTest::addColumn<QStringList>("words"); // IN: the source, OUT: a file
        QTest::addColumn<int>("closed");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("report -o -")
            << QStringList{"report", "IN", "-o", "-"} << 1 << QByteArray("-");
        QTest::newRow("extract -o -")
            << QStringList{"extract", "IN", "-o", "-", "--column", "1"} << 1 << QByteArray("-");
        QTest::newRow("extract -o /dev/stdout")
            << QStringList{"extract", "IN", "-o", "/dev/stdout", "--column", "1"} << 1
            << QByteArray("/dev/stdout");
        QTest::newRow("inspect") << QStringList{"inspect", "IN"} << 1 << QByteArray("-");
        QTest::newRow("report of a closed standard input")
            << QStringList{"report", "-", "-o", "OUT"} << 0 << QByteArray("-");
    }
    void closed_standard_descriptors() {
        QFETCH(QStringList, words);
        QFETCH(int, closed);
        QFETCH(QByteArray, shown);
        const std::string out = folder + "/closed.html";
        std::vector<std::string> args;
        for (const QString& word : words)
            args.push_back(word == "IN" ? source : word == "OUT" ? out : word.toStdString());
        const RawRun run = run_raw(args, folder, [closed] {
            const rlimit limit{16 << 20, 16 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::close(closed);
        });
        QCOMPARE(bytes(run.err),
                 bytes("kelvra-cli: " + shown.toStdString() + ": " + std::strerror(EBADF) + "\n"));
        QCOMPARE(run.status, 2);
        QVERIFY(::access(out.c_str(), F_OK) != 0);
    }

    // Output that cannot be written (a full disk) fails the run with one line and status 2,
    // the usage texts included: a script never takes a cut output for a whole one.
    void output_that_cannot_be_written_data() {
        QTest::addColumn<QStringList>("words"); // IN: the source
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("extract --help") << QStringList{"extract", "--help"};
        QTest::newRow("inspect") << QStringList{"inspect", "IN"};
        QTest::newRow("inspect --json") << QStringList{"inspect", "IN", "--json"};
        QTest::newRow("rows") << QStringList{"rows", "IN", "--issue", "C003:1"};
        QTest::newRow("report -o -") << QStringList{"report", "IN", "-o", "-"};
        QTest::newRow("extract -o -") << QStringList{"extract", "IN", "-o", "-", "--column", "1"};
    }
    void output_that_cannot_be_written() {
        QFETCH(QStringList, words);
        std::vector<std::string> args;
        for (const QString& word : words)
            args.push_back(word == "IN" ? source : word.toStdString());
        const RawRun run =
            run_raw(args, folder, [] { open_as(STDOUT_FILENO, "/dev/full", O_WRONLY); });
        QCOMPARE(bytes(run.err), bytes("kelvra-cli: -: "s + std::strerror(ENOSPC) + "\n"));
        QCOMPARE(run.status, 2);
    }

    // A name of the process's own standard output writes there at its position, as "-o -"
    // does, never replacing the file behind it: a log it is appended to keeps its lines.
    void names_of_standard_output_data() {
        QTest::addColumn<QString>("out"); // LOG: the log's own name
        QTest::newRow("/dev/stdout") << "/dev/stdout";
        QTest::newRow("/dev/fd/1") << "/dev/fd/1";
        QTest::newRow("/proc/self/fd/1") << "/proc/self/fd/1";
        QTest::newRow("the file's own name") << "LOG";
    }
    void names_of_standard_output() {
        QFETCH(QString, out);
        const std::string log = folder + "/log";
        write(log, "l1\n");
        const RawRun run =
            run_raw(command("extract", source, out == "LOG" ? log : out.toStdString()), folder,
                    [&log] { open_as(STDOUT_FILENO, log.c_str(), O_WRONLY | O_APPEND); });
        QCOMPARE(bytes(run.err), QByteArray());
        QCOMPARE(run.status, 0);
        QCOMPARE(bytes(read_file(log)), bytes("l1\n" + EXTRACTION));
    }
    // The same when standard output is shared with a shell that wrote before and writes after.
    void standard_output_shared_with_a_shell() {
        const std::string shared = folder + "/shared";
        const RawRun run = run_program(
            "/bin/sh",
            {"-c", R"((echo a; "$0" extract "$1" -o /dev/stdout --column 1; echo b) > "$2")",
             KELVRA_CLI, source, shared},
            folder);
        QCOMPARE(bytes(run.err), QByteArray());
        QCOMPARE(run.status, 0);
        QCOMPARE(bytes(read_file(shared)), bytes("a\n" + EXTRACTION + "b\n"));
    }

    // The report refuses to write over its source under any name, standard input and output
    // included. An extraction may: its content is complete before the output is touched, and
    // the source is not read after that.
    void source_as_standard_stream_data() {
        QTest::addColumn<QStringList>("words"); // IN: the source
        QTest::addColumn<bool>("from_source");  // standard input reads the source
        QTest::addColumn<bool>("onto_source");  // standard output appends to the source
        QTest::addColumn<QString>("outcome");   // refused, appended or replaced
        QTest::newRow("report - -o IN < IN")
            << QStringList{"report", "-", "-o", "IN"} << true << false << "refused";
        QTest::newRow("report IN -o - >> IN")
            << QStringList{"report", "IN", "-o", "-"} << false << true << "refused";
        QTest::newRow("report - -o - < IN >> IN")
            << QStringList{"report", "-", "-o", "-"} << true << true << "refused";
        QTest::newRow("report IN -o /dev/stdout >> IN")
            << QStringList{"report", "IN", "-o", "/dev/stdout"} << false << true << "refused";
        QTest::newRow("extract IN -o - >> IN")
            << QStringList{"extract", "IN", "-o", "-", "--column", "1"} << false << true
            << "appended";
        QTest::newRow("extract - -o IN < IN")
            << QStringList{"extract", "-", "-o", "IN", "--column", "1"} << true << false
            << "replaced";
    }
    void source_as_standard_stream() {
        QFETCH(QStringList, words);
        QFETCH(bool, from_source);
        QFETCH(bool, onto_source);
        QFETCH(QString, outcome);
        const std::string in = folder + "/stream-source.csv";
        write(in, SOURCE);
        std::vector<std::string> args;
        for (const QString& word : words)
            args.push_back(word == "IN" ? in : word.toStdString());
        const RawRun run = run_raw(args, folder, [&] {
            if (from_source)
                open_as(STDIN_FILENO, in.c_str(), O_RDONLY);
            if (onto_source)
                open_as(STDOUT_FILENO, in.c_str(), O_WRONLY | O_APPEND);
        });
        if (outcome == "refused") {
            const std::string shown = words[3] == "IN" ? in : words[3].toStdString();
            QCOMPARE(bytes(run.err), bytes("kelvra-cli: " + shown + ": " + REFUSAL + "\n"));
            QCOMPARE(run.status, 2);
            QCOMPARE(bytes(read_file(in)), bytes(SOURCE));
        } else {
            QCOMPARE(bytes(run.err), QByteArray());
            QCOMPARE(run.status, 0);
            QCOMPARE(bytes(read_file(in)),
                     bytes(outcome == "appended" ? SOURCE + EXTRACTION : EXTRACTION));
        }
    }

    // Ctrl-C while an extraction is built leaves the target as it was and no temporary file,
    // and the process ends by the signal.
    void interrupt_leaves_no_temporary_file() {
        const std::string sub = folder + "/interrupt";
        ::mkdir(sub.c_str(), 0755);
        const std::string big = sub + "/big.csv";
        std::string content = "ID,名前,メモ\r\n";
        while (content.size() < (std::size_t{48} << 20))
            content += "12345,ｱｲｳｴｵ,\"メモ, 改行\r\nあり\"\r\n";
        write(big, content);
        const std::string out = sub + "/out.csv";
        write(out, "old");
        std::vector<std::string> all{KELVRA_CLI, "extract", big,        "-o", out,
                                     "--column", "1",       "--column", "2"};
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const auto temporary_exists = [&] {
            bool found = false;
            if (DIR* const dir = ::opendir(sub.c_str())) {
                while (const dirent* const item = ::readdir(dir))
                    found = found || std::string_view(item->d_name).starts_with(".kelvra-");
                ::closedir(dir);
            }
            return found;
        };
        int status = 0;
        bool seen = false;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (temporary_exists()) {
                seen = true;
                ::kill(child, SIGINT);
                ::waitpid(child, &status, 0);
                break;
            }
            ::usleep(200);
        }
        QVERIFY2(seen, "the extraction ended before its temporary file was seen");
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGINT);
        QVERIFY(!temporary_exists());
        QCOMPARE(bytes(read_file(out)), QByteArray("old"));
    }

    // 日.csv and 月.csv in Shift_JIS are two files, each written with its own bytes; the
    // report names a source that is not UTF-8 with U+FFFD and stays valid UTF-8.
    void names_are_bytes() {
        const std::string day = folder + "/\x93\xfa.csv";
        const std::string moon = folder + "/\x8c\x8e.csv";
        QCOMPARE(run_raw(command("extract", source, day), folder).status, 0);
        write(source + ".2", "ID,名前\r\n2,別\r\n");
        QCOMPARE(run_raw(command("extract", source + ".2", moon), folder).status, 0);
        QCOMPARE(bytes(read_file(day)), QByteArray("名前\r\nｱｲｳ\r\n"));
        QCOMPARE(bytes(read_file(moon)), QByteArray("名前\r\n別\r\n"));

        const std::string report = folder + "/\x93\xfa.html";
        QCOMPARE(run_raw(command("report", day, report), folder).status, 0);
        const std::string html = read_file(report);
        QVERIFY(kelvra::is_valid_utf8(html));
        QVERIFY(html.find("<title>\xEF\xBF\xBD\xEF\xBF\xBD - CSV解析レポート</title>") !=
                std::string::npos);
        QVERIFY(html.find("<td>\xEF\xBF\xBD\xEF\xBF\xBD.csv</td>") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TstCliOutput)
#include "tst_cli_output.moc"
