// The repair rules on the values of an extraction: every rule on over the corpus's ten
// columns, timed beside the extraction of the same columns in the same run. Until the writer
// applies the rules itself, its time with them is estimated from the pass alone.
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
    bool write(std::string_view bytes) override {
        bytes_ += bytes.size();
        return true;
    }
    std::uint64_t bytes_ = 0;
};

struct Try {
    double wall = 0;
    double cpu = 0;
};

template <class Work> Try timed(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = kelvra::bench::process_cpu_seconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            kelvra::bench::process_cpu_seconds() - cpu_start};
}

// The repair pass the writer makes over its values: rows read as the writer reads them, and
// every value of `columns` through the rules, counted.
kelvra::RepairCounts repair_pass(const kelvra::CsvData& data, std::size_t columns,
                                 kelvra::RepairRules rules) {
    kelvra::RepairCounts counts;
    kelvra::RepairScratch scratch;
    kelvra::Row row;
    for (std::size_t number = 2; number <= data.row_count(); ++number) {
        data.read_row(number, row);
        for (std::size_t c = 0; c < columns; ++c)
            counts.add(kelvra::repair_value(row.value_or_empty(c), rules, scratch));
    }
    return counts;
}

// Measures the repair pass with every rule, in processor time (on a shared machine the
// wall-clock time mostly shows waiting). The note gives, as medians of interleaved tries, the
// processor seconds of writing the same ten columns to memory, of the pass with every rule and
// with none (reading the rows alone), and the writer's time with the repairs, estimated as
// write + all rules - no rule, against the writer's alone; then the same against the export to
// a file (write, flush, replace) in wall-clock time.
void run_repair(Context& context) {
    kelvra::ReadResult result = kelvra::read_csv(context.file());
    if (!result.ok())
        throw std::runtime_error(result.error.text);
    const kelvra::CsvData& data = *result.data;
    constexpr std::size_t COLUMNS = 10;
    if (data.column_count() < COLUMNS)
        throw std::runtime_error("fewer than ten columns");
    std::vector<kelvra::ExtractionItem> items;
    for (std::size_t c = 0; c < COLUMNS; ++c)
        items.push_back(kelvra::ExtractionItem::original(c, std::to_string(c)));
    const std::string target = (context.scratch_dir() / "extracted.csv").string();

    constexpr int TRIES = 5;
    std::vector<Try> write_tries;
    std::vector<Try> export_tries;
    std::vector<Try> all_tries;
    std::vector<Try> none_tries;
    kelvra::RepairCounts counts;
    for (int i = 0; i < TRIES; ++i) {
        write_tries.push_back(timed([&] {
            CountingSink sink;
            if (kelvra::write_extraction(data, items, kelvra::HeaderMode::header,
                                         kelvra::OutputEncoding::utf8,
                                         sink) != kelvra::WriteStatus::written)
                throw std::runtime_error("extraction failed");
        }));
        export_tries.push_back(timed([&] {
            const kelvra::ExportResult exported = kelvra::export_extraction(
                data, items, kelvra::HeaderMode::header, kelvra::OutputEncoding::utf8, target);
            if (exported.kind != kelvra::ExportResult::Kind::written)
                throw std::runtime_error("export failed");
        }));
        all_tries.push_back(
            timed([&] { counts = repair_pass(data, COLUMNS, kelvra::RepairRules::all()); }));
        none_tries.push_back(timed([&] { (void)repair_pass(data, COLUMNS, {}); }));
    }
    const auto median = [](std::vector<Try> tries, double Try::*field) {
        std::sort(tries.begin(), tries.end(),
                  [field](const Try& a, const Try& b) { return a.*field < b.*field; });
        return tries[tries.size() / 2].*field;
    };
    const double write_cpu = median(write_tries, &Try::cpu);
    const double all_cpu = median(all_tries, &Try::cpu);
    const double none_cpu = median(none_tries, &Try::cpu);
    const double export_wall = median(export_tries, &Try::wall);
    const double added_wall = median(all_tries, &Try::wall) - median(none_tries, &Try::wall);
    context.set_measured(std::chrono::duration<double>(median(all_tries, &Try::wall)), all_cpu);
    char note[300];
    std::snprintf(note, sizeof note,
                  "write_cpu=%.3f all_cpu=%.3f none_cpu=%.3f ratio_write=%.2f export_s=%.3f "
                  "ratio_export=%.2f changed=%llu unrestored=%llu",
                  write_cpu, all_cpu, none_cpu, (write_cpu + all_cpu - none_cpu) / write_cpu,
                  export_wall, (export_wall + added_wall) / export_wall,
                  static_cast<unsigned long long>(counts.changed_values()),
                  static_cast<unsigned long long>(counts.unrestored()));
    context.note(note);
}

const Scenario repair{"repair-values",
                      "every repair rule over ten columns, beside their extraction",
                      run_repair,
                      {{"utf8-1m"}}};

} // namespace
