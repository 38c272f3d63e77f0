#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

namespace kelvra {

// The size a window opens at on a screen whose available area (without panels and docks) is
// `available`, with the window manager's `frame` around it: `preferred`, bounded by what the
// area holds beside the frame. An empty area (no screen) gives `preferred`.
[[nodiscard]] QSize size_within(QSize preferred, QSize available, QMargins frame = {});

// Resizes a dialog to `preferred` bounded by the available area of its parent's screen, with
// the frame the window manager put around the parent's window (a dialog gets one like it), so
// that the whole dialog, title bar and bottom row of buttons included, opens on the screen at
// any scale. Its minimum size is bounded the same way. Once the window manager has framed the
// dialog, it is fitted again with its own frame, and moved back into the area where it sticks
// out.
void resize_within_screen(QWidget& dialog, QSize preferred);

} // namespace kelvra
