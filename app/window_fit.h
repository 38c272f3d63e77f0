#pragma once

#include <QMargins>
#include <QSize>

namespace kelvra {

// The size the main window opens at and the smallest size it allows on a screen whose
// available area (without panels and docks) is `available`.
struct WindowFit {
    QSize size;
    QSize minimum;
    // The preferred size does not fit: the window opens maximized, so that its frame too stays
    // on the screen.
    bool maximized = false;

    friend bool operator==(const WindowFit&, const WindowFit&) = default;
};

// The window's own size (without its frame): 1500 x 900 where the available area holds it with
// the window manager's `frame` around it, otherwise as much as the area holds beside the frame;
// the minimum is 1200 x 800, bounded the same way. An empty area (no screen) gives the
// preferred sizes.
[[nodiscard]] WindowFit window_fit(QSize available, QMargins frame = {});

} // namespace kelvra
