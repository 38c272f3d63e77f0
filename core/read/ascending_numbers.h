#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace kelvra {

// Ascending 64-bit numbers (where rows start in a text, which rows have findings, where each
// one's findings start), four bytes each: offsets from a 64-bit base, with a new block wherever
// a number lies four gigabytes or more past its block's base. A file of millions of short rows
// costs four bytes a row in each such table, however large the file.
class AscendingNumbers {
  public:
    using value_type = std::uint64_t;

    // Reads the numbers in order; random access, each step a look-up as operator[] is.
    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = std::uint64_t;
        using difference_type = std::ptrdiff_t;
        using reference = std::uint64_t;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const AscendingNumbers* numbers, std::size_t index) noexcept
            : numbers_(numbers), index_(static_cast<difference_type>(index)) {}

        reference operator*() const noexcept {
            return (*numbers_)[static_cast<std::size_t>(index_)];
        }
        reference operator[](difference_type n) const noexcept { return *(*this + n); }
        const_iterator& operator++() noexcept { return *this += 1; }
        const_iterator operator++(int) noexcept {
            const const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--() noexcept { return *this -= 1; }
        const_iterator operator--(int) noexcept {
            const const_iterator before = *this;
            --*this;
            return before;
        }
        const_iterator& operator+=(difference_type n) noexcept {
            index_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) noexcept {
            index_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) noexcept {
            return it += n;
        }
        friend const_iterator operator+(difference_type n, const_iterator it) noexcept {
            return it += n;
        }
        friend const_iterator operator-(const_iterator it, difference_type n) noexcept {
            return it -= n;
        }
        friend difference_type operator-(const const_iterator& a,
                                         const const_iterator& b) noexcept {
            return a.index_ - b.index_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) noexcept {
            return a.index_ <=> b.index_;
        }

      private:
        const AscendingNumbers* numbers_ = nullptr;
        difference_type index_ = 0;
    };

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

    // Appends `value`, which is not below the last one.
    void push_back(std::uint64_t value) {
        Block* block = blocks_.empty() ? nullptr : &blocks_.back();
        if (block == nullptr || value - block->base > MAX_OFFSET) [[unlikely]]
            block = &open_block(value);
        block->offsets.push_back(static_cast<std::uint32_t>(value - block->base));
        ++size_;
    }

    // Makes room for `count` numbers in all: pushing that many allocates once, where the
    // numbers share a block (always, for numbers within four gigabytes of the first).
    void reserve(std::size_t count) {
        reserved_ = std::max(reserved_, count);
        if (!blocks_.empty() && count > size_) {
            Block& block = blocks_.back();
            block.offsets.reserve(block.offsets.size() + (count - size_));
        }
    }

    [[nodiscard]] std::uint64_t operator[](std::size_t i) const noexcept {
        const Block* block = blocks_.data();
        if (blocks_.size() > 1) {
            const auto it =
                std::upper_bound(blocks_.begin(), blocks_.end(), i,
                                 [](std::size_t n, const Block& b) { return n < b.first; });
            block = &*(it - 1);
        }
        return block->base + block->offsets[i - block->first];
    }

    [[nodiscard]] const_iterator begin() const noexcept { return {this, 0}; }
    [[nodiscard]] const_iterator end() const noexcept { return {this, size_}; }

    // The position of the first number not below `value`; size() when there is none.
    [[nodiscard]] std::size_t lower_bound(std::uint64_t value) const noexcept {
        return static_cast<std::size_t>(std::lower_bound(begin(), end(), value) - begin());
    }

    // Appends the numbers of `other` (none below the last of these) after these.
    void append(AscendingNumbers&& other) {
        for (Block& block : other.blocks_) {
            block.first = size_;
            size_ += block.offsets.size();
            blocks_.push_back(std::move(block));
        }
        other = {};
    }

    // Forgets the first `count` numbers.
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
            block.first = first;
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

    // The same numbers, however they are split into blocks.
    friend bool operator==(const AscendingNumbers& a, const AscendingNumbers& b) noexcept {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    static constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();
    struct Block {
        std::uint64_t base;
        std::size_t first; // the index of the block's first number
        std::vector<std::uint32_t> offsets;
    };

    // A new last block based at `value`, with the room reserve() asked for.
    [[gnu::noinline]] Block& open_block(std::uint64_t value) {
        blocks_.push_back({value, size_, {}});
        if (reserved_ > size_)
            blocks_.back().offsets.reserve(reserved_ - size_);
        return blocks_.back();
    }
    std::vector<Block> blocks_;
    std::size_t size_ = 0;
    std::size_t reserved_ = 0;
};

} // namespace kelvra
