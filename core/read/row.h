#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// The fields of one row, split from the record's text on demand. Values are views into that
// text, or into the row's own scratch for values whose text changed while parsing (doubled
// quotes made single, text after a closing quote). Valid while the record lives; reading
// another row into the same object reuses its memory.
class Row {
  public:
    [[nodiscard]] std::size_t size() const noexcept { return pieces_.size(); }
    [[nodiscard]] bool empty() const noexcept { return pieces_.empty(); }
    // Value of field `col`; it must exist.
    [[nodiscard]] std::string_view operator[](std::size_t col) const noexcept {
        const std::uint64_t piece = pieces_[col];
        const char* base = (piece & SCRATCH_FLAG) ? scratch_.data() : text_;
        return {base + ((piece & ~SCRATCH_FLAG) >> SIZE_BITS),
                static_cast<std::size_t>(piece & SIZE_MASK)};
    }
    // Value of field `col`, or the empty text where the row is shorter.
    [[nodiscard]] std::string_view value_or_empty(std::size_t col) const noexcept {
        return col < size() ? (*this)[col] : std::string_view{};
    }

    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Row* row, std::size_t col) : row_(row), col_(col) {}
        std::string_view operator*() const { return (*row_)[col_]; }
        iterator& operator++() {
            ++col_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++col_;
            return old;
        }
        bool operator==(const iterator& other) const { return col_ == other.col_; }

      private:
        const Row* row_ = nullptr;
        std::size_t col_ = 0;
    };
    [[nodiscard]] iterator begin() const { return {this, 0}; }
    [[nodiscard]] iterator end() const { return {this, size()}; }

    // Filling, by the record's scan: the sink interface of the row scanner.
    void clear(const char* text) noexcept {
        text_ = text;
        pieces_.clear();
        scratch_.clear();
    }
    std::string& scratch() noexcept { return scratch_; }
    // Room for `fields` values at once: a row of millions of fields grows no copies.
    void reserve(std::size_t fields) { pieces_.reserve(fields); }
    void field(std::size_t, std::string_view value, bool from_scratch, bool) {
        const auto offset =
            static_cast<std::uint64_t>(value.data() - (from_scratch ? scratch_.data() : text_));
        pieces_.push_back((from_scratch ? SCRATCH_FLAG : 0) | offset << SIZE_BITS | value.size());
    }
    void end_row(std::size_t) noexcept {}

  private:
    // A value in eight bytes: where it starts (in the text, or in the scratch when the top
    // bit is set) and its length. A value holds at most four bytes for each of the field
    // limit's 131,072 characters, which 20 bits hold; 43 bits of offset reach 8 TB.
    static constexpr unsigned SIZE_BITS = 20;
    static constexpr std::uint64_t SIZE_MASK = (std::uint64_t{1} << SIZE_BITS) - 1;
    static constexpr std::uint64_t SCRATCH_FLAG = std::uint64_t{1} << 63;
    const char* text_ = nullptr;
    std::vector<std::uint64_t> pieces_;
    std::string scratch_;
};

} // namespace kelvra
