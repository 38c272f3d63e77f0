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
                              const ProgressHook& progress) {
    bool cancelled = false;
    const auto save = [&]() -> std::string {
        const SaveResult result = save_output(path, [&](ByteSink& sink) {
            const WriteStatus status =
                write_extraction(data, items, mode, encoding, sink, progress);
            cancelled = status == WriteStatus::cancelled;
            return status == WriteStatus::written;
        });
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
    if (encoding != OutputEncoding::cp932) {
        const std::string error = save();
        if (cancelled)
            return {ExportResult::Kind::cancelled, {}};
        return error.empty() ? ExportResult{} : ExportResult{ExportResult::Kind::failed, error};
    }

    // The encoder stops at exactly the characters the pre-check reports among what is written:
    // the names and every written value. The one thing the pre-check reads that the file does
    // not hold is row 1 in mode header, tested first. So a write that succeeds proves the
    // pre-check passes, and the full pre-check runs only when the write does not succeed: for
    // the refusal text, and so that a refusal wins over a file-system failure as if it had run
    // first. Either way the target is touched only once the content is complete.
    std::string error;
    if (mode != HeaderMode::header || data.row_count() == 0 ||
        cp932_row_representable(data, items, 1)) {
        error = save();
        if (error.empty())
            return {};
        if (cancelled)
            return {ExportResult::Kind::cancelled, {}};
    }
    std::vector<Cp932Failure> failures = cp932_precheck(data, items);
    if (!failures.empty()) {
        std::string message = cp932_refusal_message(failures, items);
        return {ExportResult::Kind::refused, std::move(message), std::move(failures)};
    }
    return {ExportResult::Kind::failed, error};
}

} // namespace

ExportResult export_extraction(const CsvData& data, std::span<const ExtractionItem> items,
                               HeaderMode mode, OutputEncoding encoding, const std::string& path,
                               const ProgressHook& progress) {
    try {
        return export_or_refuse(data, items, mode, encoding, path, progress);
    } catch (const std::bad_alloc&) {
        // The refusal text lists every offending character and can outgrow the record; a
        // refused allocation fails the export (the temporary file is discarded on the way
        // out) instead of ending the program.
        return {ExportResult::Kind::failed, platform::error_text(platform::out_of_memory())};
    }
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
