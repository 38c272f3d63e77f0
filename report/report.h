#pragma once

#include "core/checks.h"
#include "core/csv_data.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>

class QWidget;

namespace kelvra {

class Prompts;

// What the report takes from the main window at the moment the user confirms the save
// dialog. The desktop app and kelvra-cli build the same bytes from the same options.
struct ReportOptions {
    HeaderMode header_mode = HeaderMode::header;
    std::set<IssueKey> ignored;
    int preview_rows = 10; // value of the preview's row-count spin box, 1 to 10
    bool problem_only = false;
};

// Writes the document, with "\n" line ends, to `out` as it goes.
void build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  std::ostream& out);

// Builds the report and writes it to `path`, replacing an existing file only once everything
// was written. Reads the source file's size first. Returns an empty text on success, else the
// error text for the user.
[[nodiscard]] std::string write_report_file(const std::string& path, const CsvData& data,
                                            const ReportOptions& options);

// The window's report command: the save dialog with the proposed name, the write and the
// success or failure box. `snapshot` is called after the dialog returned a path.
void export_report(QWidget* parent, Prompts& prompts, const CsvData& data,
                   const std::function<ReportOptions()>& snapshot);

} // namespace kelvra
