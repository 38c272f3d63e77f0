#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// All parsed rows of one file. The decoded text is kept once; each field is eight bytes that
// locate its value either in that text or, for the few values whose text changed while parsing
// (doubled quotes made single, line boundaries dropped inside quotes), in a side buffer.
// Rows are addressed by 0-based index here; row numbers (1-based) belong to the record.
class Rows {
  public:
    class View;

    Rows() = default;

    // Builds rows from plain values; for tests and small inputs.
    [[nodiscard]] static Rows from_values(const std::vector<std::vector<std::string>>& rows);

    [[nodiscard]] std::size_t size() const noexcept { return row_starts_.size() - 1; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] std::size_t field_count(std::size_t row) const noexcept {
        return static_cast<std::size_t>(row_starts_[row + 1] - row_starts_[row]);
    }
    // Value of field `col` of row `row`; both must exist.
    [[nodiscard]] std::string_view value(std::size_t row, std::size_t col) const noexcept {
        return resolve(fields_[row_starts_[row] + col]);
    }
    // Value of field `col`, or the empty text where the row is shorter.
    [[nodiscard]] std::string_view value_or_empty(std::size_t row, std::size_t col) const noexcept {
        return col < field_count(row) ? value(row, col) : std::string_view{};
    }
    [[nodiscard]] View row(std::size_t row) const noexcept;
    [[nodiscard]] std::size_t total_fields() const noexcept { return fields_.size(); }
    // Bytes held by the rows (text, side buffer and field table).
    [[nodiscard]] std::size_t memory_bytes() const noexcept;

    // Appends fields and rows; used by the parser.
    class Builder;

    // Largest byte length of one value that a field can record.
    static constexpr std::uint32_t MAX_VALUE_BYTES = (1u << 20) - 1;

  private:
    static constexpr unsigned LENGTH_BITS = 20;
    static constexpr std::uint64_t SIDE_FLAG = std::uint64_t{1} << 63;
    static constexpr std::uint64_t LENGTH_MASK = (std::uint64_t{1} << LENGTH_BITS) - 1;

    [[nodiscard]] std::string_view resolve(std::uint64_t field) const noexcept {
        const std::uint64_t length = field & LENGTH_MASK;
        const std::uint64_t offset = (field & ~SIDE_FLAG) >> LENGTH_BITS;
        const std::string& base = (field & SIDE_FLAG) ? side_ : text_;
        return {base.data() + offset, static_cast<std::size_t>(length)};
    }

    std::string text_;
    std::string side_;
    std::vector<std::uint64_t> fields_;
    std::vector<std::uint64_t> row_starts_{0};
};

// Appends fields and rows; used by the parser. `text` is taken over whole and the offsets
// given to add_text_field refer to it.
class Rows::Builder {
  public:
    explicit Builder(std::string text);
    [[nodiscard]] std::string_view text() const noexcept { return rows_.text_; }
    // A value that is the unchanged slice text[offset, offset + length).
    void add_text_field(std::uint64_t offset, std::uint32_t length) {
        rows_.fields_.push_back((offset << LENGTH_BITS) | length);
    }
    // A value whose text differs from the source; copied into the side buffer.
    void add_side_field(std::string_view value);
    void end_row() { rows_.row_starts_.push_back(rows_.fields_.size()); }
    void reserve_fields(std::size_t count) { rows_.fields_.reserve(count); }
    void reserve_rows(std::size_t count) { rows_.row_starts_.reserve(count + 1); }
    [[nodiscard]] Rows finish() &&;

  private:
    Rows rows_;
};

// A cheap view of one row: its values in order.
class Rows::View {
  public:
    View(const Rows& rows, std::size_t row) noexcept : rows_(&rows), row_(row) {}
    [[nodiscard]] std::size_t size() const noexcept { return rows_->field_count(row_); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] std::string_view operator[](std::size_t col) const noexcept {
        return rows_->value(row_, col);
    }
    [[nodiscard]] std::string_view value_or_empty(std::size_t col) const noexcept {
        return rows_->value_or_empty(row_, col);
    }

    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const View* view, std::size_t col) : view_(view), col_(col) {}
        std::string_view operator*() const { return (*view_)[col_]; }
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
        const View* view_ = nullptr;
        std::size_t col_ = 0;
    };
    [[nodiscard]] iterator begin() const { return {this, 0}; }
    [[nodiscard]] iterator end() const { return {this, size()}; }

  private:
    const Rows* rows_;
    std::size_t row_;
};

inline Rows::View Rows::row(std::size_t row) const noexcept {
    return {*this, row};
}

} // namespace kelvra
