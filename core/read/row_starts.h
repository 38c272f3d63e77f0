#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kelvra {

// Where every row starts in the record's text, four bytes a row: offsets from a 64-bit base,
// with a new block wherever a row lies four gigabytes or more past its block's base.
class RowStarts {
  public:
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

    void push_back(std::uint64_t position) {
        if (blocks_.empty() || position - blocks_.back().base > MAX_OFFSET)
            blocks_.push_back({position, size_, {}});
        Block& block = blocks_.back();
        block.offsets.push_back(static_cast<std::uint32_t>(position - block.base));
        ++size_;
    }

    [[nodiscard]] std::uint64_t operator[](std::size_t row) const noexcept {
        const Block* block = blocks_.data();
        if (blocks_.size() > 1) {
            const auto it =
                std::upper_bound(blocks_.begin(), blocks_.end(), row,
                                 [](std::size_t r, const Block& b) { return r < b.first_row; });
            block = &*(it - 1);
        }
        return block->base + block->offsets[row - block->first_row];
    }

    // Appends the rows of `other` after these.
    void append(RowStarts&& other) {
        for (Block& block : other.blocks_) {
            block.first_row = size_;
            size_ += block.offsets.size();
            blocks_.push_back(std::move(block));
        }
        other = {};
    }

    // Forgets the first `count` rows.
    void drop_front(std::size_t count) {
        std::size_t first = 0;
        std::vector<Block> kept;
        for (Block& block : blocks_) {
            const std::size_t gone = std::min(count, block.offsets.size());
            count -= gone;
            if (gone == block.offsets.size())
                continue;
            block.offsets.erase(block.offsets.begin(),
                                block.offsets.begin() + static_cast<std::ptrdiff_t>(gone));
            block.first_row = first;
            first += block.offsets.size();
            kept.push_back(std::move(block));
        }
        blocks_ = std::move(kept);
        size_ = first;
    }

    [[nodiscard]] std::size_t memory_bytes() const noexcept {
        std::size_t bytes = blocks_.capacity() * sizeof(Block);
        for (const Block& block : blocks_)
            bytes += block.offsets.capacity() * sizeof(std::uint32_t);
        return bytes;
    }

  private:
    static constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();
    struct Block {
        std::uint64_t base;
        std::size_t first_row;
        std::vector<std::uint32_t> offsets;
    };
    std::vector<Block> blocks_;
    std::size_t size_ = 0;
};

} // namespace kelvra
