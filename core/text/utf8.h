#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// Offset of the first byte where `bytes` stops being valid UTF-8 as RFC 3629 defines it
// (no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence), or
// std::string_view::npos when the whole input is valid.
[[nodiscard]] std::size_t utf8_invalid_offset(std::string_view bytes) noexcept;

[[nodiscard]] inline bool is_valid_utf8(std::string_view bytes) noexcept {
    return utf8_invalid_offset(bytes) == std::string_view::npos;
}

// UTF-8 decoding with replacement: each maximal ill-formed subsequence (a stray byte, a
// sequence cut short or ill-formed: the longest start of a well-formed sequence, else one
// byte) becomes one U+FFFD, as the Unicode standard recommends. An overlong form, an encoded
// surrogate and a byte 0xF5-0xFF give one U+FFFD per byte; valid input stays as it is.
// The functions have the shape of those of the CP932 decoder, so that the reader decodes
// either in the same way: sized first, then decoded into place, in pieces cut at split points.

// The number of bytes that `bytes` decode to with replacement. Never nullopt: every byte
// sequence decodes (the optional is the CP932 decoder's shape).
[[nodiscard]] std::optional<std::size_t> utf8_replace_decoded_size(std::string_view bytes) noexcept;

// Decodes `bytes` with replacement into [out, out_end), which utf8_replace_decoded_size gave
// the size of, and returns `out_end`. Bytes that changed since (a mapped file written by
// another program) and no longer decode to exactly that many bytes make it return nullptr,
// having read nothing outside `bytes` and written nothing outside [out, out_end); what it
// wrote is then of no use.
[[nodiscard]] char* utf8_replace_decode_valid(std::string_view bytes, char* out,
                                              char* out_end) noexcept;

// The first position at or after `from` where `bytes` can be cut so that both parts decode
// with replacement to what the whole does: before a byte that is no continuation byte, or
// after three continuation bytes in a row (no sequence is longer than four bytes).
// `bytes.size()` when there is none.
[[nodiscard]] std::size_t utf8_replace_split_point(std::string_view bytes,
                                                   std::size_t from) noexcept;

// `bytes` decoded with replacement into a string of its own, e.g. to show a name whose bytes
// are not UTF-8 (the bytes themselves stay the name).
[[nodiscard]] std::string utf8_for_display(std::string_view bytes);

// Appends the UTF-8 form of `cp` (which must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// Decodes the code point starting at `pos` (< text.size()) of valid UTF-8 text and moves `pos`
// past it. On other bytes it still reads nothing outside `text`: a sequence cut by the end
// gives U+FFFD and moves `pos` to the end. Text checked once may have changed since (a mapped
// file written by another program), so no caller can rely on the check for its memory.
[[nodiscard]] inline char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    const std::size_t left = text.size() - pos;
    if (b0 < 0xE0) {
        if (left < 2) [[unlikely]] {
            pos = text.size();
            return 0xFFFD;
        }
        const char32_t cp =
            ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3Fu);
        pos += 2;
        return cp;
    }
    if (b0 < 0xF0) {
        if (left < 3) [[unlikely]] {
            pos = text.size();
            return 0xFFFD;
        }
        const char32_t cp = ((b0 & 0x0Fu) << 12) |
                            ((static_cast<unsigned char>(text[pos + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(text[pos + 2]) & 0x3Fu);
        pos += 3;
        return cp;
    }
    if (left < 4) [[unlikely]] {
        pos = text.size();
        return 0xFFFD;
    }
    const char32_t cp = ((b0 & 0x07u) << 18) |
                        ((static_cast<unsigned char>(text[pos + 1]) & 0x3Fu) << 12) |
                        ((static_cast<unsigned char>(text[pos + 2]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(text[pos + 3]) & 0x3Fu);
    pos += 4;
    return cp;
}

// Number of code points in valid UTF-8 text.
[[nodiscard]] std::size_t count_code_points(std::string_view text) noexcept;

// Bytes of the first `count` code points of valid UTF-8 text (all of it when it holds fewer).
[[nodiscard]] std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count) noexcept;

} // namespace kelvra
