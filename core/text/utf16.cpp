/*
 * Recognises byte-order marks, decodes UTF-16 to UTF-8 and words the failures. The decoder keeps
 * nothing between calls: it reports how much it read and wrote, and the caller passes the unread
 * bytes again at the start of the next piece. The search for the first invalid unit runs that same
 * decoder over pieces and discards the text, so both agree on what is valid.
 */
#include "text/utf16.h"

#include "text/text.h"

#include <array>
#include <bit>
#include <cstring>

namespace kelvra {

std::optional<Utf16Order> utf16_order(std::string_view bytes) noexcept {
    if (bytes.starts_with("\xFF\xFE"))
        return Utf16Order::little_endian;
    if (bytes.starts_with("\xFE\xFF"))
        return Utf16Order::big_endian;
    return std::nullopt;
}

std::string utf32_mark_failure(std::string_view bytes) {
    const auto failure = [](std::string_view order, std::string_view mark) {
        return "UTF-32 " + std::string(order) + " のファイル（先頭が " + std::string(mark) +
               "）は読み込めません。UTF-8 または UTF-16 で保存し直してください";
    };
    // The length is given because the mark contains NULs: without it the literal would end after
    // FF FE and match UTF-16 little endian too, and the big-endian one below would be empty and
    // match any input.
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        return failure("LE", "FF FE 00 00");
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return failure("BE", "00 00 FE FF");
    return {};
}

Utf16Step utf16_decode(std::string_view units, Utf16Order order, bool at_end, char* out) noexcept {
    const auto* const data = reinterpret_cast<const unsigned char*>(units.data());
    const std::size_t size = units.size();
    const bool little = order == Utf16Order::little_endian;
    // Reads two bytes without a bounds check, so callers first make sure that `at + 1` is below
    // `size`.
    const auto unit = [&](std::size_t at) -> char32_t {
        return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
    };
    // Four code units read as one word are all ASCII when their high bytes are 0 and their low
    // bytes below 0x80.
    const std::uint64_t not_ascii = little ? 0xFF80FF80FF80FF80u : 0x80FF80FF80FF80FFu;
    const std::size_t low = little ? 0 : 1;
    char* o = out;
    std::size_t at = 0;
    Utf16Step step;
    while (at + 1 < size) {
        // The masks expect the first input byte in the lowest bits of the word, which holds only
        // on little-endian machines; others take the unit-by-unit path below, with the same
        // result.
        if constexpr (std::endian::native == std::endian::little) {
            for (std::uint64_t word = 0; at + 8 <= size; at += 8) {
                std::memcpy(&word, data + at, sizeof word);
                // `at` stays at the start of this group; its units are then taken singly, and the
                // group test is tried again after each one.
                if ((word & not_ascii) != 0)
                    break;
                o[0] = static_cast<char>(data[at + low]);
                o[1] = static_cast<char>(data[at + 2 + low]);
                o[2] = static_cast<char>(data[at + 4 + low]);
                o[3] = static_cast<char>(data[at + 6 + low]);
                o += 4;
            }
            // The groups may have used up the input, or left a single byte, and `unit(at)` would
            // then read past the end.
            if (at + 1 >= size)
                break;
        }
        const char32_t first = unit(at);
        if (first < 0x80) {
            *o++ = static_cast<char>(first);
            at += 2;
            continue;
        }
        char32_t cp = first;
        std::size_t length = 2;
        if (first >= 0xD800 && first <= 0xDFFF) {
            const bool high = first <= 0xDBFF;
            if (high && at + 3 >= size && !at_end)
                break; // its partner may come with the next bytes
            const bool paired =
                high && at + 3 < size && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF;
            // Reached by a low surrogate that comes first, a high one followed by anything else,
            // and a high one cut off by the end of the text.
            if (!paired) {
                step.failed = true;
                break;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            cp = 0x10000 + ((first - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            length = 4;
        }
        // The branches write all bytes but the last, which the line after them writes for every
        // length: U+3042 gives E3 81 here, then 82. ASCII never gets this far.
        if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | cp >> 6);
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | cp >> 12);
            *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | cp >> 18);
            *o++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        }
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        at += length;
    }
    if (!step.failed && at_end && at < size)
        step.failed = true; // a byte without its partner
    step.read = at;
    step.written = static_cast<std::size_t>(o - out);
    return step;
}

std::size_t utf16_first_invalid(std::string_view units, Utf16Order order) noexcept {
    std::array<char, utf16_utf8_room(4096)> scratch;
    std::size_t at = 0;
    for (;;) {
        // A piece that is not the last has 4096 bytes, of which at most a high surrogate's two
        // stay unread, so each round without a failure advances. Empty input is a last piece at
        // once and gives npos.
        const std::string_view piece = units.substr(at, 4096);
        const bool last = at + piece.size() == units.size();
        const Utf16Step step = utf16_decode(piece, order, last, scratch.data());
        at += step.read;
        if (step.failed)
            return at;
        if (last)
            return std::string_view::npos;
    }
}

std::string utf16_failure_text(Utf16Order order, std::uint64_t offset,
                               std::optional<unsigned char> lone_byte) {
    const bool little = order == Utf16Order::little_endian;
    const std::string codec = little ? "'utf-16-le'" : "'utf-16-be'";
    const std::string reason =
        little ? "UTF-16 LE として読み込めませんでした" : "UTF-16 BE として読み込めませんでした";
    // Tests whether a byte was passed, not its value, so a lone 0x00 is reported here as well.
    if (lone_byte)
        return codec + " codec can't decode byte 0x" + hex_byte(*lone_byte) + " in position " +
               std::to_string(offset) + ": " + reason;
    return codec + " codec can't decode bytes in position " + std::to_string(offset) + "-" +
           std::to_string(offset + 1) + ": " + reason;
}

} // namespace kelvra
