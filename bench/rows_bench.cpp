// The list of a result line's rows: opening it on a line of a million rows.
#include "app/issue_rows_dialog.h"
#include "bench/scenario.h"
#include "read/reader.h"
#include "ui/prompts.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using kelvra::bench::Context;
using kelvra::bench::CorpusFile;
using kelvra::bench::Scenario;
using kelvra::bench::Target;

void ensure_application() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "kelvra-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setPalette(kelvra::light_palette());
}

// Nothing is asked while the list is opened.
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

// A file in which every value of every row holds C002, C003 and C006: the line (C003, column
// index 0) counts every row, and since the code has a line in every column, each row is read again
// to tell its column (the slower of the two ways a list is found). Timed from the click until
// the dialog is shown and painted.
void run_rows_open(Context& context) {
    ensure_application();
    const kelvra::ReadResult read = kelvra::read_csv(context.file());
    if (!read.ok())
        throw std::runtime_error(read.error.text);
    const std::shared_ptr<const kelvra::CsvData> data = read.data;
    const kelvra::IssueKey key{kelvra::Check::C003, 0};
    NoPrompts prompts;
    std::size_t rows = 0;
    std::size_t bytes = 0;
    context.measure([&] {
        kelvra::IssueRowsDialog dialog(data, key, kelvra::HeaderMode::header, nullptr, prompts);
        dialog.show();
        QApplication::processEvents();
        dialog.repaint();
        rows = dialog.model().total();
        bytes = dialog.model().memory_bytes();
    });
    if (rows < 1'000'000)
        throw std::runtime_error("the line lists " + std::to_string(rows) + " rows");
    char note[96];
    std::snprintf(note, sizeof note, "rows=%zu list_bytes=%zu", rows, bytes);
    context.note(note);
}

const CorpusFile findings_1m{"hostile-findings-1m-rows", "hostile findings 101000000 10"};

const Scenario rows_open{"rows-open",
                         "list of a result line's rows: open it on a line of 1,000,000 rows",
                         run_rows_open,
                         {{"hostile-findings-1m-rows", Target{.max_seconds = 1.0}}}};

} // namespace
