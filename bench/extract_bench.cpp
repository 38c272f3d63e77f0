// Extraction: the CSV writer with its atomic file replace, the CP932 pre-check, and the
// refusal message of a file full of characters outside CP932.
#include "bench/scenario.h"
#include "extract/cp932_precheck.h"
#include "extract/export.h"
#include "read/reader.h"
#include "tests/support/records.h"

#include <filesystem>
#include <stdexcept>

namespace {

using kelvra::bench::Context;
using kelvra::bench::Scenario;
using kelvra::bench::Target;

std::shared_ptr<const kelvra::CsvData> load(const std::string& path) {
    kelvra::ReadResult result = kelvra::read_csv(path);
    if (!result.ok())
        throw std::runtime_error(result.error.text);
    return std::move(result.data);
}

// Every column in source order, named as in mode header.
std::vector<kelvra::ExtractionItem> all_columns(const kelvra::CsvData& data) {
    std::vector<kelvra::ExtractionItem> items;
    for (std::size_t c = 0; c < data.column_count(); ++c)
        items.push_back(kelvra::ExtractionItem::original(
            c, kelvra::column_name(data, c, kelvra::HeaderMode::header)));
    return items;
}

// Exports every column of the loaded file; MB/s are of the bytes written.
void run_export(Context& context, kelvra::OutputEncoding encoding) {
    const auto data = load(context.file());
    const auto items = all_columns(*data);
    const std::filesystem::path target = context.scratch_dir() / "extracted.csv";
    kelvra::ExportResult result;
    context.measure([&] {
        result = kelvra::export_extraction(*data, items, kelvra::HeaderMode::header, encoding,
                                           target.string());
    });
    if (result.kind != kelvra::ExportResult::Kind::written)
        throw std::runtime_error(result.message.substr(0, 200));
    const auto written = std::filesystem::file_size(target);
    context.set_bytes(written);
    context.note("written_MB=" + std::to_string(written / 1000000));
}

// The loaded file with a character outside CP932 appended to the last value of every row:
// a distinct failure per row besides those the file has.
kelvra::CsvData with_emoji_in_every_row(const kelvra::CsvData& data) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(data.row_count());
    for (std::size_t n = 1; n <= data.row_count(); ++n) {
        const kelvra::Row fields = data.row(n);
        std::vector<std::string> row(fields.begin(), fields.end());
        if (row.empty())
            row.emplace_back();
        row.back() += "😀";
        rows.push_back(std::move(row));
    }
    return kelvra::record_from_values(data.path(), data.encoding(), ',', rows);
}

void run_refusal(Context& context) {
    const kelvra::CsvData data = with_emoji_in_every_row(*load(context.file()));
    const auto items = all_columns(data);
    std::size_t failures = 0;
    std::string message;
    context.measure([&] {
        const auto found = kelvra::cp932_precheck(data, items);
        failures = found.size();
        message = kelvra::cp932_refusal_message(found, items);
    });
    if (failures < data.row_count())
        throw std::runtime_error("fewer failures than rows");
    context.set_bytes(message.size());
    context.note("failures=" + std::to_string(failures) +
                 " message_MB=" + std::to_string(message.size() / 1000000));
}

constexpr Target WRITE_TARGET{.min_mb_per_s = 200};

// The UTF-8 corpus holds characters outside CP932, so CP932 is measured on the CP932 corpus
// (the same rows, loaded and decoded first).
const Scenario extract_utf8{
    "extract-utf8",
    "export every column as UTF-8 (write, flush, replace the target)",
    [](Context& context) { run_export(context, kelvra::OutputEncoding::utf8); },
    {{"utf8-1m", WRITE_TARGET}, {"cp932-1m", WRITE_TARGET}}};

const Scenario extract_cp932{
    "extract-cp932",
    "export every column as CP932 (pre-check, encode, write, replace)",
    [](Context& context) { run_export(context, kelvra::OutputEncoding::cp932); },
    {{"cp932-1m", WRITE_TARGET}}};

const Scenario refusal{"cp932-refusal",
                       "CP932 pre-check and refusal message, a failure in every row",
                       run_refusal,
                       {{"utf8-100k", {.max_seconds = 0.5}}}};

} // namespace
