#include "app/window_fit.h"

namespace kelvra {

namespace {
constexpr QSize PREFERRED_SIZE(1500, 900);
constexpr QSize MINIMUM_SIZE(1200, 800);
} // namespace

WindowFit window_fit(QSize available) {
    if (available.isEmpty())
        return {PREFERRED_SIZE, MINIMUM_SIZE, false};
    const bool fits = available.width() >= PREFERRED_SIZE.width() &&
                      available.height() >= PREFERRED_SIZE.height();
    return {PREFERRED_SIZE.boundedTo(available), MINIMUM_SIZE.boundedTo(available), !fits};
}

} // namespace kelvra
