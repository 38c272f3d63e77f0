#include "ui/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kelvra {

namespace {

// Fits a dialog once more when the window manager has framed it: only then is its own frame
// known, which may differ from its parent's (a maximized window has no borders). The dialog
// shrinks where it does not fit with that frame, and moves back into the area where its frame
// sticks out. Once only: later sizes and places are the user's.
class FitWhenFramed final : public QObject {
  public:
    explicit FitWhenFramed(QWidget& dialog) : QObject(&dialog), dialog_(dialog) {
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == &dialog_ &&
            (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
            fit();
        return false;
    }

  private:
    void fit() {
        const QWindow* handle = dialog_.windowHandle();
        if (fitted_ || handle == nullptr || !dialog_.isVisible())
            return;
        const QMargins frame = handle->frameMargins();
        const QScreen* screen = dialog_.screen();
        if (frame.isNull() || screen == nullptr)
            return; // not framed yet, or a platform that draws no frame
        fitted_ = true;
        const QRect area = screen->availableGeometry();
        const QSize size = size_within(dialog_.size(), area.size(), frame);
        if (size != dialog_.size())
            dialog_.resize(size);
        const QSize outer = size.grownBy(frame);
        const QPoint at = dialog_.frameGeometry().topLeft();
        const QPoint inside(std::clamp(at.x(), area.left(), area.right() + 1 - outer.width()),
                            std::clamp(at.y(), area.top(), area.bottom() + 1 - outer.height()));
        if (inside != at)
            dialog_.move(inside);
    }

    QWidget& dialog_;
    bool fitted_ = false;
};

} // namespace

QSize size_within(QSize preferred, QSize available, QMargins frame) {
    if (available.isEmpty())
        return preferred;
    return preferred.boundedTo(available.shrunkBy(frame));
}

void resize_within_screen(QWidget& dialog, QSize preferred) {
    const QWidget* parent = dialog.parentWidget();
    const QWidget* window = parent != nullptr ? parent->window() : nullptr;
    const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen != nullptr ? screen->availableGeometry().size() : QSize();
    const QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    dialog.setMinimumSize(size_within(dialog.minimumSize(), available, frame));
    dialog.resize(size_within(preferred, available, frame));
    new FitWhenFramed(dialog);
}

} // namespace kelvra
