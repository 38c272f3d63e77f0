// Loading: read_csv end to end (read, detect, decode, split, parse, count and check).
#include "bench/scenario.h"
#include "read/reader.h"

#include <stdexcept>

namespace {

using kelvra::bench::Context;
using kelvra::bench::Scenario;
using kelvra::bench::Target;

void run_load_with(Context& context, const kelvra::ReadOptions& options) {
    kelvra::ReadResult result;
    context.measure([&] { result = kelvra::read_csv(context.file(), options); });
    if (!result.ok())
        throw std::runtime_error(result.error.text);
    context.note("rows=" + std::to_string(result.data->row_count()) +
                 " cols=" + std::to_string(result.data->column_count()) +
                 " findings=" + std::to_string(result.data->total_findings()));
    // The record is destroyed here, outside the measured time, as the window's next load would.
}

void run_load(Context& context) {
    run_load_with(context, {});
}

// The same read with X001 to X007 after the seven: their cost over `load`.
void run_load_extra_checks(Context& context) {
    kelvra::ReadOptions options;
    options.extra_checks = true;
    run_load_with(context, options);
}

constexpr Target LOAD_TARGET{.min_mb_per_s = 150, .max_rss_ratio = 2.5};
constexpr Target MEMORY_TARGET{.max_rss_ratio = 2.5};

// CP932 is decoded in pieces of 8 MB on every core. A 10.9 MB file is two pieces, and its peak
// above the baseline varied from 2.27 to 2.50 times the file from one run to the next with how
// their work overlapped: its memory is judged on the 109 MB file instead.

// UTF-16 is decoded block by block into memory that grows with the text, so a file needs at
// most what its UTF-8 twin does and a third of its own size: utf8-1m's 1.05x of 132.6 MB is
// 139 MB, and a third of utf16-1m's 172 MB is 57 MB, so 1.14x.
constexpr Target UTF16_TARGET{.max_rss_ratio = 1.14};

const Scenario load{"load",
                    "read_csv: read, detect, decode, parse, count and check a whole file",
                    run_load,
                    {{"utf8-100k", MEMORY_TARGET},
                     {"utf8-1m", LOAD_TARGET},
                     {"cp932-100k"},
                     {"cp932-1m", MEMORY_TARGET},
                     {"wide-1000col", MEMORY_TARGET},
                     {"utf16-1m", UTF16_TARGET}}};

const Scenario load_extra_checks{
    "load-extra-checks",
    "read_csv with the extra checks X001-X007 switched on",
    run_load_extra_checks,
    {{"utf8-100k", MEMORY_TARGET}, {"utf8-1m", MEMORY_TARGET}, {"cp932-100k", MEMORY_TARGET}}};

} // namespace
