/*
 * Builds short texts for people to read, such as grouped numbers and Japanese names for encodings
 * and delimiters, and trims white space. The functions share no state. The delimiter names use the
 * byte formatter at the end, and trimming walks the text one code point at a time, because some
 * white space takes several bytes in UTF-8.
 */
#include "text/text.h"

#include "text/utf8.h"

#include <cstdio>

namespace kelvra {

std::string fmt_number(std::int64_t value) {
    const bool negative = value < 0;
    // Work on the unsigned magnitude so that the most negative value has one too.
    std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                       : static_cast<std::uint64_t>(value);
    std::string digits;
    int in_group = 0;
    // Digits come out lowest first, so the text is built backwards and reversed on return: 1234
    // collects "432,1" and gives "1,234". The comma is added only when another digit follows, so
    // 123 gets none. Testing after the body lets 0 give "0".
    do {
        if (in_group == 3) {
            digits.push_back(',');
            in_group = 0;
        }
        digits.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++in_group;
    } while (magnitude != 0);
    if (negative)
        digits.push_back('-');
    return {digits.rbegin(), digits.rend()};
}

std::string_view encoding_display_name(Encoding encoding, bool had_bom) noexcept {
    switch (encoding) {
    case Encoding::cp932:
        return "日本語（Windows / CP932）";
    case Encoding::utf16le:
        return had_bom ? "Unicode（UTF-16 LE・BOM付き）" : "Unicode（UTF-16 LE）";
    case Encoding::utf16be:
        return had_bom ? "Unicode（UTF-16 BE・BOM付き）" : "Unicode（UTF-16 BE）";
    case Encoding::eucjp:
        return "日本語（EUC-JP）";
    case Encoding::utf8_replace:
        return "Unicode（UTF-8・読めないバイトを�にする）";
    default:
        return "Unicode（UTF-8）";
    }
}

std::string delimiter_display_name(char delimiter) {
    switch (delimiter) {
    case ',':
        return "カンマ (,)";
    case '\t':
        return "タブ (Tab)";
    case ';':
        return "セミコロン (;)";
    case '|':
        return "パイプ (|)";
    case ' ':
        return "その他 (スペース)";
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(delimiter);
    if (byte < 0x20 || byte == 0x7F)
        return "その他 (0x" + hex_byte(byte) + ")";
    return std::string("その他 (") + delimiter + ")";
}

namespace {

bool is_white_space(char32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

} // namespace

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0; // end of the last non-white code point
    std::size_t pos = 0;
    bool seen = false;
    // `end` moves past each code point that is not white, so inner white space stays and only the
    // trailing run is dropped: " a b " ends with begin 1 and end 4, giving "a b".
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(text, pos);
        if (!is_white_space(cp)) {
            if (!seen) {
                begin = start;
                seen = true;
            }
            end = pos;
        }
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string hex_byte(unsigned char byte) {
    // Two digits and the terminating NUL that snprintf writes.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    return hex;
}

} // namespace kelvra
