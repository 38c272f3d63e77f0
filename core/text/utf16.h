#pragma once

// UTF-16 with a byte-order mark, as spreadsheets save "Unicode text": decoded to UTF-8, piece
// by piece as it arrives, before the file is read like any other.

#include <cstddef>
#include <cstdint>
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

// The most UTF-8 that `bytes` bytes of UTF-16 decode to: three bytes for a code unit of two (a
// pair of four bytes makes four).
[[nodiscard]] constexpr std::size_t utf16_utf8_room(std::size_t bytes) noexcept {
    return bytes / 2 * 3;
}

// How far one call of utf16_decode went.
struct Utf16Step {
    std::size_t read = 0;    // bytes of the input decoded
    std::size_t written = 0; // bytes of UTF-8 written
    bool failed = false;     // the code unit at `read` does not decode
};

// Decodes UTF-16 `units` of `order` strictly into `out`, which has room for
// utf16_utf8_room(units.size()) bytes, from their start up to the first code unit that does
// not decode (a surrogate without its partner, or a last byte without a second one). Unless
// `at_end`, a character that the bytes after `units` may complete (a last byte alone, a high
// surrogate in the last code unit) is left for the next call, unread and not failed; so a text
// may be decoded in pieces of any size, each starting where the one before stopped reading.
[[nodiscard]] Utf16Step utf16_decode(std::string_view units, Utf16Order order, bool at_end,
                                     char* out) noexcept;

// The offset in UTF-16 `units` of `order` (the mark already removed) of the first code unit
// that does not decode, or std::string_view::npos when all of them do.
[[nodiscard]] std::size_t utf16_first_invalid(std::string_view units, Utf16Order order) noexcept;

// The decoding failure of a file whose UTF-16 breaks at `offset` of the file (mark included):
// "'utf-16-le' codec can't decode bytes in position 6-7: UTF-16 LE として読み込めませんでした",
// or, where `lone_byte` is the file's last byte alone at `offset`, "... can't decode byte 0x41
// in position 9: ...".
[[nodiscard]] std::string utf16_failure_text(Utf16Order order, std::uint64_t offset,
                                             std::optional<unsigned char> lone_byte);

} // namespace kelvra
