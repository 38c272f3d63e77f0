// Writing the report to a file.

#include "report/report.h"

#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/save_file.h"
#include "text/text.h"

#include <new>

namespace kelvra {

namespace {

ReportOutcome failed(std::string path, std::string text) {
    return {ReportOutcome::Kind::failed, {std::move(path), std::move(text)}};
}

ReportOutcome write_report(const std::string& path, const CsvData& data,
                           const ReportOptions& options, std::uint64_t size,
                           const ProgressHook& progress) {
    // The report only reads its source: writing over the CSV file itself, under any of its
    // names (standard input and output included), would destroy the data being inspected.
    if (output_is_source(path, data.path())) {
        return failed(
            path,
            "読み込んだCSVファイル自体には書き出せません。別のファイル名を指定してください。");
    }
    const SaveResult result = save_output(path, [&](ByteSink& sink) {
        return build_report(
            data, options, size, [&](std::string_view chunk) { return sink.write(chunk); },
            progress);
    });
    switch (result.kind) {
    case SaveResult::Kind::saved:
        return {};
    case SaveResult::Kind::failed:
        return failed(path, result.text);
    case SaveResult::Kind::abandoned:
        break;
    }
    return {ReportOutcome::Kind::cancelled};
}

} // namespace

ReportOutcome write_report_file(const std::string& path, const CsvData& data,
                                const ReportOptions& options, const ProgressHook& progress) {
    // The size shown is the file's size now; a source that vanished since loading cannot be
    // described, so nothing is written.
    const std::optional<std::uint64_t> size = current_file_size(data.path());
    if (!size) {
        return failed(
            data.path(),
            "元のCSVファイルの大きさを読み取れないため、解析レポートを書き出しませんでした。"
            "ファイルが移動または削除された可能性があります。");
    }
    return write_report_file(path, data, options, *size, progress);
}

ReportOutcome write_report_file(const std::string& path, const CsvData& data,
                                const ReportOptions& options, std::uint64_t file_size,
                                const ProgressHook& progress) {
    try {
        return write_report(path, data, options, file_size, progress);
    } catch (const std::bad_alloc&) {
        // The tally of a record with millions of findings can need more memory than the
        // record; a refused allocation fails the write (the temporary file is discarded on the
        // way out) instead of ending the program.
        return failed(path, platform::error_text(platform::out_of_memory()));
    }
}

} // namespace kelvra
