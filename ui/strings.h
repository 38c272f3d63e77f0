#pragma once

// The core's text (UTF-8 in std::string and std::string_view) as the windows show it.

#include <QString>

#include <string_view>

namespace kelvra {

// `text` (UTF-8) as a QString.
[[nodiscard]] QString qs(std::string_view text);

// The program's version as the main window and the extraction dialog show it:
// "Version 0.6.12".
[[nodiscard]] QString version_text();

} // namespace kelvra
