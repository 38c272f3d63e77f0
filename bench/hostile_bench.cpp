// Pathological files: what the window does right after a load (read_csv, then the tally of the
// results list) must stay within a stated memory bound and finish quickly. Each bound is the
// peak resident memory of the run, net of the process's own, over the file's size:
// - one quoted value of 100 MB: the read fails with the field-length failure, holding no more
//   than the file's bytes (1.2x), within 2 s;
// - 10 million empty lines: one row start (4 bytes) per row of a 1-byte line, and the growth of
//   that table, so 8.5x;
// - one row of 1,000,000 one-character columns: a count of non-empty values (4 bytes) per 2
//   bytes of file, so 5x;
// - a file of only commas in one line: every byte is a column, but a column without a
//   non-empty value never touches its count's page, so 3x;
// - the same in 1,000 lines: the record holds the text and 1,000 row starts, so 1.5x;
// - 200 MB of 7-byte rows of digits: the text and a row start (4 bytes) per row, and the
//   growth of that table, so 1.8x.
// Values are split from the text on demand, row 1 included (the record keeps where every 16th
// of its values starts); only the row starts and the per-column counts grow with the file.
#include "bench/scenario.h"
#include "checks/checks.h"
#include "read/reader.h"
#include "report/report.h"
#include "results/attribution.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using kelvra::bench::Context;
using kelvra::bench::CorpusFile;
using kelvra::bench::Scenario;

const CorpusFile quoted{"hostile-quoted-100m", "hostile quoted-field 100000000"};
const CorpusFile empty_lines{"hostile-empty-lines-10m", "hostile empty-lines 10000000"};
const CorpusFile wide_row{"hostile-wide-row-1m", "hostile wide-row 1000000"};
const CorpusFile delimiters{"hostile-delimiters-10m", "hostile delimiters 10000000"};
const CorpusFile delimiter_lines{"hostile-delimiter-lines-10m", "hostile delimiters 10000000 1000"};
const CorpusFile findings{"hostile-findings-85m", "hostile findings 85000000"};
const CorpusFile lost_zeros{"hostile-lost-zeros-200m", "hostile lost-zeros 200000000"};

void run_hostile_load_with(Context& context, const kelvra::ReadOptions& options) {
    kelvra::ReadResult result;
    std::size_t tally = 0;
    context.measure([&] {
        result = kelvra::read_csv(context.file(), options);
        if (result.ok())
            tally = result.data->tally(kelvra::HeaderMode::header).size();
    });
    if (!result.ok()) {
        if (result.error.kind != kelvra::ReadError::Kind::field_too_long)
            throw std::runtime_error(result.error.text);
        context.note("failed as expected: " + result.error.text);
        return;
    }
    context.note("rows=" + std::to_string(result.data->row_count()) + " cols=" +
                 std::to_string(result.data->column_count()) + " tally=" + std::to_string(tally) +
                 " findings=" + std::to_string(result.data->total_findings()));
}

void run_hostile_load(Context& context) {
    run_hostile_load_with(context, {});
}

void run_hostile_load_extra(Context& context) {
    kelvra::ReadOptions options;
    options.extra_checks = true;
    run_hostile_load_with(context, options);
}

const Scenario hostile_load{
    "hostile-load",
    "read_csv and the results tally on pathological files, with memory bounds",
    run_hostile_load,
    {{"hostile-quoted-100m", {.max_rss_ratio = 1.2, .max_seconds = 2}},
     {"hostile-empty-lines-10m", {.max_rss_ratio = 8.5, .max_seconds = 5}},
     {"hostile-wide-row-1m", {.max_rss_ratio = 5, .max_seconds = 5}},
     {"hostile-delimiters-10m", {.max_rss_ratio = 3, .max_seconds = 5}},
     {"hostile-delimiter-lines-10m", {.max_rss_ratio = 1.5, .max_seconds = 5}},
     {"hostile-lost-zeros-200m", {.max_rss_ratio = 1.8, .max_seconds = 5}}}};

// The same with the extra checks, on 200 MB of postal codes of which all but the first lost
// their leading 0: X002 in each of 28,571,428 rows of 7 bytes. Per row, the text (7 bytes), its
// start (4 bytes) and its findings (the row's number, where its findings start, and the
// finding: 11 bytes), so about 3.2x, within the 3.5x of the seven checks' findings-heavy file.
// The places are found in one more pass over the column, a bit each, and the findings laid
// out once at their final size.
const Scenario hostile_load_extra{
    "hostile-load-extra",
    "read_csv with the extra checks and the results tally on pathological files",
    run_hostile_load_extra,
    {{"hostile-lost-zeros-200m", {.max_rss_ratio = 3.5, .max_seconds = 8}}}};

} // namespace

namespace {

// The report of a pathological file, written to a file as the report button does. The
// document is handed over in chunks as it is built, so memory does not grow with its size,
// and it never takes more than 64 MB (ReportLimits), which the scenario checks. The bounds are
// those of the loaded record plus the report's own work:
// - 10 million empty lines: the record's 8.5x, and the report adds nothing per row (10x);
// - one row of 1,000,000 columns (290 MB whole, cut to 14 MB): the record's 5x, and the
//   report looks at no more columns than its tables' shares hold (5x);
// - one line of 10,000,000 commas (3 GB whole, cut to 21 MB): the record's 3x (3x);
// - 1,000 lines of commas: the record's 1.5x (2.5x);
// - 85 MB of rows full of findings (20 GB whole, cut to 64 MB): the record (text, row starts,
//   findings), and the report stops at the limit, holding nothing per problem row (3.5x).
void run_hostile_report(Context& context) {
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
    std::filesystem::remove(output);
    if (bytes > kelvra::ReportLimits{}.document)
        throw std::runtime_error("report of " + std::to_string(bytes) + " bytes, over the limit");
    context.set_bytes(bytes);
    context.note("report=" + std::to_string(bytes) + " bytes");
}

const Scenario hostile_report{
    "hostile-report",
    "write_report_file on pathological files, with memory bounds",
    run_hostile_report,
    {{"hostile-empty-lines-10m", {.max_rss_ratio = 10, .max_seconds = 5}},
     {"hostile-wide-row-1m", {.max_rss_ratio = 5, .max_seconds = 5}},
     {"hostile-delimiters-10m", {.max_rss_ratio = 3, .max_seconds = 5}},
     {"hostile-delimiter-lines-10m", {.max_rss_ratio = 2.5, .max_seconds = 5}},
     {"hostile-findings-85m", {.max_rss_ratio = 3.5, .max_seconds = 2}}}};

} // namespace
