// The analysis report: building the whole document and writing it to a file, as the window's
// report button and kelvra-cli report do. MB/s refers to the bytes of the written report.
#include "bench/scenario.h"
#include "read/reader.h"
#include "report/report.h"

#include <filesystem>
#include <stdexcept>

namespace {

using kelvra::bench::Context;
using kelvra::bench::Scenario;
using kelvra::bench::Target;

void run_report(Context& context) {
    const kelvra::ReadResult result = kelvra::read_csv(context.file());
    if (!result.ok())
        throw std::runtime_error(result.error.text);
    const std::filesystem::path output = context.scratch_dir() / "report.html";
    kelvra::ReportOutcome outcome;
    context.measure([&] {
        outcome = kelvra::write_report_file(output.string(), *result.data, kelvra::ReportOptions{});
    });
    if (!outcome.written())
        throw std::runtime_error(outcome.failure.path + ": " + outcome.failure.text);
    const auto bytes = std::filesystem::file_size(output);
    context.set_bytes(bytes);
    context.note("report=" + std::to_string(bytes) + " bytes, rows with findings=" +
                 std::to_string(result.data->issue_row_numbers().size()));
    std::filesystem::remove(output);
}

constexpr Target REPORT_TARGET{.min_mb_per_s = 100};

const Scenario report{"report",
                      "write_report_file: build the HTML report and write it to a file",
                      run_report,
                      {{"utf8-1m", REPORT_TARGET}, {"cp932-1m"}, {"wide-1000col"}}};

} // namespace

namespace {

// The document alone, handed to a sink that only counts: the builder's own speed.
void run_report_build(Context& context) {
    const kelvra::ReadResult result = kelvra::read_csv(context.file());
    if (!result.ok())
        throw std::runtime_error(result.error.text);
    std::uint64_t bytes = 0;
    context.measure([&] {
        kelvra::build_report(*result.data, kelvra::ReportOptions{}, context.file_size(),
                             [&](std::string_view chunk) {
                                 bytes += chunk.size();
                                 return true;
                             });
    });
    context.set_bytes(bytes);
    context.note("report=" + std::to_string(bytes) + " bytes");
}

const Scenario report_build{"report-build",
                            "build_report: the HTML report into a counting sink, no file",
                            run_report_build,
                            {{"utf8-1m"}, {"wide-1000col"}}};

} // namespace
