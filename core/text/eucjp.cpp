#include "text/eucjp.h"

#include "text/byte_decoding.h"
#include "text/text.h"

#include <algorithm>
#include <array>

namespace kelvra {

namespace {

using detail::ascii_prefix;
using detail::copy_ascii;
using detail::store_word;
using detail::utf8_word;
using detail::Utf8Word;
using detail::word_length;

// The CP932 table: JIS X 0208 and row 13 are taken from it.
#include "text/cp932_table.inc"
// The JIS X 0212 table.
#include "text/eucjp_table.inc"

// Rows and cells of the JIS tables are numbered 1-94; EUC-JP writes them as 0xA0 + number.
constexpr int CELLS = 94;
constexpr unsigned FIRST_BYTE = 0xA1;
constexpr int NEC_ROW = 13;

constexpr bool jis_x_0208_row(int row) noexcept {
    return (row >= 1 && row <= 8) || (row >= 16 && row <= 84);
}

// The CP932 code of a JIS row and cell: two rows share a lead byte, the odd one taking the
// trail bytes 0x40-0x9E (without 0x7F), the even one 0x9F-0xFC.
constexpr unsigned shift_jis_code(int row, int cell) noexcept {
    const auto lead = static_cast<unsigned>((row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0));
    const auto trail =
        static_cast<unsigned>(row % 2 != 0 ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E);
    return lead << 8 | trail;
}

constexpr char32_t cp932_character(unsigned code) noexcept {
    const unsigned lead = code >> 8;
    const int row = lead <= 0x9F ? static_cast<int>(lead - 0x81) : static_cast<int>(lead - 0xC1);
    return DOUBLE_BYTE[row * DOUBLE_BYTE_TRAIL_COUNT + static_cast<int>(code & 0xFF) -
                       DOUBLE_BYTE_TRAIL_FIRST];
}

// Where the JIS mapping and Microsoft's part: the EUC-JP code, the JIS character, and the
// character CP932 has at the same JIS code.
struct JisDifference {
    unsigned code;
    char32_t jis;
    char32_t cp932;
};
constexpr JisDifference JIS_DIFFERENCES[] = {
    {0xA1C1, 0x301C, 0xFF5E}, // WAVE DASH, FULLWIDTH TILDE
    {0xA1C2, 0x2016, 0x2225}, // DOUBLE VERTICAL LINE, PARALLEL TO
    {0xA1DD, 0x2212, 0xFF0D}, // MINUS SIGN, FULLWIDTH HYPHEN-MINUS
    {0xA1F1, 0x00A2, 0xFFE0}, // CENT SIGN, FULLWIDTH CENT SIGN
    {0xA1F2, 0x00A3, 0xFFE1}, // POUND SIGN, FULLWIDTH POUND SIGN
    {0xA2CC, 0x00AC, 0xFFE2}, // NOT SIGN, FULLWIDTH NOT SIGN
};

// Code point of each two-byte code (row - 1) * 94 + cell - 1; 0 where none is defined.
using JisTable = std::array<std::uint16_t, CELLS * CELLS>;

constexpr JisTable build_jis_x_0208() {
    JisTable table{};
    for (int row = 1; row <= CELLS; ++row) {
        if (!jis_x_0208_row(row) && row != NEC_ROW)
            continue;
        for (int cell = 1; cell <= CELLS; ++cell)
            table[(row - 1) * CELLS + cell - 1] =
                static_cast<std::uint16_t>(cp932_character(shift_jis_code(row, cell)));
    }
    for (const JisDifference& difference : JIS_DIFFERENCES) {
        const unsigned index =
            ((difference.code >> 8) - FIRST_BYTE) * CELLS + (difference.code & 0xFF) - FIRST_BYTE;
        if (table[index] != difference.cp932)
            throw "CP932 has another character at a code of JIS_DIFFERENCES";
        table[index] = static_cast<std::uint16_t>(difference.jis);
    }
    return table;
}

constexpr JisTable JIS_X_0208 = build_jis_x_0208();

// Number of characters in rows [first_row, last_row] of a table.
constexpr int characters_in_rows(const std::uint16_t* table, int first_row, int last_row) {
    return static_cast<int>(std::count_if(table + (first_row - 1) * CELLS, table + last_row * CELLS,
                                          [](std::uint16_t cp) { return cp != 0; }));
}
static_assert(characters_in_rows(JIS_X_0208.data(), 1, CELLS) ==
              EUCJP_JIS_X_0208_COUNT + EUCJP_ROW_13_COUNT);
static_assert(characters_in_rows(JIS_X_0208.data(), NEC_ROW, NEC_ROW) == EUCJP_ROW_13_COUNT);
static_assert(characters_in_rows(JIS_X_0212, 1, CELLS) == EUCJP_JIS_X_0212_COUNT);

// The character of a table at the bytes `first` and `second`, or 0.
constexpr char32_t table_character(const std::uint16_t* table, unsigned first,
                                   unsigned second) noexcept {
    const unsigned row = first - FIRST_BYTE; // wraps below 0xA1
    const unsigned cell = second - FIRST_BYTE;
    return row < CELLS && cell < CELLS ? table[row * CELLS + cell] : 0;
}

// The words of the two-byte codes, indexed by the lead byte's row offset plus the trail byte,
// so any trail byte can be looked up without a range test. Row 0 holds nothing (for every
// byte that leads no pair), row 1 the half-width katakana after 0x8E, rows 2-95 the lead bytes
// 0xA1-0xFE.
constexpr int PAIR_ROWS = 2 + CELLS;
using PairWords = std::array<Utf8Word, PAIR_ROWS * 256>;

constexpr PairWords build_pair_words() {
    PairWords words{};
    for (unsigned trail = 0xA1; trail <= 0xDF; ++trail)
        words[256 + trail] = utf8_word(0xFF61 + (trail - 0xA1));
    for (int row = 0; row < CELLS; ++row)
        for (int cell = 0; cell < CELLS; ++cell)
            if (const char32_t cp = JIS_X_0208[row * CELLS + cell]; cp != 0)
                words[(2 + row) * 256 + FIRST_BYTE + cell] = utf8_word(cp);
    return words;
}

using LeadOffsets = std::array<std::uint16_t, 256>;

constexpr LeadOffsets build_lead_offsets() {
    LeadOffsets offsets{};
    offsets[0x8E] = 256;
    for (unsigned lead = FIRST_BYTE; lead < FIRST_BYTE + CELLS; ++lead)
        offsets[lead] = static_cast<std::uint16_t>((2 + lead - FIRST_BYTE) * 256);
    return offsets;
}

constexpr PairWords PAIR_WORDS = build_pair_words();
constexpr LeadOffsets LEAD_OFFSETS = build_lead_offsets();

constexpr unsigned JIS_X_0212_LEAD = 0x8F;

// The word of the JIS X 0212 code 0x8F at `p` and the two bytes after it, or 0.
inline Utf8Word jis_x_0212_word(const unsigned char* p) noexcept {
    const char32_t cp = table_character(JIS_X_0212, p[1], p[2]);
    return cp != 0 ? utf8_word(cp) : 0;
}

// The word of the sequence at `p` (a byte from 0x80) and its length in bytes; a word of 0
// where the sequence is undefined or cut by `end`.
struct Sequence {
    Utf8Word word;
    unsigned length;
};

inline Sequence sequence_at(const unsigned char* p, const unsigned char* end) noexcept {
    if (*p == JIS_X_0212_LEAD) [[unlikely]]
        return {end - p >= 3 ? jis_x_0212_word(p) : 0, 3};
    return {end - p >= 2 ? PAIR_WORDS[LEAD_OFFSETS[p[0]] + p[1]] : 0, 2};
}

} // namespace

std::int32_t eucjp_decode_code(std::uint32_t code) noexcept {
    if (code < 0x100)
        return code < 0x80 ? static_cast<std::int32_t>(code) : -1;
    const unsigned first = code >> 8 & 0xFF;
    const unsigned second = code & 0xFF;
    char32_t cp = 0;
    if (code >> 8 == 0x8E)
        cp = second >= 0xA1 && second <= 0xDF ? 0xFF61 + (second - 0xA1) : 0;
    else if (code <= 0xFFFF)
        cp = table_character(JIS_X_0208.data(), first, second);
    else if (code >> 16 == JIS_X_0212_LEAD)
        cp = table_character(JIS_X_0212, first, second);
    return cp != 0 ? static_cast<std::int32_t>(cp) : -1;
}

std::optional<std::size_t> eucjp_decoded_size(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    std::size_t size = 0;
    while (p < end) {
        const std::size_t ascii = ascii_prefix(p, end);
        p += ascii;
        size += ascii;
        while (p < end && *p >= 0x80) {
            const Sequence sequence = sequence_at(p, end);
            if (sequence.word == 0)
                return std::nullopt;
            size += word_length(sequence.word);
            p += sequence.length;
        }
    }
    return size;
}

std::size_t eucjp_invalid_offset(std::string_view bytes) noexcept {
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = begin + bytes.size();
    const unsigned char* p = begin;
    while (p < end) {
        p += ascii_prefix(p, end);
        while (p < end && *p >= 0x80) {
            const Sequence sequence = sequence_at(p, end);
            if (sequence.word == 0)
                return static_cast<std::size_t>(p - begin);
            p += sequence.length;
        }
    }
    return std::string_view::npos;
}

char* eucjp_decode_valid(std::string_view bytes, char* out, char* const out_end) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    // The bytes may have changed since they were sized; bounds keep that from reading or
    // writing out of bounds. The last byte is taken on its own, so that a lead byte before it
    // always has its second byte in the input; 0x8F checks for its third.
    const auto* const last = bytes.empty() ? end : end - 1;
    while (p < last) {
        copy_ascii(p, end, out, out_end);
        if (p < end && *p < 0x80) [[unlikely]]
            return nullptr; // no room for the rest of the ASCII run
        while (p < last && *p >= 0x80) {
            Utf8Word word;
            if (*p == JIS_X_0212_LEAD) [[unlikely]] {
                if (end - p < 3)
                    return nullptr;
                word = jis_x_0212_word(p);
                p += 3;
            } else {
                word = PAIR_WORDS[LEAD_OFFSETS[p[0]] + p[1]];
                p += 2;
            }
            if (word == 0 || !store_word(word, out, out_end)) [[unlikely]]
                return nullptr; // no code, or no room: the bytes changed
        }
    }
    if (p == last && p != end) {
        if (*p >= 0x80 || out == out_end) // a lead byte at the end, or no room
            return nullptr;
        *out++ = static_cast<char>(*p++);
    }
    return p == end && out == out_end ? out : nullptr;
}

std::size_t eucjp_split_point(std::string_view bytes, std::size_t from) noexcept {
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) < 0x80)
            return i + 1;
    return bytes.size();
}

bool eucjp_decode(std::string_view bytes, std::string& out) {
    const std::optional<std::size_t> size = eucjp_decoded_size(bytes);
    if (!size)
        return false;
    const std::size_t start = out.size();
    out.resize(start + *size);
    if (eucjp_decode_valid(bytes, out.data() + start, out.data() + out.size()) == nullptr) {
        out.resize(start);
        return false;
    }
    return true;
}

std::string eucjp_failure_text(std::string_view bytes, std::size_t offset) {
    return "'euc_jp' codec can't decode byte 0x" +
           hex_byte(static_cast<unsigned char>(bytes[offset])) + " in position " +
           std::to_string(offset) + ": EUC-JP として読み込めませんでした";
}

} // namespace kelvra
