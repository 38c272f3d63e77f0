#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvra {

// Row numbers in ascending order, four bytes each: a block starts wherever a number's upper
// 32 bits change, which a file of fewer than four billion rows never does.
class RowNumbers {
  public:
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

    // Numbers must come in ascending order.
    void push_back(std::size_t number);

    [[nodiscard]] std::size_t operator[](std::size_t i) const noexcept {
        const Block* block = blocks_.data();
        if (blocks_.size() > 1) {
            for (std::size_t b = blocks_.size(); b-- > 0;) {
                if (blocks_[b].first <= i) {
                    block = &blocks_[b];
                    break;
                }
            }
        }
        return static_cast<std::size_t>(block->high << 32 | low_[i]);
    }

    // The position of the first number at or after `number`; size() when there is none.
    [[nodiscard]] std::size_t lower_bound(std::size_t number) const noexcept;

    [[nodiscard]] std::size_t memory_bytes() const noexcept {
        return low_.capacity() * sizeof(std::uint32_t) + blocks_.capacity() * sizeof(Block);
    }

  private:
    struct Block {
        std::uint64_t high;
        std::size_t first; // position of the block's first number
    };
    std::vector<std::uint32_t> low_;
    std::vector<Block> blocks_;
    std::size_t size_ = 0;
};

} // namespace kelvra
