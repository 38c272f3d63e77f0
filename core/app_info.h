#pragma once

#include <string_view>

namespace kelvra {

// The program's name and version; fixed, there is no configuration. The version is the CMake
// project's, so the package and the program never disagree.
inline constexpr std::string_view APP_NAME = "Kelvra";
inline constexpr std::string_view APP_VERSION = KELVRA_VERSION;

} // namespace kelvra
