#include "core/reader.h"

// Placeholder until the reader lands.
namespace kelvra {

ReadResult read_csv(const std::string&) {
    return {nullptr, {ReadError::Kind::file_system, "not implemented"}};
}
std::optional<EncodingGuess> detect_encoding(const std::string&, ReadError& error) {
    error = {ReadError::Kind::file_system, "not implemented"};
    return std::nullopt;
}
std::optional<EncodingGuess> detect_encoding_of(std::string_view) {
    return std::nullopt;
}
std::string decoding_failure_text(std::string_view) {
    return {};
}
bool parse_rows(std::string, std::size_t, char, Rows&, ReadError& error) {
    error = {ReadError::Kind::file_system, "not implemented"};
    return false;
}
ReadResult read_csv_bytes(const std::string&, std::string) {
    return {nullptr, {ReadError::Kind::file_system, "not implemented"}};
}

} // namespace kelvra
