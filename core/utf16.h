#pragma once

// UTF-16 with a byte-order mark, as spreadsheets save "Unicode text": decoded to UTF-8 whole
// before the file is read like any other.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

enum class Utf16Order { little_endian, big_endian };

// The byte order that a byte-order mark at the start of `bytes` announces (FF FE little
// endian, FE FF big endian), or nullopt when they start with neither.
[[nodiscard]] std::optional<Utf16Order> utf16_order(std::string_view bytes) noexcept;

// The decoding failure of a file that starts with a UTF-32 byte-order mark (FF FE 00 00 little
// endian, 00 00 FE FF big endian), which is not read: taken for UTF-16 or CP932 it would give
// text full of NULs. Empty when `bytes` start with neither. Asked before utf16_order, whose
// little-endian mark begins the UTF-32 one.
[[nodiscard]] std::string utf32_mark_failure(std::string_view bytes);

// Decodes UTF-16 `units` of `order` (the mark already removed) strictly, appending UTF-8 to
// `out`. Returns std::string_view::npos, or the offset in `units` of the first code unit that
// does not decode (a surrogate without its partner, or a last byte without a second one); then
// `out` holds an unspecified part of the text.
[[nodiscard]] std::size_t utf16_to_utf8(std::string_view units, Utf16Order order, std::string& out);

// The decoding failure of a file of `bytes` (mark included) whose UTF-16 breaks at `offset`
// of the file: "'utf-16-le' codec can't decode bytes in position 6-7: UTF-16 LE
// として読み込めませんでした", or for a lone last byte "... can't decode byte 0x41 in position 9:
// ...".
[[nodiscard]] std::string utf16_failure_text(std::string_view bytes, Utf16Order order,
                                             std::size_t offset);

} // namespace kelvra
