/*
 * Recognises byte-order marks, turns UTF-16 into UTF-8 and words the errors for input that cannot
 * be read. Decoding is strict: it stops at the first bad code unit and returns its offset, which
 * the failure text then needs. The decoder counts that offset from after the mark, the failure
 * text from the start of the file, so the two bytes of the mark have to be added in between.
 */
#include "core/utf16.h"

#include "core/notices.h"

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
    // The length is given because the literal holds NUL bytes: without it the view would end at FF
    // FE, which UTF-16 LE text starts with too.
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        return failure("LE", "FF FE 00 00");
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return failure("BE", "00 00 FE FF");
    return {};
}

std::size_t utf16_to_utf8(std::string_view units, Utf16Order order, std::string& out) {
    const auto* const data = reinterpret_cast<const unsigned char*>(units.data());
    const std::size_t size = units.size();
    const bool little = order == Utf16Order::little_endian;
    const auto unit = [&](std::size_t at) -> char32_t {
        return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
    };
    // Three bytes of UTF-8 at most per code unit (a pair of four bytes makes four).
    const std::size_t start = out.size();
    // Sized once for the worst case so that the loop can write through a raw pointer, which any
    // further growth of the string would invalidate.
    out.resize(start + size / 2 * 3);
    char* o = out.data() + start;
    std::size_t at = 0;
    std::size_t bad = std::string_view::npos;
    while (at + 1 < size) {
        const char32_t first = unit(at);
        if (first < 0x80) {
            *o++ = static_cast<char>(first);
            at += 2;
            continue;
        }
        char32_t cp = first;
        std::size_t length = 2;
        if (first >= 0xD800 && first <= 0xDFFF) {
            // The length test comes before the second unit is read. A low surrogate in first place
            // fails the first test.
            const bool paired = first <= 0xDBFF && at + 3 < size && unit(at + 2) >= 0xDC00 &&
                                unit(at + 2) <= 0xDFFF;
            if (!paired) {
                bad = at;
                break;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((first - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            length = 4;
        }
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
    // With an odd size the loop ends one byte early; an earlier bad surrogate keeps its own
    // offset.
    if (bad == std::string_view::npos && at < size)
        bad = at; // a byte without its partner
    // Cuts off the unused rest of the worst-case size, after a failure too.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return bad;
}

std::string utf16_failure_text(std::string_view bytes, Utf16Order order, std::size_t offset) {
    const bool little = order == Utf16Order::little_endian;
    const std::string codec = little ? "'utf-16-le'" : "'utf-16-be'";
    const std::string reason =
        little ? "UTF-16 LE として読み込めませんでした" : "UTF-16 BE として読み込めませんでした";
    // Only a lone last byte has no byte after it: offset 9 of 10 bytes names that byte, offset 6
    // gives the range 6-7.
    if (offset + 1 >= bytes.size())
        return codec + " codec can't decode byte 0x" +
               hex_byte(static_cast<unsigned char>(bytes[offset])) + " in position " +
               std::to_string(offset) + ": " + reason;
    return codec + " codec can't decode bytes in position " + std::to_string(offset) + "-" +
           std::to_string(offset + 1) + ": " + reason;
}

} // namespace kelvra
