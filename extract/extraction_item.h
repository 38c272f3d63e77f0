#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace kelvra {

// One column of an extraction file: a column of the source, or an added column that is empty
// in every data record. Both lists of the extraction dialog carry these as their entries' data.
struct ExtractionItem {
    enum class Kind { original, blank };

    Kind kind = Kind::blank;
    // The 0-based source column of an `original` item; unused for a `blank` one.
    std::size_t column = 0;
    // The text written for this column in the header record.
    std::string name;

    [[nodiscard]] static ExtractionItem original(std::size_t column, std::string name) {
        return {Kind::original, column, std::move(name)};
    }
    [[nodiscard]] static ExtractionItem blank(std::string name) {
        return {Kind::blank, 0, std::move(name)};
    }
    [[nodiscard]] bool is_original() const noexcept { return kind == Kind::original; }

    friend bool operator==(const ExtractionItem&, const ExtractionItem&) = default;
};

// The text of a list entry: the column index, two spaces and the name for an `original` item
// ("3  金額"); a hyphen-minus, two spaces and the name for a `blank` one ("-  備考").
[[nodiscard]] inline std::string entry_label(const ExtractionItem& item) {
    return (item.is_original() ? std::to_string(item.column) : std::string("-")) + "  " + item.name;
}

} // namespace kelvra
