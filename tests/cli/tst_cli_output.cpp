// Where report and extract write: "-o -" is standard output, names are bytes used exactly,
// and a failure names the path: "kelvra-cli: PATH: text".
#include "core/utf8.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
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

// Runs kelvra-cli with arguments that are bytes, not text (QProcess would convert them).
RawRun run_raw(const std::vector<std::string>& args, const std::string& scratch) {
    const std::string out_path = scratch + "/stdout";
    const std::string err_path = scratch + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> all{KELVRA_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    RawRun run;
    if (posix_spawn(&child, KELVRA_CLI, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

QByteArray bytes(const std::string& s) {
    return QByteArray::fromStdString(s);
}

const std::string SOURCE = "ID,名前\r\n1,ｱｲｳ\r\n";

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

    // Every write failure is one line naming OUT exactly as given, status 2.
    void failures_name_the_path_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("out"); // relative to the folder
        QTest::addColumn<int>("error");
        for (const char* name : {"extract", "report"}) {
            const auto row = [&](const char* what, const QByteArray& out, int error) {
                QTest::addRow("%s: %s", name, what) << QString(name) << out << error;
            };
            row("missing folder", "missing/out", ENOENT);
            row("folder", "sub", EISDIR);
            row("symbolic link loop", "loop", ELOOP);
            row("name not UTF-8 in a missing folder", "\x93\xfa/\x8c\x8e.csv", ENOENT);
        }
    }
    void failures_name_the_path() {
        QFETCH(QString, name);
        QFETCH(QByteArray, out);
        QFETCH(int, error);
        ::mkdir((folder + "/sub").c_str(), 0755);
        ::symlink("loop", (folder + "/loop").c_str());
        const std::string path = folder + "/" + out.toStdString();
        const RawRun run = run_raw(command(name.toStdString(), source, path), folder);
        QCOMPARE(run.status, 2);
        QCOMPARE(bytes(run.err), bytes("kelvra-cli: " + path + ": " + std::strerror(error) + "\n"));
        QCOMPARE(bytes(run.out), QByteArray());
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
