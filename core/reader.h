#pragma once

#include "csv_data.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// Why a read failed, with the text the user is shown.
struct ReadError {
    enum class Kind { file_system, decoding, field_too_long };
    Kind kind;
    std::string text;
};

// Either a complete record or the reason there is none.
struct ReadResult {
    std::shared_ptr<const CsvData> data;
    ReadError error{ReadError::Kind::file_system, {}};
    [[nodiscard]] bool ok() const noexcept { return data != nullptr; }
};

struct EncodingGuess {
    Encoding encoding = Encoding::utf8;
    bool had_bom = false;
};

// Largest number of characters of one value.
inline constexpr std::size_t FIELD_LIMIT = 131072;

// Reads, decodes and parses the file at `path` into a complete record (counts and findings
// included). On failure no record exists; the error carries the file system's text, the
// decoding failure or the field-length failure.
[[nodiscard]] ReadResult read_csv(const std::string& path);

// Reads the whole file and tells its encoding. Fails with the file system's error or with the
// decoding failure when the bytes are neither UTF-8 nor CP932.
[[nodiscard]] std::optional<EncodingGuess> detect_encoding(const std::string& path,
                                                           ReadError& error);

// The encoding of `bytes` (a whole file's content), or nullopt when neither decodes.
[[nodiscard]] std::optional<EncodingGuess> detect_encoding_of(std::string_view bytes);

// The decoding failure's text for a file of `bytes`.
[[nodiscard]] std::string decoding_failure_text(std::string_view bytes);

// The delimiter of decoded UTF-8 text, judged from its first 10,000 characters: one of
// ',', '\t', ';', '|', with ',' whenever the sample does not decide.
[[nodiscard]] char detect_delimiter(std::string_view text);

// Splits decoded UTF-8 text into lines and parses them into rows (the parse that read_csv
// uses after decoding). Returns false with the field-length failure in `error` when a value
// exceeds FIELD_LIMIT characters.
[[nodiscard]] bool parse_rows(std::string text, std::size_t start, char delimiter, Rows& out,
                              ReadError& error);

// Builds a record from the bytes of a whole file as read_csv would from disk (path recorded
// as given). For tests and fuzzing.
[[nodiscard]] ReadResult read_csv_bytes(const std::string& path, std::string bytes);

} // namespace kelvra
