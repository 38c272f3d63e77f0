// The main window: opening a large file until the window is ready, and building the structure
// table and results list of a wide file with findings in every column.
#include "app/kelvra_app.h"
#include "bench/scenario.h"
#include "read/reader.h"
#include "results/attribution.h"
#include "tests/support/records.h"
#include "ui/prompts.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "CSVファイルを開く" on a new window, from the click until the window shows the file.
double open_in_window(const std::string& file) {
    OpenPath prompts(QString::fromStdString(file));
    const auto window = shown_window(prompts);
    const auto start = std::chrono::steady_clock::now();
    // The read runs on a worker thread; the window is ready once it has shown the new record
    // and painted. The event loop sleeps meanwhile, as the program's does: polling it would
    // take a core from the read.
    QEventLoop loop;
    QObject::connect(window->operation, &kelvra::LongOperation::ended, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
    window->open_csv();
    if (!window->csv_data)
        loop.exec();
    settle(*window);
    if (!window->csv_data)
        throw std::runtime_error("the file was not loaded");
    return seconds_since(start);
}

// Opening a large file in the window until it is ready, against the core's own load of the
// same file, in alternating pairs so that both meet the same machine; the window's median may
// be at most 1.5 times the core's. A first pair is not counted: it pays for what a process
// does once (the first pages of its heap, the fonts of the first painted text), and a single
// slow try is left to the median.
void run_window_open(Context& context) {
    ensure_application();
    const auto core_load = [&] {
        const auto start = std::chrono::steady_clock::now();
        const kelvra::ReadResult result = kelvra::read_csv(context.file());
        if (!result.ok())
            throw std::runtime_error(result.error.text);
        return seconds_since(start);
    };
    (void)core_load();
    (void)open_in_window(context.file());

    constexpr int PAIRS = 5;
    std::vector<double> core_seconds;
    std::vector<double> window_seconds;
    std::vector<double> window_cpu_seconds;
    for (int pair = 0; pair < PAIRS; ++pair) {
        core_seconds.push_back(core_load());
        const double cpu_start = kelvra::bench::process_cpu_seconds();
        window_seconds.push_back(open_in_window(context.file()));
        window_cpu_seconds.push_back(kelvra::bench::process_cpu_seconds() - cpu_start);
    }

    const double core = median(core_seconds);
    const double window = median(window_seconds);
    context.set_measured(std::chrono::duration<double>(window), median(window_cpu_seconds));
    char note[96];
    std::snprintf(note, sizeof note, "core_s=%.3f window_s=%.3f window/core=%.2f", core, window,
                  window / core);
    context.note(note);
    if (window > 1.5 * core)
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
                 " lines=" + std::to_string(record->tally(kelvra::HeaderMode::header).size()));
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
