/*
 * Maps the user's words for an encoding and a delimiter to values, and converts between the chosen
 * encoding and the one a record stores. Words are looked up in the header's tables, and a
 * delimiter that matches no name must pass usable_delimiter.
 */
#include "read/read_choice.h"

namespace kelvra {

const InputEncodingInfo& input_encoding_info(InputEncoding encoding) noexcept {
    for (const InputEncodingInfo& info : INPUT_ENCODINGS)
        if (info.value == encoding)
            return info;
    // The first entry is automatic detection, so a value missing from the table is shown as that.
    return INPUT_ENCODINGS[0];
}

std::optional<InputEncoding> parse_input_encoding(std::string_view name) noexcept {
    for (const InputEncodingInfo& info : INPUT_ENCODINGS)
        if (info.name == name)
            return info.value;
    return std::nullopt;
}

bool usable_delimiter(char c) noexcept {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte >= 0x80 || c == '"')
        return false;
    return !(byte >= 0x0A && byte <= 0x0D) && !(byte >= 0x1C && byte <= 0x1E);
}

// '\0' is a valid answer here, so callers must tell it from nullopt, which means the text was
// refused.
std::optional<char> parse_delimiter_choice(std::string_view text) noexcept {
    if (text == AUTO_DELIMITER_NAME)
        return '\0';
    for (const DelimiterName& named : DELIMITER_NAMES)
        if (named.name == text)
            return named.delimiter;
    if (text.size() == 1 && usable_delimiter(text[0]))
        return text[0];
    return std::nullopt;
}

Encoding chosen_encoding(InputEncoding chosen) noexcept {
    switch (chosen) {
    case InputEncoding::utf8_replace:
        return Encoding::utf8_replace;
    case InputEncoding::cp932:
        return Encoding::cp932;
    case InputEncoding::eucjp:
        return Encoding::eucjp;
    case InputEncoding::utf16le:
        return Encoding::utf16le;
    case InputEncoding::utf16be:
        return Encoding::utf16be;
    // Covers utf8 and also automatic, which has no encoding of its own.
    default:
        return Encoding::utf8;
    }
}

// Undoes chosen_encoding for every choice but automatic, which comes back as utf8.
// CsvData::read_choice therefore calls it only when the encoding was chosen.
InputEncoding input_encoding_of(Encoding encoding) noexcept {
    switch (encoding) {
    case Encoding::utf8_replace:
        return InputEncoding::utf8_replace;
    case Encoding::cp932:
        return InputEncoding::cp932;
    case Encoding::eucjp:
        return InputEncoding::eucjp;
    case Encoding::utf16le:
        return InputEncoding::utf16le;
    case Encoding::utf16be:
        return InputEncoding::utf16be;
    default:
        return InputEncoding::utf8;
    }
}

} // namespace kelvra
