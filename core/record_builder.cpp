// Building the record from decoded text: the delimiter, the split into rows, the counts and the
// findings.

#include "core/reader.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace kelvra {

namespace {

ReadResult failure(ReadError error) {
    return {nullptr, std::move(error)};
}

} // namespace

// Takes `decoded` by value because its text is handed on to the parser; a std::bad_alloc from any
// step comes back as a failure result.
ReadResult build_record(const std::string& path, DecodedText decoded, const ReadOptions& options) {
    try {
        ReadError error{ReadError::Kind::file_system, {}};
        const std::string_view text = decoded.text.view();
        // Has to run before `decoded.text` is given away below, since `text` is only a view of it.
        const char delimiter = detect_delimiter(text.substr(decoded.start));
        const std::uint64_t total = 2 * decoded.source_bytes;
        Rows rows;
        // Only `decoded.text` is moved from here, so `decoded.guess` can still be read afterwards.
        if (!parse_rows(std::move(decoded.text).take_string(), decoded.start, delimiter, rows,
                        error))
            return failure(std::move(error));
        auto data = std::make_shared<const CsvData>(path, decoded.guess.encoding, delimiter,
                                                    std::move(rows), decoded.guess.had_bom);
        // The closing report, with done equal to total: 500 source bytes give 1000 of 1000.
        // Returning false even here drops the finished record.
        if (options.progress && !options.progress(total, total))
            return failure({ReadError::Kind::cancelled, {}});
        return {std::move(data), {}};
    } catch (const std::bad_alloc&) {
        return failure(out_of_memory_error(path));
    }
}

ReadError out_of_memory_error(const std::string& path) {
    return {ReadError::Kind::file_system, std::string(std::strerror(ENOMEM)) + ": '" + path + "'"};
}

} // namespace kelvra
