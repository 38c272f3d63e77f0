#pragma once

#include <string_view>

namespace kelvra {

// The program's name and version; fixed, there is no configuration.
inline constexpr std::string_view APP_NAME = "Kelvra";
inline constexpr std::string_view APP_VERSION = "0.6.12";

} // namespace kelvra
