#pragma once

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

// 1500 x 900 where the available area holds it, otherwise as much of it as the area holds; the
// minimum is 1200 x 800, bounded by the available area as well. An empty area (no screen)
// gives the preferred sizes.
[[nodiscard]] WindowFit window_fit(QSize available);

} // namespace kelvra
