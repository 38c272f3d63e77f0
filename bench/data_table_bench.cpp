// The data table on a file of a million rows: opening it until painted, a jump to a row, one
// page of scrolling, the search, and the memory the table adds beside the record's.
#include "app/data_table_rows.h"
#include "app/data_table_window.h"
#include "bench/scenario.h"
#include "read/reader.h"
#include "ui/prompts.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kelvra::bench::Context;
using kelvra::bench::Scenario;
using kelvra::bench::Target;

// One application object for the process, as the program has.
void ensure_application() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "kelvra-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setPalette(kelvra::light_palette());
}

// Nothing is asked while the table is used.
class NoPrompts final : public kelvra::Prompts {
  public:
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    void critical(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    int run_dialog(QDialog&) override { return QDialog::Rejected; }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The resident memory of the process now, in bytes.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct Loaded {
    std::shared_ptr<const kelvra::CsvData> data;
    std::set<kelvra::IssueKey> active;
};

Loaded load(const Context& context) {
    kelvra::ReadResult read = kelvra::read_csv(context.file());
    if (!read.ok())
        throw std::runtime_error(read.error.text);
    Loaded loaded{std::move(read.data), {}};
    for (const kelvra::IssueCount& line : loaded.data->tally(kelvra::HeaderMode::header))
        loaded.active.insert(line.key);
    return loaded;
}

// Lets the window lay itself out and paints it.
void settle(QWidget& window) {
    QApplication::processEvents();
    window.repaint();
}

std::unique_ptr<kelvra::DataTableWindow> open_table(const Loaded& loaded, NoPrompts& prompts) {
    auto window = std::make_unique<kelvra::DataTableWindow>(nullptr, prompts);
    window->resize(1366, 768);
    window->show_record(loaded.data, kelvra::HeaderMode::header, loaded.active);
    window->show();
    settle(*window);
    return window;
}

// From the button until the table is shown and painted, median of five tries after one that
// pays for what a process does once (fonts, the first pages of its heap). The note sets the
// memory that first table added (resident, a window of its own included) beside the record's.
void run_table_open(Context& context) {
    ensure_application();
    const Loaded loaded = load(context);
    NoPrompts prompts;
    // The first table of the process, kept open: what it adds is all the table costs, the
    // fonts and buffers of a first window included.
    const std::size_t before = resident_bytes();
    std::unique_ptr<kelvra::DataTableWindow> kept = open_table(loaded, prompts);
    const std::size_t after = resident_bytes();
    const std::size_t added = after - std::min(before, after);
    const std::size_t model_bytes = kept->model().memory_bytes();
    kept.reset();

    std::vector<double> seconds;
    std::vector<double> cpu;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const double cpu_start = kelvra::bench::process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const auto window = open_table(loaded, prompts);
        seconds.push_back(seconds_since(start));
        cpu.push_back(kelvra::bench::process_cpu_seconds() - cpu_start);
    }
    context.set_measured(std::chrono::duration<double>(median(seconds)), median(cpu));
    char note[160];
    std::snprintf(note, sizeof note,
                  "rows=%zu record_mb=%.1f table_rss_added_mb=%.1f model_bytes=%zu",
                  loaded.data->row_count(), static_cast<double>(loaded.data->memory_bytes()) / 1e6,
                  static_cast<double>(added) / 1e6, model_bytes);
    context.note(note);
    if (model_bytes > 1'000'000)
        throw std::runtime_error(std::string("the model holds more than a megabyte: ") + note);
}

// A jump to a row far from the current one (a finding's row, as from the rows dialog) until
// painted: median of eleven rows spread over the file.
void run_table_jump(Context& context) {
    ensure_application();
    const Loaded loaded = load(context);
    NoPrompts prompts;
    const auto window = open_table(loaded, prompts);
    const std::size_t rows = loaded.data->row_count();
    std::vector<double> seconds;
    std::vector<double> cpu;
    for (int attempt = 0; attempt < 11; ++attempt) {
        // Back and forth: every jump goes half the file or more.
        const std::size_t target = attempt % 2 == 0 ? rows - static_cast<std::size_t>(attempt) * 997
                                                    : 2 + static_cast<std::size_t>(attempt) * 1009;
        const double cpu_start = kelvra::bench::process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        if (!window->show_cell(target, 3))
            throw std::runtime_error("row " + std::to_string(target) + " not shown");
        settle(*window);
        seconds.push_back(seconds_since(start));
        cpu.push_back(kelvra::bench::process_cpu_seconds() - cpu_start);
    }
    context.set_measured(std::chrono::duration<double>(median(seconds)), median(cpu));
    context.note("rows=" + std::to_string(rows));
}

// One page down (the Page Down key in the table) until painted, median of 21 pages in the
// middle of the file.
void run_table_page(Context& context) {
    ensure_application();
    const Loaded loaded = load(context);
    NoPrompts prompts;
    const auto window = open_table(loaded, prompts);
    auto* table = window->findChild<QTableView*>(QStringLiteral("dataTable"));
    window->show_cell(loaded.data->row_count() / 2, 0);
    settle(*window);
    std::vector<double> seconds;
    std::vector<double> cpu;
    for (int attempt = 0; attempt < 21; ++attempt) {
        const auto before = window->current_cell();
        const double cpu_start = kelvra::bench::process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(table, &press);
        settle(*window);
        seconds.push_back(seconds_since(start));
        cpu.push_back(kelvra::bench::process_cpu_seconds() - cpu_start);
        if (window->current_cell() == before)
            throw std::runtime_error("Page Down did not move");
    }
    context.set_measured(std::chrono::duration<double>(median(seconds)), median(cpu));
    context.note("rows=" + std::to_string(loaded.data->row_count()));
}

// The search of every listed row for a text in any column, both cores: median of five.
void run_table_search(Context& context) {
    const Loaded loaded = load(context);
    const kelvra::TableRows rows = kelvra::TableRows::all(*loaded.data, kelvra::HeaderMode::header);
    const kelvra::SearchQuery query{"ｱ", std::nullopt};
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::size_t found = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const double cpu_start = kelvra::bench::process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        found = kelvra::search_rows(*loaded.data, rows, query)->size();
        seconds.push_back(seconds_since(start));
        cpu.push_back(kelvra::bench::process_cpu_seconds() - cpu_start);
    }
    context.set_measured(std::chrono::duration<double>(median(seconds)), median(cpu));
    context.note("rows=" + std::to_string(rows.size()) + " found=" + std::to_string(found));
}

const Scenario table_open{"table-open",
                          "data table: open it on 1,000,000 rows until painted (median of 5)",
                          run_table_open,
                          {{"utf8-1m", Target{.max_seconds = 1.0}}}};

const Scenario table_jump{"table-jump",
                          "data table: jump to a far row until painted (median of 11)",
                          run_table_jump,
                          {{"utf8-1m", Target{.max_seconds = 0.1}}}};

const Scenario table_page{"table-page",
                          "data table: one page down until painted (median of 21)",
                          run_table_page,
                          {{"utf8-1m", Target{.max_seconds = 0.1}}}};

const Scenario table_search{"table-search",
                            "data table: search every row for a text in any column (median of 5)",
                            run_table_search,
                            {{"utf8-1m"}}};

} // namespace
