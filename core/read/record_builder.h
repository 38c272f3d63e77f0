#pragma once

// Building a record from decoded text, with the knobs that tests and benchmarks turn.

#include "read/reader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kelvra {

// How the pass over the text is split between threads. The result never depends on it.
struct BuildOptions {
    // Worker threads; 0 takes one per hardware thread.
    unsigned threads = 0;
    // No thread gets less text than this, so a small file is read by one thread.
    std::size_t min_chunk_bytes = std::size_t{8} << 20;
};

[[nodiscard]] ReadResult build_record(const std::string& path, DecodedText decoded,
                                      const ReadOptions& options, const BuildOptions& build);

// A record of decoded UTF-8 `text` parsed with `delimiter` (no detection, no mark removed);
// `extra_checks` runs X001 to X007 too.
[[nodiscard]] ReadResult record_from_text(const std::string& path, std::string text,
                                          Encoding encoding, char delimiter,
                                          const BuildOptions& build = {},
                                          bool extra_checks = false);

// A record whose rows hold exactly `rows`: the values are written as CSV text, every one
// quoted, and that text is read. For tests and benchmarks. Throws std::length_error for a
// value over FIELD_LIMIT characters, which no read could give.
[[nodiscard]] CsvData record_from_values(const std::string& path, Encoding encoding, char delimiter,
                                         const std::vector<std::vector<std::string>>& rows,
                                         bool extra_checks = false);

} // namespace kelvra
