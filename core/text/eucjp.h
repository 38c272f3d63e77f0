#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// EUC-JP as files from Unix and web systems carry it: ASCII; JIS X 0208 as two bytes 0xA1-0xFE,
// mapped as the JIS standard maps it (0xA1C1 is U+301C WAVE DASH, where CP932 has U+FF5E);
// row 13 (0xADA1-0xADFE) with the characters CP932 has there (NEC special characters: ①, Ⅰ,
// ㈱ and so on); half-width katakana as 0x8E and a byte 0xA1-0xDF; JIS X 0212 as 0x8F and two
// bytes 0xA1-0xFE. Any other byte sequence fails the decoding, among them the bytes 0x80-0x8D,
// 0x90-0xA0 and 0xFF on their own and codes of rows without characters.
//
// The functions have the shape of those of the CP932 decoder, so that the reader decodes
// either in the same way: sized first, then decoded into place, in pieces cut at split points.

// Number of characters of each part: JIS X 0208, row 13, JIS X 0212.
inline constexpr int EUCJP_JIS_X_0208_COUNT = 6879;
inline constexpr int EUCJP_ROW_13_COUNT = 83;
inline constexpr int EUCJP_JIS_X_0212_COUNT = 6067;

// The code point of a code (one byte below 0x100, two bytes as lead << 8 | trail, three bytes
// as 0x8F << 16 | first << 8 | second), or -1 when EUC-JP defines none.
[[nodiscard]] std::int32_t eucjp_decode_code(std::uint32_t code) noexcept;

// Decodes EUC-JP bytes into UTF-8 text appended to `out`. Returns false, leaving `out` as it
// was, when some byte sequence is not defined.
[[nodiscard]] bool eucjp_decode(std::string_view bytes, std::string& out);

// The number of bytes of UTF-8 that EUC-JP `bytes` decode to, or nullopt when some byte
// sequence is not defined (a sequence cut by the end included).
[[nodiscard]] std::optional<std::size_t> eucjp_decoded_size(std::string_view bytes) noexcept;

// Offset of the first byte of the first sequence that EUC-JP does not define (its lead byte:
// 0x8E, 0x8F or 0xA1-0xFE, or a byte that leads nothing), or std::string_view::npos when all
// of `bytes` decodes.
[[nodiscard]] std::size_t eucjp_invalid_offset(std::string_view bytes) noexcept;

// Whether all of `bytes` reads as EUC-JP. One pass that stops at the first undefined
// sequence, which text in most other encodings meets within its first non-ASCII bytes.
[[nodiscard]] inline bool eucjp_readable(std::string_view bytes) noexcept {
    return eucjp_invalid_offset(bytes) == std::string_view::npos;
}

// Decodes `bytes`, which eucjp_decoded_size accepted as decoding to `out_end - out` bytes, into
// [out, out_end) and returns `out_end`. Bytes that changed since (a mapped file written by
// another program) and no longer decode to exactly that many bytes make it return nullptr,
// having read nothing outside `bytes` and written nothing outside [out, out_end); what it
// wrote is then of no use.
[[nodiscard]] char* eucjp_decode_valid(std::string_view bytes, char* out, char* out_end) noexcept;

// The first position at or after `from` where EUC-JP `bytes` can be cut so that both parts
// decode on their own: the position after an ASCII byte, which is never part of a longer
// sequence. `bytes.size()` when there is none.
[[nodiscard]] std::size_t eucjp_split_point(std::string_view bytes, std::size_t from) noexcept;

// The decoding failure of EUC-JP `bytes` that break at `offset` (eucjp_invalid_offset):
// "'euc_jp' codec can't decode byte 0xa4 in position 12: EUC-JP として読み込めませんでした".
[[nodiscard]] std::string eucjp_failure_text(std::string_view bytes, std::size_t offset);

} // namespace kelvra
