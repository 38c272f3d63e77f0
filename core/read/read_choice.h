#pragma once

// How the user asked a file to be read: its encoding and its delimiter, each detected (the
// default) or chosen. Named by kelvra-cli's --input-encoding and --delimiter and by the
// window's reading line.

#include "text/encoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

enum class InputEncoding { automatic, utf8, utf8_replace, cp932, eucjp, utf16le, utf16be };

struct InputEncodingInfo {
    InputEncoding value;
    std::string_view name;  // "euc-jp": the word of --input-encoding
    std::string_view label; // "日本語（EUC-JP）": the window's choice
};

// Every choice, in the order the window lists them.
inline constexpr std::array<InputEncodingInfo, 7> INPUT_ENCODINGS = {{
    {InputEncoding::automatic, "auto", "自動判定"},
    {InputEncoding::utf8, "utf-8", "UTF-8"},
    {InputEncoding::utf8_replace, "utf-8-replace", "UTF-8（読めないバイトを�にする）"},
    {InputEncoding::cp932, "cp932", "日本語（Windows / CP932）"},
    {InputEncoding::eucjp, "euc-jp", "日本語（EUC-JP）"},
    {InputEncoding::utf16le, "utf-16le", "UTF-16 LE"},
    {InputEncoding::utf16be, "utf-16be", "UTF-16 BE"},
}};

[[nodiscard]] const InputEncodingInfo& input_encoding_info(InputEncoding encoding) noexcept;
// The choice named `name` ("auto", "utf-8", ...); nullopt for any other word.
[[nodiscard]] std::optional<InputEncoding> parse_input_encoding(std::string_view name) noexcept;

// The delimiters offered by name, and the word that stands for detection.
struct DelimiterName {
    char delimiter;
    std::string_view name; // "tab": the word of --delimiter
};
inline constexpr std::string_view AUTO_DELIMITER_NAME = "auto";
inline constexpr std::array<DelimiterName, 4> DELIMITER_NAMES = {{
    {',', "comma"},
    {'\t', "tab"},
    {';', "semicolon"},
    {'|', "pipe"},
}};

// Whether `c` can split the values of a row: one ASCII character that is neither the double
// quote nor a character that ends a line (CR, LF, VT, FF, FS, GS, RS), nor NUL.
[[nodiscard]] bool usable_delimiter(char c) noexcept;

// The delimiter that `text` names: "auto" gives '\0' (detection); "comma", "tab", "semicolon",
// "pipe" or one usable character give that character. nullopt for anything else.
[[nodiscard]] std::optional<char> parse_delimiter_choice(std::string_view text) noexcept;

// A file's reading: what the user chose, detection where nothing was.
struct ReadChoice {
    InputEncoding encoding = InputEncoding::automatic;
    // '\0': judged from the text.
    char delimiter = '\0';

    [[nodiscard]] bool encoding_chosen() const noexcept {
        return encoding != InputEncoding::automatic;
    }
    [[nodiscard]] bool delimiter_chosen() const noexcept { return delimiter != '\0'; }
    bool operator==(const ReadChoice&) const = default;
};

// The encoding a file read with `chosen` is recorded as.
[[nodiscard]] Encoding chosen_encoding(InputEncoding chosen) noexcept;
// The choice that reads a file as `encoding` again.
[[nodiscard]] InputEncoding input_encoding_of(Encoding encoding) noexcept;

// The second line of a decoding failure when the file reads as EUC-JP, and its variant for
// kelvra-cli, which names the option.
inline constexpr std::string_view EUCJP_HINT_TEXT =
    "EUC-JP として読める可能性があります。文字コードを指定して開き直してください。";
inline constexpr std::string_view EUCJP_HINT_CLI_TEXT =
    "EUC-JP として読める可能性があります。文字コードを指定して開き直してください: "
    "--input-encoding euc-jp";

} // namespace kelvra
