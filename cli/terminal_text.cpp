#include "cli/terminal_text.h"

#include "text/utf8.h"

namespace kelvra::cli {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
}

// The bidirectional embeddings, overrides and isolates: a terminal that obeys them shows the
// text around them in another order, so a name can pass for another ("txt.exe" shown as
// "exe.txt").
constexpr bool is_bidi_control(char32_t cp) noexcept {
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void append_code_point_escape(std::string& out, char32_t cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += HEX[(cp >> shift) & 0xF];
}

// Appends valid UTF-8 text with its control characters escaped.
void append_valid(std::string& out, std::string_view text) {
    std::size_t run = 0; // start of the text not yet copied
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(text, pos);
        const bool c0_or_del = (cp < 0x20 && cp != '\t') || cp == 0x7F;
        const bool c1 = cp >= 0x80 && cp <= 0x9F;
        if (!c0_or_del && !c1 && !is_bidi_control(cp))
            continue;
        out.append(text.substr(run, start - run));
        if (c0_or_del)
            append_byte_escape(out, static_cast<unsigned char>(cp));
        else
            append_code_point_escape(out, cp);
        run = pos;
    }
    out.append(text.substr(run));
}

} // namespace

std::string terminal_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t bad = utf8_invalid_offset(bytes);
        if (bad == std::string_view::npos) {
            append_valid(out, bytes);
            break;
        }
        append_valid(out, bytes.substr(0, bad));
        append_byte_escape(out, static_cast<unsigned char>(bytes[bad]));
        bytes.remove_prefix(bad + 1);
    }
    return out;
}

} // namespace kelvra::cli
