#pragma once

// The line boundaries of CSV text: what ends a record outside quotes. The reader's row
// scanner, the sniffer and the writer's quoting all take them from here.

#include <array>
#include <cstddef>

namespace kelvra {

// CR, LF, VT, FF, the separators FS, GS and RS, NEL, LS and PS. CR LF together is one
// boundary where records are split (line_boundary_length); a code point at a time it is two.
inline constexpr std::array<char32_t, 10> LINE_BOUNDARIES{0x0A, 0x0B, 0x0C, 0x0D,   0x1C,
                                                          0x1D, 0x1E, 0x85, 0x2028, 0x2029};

[[nodiscard]] constexpr bool is_line_boundary(char32_t c) noexcept {
    for (const char32_t boundary : LINE_BOUNDARIES) {
        if (c == boundary)
            return true;
    }
    return false;
}

// The bytes that start a line boundary in UTF-8: the ASCII boundaries themselves, C2 (NEL is
// C2 85) and E2 (LS and PS are E2 80 A8 and E2 80 A9).
[[nodiscard]] constexpr bool starts_line_boundary(unsigned char byte) noexcept {
    return (byte < 0x80 && is_line_boundary(byte)) || byte == 0xC2 || byte == 0xE2;
}

// Length in bytes of the line boundary at `pos` of UTF-8 text (CR LF is one), or 0.
[[nodiscard]] constexpr std::size_t line_boundary_length(const unsigned char* data, std::size_t pos,
                                                         std::size_t size) noexcept {
    switch (data[pos]) {
    case 0x0D:
        return pos + 1 < size && data[pos + 1] == 0x0A ? 2 : 1;
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
        return 1;
    case 0xC2:
        return pos + 1 < size && data[pos + 1] == 0x85 ? 2 : 0;
    case 0xE2:
        return pos + 2 < size && data[pos + 1] == 0x80 &&
                       (data[pos + 2] == 0xA8 || data[pos + 2] == 0xA9)
                   ? 3
                   : 0;
    default:
        return 0;
    }
}

// The byte form above and the list agree: each boundary in UTF-8 is found whole (tests check
// that no other character is).
static_assert([] {
    for (const char32_t c : LINE_BOUNDARIES) {
        unsigned char bytes[3]{};
        std::size_t length = 1;
        if (c < 0x80) {
            bytes[0] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            length = 2;
        } else {
            bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            length = 3;
        }
        if (!starts_line_boundary(bytes[0]) || line_boundary_length(bytes, 0, length) != length)
            return false;
    }
    return true;
}());

} // namespace kelvra
