#pragma once

#include <QPalette>
#include <QString>

namespace kelvra {

// The fixed light palette installed on the application whatever the desktop theme.
[[nodiscard]] QPalette light_palette();

} // namespace kelvra
