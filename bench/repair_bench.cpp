// The repair rules on the values of an extraction: the corpus's ten columns extracted with every
// rule on and with none, in the same run.
#include "bench/scenario.h"
#include "extract/csv_writer.h"
#include "extract/export.h"
#include "read/reader.h"
#include "repair/repair.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelvra::bench::Context;
using kelvra::bench::Scenario;

// Takes the extraction's bytes and keeps only their number.
class CountingSink final : public kelvra::ByteSink {
  public:
    // Accepts every write, so the write figures hold no file cost.
    bool write(std::string_view bytes) override {
        bytes_ += bytes.size();
        return true;
    }
    std::uint64_t bytes_ = 0;
};

// Seconds taken by one try; cpu can exceed wall when several threads work.
struct Try {
    double wall = 0;
    double cpu = 0;
};

// An exception from work passes through, so a failed try yields no figures. The braces evaluate
// left to right, so the wall clock is read first at the end.
template <class Work> Try timed(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = kelvra::bench::process_cpu_seconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            kelvra::bench::process_cpu_seconds() - cpu_start};
}

// Measures the extraction of ten columns with every rule on against the same extraction with
// none, in processor time (on a shared machine the wall-clock time mostly shows waiting), as
// medians of interleaved tries: written to memory, and exported to a file (write, flush,
// replace) with the change log beside it. The cost ratio judged is the export's.
void run_repair(Context& context) {
    // Read once, outside the timing; data refers into result, which must stay alive through all
    // tries.
    kelvra::ReadResult result = kelvra::read_csv(context.file());
    if (!result.ok())
        throw std::runtime_error(result.error.text);
    const kelvra::CsvData& data = *result.data;
    constexpr std::size_t COLUMNS = 10;
    // The loop below takes columns 0 to 9 by index, so a narrower file has to stop here.
    if (data.column_count() < COLUMNS)
        throw std::runtime_error("fewer than ten columns");
    std::vector<kelvra::ExtractionItem> items;
    for (std::size_t c = 0; c < COLUMNS; ++c)
        items.push_back(kelvra::ExtractionItem::original(c, std::to_string(c)));
    // Both kinds of export write to this one path, so every export after the first finds a file to
    // replace.
    const std::string target = (context.scratch_dir() / "extracted.csv").string();
    const std::string log = (context.scratch_dir() / "changes.csv").string();
    const kelvra::ExtractionOptions all{kelvra::RepairRules::all()};

    // An odd number gives the median a true middle: 5 / 2 is index 2, the third of five sorted
    // tries.
    constexpr int TRIES = 5;
    std::vector<Try> write_none;
    std::vector<Try> write_all;
    std::vector<Try> export_none;
    std::vector<Try> export_all;
    // Shared by all tries. Each export assigns it afresh, so the export with all rules must stay
    // last in the round for the note to show its counts.
    kelvra::RepairCounts counts;
    // Each round runs all four variants, so a slow spell of the machine touches both sides of a
    // ratio.
    for (int i = 0; i < TRIES; ++i) {
        const auto write = [&](const kelvra::ExtractionOptions& options) {
            return timed([&] {
                CountingSink sink;
                if (kelvra::write_extraction(data, items, kelvra::HeaderMode::header,
                                             kelvra::OutputEncoding::utf8, sink, {}, options,
                                             &counts) != kelvra::WriteStatus::written)
                    throw std::runtime_error("extraction failed");
            });
        };
        // Only the export with all rules gets the log path, so its ratio includes the cost of the
        // change log.
        const auto exported = [&](const kelvra::ExtractionOptions& options,
                                  const std::string& change_log) {
            return timed([&] {
                const kelvra::ExportResult done = kelvra::export_extraction(
                    data, items, kelvra::HeaderMode::header, kelvra::OutputEncoding::utf8, target,
                    {}, options, change_log);
                if (done.kind != kelvra::ExportResult::Kind::written)
                    throw std::runtime_error("export failed: " + done.message);
                counts = done.counts;
            });
        };
        write_none.push_back(write({}));
        write_all.push_back(write(all));
        export_none.push_back(exported({}, {}));
        export_all.push_back(exported(all, log));
    }
    // Sorts its own copy by the chosen field, so the cpu and wall medians of one variant may come
    // from different tries. Cpu times 0.9, 0.5, 0.7, 0.6 and 0.8 give 0.7.
    const auto median = [](std::vector<Try> tries, double Try::*field) {
        std::sort(tries.begin(), tries.end(),
                  [field](const Try& a, const Try& b) { return a.*field < b.*field; });
        return tries[tries.size() / 2].*field;
    };
    const double write_none_cpu = median(write_none, &Try::cpu);
    const double write_all_cpu = median(write_all, &Try::cpu);
    const double export_none_cpu = median(export_none, &Try::cpu);
    const double export_all_cpu = median(export_all, &Try::cpu);
    context.set_measured(std::chrono::duration<double>(median(export_all, &Try::wall)),
                         export_all_cpu);
    // Export medians of 0.30 s with all rules and 0.20 s with none give 1.5, the max_cost_ratio
    // set below.
    context.set_cost_ratio(export_all_cpu / export_none_cpu);
    // snprintf cuts a longer note off at 299 characters; the casts make the counts match %llu
    // whatever their own type.
    char note[300];
    std::snprintf(note, sizeof note,
                  "write_cpu none=%.3f all=%.3f ratio=%.2f export_cpu none=%.3f all=%.3f "
                  "ratio=%.2f export_wall none=%.3f all=%.3f changed=%llu unrestored=%llu",
                  write_none_cpu, write_all_cpu, write_all_cpu / write_none_cpu, export_none_cpu,
                  export_all_cpu, export_all_cpu / export_none_cpu, median(export_none, &Try::wall),
                  median(export_all, &Try::wall),
                  static_cast<unsigned long long>(counts.changed_values()),
                  static_cast<unsigned long long>(counts.unrestored()));
    context.note(note);
}

// Constructing this constant is what registers the scenario; nothing else here refers to it.
const Scenario repair{"repair-values",
                      "ten columns extracted with every repair rule and the change log, "
                      "against none",
                      run_repair,
                      {{"utf8-1m", {.max_cost_ratio = 1.5}}}};

} // namespace
