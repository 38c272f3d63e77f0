// The window's save flow around the report's file write.

#include "app/report_export.h"

#include "report/report.h"
#include "ui/native_path.h"
#include "ui/save_with_progress.h"
#include "ui/strings.h"

#include <QString>

namespace kelvra {

void export_report(QWidget* parent, Prompts& prompts, std::shared_ptr<const CsvData> data,
                   const std::function<ReportOptions()>& snapshot, LongOperation& operation) {
    save_with_progress(
        parent, prompts, operation,
        {QStringLiteral("解析レポートを書き出す"), path_text(default_report_path(data->path())),
         QStringLiteral("HTMLファイル (*.html);;すべてのファイル (*.*)")},
        [&](const QString&) {
            return [data, options = snapshot()](const std::string& path,
                                                const ProgressHook& progress) {
                return write_report_file(path, *data, options, progress);
            };
        },
        [parent, &prompts](const ReportOutcome& outcome, const QString& chosen) {
            switch (outcome.kind) {
            case ReportOutcome::Kind::written:
                prompts.information(parent, QStringLiteral("解析レポート"),
                                    QStringLiteral("解析レポートを書き出しました。\n\n") +
                                        shown_path(chosen));
                break;
            case ReportOutcome::Kind::failed:
                // The failure's own text alone: the user has just chosen the path.
                prompts.critical(parent, QStringLiteral("書き出しエラー"),
                                 qs(outcome.failure.text));
                break;
            case ReportOutcome::Kind::cancelled:
                // The target is as it was; the user knows why.
                break;
            }
        });
}

} // namespace kelvra
