#pragma once

#include "text/encoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// An integer with "," between groups of three digits: 1000000 gives "1,000,000".
[[nodiscard]] std::string fmt_number(std::int64_t value);

// "Unicode（UTF-8）", "日本語（Windows / CP932）", "Unicode（UTF-16 LE・BOM付き）",
// "Unicode（UTF-16 BE・BOM付き）", "日本語（EUC-JP）" or
// "Unicode（UTF-8・読めないバイトを�にする）". UTF-16 read without a mark (`had_bom` false, only
// when chosen) is "Unicode（UTF-16 LE）" or "Unicode（UTF-16 BE）".
[[nodiscard]] std::string_view encoding_display_name(Encoding encoding,
                                                     bool had_bom = true) noexcept;
// "カンマ (,)", "タブ (Tab)", "セミコロン (;)" or "パイプ (|)"; a delimiter chosen beyond these
// four is "その他 (:)", or "その他 (0x01)" for a control character, "その他 (スペース)" for the
// space.
[[nodiscard]] std::string delimiter_display_name(char delimiter);

// `text` without leading and trailing white space: the 25 White_Space code points and the
// separators U+001C-U+001F. Zero-width characters are kept. Input must be valid UTF-8.
[[nodiscard]] std::string trim_white_space(std::string_view text);

// Two lower-case hexadecimal digits.
[[nodiscard]] std::string hex_byte(unsigned char byte);

} // namespace kelvra
