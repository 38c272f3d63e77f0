#include "text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELVRA_UTF8_AVX2 1
#include <immintrin.h>
#endif

namespace kelvra {

namespace {

bool is_continuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

#if defined(KELVRA_UTF8_AVX2)

// Validation of 32 bytes at a time by table lookups on the high and low nibbles of each byte
// and the one before it, after the method of Keiser and Lemire ("Validating UTF-8 in less than
// one instruction per byte", 2021). Each flag names a fault of a byte pair; a pair is invalid
// when all three lookups share a flag, and a third or fourth byte of a sequence is checked by
// the lead two or three bytes back.
namespace fast {

constexpr std::uint8_t TOO_SHORT = 1 << 0;  // lead followed by a lead or ASCII
constexpr std::uint8_t TOO_LONG = 1 << 1;   // ASCII followed by a continuation
constexpr std::uint8_t OVERLONG_3 = 1 << 2; // E0 80..9F
constexpr std::uint8_t TOO_LARGE = 1 << 3;  // F4 90..BF, F5..
constexpr std::uint8_t SURROGATE = 1 << 4;  // ED A0..BF
constexpr std::uint8_t OVERLONG_2 = 1 << 5; // C0, C1
constexpr std::uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr std::uint8_t OVERLONG_4 = 1 << 6; // F0 80..8F
constexpr std::uint8_t TWO_CONTS = 1 << 7;  // two continuations in a row
constexpr std::uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;
constexpr std::uint8_t LARGE = CARRY | TOO_LARGE | TOO_LARGE_1000;
constexpr std::uint8_t CONT = TOO_LONG | OVERLONG_2 | TWO_CONTS;

// By the high nibble of the first byte of a pair.
alignas(16) constexpr std::uint8_t FIRST_HIGH[16] = {TOO_LONG,
                                                     TOO_LONG,
                                                     TOO_LONG,
                                                     TOO_LONG,
                                                     TOO_LONG,
                                                     TOO_LONG,
                                                     TOO_LONG,
                                                     TOO_LONG,
                                                     TWO_CONTS,
                                                     TWO_CONTS,
                                                     TWO_CONTS,
                                                     TWO_CONTS,
                                                     TOO_SHORT | OVERLONG_2,
                                                     TOO_SHORT,
                                                     TOO_SHORT | OVERLONG_3 | SURROGATE,
                                                     TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 |
                                                         OVERLONG_4};
// By the low nibble of the first byte.
alignas(16) constexpr std::uint8_t FIRST_LOW[16] = {CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,
                                                    CARRY | OVERLONG_2,
                                                    CARRY,
                                                    CARRY,
                                                    CARRY | TOO_LARGE,
                                                    LARGE,
                                                    LARGE,
                                                    LARGE,
                                                    LARGE,
                                                    LARGE,
                                                    LARGE,
                                                    LARGE,
                                                    LARGE,
                                                    LARGE | SURROGATE,
                                                    LARGE,
                                                    LARGE};
// By the high nibble of the second byte.
alignas(16) constexpr std::uint8_t SECOND_HIGH[16] = {TOO_SHORT,
                                                      TOO_SHORT,
                                                      TOO_SHORT,
                                                      TOO_SHORT,
                                                      TOO_SHORT,
                                                      TOO_SHORT,
                                                      TOO_SHORT,
                                                      TOO_SHORT,
                                                      CONT | OVERLONG_3 | TOO_LARGE_1000 |
                                                          OVERLONG_4,
                                                      CONT | OVERLONG_3 | TOO_LARGE,
                                                      CONT | SURROGATE | TOO_LARGE,
                                                      CONT | SURROGATE | TOO_LARGE,
                                                      TOO_SHORT,
                                                      TOO_SHORT,
                                                      TOO_SHORT,
                                                      TOO_SHORT};

struct State {
    __m256i first_high;
    __m256i first_low;
    __m256i second_high;
    __m256i error;
    __m256i previous;
};

__attribute__((target("avx2"))) inline __m256i table(const std::uint8_t* values) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(values)));
}

__attribute__((target("avx2"))) inline void check(State& s, __m256i input) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // The block shifted by one, two and three bytes, continued from the previous block.
    const __m256i carried = _mm256_permute2x128_si256(s.previous, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, carried, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, carried, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, carried, 13);
    const __m256i first_high =
        _mm256_shuffle_epi8(s.first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i first_low = _mm256_shuffle_epi8(s.first_low, _mm256_and_si256(prev1, nibble));
    const __m256i second_high =
        _mm256_shuffle_epi8(s.second_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i faults = _mm256_and_si256(_mm256_and_si256(first_high, first_low), second_high);
    // 0x80 where an E0..FF lead two bytes back or an F0..FF lead three bytes back asks for
    // a continuation; there TWO_CONTS is required, everywhere else forbidden.
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    s.error = _mm256_or_si256(s.error, _mm256_xor_si256(must_continue, faults));
    s.previous = input;
}

// npos when `data` is valid UTF-8; otherwise an offset before the first invalid byte such that
// everything before it is valid, for the byte-wise check to go on from.
__attribute__((target("avx2"))) std::size_t valid_prefix(const unsigned char* data,
                                                         std::size_t size) noexcept {
    State s{table(FIRST_HIGH), table(FIRST_LOW), table(SECOND_HIGH), _mm256_setzero_si256(),
            _mm256_setzero_si256()};
    std::size_t clean = 0; // all sequences that start before it are complete and valid
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        check(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
        if ((i & 0xFFF) == 0) {
            if (!_mm256_testz_si256(s.error, s.error))
                return clean;
            clean = i;
        }
    }
    alignas(32) unsigned char tail[32] = {};
    std::memcpy(tail, data + i, size - i);
    check(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
    check(s, _mm256_setzero_si256()); // a sequence cut by the end meets ASCII
    return _mm256_testz_si256(s.error, s.error) ? std::string_view::npos : clean;
}

} // namespace fast

#endif

} // namespace

std::size_t utf8_invalid_offset(std::string_view bytes) noexcept {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
#if defined(KELVRA_UTF8_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && size >= 64) {
        i = fast::valid_prefix(data, size);
        if (i == std::string_view::npos)
            return i;
        // Start the exact search at the beginning of the character holding byte i.
        for (int back = 0; back < 3 && i > 0 && is_continuation(data[i]); ++back)
            --i;
    }
#endif
    while (i < size) {
        // Skip ASCII eight bytes at a time; most CSV text is mostly ASCII.
        while (i + 8 <= size) {
            std::uint64_t chunk;
            std::memcpy(&chunk, data + i, 8);
            if (chunk & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        const unsigned char b0 = data[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (i + 1 >= size || !is_continuation(data[i + 1]))
                return i;
            i += 2;
            continue;
        }
        if (b0 >= 0xE0 && b0 <= 0xEF) {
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
    for (const char c : text)
        count += !is_continuation(static_cast<unsigned char>(c));
    return count;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count) noexcept {
    std::size_t pos = 0;
    for (; pos < text.size(); ++pos) {
        if (!is_continuation(static_cast<unsigned char>(text[pos])) && count-- == 0)
            break;
    }
    return pos;
}

namespace {

// Bytes looked at per round of decoding with replacement: a block that is valid as a whole
// (most of any file) is checked by utf8_invalid_offset and copied; only a block with a fault
// is taken byte by byte.
constexpr std::size_t REPLACE_BLOCK = 512;

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `p`, or of the maximal ill-formed subsequence
// there (the longest start of a well-formed sequence, at least one byte); `valid` tells which.
// Reads nothing at or after `end`.
struct Unit {
    std::size_t length;
    bool valid;
};

Unit unit_at(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = *p;
    if (lead < 0x80)
        return {1, true};
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t trail = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    }
    std::size_t length = 1;
    while (length <= trail && p + length < end) {
        const unsigned char next = p[length];
        if (next < low || next > high)
            break;
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return {length, trail != 0 && length == trail + 1};
}

// Runs `copy(from, length)` for each stretch of bytes that stays and `replace()` for each
// maximal ill-formed subsequence of `bytes`, in order; stops early when one returns false.
template <typename Copy, typename Replace>
bool for_each_replaced(std::string_view bytes, Copy&& copy, Replace&& replace) {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Blocks end at split points, so no sequence crosses from one into the next.
        const std::size_t block_end =
            utf8_replace_split_point(bytes, std::min(bytes.size(), pos + REPLACE_BLOCK));
        const std::size_t bad = utf8_invalid_offset(bytes.substr(pos, block_end - pos));
        if (bad == std::string_view::npos) {
            if (!copy(pos, block_end - pos))
                return false;
            pos = block_end;
            continue;
        }
        std::size_t kept = pos; // start of the stretch that stays
        pos += bad;
        while (pos < block_end) {
            const Unit unit = unit_at(data + pos, data + block_end);
            if (!unit.valid) {
                if ((pos > kept && !copy(kept, pos - kept)) || !replace())
                    return false;
                kept = pos + unit.length;
            }
            pos += unit.length;
        }
        if (pos > kept && !copy(kept, pos - kept))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::size_t> utf8_replace_decoded_size(std::string_view bytes) noexcept {
    std::size_t size = 0;
    for_each_replaced(
        bytes,
        [&](std::size_t, std::size_t length) {
            size += length;
            return true;
        },
        [&] {
            size += REPLACEMENT.size();
            return true;
        });
    return size;
}

char* utf8_replace_decode_valid(std::string_view bytes, char* out, char* const out_end) noexcept {
    char* o = out;
    const bool fits = for_each_replaced(
        bytes,
        [&](std::size_t from, std::size_t length) {
            if (static_cast<std::size_t>(out_end - o) < length)
                return false;
            std::memcpy(o, bytes.data() + from, length);
            o += length;
            return true;
        },
        [&] {
            if (out_end - o < static_cast<std::ptrdiff_t>(REPLACEMENT.size()))
                return false;
            std::memcpy(o, REPLACEMENT.data(), REPLACEMENT.size());
            o += REPLACEMENT.size();
            return true;
        });
    return fits && o == out_end ? o : nullptr;
}

std::size_t utf8_replace_split_point(std::string_view bytes, std::size_t from) noexcept {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (!is_continuation(data[i]))
            return i;
        if (i >= 3 && is_continuation(data[i - 1]) && is_continuation(data[i - 2]) &&
            is_continuation(data[i - 3]))
            return i;
    }
    return bytes.size();
}

std::string utf8_for_display(std::string_view bytes) {
    std::string out(*utf8_replace_decoded_size(bytes), '\0');
    if (utf8_replace_decode_valid(bytes, out.data(), out.data() + out.size()) == nullptr)
        out.clear(); // not reached: the bytes cannot change between the two calls
    return out;
}

} // namespace kelvra
