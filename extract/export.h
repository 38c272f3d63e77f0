#pragma once

#include "core/csv_data.h"
#include "extract/csv_writer.h"
#include "extract/extraction_item.h"

#include <QString>

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kelvra {

// How an export ended, with the text the user is shown.
struct ExportResult {
    enum class Kind {
        written,
        refused, // CP932 cannot represent some character; `message` is the refusal text
        failed,  // the file could not be written; `message` is the file system's text
    };
    Kind kind = Kind::written;
    QString message;
};

// Writes the extraction file of `items` to `path`. For CP932 the pre-check runs first and a
// refusal touches no file. The bytes go to a temporary file beside the target, which replaces
// the target only once everything is written and flushed: a refused or failed export leaves an
// existing file exactly as it was. The record is in memory, so `path` may be the source file.
[[nodiscard]] ExportResult export_extraction(const CsvData& data,
                                             std::span<const ExtractionItem> items, HeaderMode mode,
                                             OutputEncoding encoding, const QString& path);

// Replaces the file at `path` by what `produce` writes into the sink, only when `produce`
// returns true and every byte reached the disk. Returns the empty text on success, else the
// reason (the file system's text, or `produce_failure` when `produce` gave up by itself).
[[nodiscard]] QString save_atomically(const QString& path,
                                      const std::function<bool(ByteSink&)>& produce,
                                      const QString& produce_failure);

// The proposed name of an extraction of `source_path`: its file name without the last
// extension, then "_extracted.csv" (data.tar.csv → data.tar_extracted.csv, data →
// data_extracted.csv, .csv → .csv_extracted.csv).
[[nodiscard]] std::string default_extraction_name(std::string_view source_path);

// That name in the source file's folder.
[[nodiscard]] std::string default_extraction_path(std::string_view source_path);

} // namespace kelvra
