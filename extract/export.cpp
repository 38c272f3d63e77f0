#include "extract/export.h"

#include "extract/cp932_precheck.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/save_file.h"
#include "text/text.h"

#include <new>

namespace kelvra {

namespace {

ExportResult export_or_refuse(const CsvData& data, std::span<const ExtractionItem> items,
                              HeaderMode mode, OutputEncoding encoding, const std::string& path,
                              const ProgressHook& progress, const ExtractionOptions& options,
                              const std::string& change_log_path) {
    bool cancelled = false;
    bool log_failed = false;
    RepairCounts counts;
    const auto write = [&](ByteSink& sink, ByteSink* log) {
        counts = {};
        const WriteStatus status =
            write_extraction(data, items, mode, encoding, sink, progress, options, &counts, log);
        cancelled = status == WriteStatus::cancelled;
        return status == WriteStatus::written;
    };
    const auto save = [&]() -> std::string {
        std::string log_error;
        const SaveResult result = save_output(path, [&](ByteSink& sink) {
            if (change_log_path.empty())
                return write(sink, nullptr);
            // The change log is saved from inside the extraction's save: it is in place before
            // the extraction file is, and a log that cannot be saved abandons the extraction.
            const SaveResult logged =
                save_output(change_log_path, [&](ByteSink& log) { return write(sink, &log); });
            if (logged.kind == SaveResult::Kind::failed) {
                log_failed = true;
                log_error = logged.text;
            }
            return logged.saved();
        });
        if (log_failed)
            return log_error;
        switch (result.kind) {
        case SaveResult::Kind::saved:
            return {};
        case SaveResult::Kind::failed:
            return result.text;
        case SaveResult::Kind::abandoned:
            break;
        }
        // The encoder stopped; only reachable if it and the pre-check disagreed.
        return "CP932に変換できない文字があります。";
    };
    const auto failed = [&](std::string error) {
        ExportResult failure{ExportResult::Kind::failed, std::move(error)};
        failure.change_log_failed = log_failed;
        return failure;
    };
    const auto written = [&] {
        ExportResult done;
        done.counts = counts;
        return done;
    };
    if (encoding != OutputEncoding::cp932) {
        std::string error = save();
        if (cancelled)
            return {ExportResult::Kind::cancelled, {}};
        return error.empty() ? written() : failed(std::move(error));
    }

    // The encoder stops at exactly the characters the pre-check reports among what is written:
    // the names and every written value, both repaired alike. The one thing the pre-check
    // reads that the file does not hold is row 1 in mode header, tested first. So a write that
    // succeeds proves the pre-check passes, and the full pre-check runs only when the write
    // does not succeed: for the refusal text, and so that a refusal wins over a file-system
    // failure as if it had run first. Either way the target is touched only once the content
    // is complete.
    std::string error;
    if (mode != HeaderMode::header || data.row_count() == 0 ||
        cp932_row_representable(data, items, 1, options.repairs)) {
        error = save();
        if (error.empty())
            return written();
        if (cancelled)
            return {ExportResult::Kind::cancelled, {}};
    }
    std::vector<Cp932Failure> failures = cp932_precheck(data, items, options.repairs);
    if (!failures.empty()) {
        std::string message = cp932_refusal_message(failures, items);
        return {ExportResult::Kind::refused, std::move(message), std::move(failures)};
    }
    return failed(std::move(error));
}

} // namespace

ExportResult export_extraction(const CsvData& data, std::span<const ExtractionItem> items,
                               HeaderMode mode, OutputEncoding encoding, const std::string& path,
                               const ProgressHook& progress, const ExtractionOptions& options,
                               const std::string& change_log_path) {
    try {
        return export_or_refuse(data, items, mode, encoding, path, progress, options,
                                change_log_path);
    } catch (const std::bad_alloc&) {
        // The refusal text lists every offending character and can outgrow the record; a
        // refused allocation fails the export (the temporary file is discarded on the way
        // out) instead of ending the program.
        return {ExportResult::Kind::failed, platform::error_text(platform::out_of_memory())};
    }
}

std::string repaired_values_text(std::uint64_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits + " 値";
}

std::vector<RepairSummaryLine> repair_summary(const RepairCounts& counts) {
    std::vector<RepairSummaryLine> lines;
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE)
        if (counts.changed(info.rule) != 0)
            lines.push_back({info.label, counts.changed(info.rule)});
    if (counts.unrestored() != 0)
        lines.push_back({UNRESTORED_LABEL, counts.unrestored()});
    return lines;
}

std::string default_extraction_name(std::string_view source_path) {
    return file_stem(file_name(source_path)) + "_extracted.csv";
}

std::string default_extraction_path(std::string_view source_path) {
    std::string folder = parent_folder(source_path);
    const std::string name = default_extraction_name(source_path);
    if (folder.empty())
        return name;
    if (folder.back() != '/')
        folder += '/';
    return folder + name;
}

} // namespace kelvra
