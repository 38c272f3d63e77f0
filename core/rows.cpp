#include "core/rows.h"

#include <stdexcept>

namespace kelvra {

Rows Rows::from_values(const std::vector<std::vector<std::string>>& rows) {
    Builder builder{std::string()};
    for (const auto& row : rows) {
        for (const auto& value : row)
            builder.add_side_field(value);
        builder.end_row();
    }
    return std::move(builder).finish();
}

std::size_t Rows::memory_bytes() const noexcept {
    return text_.capacity() + side_.capacity() + fields_.capacity() * sizeof(std::uint64_t) +
           row_starts_.capacity() * sizeof(std::uint64_t);
}

Rows::Builder::Builder(std::string text) {
    rows_.text_ = std::move(text);
}

void Rows::Builder::add_side_field(std::string_view value) {
    if (value.size() > MAX_VALUE_BYTES)
        throw std::length_error("value too long for a field");
    const std::uint64_t offset = rows_.side_.size();
    rows_.side_.append(value);
    rows_.fields_.push_back(SIDE_FLAG | (offset << LENGTH_BITS) | value.size());
}

Rows Rows::Builder::finish() && {
    // The field table and row starts are not shrunk: that would copy them whole at the moment
    // memory use peaks, while the unused tail of a reserved block was never touched.
    rows_.side_.shrink_to_fit();
    return std::move(rows_);
}

} // namespace kelvra
