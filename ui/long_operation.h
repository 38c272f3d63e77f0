#pragma once

#include "progress.h"
#include "ui/prompts.h"

#include <QDialog>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kelvra {

// The modal dialog of a long operation: what is being done, the percentage done and a
// "キャンセル" button. Pressing it, Esc or the window's close button ask the work to stop; the
// dialog stays until it has stopped.
class ProgressDialog : public QDialog {
    Q_OBJECT

  public:
    ProgressDialog(const QString& label_text, QWidget* parent);

    void set_percent(int percent);
    void reject() override; // Esc and the close button cancel like the button does

    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel_btn = nullptr;

  signals:
    void cancel_requested();

  private:
    void cancel();
};

// Runs the long operations of one window (a load, the extraction write, the report write), one
// at a time, on a worker thread: the window keeps painting, and once the work has run for a
// moment a modal ProgressDialog shows how far it has come and lets the user cancel. Until the
// work ends, every key and mouse input outside that dialog is dropped, so that nothing else can
// be started or changed meanwhile, and the cursor shows that the program is busy.
//
// The work gets a ProgressHook to pass on to the reader or a writer: the hook records the
// progress and returns false once the user cancelled. When the work has ended, `finished` runs
// on the GUI thread with whether the user asked to cancel; whatever the work produced is handed
// over through what its lambda captured (the thread's end makes it visible to the GUI thread).
//
// How the work is run comes from Prompts::operation_pacing, so tests can run it at once on
// their own thread, or on the worker with the dialog shown at a known point.
class LongOperation : public QObject {
    Q_OBJECT

  public:
    using Work = std::function<void(const ProgressHook& progress)>;
    using Finished = std::function<void(bool cancelled)>;

    // `window`: the parent of the progress dialog, whose style sheet it takes.
    LongOperation(QWidget* window, Prompts& prompts);
    // Asks running work to stop and waits for it; `finished` is not called then.
    ~LongOperation() override;
    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;

    // Starts `work`; `label_text` tells the user what is being done. Returns false and starts
    // nothing while another operation of this window runs.
    bool start(const QString& label_text, Work work, Finished finished);
    [[nodiscard]] bool busy() const noexcept { return busy_; }
    // The progress dialog while it is shown, else null.
    [[nodiscard]] ProgressDialog* progress_dialog() const noexcept { return dialog_; }

  signals:
    // The work has ended and `finished` has run.
    void ended();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    [[nodiscard]] ProgressHook hook();
    void reveal();
    void update_percent();
    void work_ended();
    void release_window();
    [[nodiscard]] bool inside_dialog(QObject* object) const;

    QWidget* window_;
    Prompts& prompts_;
    OperationPacing pacing_;
    bool busy_ = false;
    QString label_text_;
    Finished finished_;
    std::thread worker_;
    std::exception_ptr failure_;
    std::atomic<bool> cancel_requested_{false};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    QTimer* reveal_timer_ = nullptr;
    QTimer* percent_timer_ = nullptr;
    ProgressDialog* dialog_ = nullptr;
};

} // namespace kelvra
