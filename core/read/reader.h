#pragma once

// Reading a file into a record: the bytes read and decoded here, the record built from the
// text by record_builder.h.

#include "read/read_result.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// Reads, decodes and parses the file at `path` into a complete record (counts and findings
// included). On failure no record exists; the error carries the file system's text, the
// decoding failure or the field-length failure.
[[nodiscard]] ReadResult read_csv(const std::string& path, const ReadOptions& options = {});

// The first half of read_csv: reads and decodes the file (the first half of the progress).
// build_record (record_builder.h) splits, parses, counts and checks the text (the second half).
[[nodiscard]] bool read_source(const std::string& path, const ReadOptions& options,
                               DecodedText& out, ReadError& error);

// The encoding of `bytes` (a whole file's content), or nullopt when neither decodes.
[[nodiscard]] std::optional<EncodingGuess> detect_encoding_of(std::string_view bytes);

// The decoding failure's text for a file of `bytes`.
[[nodiscard]] std::string decoding_failure_text(std::string_view bytes);

// read_csv for input open already and read to its end as it comes, never mapped: standard
// input, a pipe, a device, or a file that tells no true size. `path` names it in the record
// and in failures.
[[nodiscard]] ReadResult read_csv_stream(const std::string& path, platform::InputFile& input,
                                         const ReadOptions& options = {});

// Builds a record from the bytes of a whole file as read_csv would from disk (path recorded
// as given). For tests and fuzzing; `options` apply to the parse and checks.
[[nodiscard]] ReadResult read_csv_bytes(const std::string& path, std::string bytes,
                                        const ReadOptions& options = {});

} // namespace kelvra
