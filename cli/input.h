#pragma once

#include "read/csv_data.h"
#include "read/read_choice.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace kelvra::cli {

// A FILE read and analysed.
struct LoadedInput {
    std::shared_ptr<const CsvData> data; // null when the read failed
    // For standard input, special files (pipes, devices, sockets) and the files of /proc or
    // /sys, which have no size of their own: the bytes read. nullopt for a regular file, whose
    // size is asked for when shown.
    std::optional<std::uint64_t> streamed_size;
};

// Reads and analyses `path`: "-" is standard input (the record's path is then "-"), and a
// pipe, device, socket or file of unknown size is read to its end. `extra_checks` runs X001 to
// X007 after the seven; `choice` is the encoding and delimiter chosen. On failure writes the
// failure's line (print_failure) to `err` and returns no record; nothing is written anywhere
// else. A file that EUC-JP reads ends its decoding failure with the line that names
// --input-encoding euc-jp.
[[nodiscard]] LoadedInput load_or_report(const std::string& path, std::ostream& err,
                                         bool extra_checks = false, ReadChoice choice = {});

} // namespace kelvra::cli
