/*
 * Fits the main window's opening and minimum sizes to the screen.
 */
#include "app/window_fit.h"

namespace kelvra {

namespace {
constexpr QSize PREFERRED_SIZE(1500, 900);
constexpr QSize MINIMUM_SIZE(1200, 800);
} // namespace

WindowFit window_fit(QSize available, QMargins frame) {
    if (available.isEmpty())
        return {PREFERRED_SIZE, MINIMUM_SIZE, false};
    const QSize room = available.shrunkBy(frame);
    const bool fits =
        room.width() >= PREFERRED_SIZE.width() && room.height() >= PREFERRED_SIZE.height();
    // With 1280 x 720 available and no frame, this gives size 1280 x 720, minimum 1200 x 720, and
    // maximized.
    return {PREFERRED_SIZE.boundedTo(room), MINIMUM_SIZE.boundedTo(room), !fits};
}

} // namespace kelvra
