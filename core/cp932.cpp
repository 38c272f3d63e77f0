#include "core/cp932.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvra {

namespace {

#include "core/cp932_table.inc"

constexpr char32_t LEAD_BYTE = 0xFFFFFFFF;

// Single bytes that are not lead bytes: 0x00-0x80 as themselves, 0xA0 and 0xFD-0xFF in the
// private use area, 0xA1-0xDF as half-width katakana.
constexpr char32_t single_byte_code_point(unsigned byte) noexcept {
    if (byte <= 0x80)
        return byte;
    if (byte == 0xA0)
        return 0xF8F0;
    if (byte >= 0xA1 && byte <= 0xDF)
        return 0xFF61 + (byte - 0xA1);
    if (byte >= 0xFD)
        return 0xF8F1 + (byte - 0xFD);
    return LEAD_BYTE; // 0x81-0x9F, 0xE0-0xFC
}

// Row of a lead byte in DOUBLE_BYTE.
constexpr int lead_row(unsigned lead) noexcept {
    return lead <= 0x9F ? static_cast<int>(lead - 0x81) : static_cast<int>(lead - 0xE0 + 0x1F);
}

// The code point of lead byte `lead` (0x81-0x9F, 0xE0-0xFC) with `trail`, or 0.
constexpr char32_t double_byte_code_point(unsigned lead, unsigned trail) noexcept {
    const unsigned column = trail - DOUBLE_BYTE_TRAIL_FIRST; // wraps for trail < 0x40
    if (column >= static_cast<unsigned>(DOUBLE_BYTE_TRAIL_COUNT))
        return 0;
    return DOUBLE_BYTE[lead_row(lead) * DOUBLE_BYTE_TRAIL_COUNT + column];
}

constexpr unsigned lead_byte_at(int row) noexcept {
    return row < 0x1F ? static_cast<unsigned>(0x81 + row)
                      : static_cast<unsigned>(0xE0 + row - 0x1F);
}

// The code written for each BMP code point from U+0080; 0 where CP932 has none.
using EncodeTable = std::array<std::uint16_t, 0x10000>;

constexpr EncodeTable build_encode_table() {
    EncodeTable table{};
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const char32_t cp = single_byte_code_point(byte);
        if (cp != LEAD_BYTE)
            table[cp] = static_cast<std::uint16_t>(byte);
    }
    for (int row = 0; row < DOUBLE_BYTE_LEAD_COUNT; ++row) {
        const unsigned lead = lead_byte_at(row);
        if (lead >= 0xFA)
            continue; // the IBM extensions are read, never written
        for (int column = 0; column < DOUBLE_BYTE_TRAIL_COUNT; ++column) {
            const char32_t cp = DOUBLE_BYTE[row * DOUBLE_BYTE_TRAIL_COUNT + column];
            // Characters with several codes get theirs from PREFERRED_CODES below.
            if (cp != 0 && table[cp] == 0)
                table[cp] =
                    static_cast<std::uint16_t>(lead << 8 | (DOUBLE_BYTE_TRAIL_FIRST + column));
        }
    }
    for (const EncoderChoice& choice : PREFERRED_CODES)
        table[choice.code_point] = choice.code;
    for (const EncoderChoice& extra : EXTRA_CODES)
        table[extra.code_point] = extra.code;
    return table;
}

constexpr EncodeTable ENCODE = build_encode_table();

constexpr int representable_from_0x80() {
    return static_cast<int>(
        std::count_if(ENCODE.begin(), ENCODE.end(), [](std::uint16_t code) { return code != 0; }));
}
static_assert(representable_from_0x80() + 0x80 == CP932_REPRESENTABLE_COUNT);
static_assert(std::none_of(ENCODE.begin(), ENCODE.end(),
                           [](std::uint16_t code) { return code >= 0xFA00; }));

using BmpBits = std::array<std::uint64_t, 0x10000 / 64>;

constexpr BmpBits build_bmp_bits() {
    BmpBits bits{};
    for (std::uint32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp < 0x80 || ENCODE[cp] != 0)
            bits[cp >> 6] |= std::uint64_t{1} << (cp & 63);
    }
    return bits;
}

// Writes the UTF-8 form of `cp` (U+0080..U+FFFF) at `out` and returns the end.
inline char* put_utf8_bmp(char* out, char32_t cp) noexcept {
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return out + 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return out + 3;
}

inline bool is_ascii8(const unsigned char* p) noexcept {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    return (chunk & 0x8080808080808080ull) == 0;
}

inline bool is_continuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

// Input decoded per round; each round makes room for the longest possible output first.
constexpr std::size_t DECODE_BLOCK = 64 * 1024;
// A single byte or a pair yields at most three bytes of UTF-8 per input byte.
constexpr std::size_t MAX_UTF8_PER_BYTE = 3;

} // namespace

constinit const std::array<std::uint64_t, 0x10000 / 64> detail::CP932_BMP_BITS = build_bmp_bits();

int cp932_encode_char(char32_t cp) noexcept {
    if (cp < 0x80)
        return static_cast<int>(cp);
    if (cp > 0xFFFF)
        return -1;
    const std::uint16_t code = ENCODE[cp];
    return code != 0 ? code : -1;
}

std::int32_t cp932_decode_code(unsigned code) noexcept {
    if (code <= 0xFF) {
        const char32_t cp = single_byte_code_point(code);
        return cp == LEAD_BYTE ? -1 : static_cast<std::int32_t>(cp);
    }
    if (code > 0xFFFF || single_byte_code_point(code >> 8) != LEAD_BYTE)
        return -1;
    const char32_t cp = double_byte_code_point(code >> 8, code & 0xFF);
    return cp != 0 ? static_cast<std::int32_t>(cp) : -1;
}

bool cp932_decode(std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    const std::size_t start = out.size();
    std::size_t written = start;
    const auto fail = [&out, start] {
        out.resize(start);
        return false;
    };
    while (p < end) {
        // A pair may start on the block's last byte; its output still fits (3 bytes for 2).
        const auto* const block_end = p + std::min<std::size_t>(DECODE_BLOCK, end - p);
        out.resize(written + MAX_UTF8_PER_BYTE * static_cast<std::size_t>(block_end - p) + 1);
        char* o = out.data() + written;
        while (p < block_end) {
            while (block_end - p >= 8 && is_ascii8(p)) {
                std::memcpy(o, p, 8);
                p += 8;
                o += 8;
            }
            if (p == block_end)
                break;
            const unsigned byte = *p;
            if (byte < 0x80) {
                *o++ = static_cast<char>(byte);
                ++p;
                continue;
            }
            const char32_t single = single_byte_code_point(byte);
            if (single != LEAD_BYTE) {
                o = put_utf8_bmp(o, single);
                ++p;
                continue;
            }
            if (end - p < 2)
                return fail(); // the text ends inside a pair
            const char32_t cp = double_byte_code_point(byte, p[1]);
            if (cp == 0)
                return fail();
            o = put_utf8_bmp(o, cp);
            p += 2;
        }
        written = static_cast<std::size_t>(o - out.data());
    }
    out.resize(written);
    return true;
}

bool cp932_encode(std::string_view utf8, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    const std::size_t start = out.size();
    // No character takes more bytes in CP932 than in UTF-8.
    out.resize(start + utf8.size());
    char* const base = out.data();
    char* o = base + start;
    bool ok = true;
    while (p < end) {
        while (end - p >= 8 && is_ascii8(p)) {
            std::memcpy(o, p, 8);
            p += 8;
            o += 8;
        }
        if (p == end)
            break;
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            *o++ = static_cast<char>(b0);
            ++p;
            continue;
        }
        // Only two- and three-byte sequences can carry a representable (BMP) code point;
        // anything else is refused, invalid UTF-8 included.
        char32_t cp;
        if (b0 >= 0xC2 && b0 <= 0xDF && end - p >= 2 && is_continuation(p[1])) {
            cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF && end - p >= 3 && is_continuation(p[1]) &&
                   is_continuation(p[2])) {
            cp = (static_cast<char32_t>(b0 & 0x0F) << 12) |
                 (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (cp < 0x800) { // overlong; surrogates have no code and fail below
                ok = false;
                break;
            }
            p += 3;
        } else {
            ok = false;
            break;
        }
        const std::uint16_t code = ENCODE[cp];
        if (code == 0) {
            ok = false;
            break;
        }
        if (code > 0xFF)
            *o++ = static_cast<char>(code >> 8);
        *o++ = static_cast<char>(code & 0xFF);
    }
    out.resize(static_cast<std::size_t>(o - base));
    return ok;
}

} // namespace kelvra
