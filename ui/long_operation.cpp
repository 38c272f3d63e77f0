/*
 * Runs one piece of work at a time, on a worker thread unless the pacing asks for the caller's
 * own. For a worker, start() filters input application-wide and arms a timer that later reveals
 * the dialog. The hook carries counts out of the work and the cancel flag into it through atomics,
 * which a second timer turns into a percentage. The worker's last act queues work_ended(), which
 * joins the thread, undoes that setup and reports to the caller.
 */
#include "ui/long_operation.h"

#include "app_info.h"
#include "ui/strings.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace kelvra {

namespace {

// How often the dialog's percentage follows the work.
constexpr int PERCENT_INTERVAL_MS = 100;

// The events by which a user operates a window.
bool is_user_input(QEvent::Type type) {
    // Paint, timer and close events are not listed, so they still get through.
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The dialog

ProgressDialog::ProgressDialog(const QString& label_text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("progressDialog"));
    setWindowTitle(qs(APP_NAME));
    // The dialog is opened with show(), not exec(), so it must be made modal here.
    setWindowModality(Qt::ApplicationModal);
    // Only the work's end closes it: no help or close buttons that would suggest otherwise.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    label = new QLabel(label_text);
    label->setWordWrap(true);
    layout->addWidget(label);
    bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setFormat(QStringLiteral("%p%"));
    layout->addWidget(bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_btn = new QPushButton(QStringLiteral("キャンセル"));
    // Otherwise Enter would press this button, the only one here, and cancel the work.
    cancel_btn->setAutoDefault(false);
    buttons->addWidget(cancel_btn);
    layout->addLayout(buttons);

    connect(cancel_btn, &QPushButton::clicked, this, &ProgressDialog::cancel);
}

void ProgressDialog::set_percent(int percent) {
    bar->setValue(std::clamp(percent, 0, 100));
}

// QDialog::reject() is not called, as it would hide the dialog while the work still runs.
void ProgressDialog::reject() {
    cancel();
}

void ProgressDialog::cancel() {
    // The button's state doubles as the "already asked" flag, so pressing Esc repeatedly emits the
    // signal once.
    if (!cancel_btn->isEnabled())
        return;
    // The work stops at its next report; until then the dialog says so.
    cancel_btn->setEnabled(false);
    label->setText(QStringLiteral("キャンセルしています…"));
    emit cancel_requested();
}

// ---------------------------------------------------------------------------------------------
// The operation

LongOperation::LongOperation(QWidget* window, Prompts& prompts)
    : QObject(window), window_(window), prompts_(prompts), reveal_timer_(new QTimer(this)),
      percent_timer_(new QTimer(this)) {
    reveal_timer_->setSingleShot(true);
    connect(reveal_timer_, &QTimer::timeout, this, &LongOperation::reveal);
    percent_timer_->setInterval(PERCENT_INTERVAL_MS);
    connect(percent_timer_, &QTimer::timeout, this, &LongOperation::update_percent);
}

LongOperation::~LongOperation() {
    if (!worker_.joinable())
        return;
    // Set before the join, which would otherwise wait for the work to run its full course.
    cancel_requested_ = true;
    worker_.join();
    release_window();
}

ProgressHook LongOperation::hook() {
    return [this](std::uint64_t done, std::uint64_t total) {
        done_.store(done, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
        // Runs on the thread that reports, ahead of the flag check, so a cancel made in here
        // counts at once.
        if (pacing_.on_progress)
            pacing_.on_progress(done, total);
        return !cancel_requested_.load();
    };
}

bool LongOperation::start(const QString& label_text, Work work, Finished finished) {
    if (busy_)
        return false;
    pacing_ = prompts_.operation_pacing();
    busy_ = true;
    cancel_requested_ = false;
    done_ = 0;
    total_ = 0;

    if (!pacing_.on_worker_thread) {
        {
            // Clears busy_ before finished() runs, so that it may start another operation, and
            // also when the work throws.
            const auto idle = qScopeGuard([this] { busy_ = false; });
            work(hook());
        }
        finished(false);
        emit ended();
        return true;
    }

    label_text_ = label_text;
    finished_ = std::move(finished);
    failure_ = nullptr;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    reveal_timer_->start(pacing_.reveal_after);
    worker_ = std::thread([this, work = std::move(work), progress = hook()] {
        try {
            work(progress);
        } catch (...) {
            failure_ = std::current_exception(); // rethrown on the GUI thread
        }
        // Queued, so that it runs on this object's thread; called directly, the worker would try
        // to join itself.
        QMetaObject::invokeMethod(this, &LongOperation::work_ended, Qt::QueuedConnection);
    });
    return true;
}

void LongOperation::reveal() {
    if (!busy_ || dialog_)
        return;
    dialog_ = new ProgressDialog(label_text_, window_);
    connect(dialog_, &ProgressDialog::cancel_requested, this, [this] { cancel_requested_ = true; });
    update_percent();
    dialog_->show();
    percent_timer_->start();
}

void LongOperation::update_percent() {
    if (!dialog_)
        return;
    const std::uint64_t total = total_.load(std::memory_order_relaxed);
    // The two counts are loaded separately and may not match, so done is capped: 50 of 200 gives
    // 25, 250 of 200 gives 100.
    const std::uint64_t done = std::min(done_.load(std::memory_order_relaxed), total);
    dialog_->set_percent(total == 0 ? 0 : static_cast<int>(done * 100 / total));
}

void LongOperation::work_ended() {
    // Joining first makes failure_ and the work's results visible here, and leaves worker_ free
    // for the next start().
    worker_.join();
    release_window();
    busy_ = false;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    // Moved out first, because finished() may call start(), which assigns finished_ anew.
    const Finished finished = std::exchange(finished_, {});
    finished(cancel_requested_.load());
    emit ended();
}

void LongOperation::release_window() {
    reveal_timer_->stop();
    percent_timer_->stop();
    // dialog_ is null before the deletion begins, so the event filter, still installed, never
    // looks into a half-destroyed dialog.
    delete std::exchange(dialog_, nullptr);
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool LongOperation::inside_dialog(QObject* object) const {
    if (!dialog_)
        return false;
    if (auto* widget = qobject_cast<QWidget*>(object))
        return widget == dialog_ || dialog_->isAncestorOf(widget);
    // Input reaches the dialog's QWindow before its widgets; dropping it there would leave the
    // cancel button dead.
    return object == dialog_->windowHandle();
}

bool LongOperation::eventFilter(QObject* watched, QEvent* event) {
    if (is_user_input(event->type()) && !inside_dialog(watched)) {
        // An accepted override keeps a key from reaching a shortcut (Ctrl+O, Delete).
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvra
