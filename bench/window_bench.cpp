// The main window: opening a large file until the window is ready, and building the structure
// table and results list of a wide file with findings in every column.
#include "app/kelvra_app.h"
#include "bench/scenario.h"
#include "core/reader.h"
#include "core/record_builder.h"
#include "theme/prompts.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDialog>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelvra::bench::Context;
using kelvra::bench::CorpusFile;
using kelvra::bench::Scenario;
using kelvra::bench::Target;

// One application object for the process, as the program has. It lives until the process
// ends: destroying it among the static objects at exit would outlive parts of Qt it needs.
void ensure_application() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "kelvra-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setPalette(kelvra::light_palette());
}

// Answers the open dialog with one path; nothing else is asked.
class OpenPath final : public kelvra::Prompts {
  public:
    explicit OpenPath(QString path) : path_(std::move(path)) {}
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return path_;
    }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    void critical(QWidget*, const QString&, const QString& text) override {
        throw std::runtime_error(text.toStdString());
    }
    void warning(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    int run_dialog(QDialog&) override { return QDialog::Rejected; }

  private:
    QString path_;
};

// Lets the window finish what the load started (showing, laying out) and paints it.
void settle(kelvra::KelvraApp& window) {
    QApplication::processEvents();
    QApplication::processEvents();
    window.repaint();
}

std::unique_ptr<kelvra::KelvraApp> shown_window(kelvra::Prompts& prompts) {
    auto window = std::make_unique<kelvra::KelvraApp>(prompts);
    window->show();
    settle(*window);
    return window;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "CSVファイルを開く" on a large file, from the click until the window is ready, beside the
// core's own load of the same file in the same run. The window may take at most 1.5 times as
// long.
void run_window_open(Context& context) {
    ensure_application();
    const auto core_start = std::chrono::steady_clock::now();
    {
        const kelvra::ReadResult result = kelvra::read_csv(context.file());
        if (!result.ok())
            throw std::runtime_error(result.error.text);
    }
    const double core_seconds = seconds_since(core_start);

    OpenPath prompts(QString::fromStdString(context.file()));
    const auto window = shown_window(prompts);
    const auto window_start = std::chrono::steady_clock::now();
    context.measure([&] {
        const auto previous = window->csv_data;
        window->open_csv();
        // The read runs on a worker thread; the window is ready once it shows the new record.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (window->csv_data == previous && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        settle(*window);
    });
    const double window_seconds = seconds_since(window_start);
    if (!window->csv_data)
        throw std::runtime_error("the file was not loaded");

    char note[96];
    std::snprintf(note, sizeof note, "core_s=%.3f window/core=%.2f", core_seconds,
                  window_seconds / core_seconds);
    context.note(note);
    if (window_seconds > 1.5 * core_seconds)
        throw std::runtime_error(std::string("window ready after more than 1.5 times the core's "
                                             "load time: ") +
                                 note);
}

// The rows of `file` with, added at the end, rows that put every value check into every
// column: five rows of full width whose values hold C002 to C006, and one row of each length
// whose last value ends in a space (C007 in that column; the shorter ones are C001 rows).
kelvra::CsvData with_findings_in_every_column(const kelvra::CsvData& base) {
    const std::size_t columns = base.column_count();
    std::vector<std::vector<std::string>> rows;
    rows.reserve(base.row_count() + 5 + columns);
    for (std::size_t n = 1; n <= base.row_count(); ++n) {
        const kelvra::Row row = base.row(n);
        rows.emplace_back(row.begin(), row.end());
    }
    for (const char* value : {"1２", "ｱ", "é", "カ\u3099", "??"})
        rows.emplace_back(columns, value);
    for (std::size_t length = 1; length <= columns; ++length) {
        rows.emplace_back(length, "0");
        rows.back().back() = "0 ";
    }
    return kelvra::record_from_values(base.path(), base.encoding(), base.delimiter(), rows);
}

// A successful load of a 1,000-column file with all six value checks in every column (6,001
// result lines): information, structure table, results list and preview, until painted.
void run_window_wide(Context& context) {
    ensure_application();
    const kelvra::ReadResult base = kelvra::read_csv(context.file());
    if (!base.ok())
        throw std::runtime_error(base.error.text);
    const auto record =
        std::make_shared<const kelvra::CsvData>(with_findings_in_every_column(*base.data));

    OpenPath prompts({});
    const auto window = shown_window(prompts);
    context.measure([&] {
        window->load_record(record);
        settle(*window);
    });
    context.note("cols=" + std::to_string(record->column_count()) +
                 " lines=" + std::to_string(kelvra::tally_issues(*record).size()));
}

const CorpusFile wide_dirty{"wide-dirty", "--rows 1000 --extra-columns 990 --dirty 100"};

const Scenario window_open{
    "window-open",
    "open a file in the main window until it is ready (at most 1.5 times read_csv's time)",
    run_window_open,
    {{"utf8-1m"}}};

const Scenario window_wide{
    "window-wide",
    "main window: structure and results of 1,000 columns with every check in every column",
    run_window_wide,
    {{"wide-dirty", Target{.max_seconds = 1.0}}}};

} // namespace
