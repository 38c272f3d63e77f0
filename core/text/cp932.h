#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// The one CP932 codec of the system: Windows code page 932 as Microsoft maps it, with
// 0x80, 0xA0 and 0xFD-0xFF as single bytes and the user-defined area 0xF040-0xF9FC.
// Decoding is strict; encoding refuses every code point without a code.

// Number of characters the code page decodes to, and of code points the encoder accepts.
inline constexpr int CP932_DECODABLE_COUNT = 9402;
inline constexpr int CP932_REPRESENTABLE_COUNT = 9408;

namespace detail {
// One bit per BMP code point: set where CP932 has a code. Lets the checks ask about every
// character of a file without a call.
extern const std::array<std::uint64_t, 0x10000 / 64> CP932_BMP_BITS;
// The code written for each BMP code point from U+0080; 0 where CP932 has none (and below
// U+0080, where the code is the code point itself).
extern const std::array<std::uint16_t, 0x10000> CP932_BMP_CODES;
} // namespace detail

// The CP932 code of `cp` (one byte below 0x100, else lead byte << 8 | trail byte), or -1
// when CP932 cannot represent it. Where the code page has several codes the JIS X 0208 one
// wins, then the NEC special character, then the NEC-selected IBM extension; the IBM
// extension codes (lead bytes 0xFA-0xFC) are never produced.
[[nodiscard]] inline int cp932_encode_char(char32_t cp) noexcept {
    if (cp < 0x80)
        return static_cast<int>(cp);
    if (cp > 0xFFFF)
        return -1;
    const std::uint16_t code = detail::CP932_BMP_CODES[cp];
    return code != 0 ? code : -1;
}

[[nodiscard]] inline bool cp932_representable(char32_t cp) noexcept {
    return cp < 0x10000 && ((detail::CP932_BMP_BITS[cp >> 6] >> (cp & 63)) & 1u) != 0;
}

// The code point of a one- or two-byte code (as returned by cp932_encode_char), or -1.
[[nodiscard]] std::int32_t cp932_decode_code(unsigned code) noexcept;

// Decodes CP932 bytes into UTF-8 text appended to `out`. Returns false, leaving `out` as it
// was, when some byte sequence is not defined by the code page.
[[nodiscard]] bool cp932_decode(std::string_view bytes, std::string& out);

// The number of bytes of UTF-8 that CP932 `bytes` decode to, or nullopt when some byte
// sequence is not defined by the code page (a lead byte at the very end included).
[[nodiscard]] std::optional<std::size_t> cp932_decoded_size(std::string_view bytes) noexcept;

// Offset of the first byte of the first sequence that the code page does not define (the lead
// byte of a pair), or std::string_view::npos when all of `bytes` decodes.
[[nodiscard]] std::size_t cp932_invalid_offset(std::string_view bytes) noexcept;

// Decodes `bytes`, which cp932_decoded_size accepted as decoding to `out_end - out` bytes, into
// [out, out_end) and returns `out_end`. Bytes that changed since (a mapped file written by
// another program) may decode otherwise: then it returns nullptr, having read nothing outside
// `bytes` and written nothing outside [out, out_end), and what it wrote is of no use.
[[nodiscard]] char* cp932_decode_valid(std::string_view bytes, char* out, char* out_end) noexcept;

// The first position at or after `from` where CP932 `bytes` can be cut so that both parts
// decode on their own: the position after a byte below 0x40, which is never the second byte
// of a pair. `bytes.size()` when there is none.
[[nodiscard]] std::size_t cp932_split_point(std::string_view bytes, std::size_t from) noexcept;

// Encodes valid UTF-8 text as CP932 appended to `out`. Returns false at the first code point
// that CP932 cannot represent (what was appended before it stays).
[[nodiscard]] bool cp932_encode(std::string_view utf8, std::string& out);

} // namespace kelvra
