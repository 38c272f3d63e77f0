#pragma once

// Records made from text or values rather than read from a file: for tests, benchmarks and
// fuzzing. Built by the record builder as a read builds them.

#include "read/csv_data.h"
#include "read/read_result.h"
#include "read/record_builder.h"

#include <string>
#include <vector>

namespace kelvra {

// A record of decoded UTF-8 `text` parsed with `delimiter` (no detection, no mark removed);
// `extra_checks` runs X001 to X007 too.
[[nodiscard]] ReadResult record_from_text(const std::string& path, std::string text,
                                          Encoding encoding, char delimiter,
                                          const BuildOptions& build = {},
                                          bool extra_checks = false);

// A record whose rows hold exactly `rows`: the values are written as CSV text, every one
// quoted, and that text is read. Throws std::length_error for a value over FIELD_LIMIT
// characters, which no read could give.
[[nodiscard]] CsvData record_from_values(const std::string& path, Encoding encoding, char delimiter,
                                         const std::vector<std::vector<std::string>>& rows,
                                         bool extra_checks = false);

} // namespace kelvra
