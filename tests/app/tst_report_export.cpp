// The window's report command through a scripted Prompts, and the file write's failure paths.

#include "app/report_export.h"
#include "report/report.h"
#include "tests/support/records.h"
#include "tests/support/scripted_prompts.h"
#include "ui/long_operation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace kelvra;

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A record of `rows` rows with a half-width katakana finding in every row after the first, so
// that its report grows with `rows`.
CsvData katakana_record(const QString& path, int rows) {
    std::vector<std::vector<std::string>> table{{"id", "name"}};
    for (int n = 1; n < rows; ++n)
        table.push_back({std::to_string(n), "ｶﾀｶﾅ"});
    return record_from_values(path.toStdString(), Encoding::utf8, ',', table);
}

// The window's report command, with the write run at once.
void export_report(ScriptedPrompts& prompts, const CsvData& data,
                   const std::function<ReportOptions()>& snapshot) {
    LongOperation operation(nullptr, prompts);
    // The record outlives the call: a pointer that does not own it will do.
    export_report(nullptr, prompts, std::shared_ptr<const CsvData>(std::shared_ptr<void>(), &data),
                  snapshot, operation);
}

std::string expected_document(const CsvData& data, const ReportOptions& options,
                              std::uint64_t size) {
    std::ostringstream out;
    build_report(data, options, size, out);
    return out.str();
}

} // namespace

class TstReportExport : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        temporary = std::make_unique<QTemporaryDir>();
        QVERIFY(temporary->isValid());
        dir = QDir(temporary->path());
        source = dir.filePath("a.b.csv");
        write_all(source, "id,name\n1,ｶﾀｶﾅ\n"); // 23 bytes
    }

    void writes_the_chosen_file_and_says_so() {
        const CsvData data = katakana_record(source, 2);
        const QString chosen = dir.filePath("レポート & 控え.html");
        ScriptedPrompts prompts;
        prompts.save_answers << chosen;
        ReportOptions options;
        options.header_mode = HeaderMode::duplicate;
        options.preview_rows = 3;
        export_report(prompts, data, [&] {
            prompts.calls << "snapshot";
            return options;
        });

        QCOMPARE(prompts.calls, QStringList({"save", "snapshot", "information"}));
        QCOMPARE(prompts.save_dialogs[0].caption, QString("解析レポートを書き出す"));
        QCOMPARE(prompts.save_dialogs[0].path, dir.filePath("a.b_解析レポート.html"));
        QCOMPARE(prompts.save_dialogs[0].filter,
                 QString("HTMLファイル (*.html);;すべてのファイル (*.*)"));
        QCOMPARE(prompts.boxes.back().title, QString("解析レポート"));
        QCOMPARE(prompts.boxes.back().text, "解析レポートを書き出しました。\n\n" + chosen);
        // The size is the source file's size on disk.
        QCOMPARE(read_all(chosen), QByteArray::fromStdString(expected_document(data, options, 23)));
        QVERIFY(read_all(chosen).contains("<td>23 bytes</td>"));
    }

    void cancel_does_nothing() {
        const CsvData data = katakana_record(source, 2);
        ScriptedPrompts prompts;
        prompts.save_answers << QString{};
        export_report(prompts, data, [&] {
            prompts.calls << "snapshot";
            return ReportOptions{};
        });
        QCOMPARE(prompts.calls, QStringList({"save"}));
        QCOMPARE(dir.entryList(QDir::Files), QStringList({"a.b.csv"}));
    }

    // A path the file system refuses: the critical box with the system's text, no success box.
    void failed_write_shows_the_error_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error");
        QTest::newRow("missing folder") << "missing/out.html" << ENOENT;
        QTest::newRow("target is a folder") << "folder" << EISDIR;
    }
    void failed_write_shows_the_error() {
        QFETCH(QString, target);
        QFETCH(int, error);
        QVERIFY(dir.mkdir("folder"));
        const CsvData data = katakana_record(source, 2);
        ScriptedPrompts prompts;
        prompts.save_answers << dir.filePath(target);
        export_report(prompts, data, [] { return ReportOptions{}; });
        QCOMPARE(prompts.calls, QStringList({"save", "critical"}));
        QCOMPARE(prompts.boxes.back().title, QString("書き出しエラー"));
        // The failure's own text alone, as for an extraction.
        QCOMPARE(prompts.boxes.back().text, QString::fromLocal8Bit(std::strerror(error)));
        QCOMPARE(dir.entryList(QDir::Files), QStringList({"a.b.csv"}));
    }

    // The file system stops the write half-way (file size limit): the existing report stays
    // byte for byte, and no temporary file is left behind.
    void write_failing_midway_keeps_the_old_file() {
        const CsvData data = katakana_record(source, 5000);
        const QString target = dir.filePath("report.html");
        write_all(target, "old report\n");

        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const ReportOutcome outcome =
            write_report_file(target.toStdString(), data, ReportOptions{});
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);

        QCOMPARE(outcome.kind, ReportOutcome::Kind::failed);
        QCOMPARE(outcome.failure.text, std::string(std::strerror(EFBIG)));
        QCOMPARE(outcome.failure.path, target.toStdString());
        QCOMPARE(read_all(target), QByteArray("old report\n"));
        QCOMPARE(dir.entryList(QDir::Files), QStringList({"a.b.csv", "report.html"}));
        // The same call without the limit succeeds and replaces the file.
        QVERIFY(write_report_file(target.toStdString(), data, ReportOptions{}).written());
        QVERIFY(read_all(target).size() > 64 * 1024);
    }

    // A write stopped by its progress hook (the user's キャンセル) is cancelled, not failed:
    // there is no failure to show, and the existing report stays.
    void stopped_write_is_cancelled() {
        const CsvData data = katakana_record(source, 5000);
        const QString target = dir.filePath("report.html");
        write_all(target, "old report\n");
        const ReportOutcome outcome =
            write_report_file(target.toStdString(), data, ReportOptions{},
                              [](std::uint64_t, std::uint64_t) { return false; });
        QCOMPARE(outcome.kind, ReportOutcome::Kind::cancelled);
        QVERIFY(outcome.failure.text.empty());
        QCOMPARE(read_all(target), QByteArray("old report\n"));
        QCOMPARE(dir.entryList(QDir::Files), QStringList({"a.b.csv", "report.html"}));
    }

    // The source vanished after loading: its size cannot be shown, so nothing is written.
    void vanished_source_writes_nothing() {
        const CsvData data = katakana_record(source, 2);
        const QString target = dir.filePath("report.html");
        write_all(target, "old report\n");
        QVERIFY(QFile::remove(source));
        ScriptedPrompts prompts;
        prompts.save_answers << target;
        export_report(prompts, data, [] { return ReportOptions{}; });
        QCOMPARE(prompts.calls, QStringList({"save", "critical"}));
        QCOMPARE(prompts.boxes.back().title, QString("書き出しエラー"));
        QVERIFY2(prompts.boxes.back().text.startsWith("元のCSVファイルの大きさを読み取れない"),
                 qPrintable(prompts.boxes.back().text));
        QCOMPARE(read_all(target), QByteArray("old report\n"));
    }

    // Choosing the source file itself (or another name for it) is refused; the source stays.
    void source_is_never_replaced_data() {
        QTest::addColumn<QString>("link"); // how the target names the source
        QTest::newRow("same path") << "";
        QTest::newRow("hard link") << "hard";
        QTest::newRow("symbolic link") << "symbolic";
    }
    void source_is_never_replaced() {
        QFETCH(QString, link);
        const CsvData data = katakana_record(source, 2);
        const QByteArray before = read_all(source);
        QString target = source;
        if (!link.isEmpty()) {
            target = dir.filePath("link.csv");
            const auto make_link = link == "hard" ? ::link : ::symlink;
            QVERIFY(make_link(QFile::encodeName(source).constData(),
                              QFile::encodeName(target).constData()) == 0);
        }
        ScriptedPrompts prompts;
        prompts.save_answers << target;
        export_report(prompts, data, [] { return ReportOptions{}; });
        QCOMPARE(prompts.calls, QStringList({"save", "critical"}));
        QCOMPARE(prompts.boxes.back().title, QString("書き出しエラー"));
        QCOMPARE(
            prompts.boxes.back().text,
            QString(
                "読み込んだCSVファイル自体には書き出せません。別のファイル名を指定してください。"));
        QCOMPARE(read_all(source), before);
    }

  private:
    std::unique_ptr<QTemporaryDir> temporary;
    QDir dir;
    QString source;
};

QTEST_GUILESS_MAIN(TstReportExport)
#include "tst_report_export.moc"
