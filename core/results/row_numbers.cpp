/*
 * Keeps the low 32 bits of each number, with the high bits stored once per block.
 */
#include "results/row_numbers.h"

namespace kelvra {

void RowNumbers::push_back(std::size_t number) {
    const auto wide = static_cast<std::uint64_t>(number);
    const std::uint64_t high = wide >> 32;
    // Crossing a multiple of 2^32 opens a block that records its first position.
    if (blocks_.empty() || blocks_.back().high != high)
        blocks_.push_back({high, size_});
    low_.push_back(static_cast<std::uint32_t>(wide));
    ++size_;
}

// Needs ascending numbers; in 4, 9, 12, searching 10 gives 2 and 13 gives 3, the size.
std::size_t RowNumbers::lower_bound(std::size_t number) const noexcept {
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle] < number)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace kelvra
