#pragma once

#include "read/read_choice.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

class QDialog;
class QWidget;

namespace kelvra {

// How a window carries out a long operation (a load or a write); see LongOperation.
struct OperationPacing {
    // Off the GUI thread, so that the window keeps painting. Without it the work runs at once
    // on the calling thread and no progress dialog appears: for tests that only look at what
    // the operation produces.
    bool on_worker_thread = true;
    // How long the work runs before the progress dialog appears; shorter work never shows it.
    std::chrono::milliseconds reveal_after{300};
    // Called on the worker thread at every progress report, before the work goes on; a test
    // holds the work here to act at a known point.
    std::function<void(std::uint64_t done, std::uint64_t total)> on_progress;
};

// The one seam through which the windows open file dialogs, message boxes and their own modal
// dialogs, so that tests can answer them without a user.
class Prompts {
  public:
    virtual ~Prompts() = default;

    // The path picked in the platform's open dialog, or an empty text when cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;
    // The path picked in the platform's save dialog, or an empty text when cancelled.
    virtual QString save_file_name(QWidget* parent, const QString& caption,
                                   const QString& proposed_path, const QString& filter) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // An information box with a button for a next step beside OK; true when the user chose
    // it. Without an override, the plain information box, and the step is not taken.
    virtual bool information_with_action(QWidget* parent, const QString& title, const QString& text,
                                         const QString& action) {
        (void)action;
        information(parent, title, text);
        return false;
    }
    // The open dialog of a CSV file, which also offers how to read it: the path picked (empty
    // when cancelled) and, in `choice`, the encoding and delimiter chosen there. Without an
    // override, open_file_name, and `choice` stays as it is.
    virtual QString open_csv_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter, ReadChoice& choice) {
        (void)choice;
        return open_file_name(parent, caption, dir, filter);
    }
    // A critical box with a button for a next step beside OK; true when the user chose it.
    // Without an override, the plain critical box, and the step is not taken.
    virtual bool critical_with_action(QWidget* parent, const QString& title, const QString& text,
                                      const QString& action) {
        (void)action;
        critical(parent, title, text);
        return false;
    }
    // Runs a modal dialog of the system's own; returns its result code.
    virtual int run_dialog(QDialog& dialog) = 0;
    // How long operations are run; the platform's way unless a test says otherwise.
    [[nodiscard]] virtual OperationPacing operation_pacing() { return {}; }
};

// The real dialogs and message boxes of the platform.
[[nodiscard]] Prompts& platform_prompts();

} // namespace kelvra
