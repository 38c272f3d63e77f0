#pragma once

// Judging the delimiter of decoded text from a sample of its records.

#include <cstddef>
#include <string_view>

namespace kelvra {

// Characters of decoded text that the delimiter is judged from.
inline constexpr std::size_t DELIMITER_SAMPLE_CHARS = 10000;

// The delimiter of decoded UTF-8 text, judged from its first DELIMITER_SAMPLE_CHARS
// characters: one of ',', '\t', ';', '|', with ',' whenever the sample does not decide.
[[nodiscard]] char detect_delimiter(std::string_view text);

} // namespace kelvra
