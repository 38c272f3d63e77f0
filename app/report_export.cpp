// The window's save flow around the report's file write.

#include "app/report_export.h"

#include "report/report.h"
#include "ui/long_operation.h"
#include "ui/native_path.h"
#include "ui/prompts.h"

#include <QFileInfo>
#include <QString>

namespace kelvra {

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
    auto outcome = std::make_shared<ReportOutcome>();
    operation.start(
        QStringLiteral("書き出し中…\n") + QFileInfo(chosen).fileName(),
        // The dialog's names are Unicode text: the bytes are their UTF-8 form, so a name that is
        // not valid UTF-8 cannot be chosen here (the command line takes any bytes).
        [=, path = native_path(chosen), options = snapshot()](const ProgressHook& progress) {
            *outcome = write_report_file(path, *data, options, progress);
        },
        [=, &prompts](bool) {
            switch (outcome->kind) {
            case ReportOutcome::Kind::written:
                prompts.information(parent, QStringLiteral("解析レポート"),
                                    QStringLiteral("解析レポートを書き出しました。\n\n") +
                                        shown_path(chosen));
                break;
            case ReportOutcome::Kind::failed:
                // The failure's own text alone: the user has just chosen the path.
                prompts.critical(parent, QStringLiteral("書き出しエラー"),
                                 QString::fromStdString(outcome->failure.text));
                break;
            case ReportOutcome::Kind::cancelled:
                // The target is as it was; the user knows why.
                break;
            }
        });
}

} // namespace kelvra
