#pragma once

#include "text/encoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// An integer with "," between groups of three digits: 1000000 gives "1,000,000".
[[nodiscard]] std::string fmt_number(std::int64_t value);

// "Unicode（UTF-8）", "日本語（Windows / CP932）", "Unicode（UTF-16 LE・BOM付き）" or
// "Unicode（UTF-16 BE・BOM付き）".
[[nodiscard]] std::string_view encoding_display_name(Encoding encoding) noexcept;
// "カンマ (,)", "タブ (Tab)", "セミコロン (;)" or "パイプ (|)".
[[nodiscard]] std::string_view delimiter_display_name(char delimiter) noexcept;

// `text` without leading and trailing white space: the 25 White_Space code points and the
// separators U+001C-U+001F. Zero-width characters are kept. Input must be valid UTF-8.
[[nodiscard]] std::string trim_white_space(std::string_view text);

// Two lower-case hexadecimal digits.
[[nodiscard]] std::string hex_byte(unsigned char byte);

} // namespace kelvra
