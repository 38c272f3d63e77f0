#pragma once

#include "read/csv_data.h"
#include "report/report_model.h"

#include <functional>
#include <memory>

class QWidget;

namespace kelvra {

class LongOperation;
class Prompts;

// The window's report command: the save dialog with the proposed name, then the write as a
// long operation (`operation`, off the GUI thread), then the success or failure box; a write
// cancelled by the user ends without a box. `snapshot` is called after the dialog returned a
// path. Does nothing while `operation` is busy with another one.
void export_report(QWidget* parent, Prompts& prompts, std::shared_ptr<const CsvData> data,
                   const std::function<ReportOptions()>& snapshot, LongOperation& operation);

} // namespace kelvra
