#pragma once

#include "extract/cp932_precheck.h"
#include "extract/csv_writer.h"
#include "extract/extraction_item.h"
#include "read/csv_data.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// How an export ended, with the text the user is shown (UTF-8).
struct ExportResult {
    enum class Kind {
        written,
        refused,   // CP932 cannot represent some character; `message` is the refusal text
        failed,    // the file could not be written; `message` is the file system's text
        cancelled, // the progress hook stopped the write; no file was touched
    };
    Kind kind = Kind::written;
    std::string message;
    // For `refused`: the characters the message lists, for a caller that shows them its own way.
    std::vector<Cp932Failure> failures = {};
};

// Writes the extraction file of `items` to `path` (bytes, used as given; "-" is standard
// output) by save_output's rules. For CP932 a refusal touches no file: the content is built
// completely before the target is touched. The record is in memory, so `path` may be the
// source file. `progress` follows the records written (see write_extraction); when it stops the
// write, the result is `cancelled` and the target is left as it was.
[[nodiscard]] ExportResult export_extraction(const CsvData& data,
                                             std::span<const ExtractionItem> items, HeaderMode mode,
                                             OutputEncoding encoding, const std::string& path,
                                             const ProgressHook& progress = {});

// The proposed name of an extraction of `source_path`: its file name without the last
// extension, then "_extracted.csv" (data.tar.csv → data.tar_extracted.csv, data →
// data_extracted.csv, .csv → .csv_extracted.csv).
[[nodiscard]] std::string default_extraction_name(std::string_view source_path);

// That name in the source file's folder.
[[nodiscard]] std::string default_extraction_path(std::string_view source_path);

} // namespace kelvra
