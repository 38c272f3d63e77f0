#pragma once

// A deliberately plain second implementation of reading: decoding, line splitting and
// parsing written for clarity, one code point at a time. The reader fuzzer compares the real
// reader against it; any difference is a fault in one of the two.

#include "read/reader.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::reference {

struct Decoded {
    Encoding encoding;
    bool had_bom;
    std::string text; // UTF-8, without the byte-order mark
};

// UTF-16 after its byte-order mark, one code unit at a time; nullopt for a surrogate without
// its partner or a last lone byte.
inline std::optional<Decoded> decode_utf16(std::string_view bytes) {
    const bool little = bytes[0] == '\xFF';
    const auto unit = [&](std::size_t at) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return little ? first | second << 8 : first << 8 | second;
    };
    std::string text;
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        if (at + 1 >= bytes.size())
            return std::nullopt;
        char32_t cp = unit(at);
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at + 3 >= bytes.size() || unit(at + 2) < 0xDC00 || unit(at + 2) > 0xDFFF)
                return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        }
        append_utf8(text, cp);
    }
    return Decoded{little ? Encoding::utf16le : Encoding::utf16be, true, std::move(text)};
}

inline std::optional<Decoded> decode(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return decode_utf16(bytes);
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (bytes.starts_with(bom) && is_valid_utf8(bytes.substr(3)))
        return Decoded{Encoding::utf8, true, std::string(bytes.substr(3))};
    if (is_valid_utf8(bytes))
        return Decoded{Encoding::utf8, false, std::string(bytes)};
    std::string text;
    if (cp932_decode(bytes, text))
        return Decoded{Encoding::cp932, false, std::move(text)};
    return std::nullopt;
}

inline bool is_line_boundary(char32_t cp) {
    switch (cp) {
    case U'\n':
    case U'\r':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// One line of the text as code points, and the boundary that ended it (empty for the last
// line when the text does not end with one).
struct Line {
    std::u32string text;
    std::u32string boundary;
};

// The lines of the text; a boundary at the very end adds no empty line.
inline std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    Line line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        if (!is_line_boundary(cp)) {
            line.text.push_back(cp);
            continue;
        }
        line.boundary.push_back(cp);
        if (cp == U'\r' && pos < text.size() && text[pos] == '\n') {
            line.boundary.push_back(U'\n');
            ++pos;
        }
        lines.push_back(std::move(line));
        line = {};
    }
    if (!line.text.empty())
        lines.push_back(std::move(line));
    return lines;
}

using Row = std::vector<std::u32string>;

// Parses the lines with `delimiter` and the double quote as quote character.
inline std::vector<Row> parse(const std::vector<Line>& lines, char32_t delimiter) {
    enum class State { start_row, start_field, unquoted, quoted, quote_in_quoted };
    std::vector<Row> rows;
    Row row;
    std::u32string field;
    State state = State::start_row;
    const auto end_field = [&] {
        row.push_back(std::move(field));
        field.clear();
    };
    const auto end_row = [&] {
        rows.push_back(std::move(row));
        row.clear();
        state = State::start_row;
    };
    for (const Line& line : lines) {
        for (const char32_t cp : line.text) {
            switch (state) {
            case State::start_row:
            case State::start_field:
                if (cp == U'"')
                    state = State::quoted;
                else if (cp == delimiter) {
                    end_field();
                    state = State::start_field;
                } else {
                    field.push_back(cp);
                    state = State::unquoted;
                }
                break;
            case State::unquoted:
                if (cp == delimiter) {
                    end_field();
                    state = State::start_field;
                } else
                    field.push_back(cp);
                break;
            case State::quoted:
                if (cp == U'"')
                    state = State::quote_in_quoted;
                else
                    field.push_back(cp);
                break;
            case State::quote_in_quoted:
                if (cp == U'"') {
                    field.push_back(cp);
                    state = State::quoted;
                } else if (cp == delimiter) {
                    end_field();
                    state = State::start_field;
                } else {
                    field.push_back(cp);
                    state = State::unquoted;
                }
                break;
            }
        }
        switch (state) {
        case State::start_row:
            end_row(); // an empty line: a row without fields
            break;
        case State::quoted:
            field += line.boundary; // the quoted value keeps the break and goes on
            break;
        default:
            end_field();
            end_row();
        }
    }
    if (state == State::quoted) {
        end_field();
        end_row();
    }
    return rows;
}

inline std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t cp : text)
        append_utf8(out, cp);
    return out;
}

} // namespace kelvra::reference
