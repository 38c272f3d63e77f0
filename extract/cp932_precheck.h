#pragma once

#include "extract/extraction_item.h"
#include "read/csv_data.h"
#include "repair/repair.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// One character that CP932 cannot represent, and where it was found.
struct Cp932Failure {
    // The 1-based row number of the value holding the character; none when the character is
    // in the item's name.
    std::optional<std::size_t> row;
    // Index of the item concerned (among items with equal names, the first one).
    std::size_t item = 0;
    char32_t character = 0;

    [[nodiscard]] bool in_name() const noexcept { return !row.has_value(); }
    friend bool operator==(const Cp932Failure&, const Cp932Failure&) = default;
};

inline constexpr std::string_view CP932_REFUSAL_TITLE = "CP932では保存できません";

// Every character of an extraction that CP932 cannot represent, without repeats: first the
// items' names in item order, then the values of the `original` items in every row (row 1
// included whatever the header mode), row by row, within a row by item order, within a value
// by position. A repeat is the same character in the same row (or in names) under the same
// item name. Empty when a CP932 file can be written. With `repairs`, names and values are
// judged as the extraction writes them: after the rules.
[[nodiscard]] std::vector<Cp932Failure> cp932_precheck(const CsvData& data,
                                                       std::span<const ExtractionItem> items,
                                                       RepairRules repairs = {});

// Whether CP932 represents every character of the `original` items' values in row
// `row_number` (1-based, must exist), after `repairs`.
[[nodiscard]] bool cp932_row_representable(const CsvData& data,
                                           std::span<const ExtractionItem> items,
                                           std::size_t row_number, RepairRules repairs = {});

// "・", the character ("😀（U+1F600）"; the combining sound marks by code and name), two
// spaces and the place in brackets: "[項目名：NAME]" or "[12行目 / NAME]".
[[nodiscard]] std::string cp932_detail_line(const Cp932Failure& failure,
                                            std::span<const ExtractionItem> items);

// The text of the refusal box: the explanation, the advice to save in UTF-8 and one detail
// line per failure, joined by line feeds, without a line feed at the end.
[[nodiscard]] std::string cp932_refusal_message(std::span<const Cp932Failure> failures,
                                                std::span<const ExtractionItem> items);

} // namespace kelvra
