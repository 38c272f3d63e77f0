#pragma once

#include "core/checks.h"
#include "core/csv_data.h"
#include "report/report_model.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

class QWidget;

namespace kelvra {

class Prompts;

// Receives the document piece by piece, in order; returns false to stop the build (the write
// failed).
using ReportSink = std::function<bool(std::string_view chunk)>;

// Builds the document with "\n" line ends and hands it to `sink` in chunks of a few hundred
// kilobytes as it goes, so a report with millions of problem rows is never held whole.
// Returns false when the sink refused a chunk (the rest was not built).
bool build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  const ReportSink& sink);

// Writes the document, with "\n" line ends, to `out` as it goes.
void build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  std::ostream& out);

// Builds the report and writes it to `path`, replacing an existing file only once everything
// was written; a failed write leaves an existing file as it was. Reads the source file's size
// first and writes nothing when it cannot. Returns an empty text on success, else the error
// text for the user.
[[nodiscard]] std::string write_report_file(const std::string& path, const CsvData& data,
                                            const ReportOptions& options);
// As above with the source's size given: for a source read from standard input or a pipe,
// which has no size on disk.
[[nodiscard]] std::string write_report_file(const std::string& path, const CsvData& data,
                                            const ReportOptions& options, std::uint64_t file_size);

// The window's report command: the save dialog with the proposed name, the write and the
// success or failure box. `snapshot` is called after the dialog returned a path.
void export_report(QWidget* parent, Prompts& prompts, const CsvData& data,
                   const std::function<ReportOptions()>& snapshot);

} // namespace kelvra
