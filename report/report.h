#pragma once

#include "checks/checks.h"
#include "platform/platform.h"
#include "progress.h"
#include "read/csv_data.h"
#include "report/report_model.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvra {

// Receives the document piece by piece, in order; returns false to stop the build (the write
// failed).
using ReportSink = std::function<bool(std::string_view chunk)>;

// Builds the document and hands it to `sink` in chunks of a few hundred kilobytes as it goes,
// so a report with millions of problem rows is never held whole. Its lines end in the system's
// native line end (CR LF on Windows); a line break inside a value is the source's own bytes,
// never translated. The document takes at most ReportLimits::document bytes (64 MB), line ends
// counted as written; see ReportLimits for how a larger one is cut.
// Returns false when the sink refused a chunk (the rest was not built). `progress`, when given,
// counts the rows with findings written out of all of them: before the first, every thousand
// or so and once more after the last chunk went to the sink; returning false stops the build
// there, which then returns false as well.
bool build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  const ReportSink& sink, const ProgressHook& progress = {});

// The same within `limits` instead of the defaults, its lines ended by `line_end`: for tests of
// where the tables are cut, in either system's bytes.
bool build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  const ReportLimits& limits, const ReportSink& sink,
                  const ProgressHook& progress = {},
                  std::string_view line_end = platform::NATIVE_LINE_END);

// Writes the document to `out` as it goes.
void build_report(const CsvData& data, const ReportOptions& options, std::uint64_t file_size,
                  std::ostream& out);

// Why a report was not written: the path concerned (the target, or the source when its size
// cannot be read) and the text for the user (the system's text for a failed write).
struct ReportFailure {
    std::string path;
    std::string text;
};

// How a report write ended: written; cancelled by the progress hook, the target left as it was
// (the user asked for it, so there is nothing to tell); or failed, with the failure to show.
struct ReportOutcome {
    enum class Kind { written, cancelled, failed };
    Kind kind = Kind::written;
    ReportFailure failure = {}; // for `failed`

    [[nodiscard]] bool written() const noexcept { return kind == Kind::written; }
};

// Builds the report and writes it to `path` (bytes, used as given; "-" is standard output)
// by save_output's rules: an existing file is touched only once the whole document is built.
// Refuses a target that is the source file itself (output_is_source: the same device and
// inode after following symbolic links, "-" and standard output's names included). Reads the
// source file's size first and writes nothing when it cannot. When `progress` stops the build
// (see build_report), the outcome is `cancelled` and the target is left as it was.
[[nodiscard]] ReportOutcome write_report_file(const std::string& path, const CsvData& data,
                                              const ReportOptions& options,
                                              const ProgressHook& progress = {});
// As above with the source's size given: for a source read from standard input or a pipe,
// which has no size on disk. A refused allocation fails the write with the system's text.
[[nodiscard]] ReportOutcome write_report_file(const std::string& path, const CsvData& data,
                                              const ReportOptions& options, std::uint64_t file_size,
                                              const ProgressHook& progress = {});

} // namespace kelvra
