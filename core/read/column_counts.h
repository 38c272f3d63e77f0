#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kelvra {

// A count per column, made by the pass over the rows. A file of only delimiters has as many
// columns as bytes, so the table must cost little per column and must not be copied while it
// grows:
// - each count takes four bytes; one past 2^32 - 1 (a file of over four thousand million
//   rows) carries into a table of high halves, made only then;
// - the counts live in blocks that double in length (65,536 columns, then 65,536, 131,072,
//   ...), so growing past the first adds a block and never copies the ones before; the pages
//   of a block that no count has reached are never touched. Almost every file has all its
//   columns in the first block, the quickest to reach.
class ColumnCounts {
  public:
    ColumnCounts() = default;
    ColumnCounts(ColumnCounts&& other) noexcept { swap(other); }
    ColumnCounts& operator=(ColumnCounts&& other) noexcept {
        ColumnCounts taken(std::move(other));
        swap(taken);
        return *this;
    }
    ColumnCounts(const ColumnCounts&) = delete;
    ColumnCounts& operator=(const ColumnCounts&) = delete;

    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    [[nodiscard]] std::uint64_t operator[](std::size_t column) const noexcept {
        const std::uint64_t high = high_.empty() ? 0 : high_[column];
        return high << 32 | low(column);
    }

    // Adds one to the count of `column`, growing the table as needed.
    void increment(std::size_t column) {
        if (column < first_size_) [[likely]] {
            if (++first_[column] == 0) [[unlikely]]
                carry(column);
            return;
        }
        if (column >= size_)
            resize(column + 1);
        if (++low(column) == 0) [[unlikely]]
            carry(column);
    }

    // Makes the table at least `columns` long; new columns count zero.
    void extend_to(std::size_t columns) {
        if (columns > size_)
            resize(columns);
    }

    // Makes the table `columns` long: new columns count zero, columns past the end are gone.
    void resize(std::size_t columns) {
        reserve(columns);
        for (std::size_t c = columns; c < size_; ++c)
            low(c) = 0; // a later growth finds them at zero again
        size_ = columns;
        first_size_ = std::min(size_, FIRST_BLOCK);
        if (!high_.empty())
            high_.resize(size_, 0);
    }

    // Adds the counts of `other` (growing to its length), or subtracts them from counts that
    // hold at least as much.
    void add(const ColumnCounts& other, bool subtract) {
        extend_to(other.size());
        for (std::size_t c = 0; c < other.size(); ++c) {
            if (const std::uint64_t value = other[c])
                set(c, subtract ? (*this)[c] - value : (*this)[c] + value);
        }
    }

    [[nodiscard]] std::vector<std::size_t> values() const {
        std::vector<std::size_t> out(size_);
        for (std::size_t c = 0; c < size_; ++c)
            out[c] = static_cast<std::size_t>((*this)[c]);
        return out;
    }

    [[nodiscard]] std::size_t memory_bytes() const noexcept {
        return (capacity() + high_.capacity()) * sizeof(std::uint32_t);
    }

    friend bool operator==(const ColumnCounts& a, const ColumnCounts& b) noexcept {
        if (a.size() != b.size())
            return false;
        for (std::size_t c = 0; c < a.size(); ++c) {
            if (a[c] != b[c])
                return false;
        }
        return true;
    }

  private:
    static constexpr std::size_t FIRST_BLOCK = std::size_t{1} << 16;
    static constexpr std::size_t MIN_FIRST_LENGTH = 64;

    // Block 0 holds columns [0, F); block b >= 1 holds [F * 2^(b-1), F * 2^b).
    static std::size_t block_of(std::size_t column) noexcept {
        return column < FIRST_BLOCK
                   ? 0
                   : static_cast<std::size_t>(std::bit_width(column / FIRST_BLOCK));
    }
    static std::size_t block_start(std::size_t block) noexcept {
        return block == 0 ? 0 : FIRST_BLOCK << (block - 1);
    }
    std::size_t capacity() const noexcept {
        return blocks_.size() <= 1 ? first_capacity_ : block_start(blocks_.size());
    }

    std::uint32_t& low(std::size_t column) const noexcept {
        const std::size_t block = block_of(column);
        return blocks_[block].get()[column - block_start(block)];
    }

    // Room for `columns` counts. Block 0 starts small and grows by copying up to its full
    // length (cheap at that size, and most tables stay small); later blocks are added whole.
    void reserve(std::size_t columns) {
        if (columns <= capacity())
            return;
        if (blocks_.size() <= 1 && first_capacity_ < FIRST_BLOCK) {
            const std::size_t length =
                std::min(FIRST_BLOCK, std::max(MIN_FIRST_LENGTH, std::bit_ceil(columns)));
            BlockPointer grown = zeroed_block(length);
            if (!blocks_.empty())
                std::copy_n(first_, first_capacity_, grown.get());
            if (blocks_.empty())
                blocks_.push_back(std::move(grown));
            else
                blocks_.front() = std::move(grown);
            first_ = blocks_.front().get();
            first_capacity_ = length;
        }
        while (capacity() < columns)
            blocks_.push_back(zeroed_block(capacity()));
    }

    void carry(std::size_t column) {
        if (high_.empty())
            high_.resize(size_, 0);
        ++high_[column];
    }

    void set(std::size_t column, std::uint64_t value) {
        low(column) = static_cast<std::uint32_t>(value);
        const auto high = static_cast<std::uint32_t>(value >> 32);
        if (high != 0 && high_.empty())
            high_.resize(size_, 0);
        if (!high_.empty())
            high_[column] = high;
    }

    void swap(ColumnCounts& other) noexcept {
        blocks_.swap(other.blocks_);
        std::swap(size_, other.size_);
        high_.swap(other.high_);
        std::swap(first_, other.first_);
        std::swap(first_size_, other.first_size_);
        std::swap(first_capacity_, other.first_capacity_);
    }

    struct Free {
        void operator()(std::uint32_t* counts) const noexcept { std::free(counts); }
    };
    using BlockPointer = std::unique_ptr<std::uint32_t[], Free>;

    static BlockPointer zeroed_block(std::size_t length) {
        // calloc: a large block comes as fresh zero pages, resident only once written.
        auto* counts = static_cast<std::uint32_t*>(std::calloc(length, sizeof(std::uint32_t)));
        if (counts == nullptr)
            throw std::bad_alloc();
        return BlockPointer(counts);
    }

    std::vector<BlockPointer> blocks_;
    std::size_t size_ = 0;
    std::vector<std::uint32_t> high_;
    // Block 0 and how many of its columns are in the table: the quick way in.
    std::uint32_t* first_ = nullptr;
    std::size_t first_size_ = 0;
    std::size_t first_capacity_ = 0;
};

} // namespace kelvra
