// Writing the report to a file, and the window's save flow around it.

#include "report/report.h"

#include "core/save_file.h"
#include "core/text.h"
#include "theme/long_operation.h"
#include "theme/native_path.h"
#include "theme/prompts.h"

#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <new>

namespace kelvra {

namespace {

std::optional<ReportFailure> write_report(const std::string& path, const CsvData& data,
                                          const ReportOptions& options, std::uint64_t size,
                                          const ProgressHook& progress) {
    // The report only reads its source: writing over the CSV file itself, under any of its
    // names (standard input and output included), would destroy the data being inspected.
    if (output_is_source(path, data.path())) {
        return ReportFailure{
            path,
            "読み込んだCSVファイル自体には書き出せません。別のファイル名を指定してください。"};
    }
    const SaveResult result = save_output(path, [&](ByteSink& sink) {
        return build_report(
            data, options, size, [&](std::string_view chunk) { return sink.write(chunk); },
            progress);
    });
    switch (result.kind) {
    case SaveResult::Kind::saved:
        return std::nullopt;
    case SaveResult::Kind::failed:
        return ReportFailure{path, result.text};
    case SaveResult::Kind::abandoned:
        break;
    }
    return ReportFailure{path, "書き込みが途中で止まりました。"};
}

} // namespace

std::optional<ReportFailure> write_report_file(const std::string& path, const CsvData& data,
                                               const ReportOptions& options,
                                               const ProgressHook& progress) {
    // The size shown is the file's size now; a source that vanished since loading cannot be
    // described, so nothing is written.
    const std::optional<std::uint64_t> size = current_file_size(data.path());
    if (!size) {
        return ReportFailure{
            data.path(),
            "元のCSVファイルの大きさを読み取れないため、解析レポートを書き出しませんでした。"
            "ファイルが移動または削除された可能性があります。"};
    }
    return write_report_file(path, data, options, *size, progress);
}

std::optional<ReportFailure> write_report_file(const std::string& path, const CsvData& data,
                                               const ReportOptions& options,
                                               std::uint64_t file_size,
                                               const ProgressHook& progress) {
    try {
        return write_report(path, data, options, file_size, progress);
    } catch (const std::bad_alloc&) {
        // The tally of a record with millions of findings can need more memory than the
        // record; a refused allocation fails the write (the temporary file is discarded on the
        // way out) instead of ending the program.
        return ReportFailure{path, std::strerror(ENOMEM)};
    }
}

void export_report(QWidget* parent, Prompts& prompts, std::shared_ptr<const CsvData> data,
                   const std::function<ReportOptions()>& snapshot, LongOperation& operation) {
    if (operation.busy())
        return;
    const QString proposed = path_text(default_report_path(data->path()));
    const QString chosen =
        prompts.save_file_name(parent, QStringLiteral("解析レポートを書き出す"), proposed,
                               QStringLiteral("HTMLファイル (*.html);;すべてのファイル (*.*)"));
    if (chosen.isEmpty())
        return;
    auto failure = std::make_shared<std::optional<ReportFailure>>();
    operation.start(
        QStringLiteral("書き出し中…\n") + QFileInfo(chosen).fileName(),
        // The dialog's names are Unicode text: the bytes are their UTF-8 form, so a name that is
        // not valid UTF-8 cannot be chosen here (the command line takes any bytes).
        [=, path = native_path(chosen), options = snapshot()](const ProgressHook& progress) {
            *failure = write_report_file(path, *data, options, progress);
        },
        [=, &prompts](bool cancelled) {
            if (!*failure) {
                prompts.information(parent, QStringLiteral("解析レポート"),
                                    QStringLiteral("解析レポートを書き出しました。\n\n") + chosen);
            } else if (!cancelled) {
                // The failure's own text alone: the user has just chosen the path. A cancelled
                // write left the target as it was; the user knows why.
                prompts.critical(parent, QStringLiteral("書き出しエラー"),
                                 QString::fromStdString((*failure)->text));
            }
        });
}

} // namespace kelvra
