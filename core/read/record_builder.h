#pragma once

// Building a record from decoded text: the second half of a read (reader.h reads and decodes),
// with the knobs that tests and benchmarks turn.

#include "read/read_result.h"

#include <cstddef>
#include <string>

namespace kelvra {

// How the pass over the text is split between threads (the result never depends on it), and a
// delimiter given rather than judged.
struct BuildOptions {
    // Worker threads; 0 takes one per hardware thread.
    unsigned threads = 0;
    // No thread gets less text than this, so a small file is read by one thread.
    std::size_t min_chunk_bytes = std::size_t{8} << 20;
    // The delimiter to split by; '\0' takes the one ReadOptions::choice names, else judges it
    // from the text (detect_delimiter).
    char delimiter = '\0';
};

// Splits, parses, counts and checks the text into a record (the second half of the progress).
[[nodiscard]] ReadResult build_record(const std::string& path, DecodedText decoded,
                                      const ReadOptions& options);
[[nodiscard]] ReadResult build_record(const std::string& path, DecodedText decoded,
                                      const ReadOptions& options, const BuildOptions& build);

} // namespace kelvra
