#pragma once

// What the repairs of an extraction will do, before it is written: how many values each chosen
// rule changes and a few of them to look at, for the extraction dialog.

#include "extract/extraction_item.h"
#include "progress.h"
#include "read/csv_data.h"
#include "repair/repair.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// How many changed values each rule shows at most.
inline constexpr std::size_t REPAIR_SAMPLES_PER_RULE = 5;

// One changed value: where it is, and the value before and after every chosen rule.
struct RepairSample {
    // The 1-based row number; none for an item's name.
    std::optional<std::size_t> row;
    std::size_t item = 0; // index into the items
    std::string before;
    std::string after;

    friend bool operator==(const RepairSample&, const RepairSample&) = default;
};

struct RepairPreview {
    // Exactly what the export with the same rules reports.
    RepairCounts counts;
    // Per rule in catalogue order, the first values it changes, in the writer's order (names,
    // then row by row in item order).
    std::array<std::vector<RepairSample>, REPAIR_RULE_COUNT> samples;
};

// Runs `rules` over what the extraction of `items` writes (names, then the data rows of
// `mode`), as the writer does, without writing. `progress` counts the rows as the writer's
// does; nullopt when it stopped the pass.
[[nodiscard]] std::optional<RepairPreview> preview_repairs(const CsvData& data,
                                                           std::span<const ExtractionItem> items,
                                                           HeaderMode mode, RepairRules rules,
                                                           const ProgressHook& progress = {});

// A value as a preview shows it: inside 「」, the characters X005 finds (and other controls)
// as "[U+00A0]", and cut to `max_chars` characters with "…" after a longer one.
[[nodiscard]] std::string shown_repair_value(std::string_view value, std::size_t max_chars = 40);

// "12行目 / 名前：「ｶﾞｽ」 → 「ガス」"; for a name "項目名：「ﾒﾓ」 → 「メモ」".
[[nodiscard]] std::string repair_sample_line(const RepairSample& sample,
                                             std::span<const ExtractionItem> items);

// The change log's place beside an extraction file: "<its stem>_変更一覧.csv" in its folder.
[[nodiscard]] std::string change_log_path_for(std::string_view output_path);

} // namespace kelvra
