#pragma once

// The encodings a file is read in.

#include <string_view>

namespace kelvra {

// `utf8_replace`: UTF-8 whose bytes that UTF-8 does not allow were each replaced by U+FFFD.
enum class Encoding { utf8, cp932, utf16le, utf16be, eucjp, utf8_replace };
// "UTF-8", "CP932", "UTF-16LE", "UTF-16BE" or "EUC-JP"; "UTF-8" for UTF-8 with replacement,
// which is UTF-8 text as well.
[[nodiscard]] constexpr std::string_view encoding_label(Encoding encoding) noexcept {
    switch (encoding) {
    case Encoding::cp932:
        return "CP932";
    case Encoding::utf16le:
        return "UTF-16LE";
    case Encoding::utf16be:
        return "UTF-16BE";
    case Encoding::eucjp:
        return "EUC-JP";
    default:
        return "UTF-8";
    }
}
// Whether a file of `encoding` can hold characters that CP932 cannot: every source that is not
// CP932 itself. Asked once per record: CsvData::tests_cp932() is the answer everything else
// takes.
[[nodiscard]] constexpr bool may_hold_non_cp932(Encoding encoding) noexcept {
    return encoding != Encoding::cp932;
}

} // namespace kelvra
