#pragma once

// What the table-driven decoders of legacy Japanese encodings (CP932, EUC-JP) share: each
// character's UTF-8 bytes kept as one word ready to store, and ASCII runs taken 16 bytes at a
// time. For the decoders' own files only.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvra::detail {

// A character's UTF-8 bytes in memory order in the low three bytes, their count in the top
// byte; 0 where a table defines nothing. Only BMP characters fit, which is all these
// encodings have.
using Utf8Word = std::uint32_t;

constexpr Utf8Word utf8_word(char32_t cp) noexcept {
    if (cp < 0x80)
        return cp | 1u << 24;
    if (cp < 0x800)
        return (0xC0 | (cp >> 6)) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24;
    return (0xE0 | (cp >> 12)) | (0x80 | ((cp >> 6) & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 |
           3u << 24;
}

constexpr unsigned word_length(Utf8Word word) noexcept {
    return word >> 24;
}

// Stores `word` at `out` and moves `out` past its bytes: a whole word of four bytes where the
// output has room for it, else byte by byte. False, storing nothing, when [out, out_end) is too
// short for the character.
inline bool store_word(Utf8Word word, char*& out, char* out_end) noexcept {
    const unsigned length = word_length(word);
    if (out_end - out >= 4) {
        std::memcpy(out, &word, 4);
    } else {
        if (out_end - out < static_cast<std::ptrdiff_t>(length)) [[unlikely]]
            return false;
        for (unsigned i = 0; i < length; ++i)
            out[i] = static_cast<char>(word >> (8 * i));
    }
    out += length;
    return true;
}

inline bool is_ascii8(const unsigned char* p) noexcept {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    return (chunk & 0x8080808080808080ull) == 0;
}

// Number of ASCII bytes at the start of [p, end), looked at 16 (or 8) bytes at a time; stops
// within the first block that holds another byte.
inline std::size_t ascii_prefix(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char* const begin = p;
#if defined(__SSE2__)
    while (end - p >= 16) {
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        if (mask != 0)
            return static_cast<std::size_t>(p - begin) + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (end - p >= 8 && is_ascii8(p))
        p += 8;
    while (p < end && *p < 0x80)
        ++p;
    return static_cast<std::size_t>(p - begin);
}

// Copies the ASCII run at the start of [p, end) to `o` and moves both past it, as far as
// [o, out_end) has room. Stores 16 bytes at a time, so it may write up to 15 bytes beyond the
// run's end, never at or beyond `out_end`.
inline void copy_ascii(const unsigned char*& p, const unsigned char* end, char*& o,
                       const char* out_end) noexcept {
#if defined(__SSE2__)
    while (end - p >= 16 && out_end - o >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (mask != 0) {
            const int run = std::countr_zero(mask);
            p += run;
            o += run;
            return;
        }
        p += 16;
        o += 16;
    }
#endif
    while (p < end && *p < 0x80 && o < out_end)
        *o++ = static_cast<char>(*p++);
}

} // namespace kelvra::detail
