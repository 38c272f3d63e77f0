/*
 * Runs the chosen repairs over the item names and then the data rows, without writing, and turns
 * the results into text for display. One lambda repairs each value, adds the outcome to the counts
 * and keeps the first few changes per rule, so counts and samples come from the same pass.
 * Formatting a sample needs the items the preview was made from, because it stores only an item
 * index.
 */
#include "extract/repair_preview.h"

#include "checks/checks.h"
#include "platform/paths.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdio>

namespace kelvra {

namespace {

constexpr std::size_t ROWS_PER_REPORT = 4096;

// Tabs, line ends and the two Unicode separators are included because they would break up the
// single line a sample is shown on.
[[nodiscard]] bool shown_as_code(char32_t cp) noexcept {
    return std::find(INVISIBLE_CHARACTERS.begin(), INVISIBLE_CHARACTERS.end(), cp) !=
               INVISIBLE_CHARACTERS.end() ||
           cp == U'\t' || cp == U'\n' || cp == U'\r' || cp == 0x2028 || cp == 0x2029;
}

} // namespace

std::optional<RepairPreview> preview_repairs(const CsvData& data,
                                             std::span<const ExtractionItem> items, HeaderMode mode,
                                             RepairRules rules, const ProgressHook& progress) {
    RepairPreview preview;
    if (rules.empty())
        return preview;
    RepairScratch scratch;
    const auto look = [&](std::string_view value, std::optional<std::size_t> row,
                          std::size_t item) {
        const RepairResult result = repair_value(value, rules, scratch);
        preview.counts.add(result);
        // Bit r of changed_by stands for rule r, so a value changed by rules 0 and 2 is sampled
        // under both, with the same final text.
        for (std::size_t r = 0; r < REPAIR_RULE_COUNT; ++r) {
            auto& samples = preview.samples[r];
            if ((result.changed_by.bits() >> r & 1u) != 0 &&
                samples.size() < REPAIR_SAMPLES_PER_RULE)
                samples.push_back({row, item, std::string(value), std::string(result.text)});
        }
    };
    for (std::size_t i = 0; i < items.size(); ++i)
        look(items[i].name, std::nullopt, i);

    // Positions in `items`, not source columns; blank items are left out because their data values
    // are empty.
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].is_original())
            columns.push_back(i);
    // The cap at row_count + 1 keeps the unsigned total from wrapping: no rows in header mode
    // gives first 1 and total 0, not 0 + 1 - 2.
    const std::size_t first =
        std::min<std::size_t>(mode == HeaderMode::header ? 2 : 1, data.row_count() + 1);
    const std::uint64_t total = data.row_count() + 1 - first;
    Row row;
    for (std::size_t number = first; number <= data.row_count(); ++number) {
        const std::size_t done = number - first;
        if (done % ROWS_PER_REPORT == 0 && progress && !progress(done, total))
            return std::nullopt;
        // Tested after the report, so a hook is still asked at the first row when only blank items
        // are chosen.
        if (columns.empty())
            break;
        data.read_row(number, row);
        for (const std::size_t i : columns)
            look(row.value_or_empty(items[i].column), number, i);
    }
    if (progress && !progress(total, total))
        return std::nullopt;
    return preview;
}

std::string shown_repair_value(std::string_view value, std::size_t max_chars) {
    std::string shown = "「";
    std::size_t pos = 0;
    std::size_t chars = 0;
    while (pos < value.size()) {
        // Tested before the next character is read, so with a limit of 40 a value of 40 characters
        // stays whole and a 41st becomes "…"; a bracketed code counts as one.
        if (chars == max_chars) {
            shown += "…";
            break;
        }
        const std::size_t start = pos;
        const char32_t cp = next_code_point(value, pos);
        if (shown_as_code(cp)) {
            char code[16];
            const int length =
                std::snprintf(code, sizeof code, "[U+%04X]", static_cast<unsigned>(cp));
            shown.append(code, static_cast<std::size_t>(length));
        } else {
            shown.append(value.substr(start, pos - start));
        }
        ++chars;
    }
    shown += "」";
    return shown;
}

std::string repair_sample_line(const RepairSample& sample, std::span<const ExtractionItem> items) {
    std::string line;
    if (sample.row) {
        line = std::to_string(*sample.row) + "行目 / " + items[sample.item].name + "：";
    } else {
        line = "項目名：";
    }
    return line + shown_repair_value(sample.before) + " → " + shown_repair_value(sample.after);
}

std::string change_log_path_for(std::string_view output_path) {
    std::string folder = parent_folder(output_path);
    const std::string name = file_stem(file_name(output_path)) + "_変更一覧.csv";
    if (folder.empty())
        return name;
    // Adds a slash only where the folder lacks one: "out" and data.csv give out/data_変更一覧.csv.
    if (folder.back() != '/')
        folder += '/';
    return folder + name;
}

} // namespace kelvra
