#pragma once

#include "ui/long_operation.h"
#include "ui/native_path.h"
#include "ui/prompts.h"

#include <QString>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

class QWidget;

namespace kelvra {

// What the save dialog shows: its caption, the path it proposes and the file types.
struct SaveDialogText {
    QString caption;
    QString proposed_path;
    QString filter;
};

// What the progress dialog of a write to `chosen` says: "書き出し中…" and the file's name.
[[nodiscard]] QString writing_label(const QString& chosen);

// The steps of every save of a window: the save dialog, then the write as a long operation on
// `operation` (off the GUI thread, with the progress dialog and キャンセル), then the box that
// tells how it ended. Does nothing while `operation` is busy or when the dialog is cancelled.
//
// `prepare(chosen)` runs on the GUI thread once a path was chosen and returns the write: a
// callable `Outcome(const std::string& path, const ProgressHook&)` run on the worker thread
// with `chosen` in the core's spelling. `report(outcome, chosen)` then runs on the GUI thread.
template <class Prepare, class Report>
void save_with_progress(QWidget* parent, Prompts& prompts, LongOperation& operation,
                        const SaveDialogText& dialog, Prepare prepare, Report report) {
    if (operation.busy())
        return;
    const QString chosen =
        prompts.save_file_name(parent, dialog.caption, dialog.proposed_path, dialog.filter);
    if (chosen.isEmpty())
        return;
    auto write = prepare(chosen);
    using Outcome = std::invoke_result_t<decltype(write)&, const std::string&, const ProgressHook&>;
    auto outcome = std::make_shared<Outcome>();
    operation.start(
        writing_label(chosen),
        // The dialog's names are Unicode text: the bytes are their UTF-8 form, so a name that is
        // not valid UTF-8 cannot be chosen here (the command line takes any bytes).
        [outcome, write = std::move(write), path = native_path(chosen)](
            const ProgressHook& progress) { *outcome = write(path, progress); },
        [outcome, chosen, report = std::move(report)](bool) { report(*outcome, chosen); });
}

} // namespace kelvra
