// The first half of a load: read_source reads the file and decodes it (UTF-8 checked as the
// blocks arrive, CP932 decoded on every core), copied into memory as the window does or mapped
// as kelvra-cli does. Peak memory is that of the decoded text and what the read needed on the way.
#include "bench/scenario.h"
#include "read/reader.h"

#include <stdexcept>

namespace {

using kelvra::bench::Context;
using kelvra::bench::Scenario;
using kelvra::bench::Target;

void run_source(Context& context, bool map_file) {
    kelvra::DecodedText decoded;
    kelvra::ReadOptions options;
    options.map_file = map_file;
    kelvra::ReadError error;
    bool ok = false;
    context.measure([&] { ok = kelvra::read_source(context.file(), options, decoded, error); });
    if (!ok)
        throw std::runtime_error(error.text);
    context.note("text_MB=" + std::to_string(decoded.text.size() / 1000000));
}

// Copied: the memory of the text alone (UTF-8) or the text plus what little of the source is
// not yet given back (CP932).
constexpr Target UTF8_COPY{.min_mb_per_s = 1000, .max_rss_ratio = 1.1};
constexpr Target CP932_COPY{.min_mb_per_s = 500, .max_rss_ratio = 1.7};

const Scenario copied{"phase-source",
                      "read_source: read and decode a file into memory of the process",
                      [](Context& context) { run_source(context, false); },
                      {{"utf8-1m", UTF8_COPY}, {"cp932-1m", CP932_COPY}}};
const Scenario mapped{"phase-source-mapped",
                      "read_source with map_file: the file mapped, CP932 decoded beside it",
                      [](Context& context) { run_source(context, true); },
                      {{"utf8-1m"}, {"cp932-1m"}}};

} // namespace
