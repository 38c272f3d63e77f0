#include "text/cp932.h"

#include "text/byte_decoding.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kelvra {

namespace {

using detail::ascii_prefix;
using detail::copy_ascii;
using detail::is_ascii8;
using detail::store_word;
using detail::utf8_word;
using detail::Utf8Word;
using detail::word_length;

#include "text/cp932_table.inc"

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

inline bool is_continuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

// The decoder's tables give each character its UTF-8 bytes as a word (0 where the code page
// defines nothing and, for single bytes, where the byte leads a pair).
using SingleWords = std::array<Utf8Word, 256>;

constexpr SingleWords build_single_words() {
    SingleWords words{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char32_t cp = single_byte_code_point(byte);
        words[byte] = cp == LEAD_BYTE ? 0 : utf8_word(cp);
    }
    return words;
}

// Indexed by the lead byte's row times 256 plus the trail byte, so any trail byte can be
// looked up without a range test.
using PairWords = std::array<Utf8Word, DOUBLE_BYTE_LEAD_COUNT * 256>;

constexpr PairWords build_pair_words() {
    PairWords words{};
    for (int row = 0; row < DOUBLE_BYTE_LEAD_COUNT; ++row)
        for (int column = 0; column < DOUBLE_BYTE_TRAIL_COUNT; ++column) {
            const char32_t cp = DOUBLE_BYTE[row * DOUBLE_BYTE_TRAIL_COUNT + column];
            if (cp != 0)
                words[row * 256 + DOUBLE_BYTE_TRAIL_FIRST + column] = utf8_word(cp);
        }
    return words;
}

// Row offset into PAIR_WORDS of each lead byte (0 for other bytes, never used for them).
using LeadOffsets = std::array<std::uint16_t, 256>;

constexpr LeadOffsets build_lead_offsets() {
    LeadOffsets offsets{};
    for (unsigned byte = 0; byte < 256; ++byte)
        if (single_byte_code_point(byte) == LEAD_BYTE)
            offsets[byte] = static_cast<std::uint16_t>(lead_row(byte) * 256);
    return offsets;
}

constexpr SingleWords SINGLE_WORDS = build_single_words();
constexpr PairWords PAIR_WORDS = build_pair_words();
constexpr LeadOffsets LEAD_OFFSETS = build_lead_offsets();

} // namespace

constinit const std::array<std::uint64_t, 0x10000 / 64> detail::CP932_BMP_BITS = build_bmp_bits();
constinit const std::array<std::uint16_t, 0x10000> detail::CP932_BMP_CODES = ENCODE;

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

std::optional<std::size_t> cp932_decoded_size(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    std::size_t size = 0;
    while (p < end) {
        const std::size_t ascii = ascii_prefix(p, end);
        p += ascii;
        size += ascii;
        // A run of other characters (most of a Japanese value) without the ASCII test.
        while (p < end && *p >= 0x80) {
            const Utf8Word single = SINGLE_WORDS[*p];
            if (single != 0) {
                size += word_length(single);
                ++p;
                continue;
            }
            if (end - p < 2)
                return std::nullopt; // the text ends inside a pair
            const Utf8Word pair = PAIR_WORDS[LEAD_OFFSETS[p[0]] + p[1]];
            if (pair == 0)
                return std::nullopt;
            size += word_length(pair);
            p += 2;
        }
    }
    return size;
}

std::size_t cp932_invalid_offset(std::string_view bytes) noexcept {
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = begin + bytes.size();
    for (const unsigned char* p = begin; p < end;) {
        if (SINGLE_WORDS[*p] != 0) {
            ++p;
            continue;
        }
        if (end - p < 2 || PAIR_WORDS[LEAD_OFFSETS[p[0]] + p[1]] == 0)
            return static_cast<std::size_t>(p - begin);
        p += 2;
    }
    return std::string_view::npos;
}

char* cp932_decode_valid(std::string_view bytes, char* out, char* const out_end) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    // The bytes may have changed since they were sized; two bounds keep that from reading or
    // writing out of bounds at no cost worth measuring. The last byte is taken on its own, so
    // that a lead byte before it always has its trail byte in the input. And as every byte
    // gives one byte of text at least, the room left never falls below the input left: checked
    // before each ASCII run, it tells a change early (and copy_ascii never stops for want of
    // room, which would leave this loop without progress).
    const auto* const last = bytes.empty() ? end : end - 1;
    while (p < last) {
        if (out_end - out < end - p) [[unlikely]]
            return nullptr;
        copy_ascii(p, end, out, out_end);
        while (p < last && *p >= 0x80) {
            Utf8Word word = SINGLE_WORDS[*p];
            if (word != 0) {
                ++p;
            } else {
                word = PAIR_WORDS[LEAD_OFFSETS[p[0]] + p[1]]; // 0 for a pair without a code
                p += 2;
            }
            if (!store_word(word, out, out_end)) [[unlikely]]
                return nullptr;
        }
    }
    if (p == last && p != end) {
        const Utf8Word word = SINGLE_WORDS[*p]; // 0 for a lead byte
        if (word == 0 || !store_word(word, out, out_end))
            return nullptr;
        ++p;
    }
    // A pair without a code gave no text: the length differs from the one sized.
    return p == end && out == out_end ? out : nullptr;
}

std::size_t cp932_split_point(std::string_view bytes, std::size_t from) noexcept {
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) < DOUBLE_BYTE_TRAIL_FIRST)
            return i + 1;
    return bytes.size();
}

bool cp932_decode(std::string_view bytes, std::string& out) {
    const std::optional<std::size_t> size = cp932_decoded_size(bytes);
    if (!size)
        return false;
    const std::size_t start = out.size();
    out.resize(start + *size);
    if (cp932_decode_valid(bytes, out.data() + start, out.data() + out.size()) == nullptr) {
        out.resize(start);
        return false;
    }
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
        const std::uint16_t code = detail::CP932_BMP_CODES[cp];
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
