/*
 * Turns text or values held in memory into records through build_record. Values are first written
 * out as CSV and then take the same path as text, so both kinds of input are parsed alike. A
 * failed read is returned in the ReadResult for text but thrown as an exception for values.
 */
#include "tests/support/records.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace kelvra {

ReadResult record_from_text(const std::string& path, std::string text, Encoding encoding,
                            char delimiter, const BuildOptions& build, bool extra_checks) {
    DecodedText decoded;
    // The size has to be taken before the text is moved away on the next line.
    decoded.source_bytes = text.size();
    decoded.text = TextBuffer::from_string(std::move(text));
    decoded.guess = {encoding, false};
    ReadOptions options;
    options.extra_checks = extra_checks;
    BuildOptions given = build;
    // The delimiter argument replaces whatever delimiter the caller's build options hold.
    given.delimiter = delimiter;
    return build_record(path, std::move(decoded), options, given);
}

CsvData record_from_values(const std::string& path, Encoding encoding, char delimiter,
                           const std::vector<std::vector<std::string>>& rows, bool extra_checks) {
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c != 0)
                text += delimiter;
            text += '"';
            for (const char ch : row[c]) {
                // A quote inside a value is doubled so that it does not end the field: a"b is
                // written as "a""b".
                if (ch == '"')
                    text += '"';
                text += ch;
            }
            text += '"';
        }
        text += '\n';
    }
    ReadResult read =
        record_from_text(path, std::move(text), encoding, delimiter, {}, extra_checks);
    if (!read.ok()) {
        if (read.error.kind == ReadError::Kind::file_system)
            throw std::bad_alloc();
        throw std::length_error(read.error.text);
    }
    // The record builder made the record alone and hands over its only owner: take it whole.
    return std::move(*std::const_pointer_cast<CsvData>(read.data));
}

} // namespace kelvra
