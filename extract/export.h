#pragma once

#include "extract/cp932_precheck.h"
#include "extract/csv_writer.h"
#include "extract/extraction_item.h"
#include "read/csv_data.h"

#include <cstdint>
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
    // For `failed`: the change log could not be written (`message` is about its file); the
    // extraction file was then left as it was too.
    bool change_log_failed = false;
    // For `written` with repairs: what each rule changed, the items' names included.
    RepairCounts counts = {};
};

// Writes the extraction file of `items` to `path` (bytes, used as given; "-" is standard
// output) by save_output's rules. For CP932 a refusal touches no file: the content is built
// completely before the target is touched. The record is in memory, so `path` may be the
// source file. `progress` follows the records written (see write_extraction); when it stops the
// write, the result is `cancelled` and the target is left as it was.
//
// `options` repairs values and chooses the line end (see write_extraction); the CP932
// pre-check then judges the repaired values. With repairs and a `change_log_path`, the change
// log is saved there by the same rules, from the same pass: it is complete and in place before
// the extraction file is touched, and when it cannot be saved the extraction file is left as
// it was.
[[nodiscard]] ExportResult export_extraction(const CsvData& data,
                                             std::span<const ExtractionItem> items, HeaderMode mode,
                                             OutputEncoding encoding, const std::string& path,
                                             const ProgressHook& progress = {},
                                             const ExtractionOptions& options = {},
                                             const std::string& change_log_path = {});

// A count of values as the summaries of repairs show it: "1,234 値".
[[nodiscard]] std::string repaired_values_text(std::uint64_t count);

// The rules of `rules` that changed something, in catalogue order, with their counts; then
// 戻せなかった値 when the mojibake rule left values it could not restore.
struct RepairSummaryLine {
    std::string_view label; // the rule's label, or UNRESTORED_LABEL
    std::uint64_t count;
};
[[nodiscard]] std::vector<RepairSummaryLine> repair_summary(const RepairCounts& counts);

// The proposed name of an extraction of `source_path`: its file name without the last
// extension, then "_extracted.csv" (data.tar.csv → data.tar_extracted.csv, data →
// data_extracted.csv, .csv → .csv_extracted.csv).
[[nodiscard]] std::string default_extraction_name(std::string_view source_path);

// That name in the source file's folder.
[[nodiscard]] std::string default_extraction_path(std::string_view source_path);

} // namespace kelvra
