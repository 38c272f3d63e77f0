/*
 * Checks, writes and counts UTF-8. The check walks the bytes sequence by sequence, judging each by
 * its lead byte and returning the offset of that lead byte when anything in the sequence is wrong.
 * Writing and counting do no checks of their own: they rely on a valid scalar value and on valid
 * text.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace kelvra {

namespace {

bool is_continuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

} // namespace

std::size_t utf8_invalid_offset(std::string_view bytes) noexcept {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Skip ASCII eight bytes at a time; most CSV text is mostly ASCII.
        while (i + 8 <= size) {
            std::uint64_t chunk;
            std::memcpy(&chunk, data + i, 8);
            // A top bit set in one of the eight bytes means a byte outside ASCII; the mask is the
            // same for every byte, so the byte order of the machine does not matter.
            if (chunk & 0x8080808080808080ull)
                break;
            i += 8;
        }
        // The skip above can land exactly on the end, where data[i] must not be read.
        if (i >= size)
            break;
        const unsigned char b0 = data[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 are left out because they could only encode values below 0x80, which fit in
        // one byte.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (i + 1 >= size || !is_continuation(data[i + 1]))
                return i;
            i += 2;
            continue;
        }
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            // The whole sequence must fit before its later bytes are read; a cut one is reported
            // at its lead byte.
            if (i + 2 >= size)
                return i;
            const unsigned char b1 = data[i + 1];
            // E0 needs A0..BF (no overlong form); ED needs 80..9F (no surrogates).
            const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 < lo || b1 > hi || !is_continuation(data[i + 2]))
                return i;
            i += 3;
            continue;
        }
        if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (i + 3 >= size)
                return i;
            const unsigned char b1 = data[i + 1];
            // F0 needs 90..BF (no overlong form); F4 needs 80..8F (nothing above U+10FFFF).
            const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
            if (b1 < lo || b1 > hi || !is_continuation(data[i + 2]) ||
                !is_continuation(data[i + 3]))
                return i;
            i += 4;
            continue;
        }
        return i; // 80..C1 and F5..FF never start a sequence
    }
    return std::string_view::npos;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+3042 comes out as E3 81 82: the top four bits, then twice six bits.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t count_code_points(std::string_view text) noexcept {
    std::size_t count = 0;
    // Each sequence has exactly one byte that is no continuation byte, its first, so E3 81 82
    // counts once.
    for (const char c : text)
        count += !is_continuation(static_cast<unsigned char>(c));
    return count;
}

} // namespace kelvra
