#pragma once

// From a result line to its rows: which rows an issue key counts, what each of them shows,
// and the tab-separated text of a list of them. Shared by the window's list of rows and
// kelvra-cli rows.

#include "checks/checks.h"
#include "read/csv_data.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The rows that the tally counts for `key`, in row order: for C001 the rows whose field count
// differs from the widest row's, otherwise the rows whose value in that column makes the check
// hold. Their number is the key's count in tally_issues, and empty for a key with no line.
[[nodiscard]] RowNumbers rows_for_issue(const CsvData& data, IssueKey key);

// A part of a value, in bytes.
struct ByteRange {
    std::size_t begin;
    std::size_t end;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The characters of a non-empty value that make `code` hold, as ranges in order, touching
// ranges joined: the digits of both widths (C002), the half-width katakana (C003), the
// replacement characters, or when there is none and `test_cp932` the characters outside CP932
// (C004), each detached sound mark with the character before it (C005), the runs of two or
// more question marks (C006) and the spaces at the end (C007). Empty for C001 and where the
// check does not hold.
[[nodiscard]] std::vector<ByteRange> triggering_ranges(std::string_view value, Check code,
                                                       bool test_cp932);

// One listed row as it is shown, copied and written: the row number, the column ("—" for C001,
// else the 1-based column number), the value (for C001 the row's field count against the
// column count, "3 / 5 列") and the row's text as it stands in the file.
struct IssueRowCells {
    std::size_t row_number = 0;
    std::string column;
    std::string value;
    std::string_view text;
};

// The cells of row `row_number` of the list of `key`. `scratch` holds a value whose text
// changed while parsing; the cells' views stay valid until it is used again.
[[nodiscard]] IssueRowCells issue_row_cells(const CsvData& data, IssueKey key,
                                            std::size_t row_number, std::string& scratch);

// The header of the list's copy, CSV file and kelvra-cli rows, in this order.
inline constexpr std::string_view ISSUE_ROWS_HEADER[] = {"行番号", "列", "値", "行の内容"};

// Appends one field of tab-separated text as spreadsheets paste it: a field holding a tab, a
// line feed, a carriage return or a double quote goes inside double quotes with its quotes
// doubled; any other field as it is.
void append_tsv_field(std::string& out, std::string_view field);

// Appends the header line: the header's names separated by tabs, and a line feed.
void append_issue_rows_tsv_header(std::string& out);
// Appends the line of one listed row: the row number in plain digits, the column, the value
// and the row's text, separated by tabs, and a line feed.
void append_issue_row_tsv(std::string& out, const IssueRowCells& cells);

// Appends the header line and then the line of each listed row at `positions` in `rows`.
void append_issue_rows_tsv(std::string& out, const CsvData& data, IssueKey key,
                           const RowNumbers& rows, std::span<const std::size_t> positions);

// "該当行 — C003 半角カタカナ（フリガナ）", or for C001 "該当行 — C001 列数不一致".
[[nodiscard]] std::string issue_rows_title(IssueKey key, std::string_view column_name);

// `text` with at most `limit` characters: a longer one keeps its start and its end with "…"
// between them, the start getting the extra character of an odd limit.
[[nodiscard]] std::string shorten_middle(std::string_view text, std::size_t limit);

// The positions in `rows` of the listed rows whose value or text contains `needle` (all of
// them for an empty needle), ascending.
[[nodiscard]] std::vector<std::size_t> filter_issue_rows(const CsvData& data, IssueKey key,
                                                         const RowNumbers& rows,
                                                         std::string_view needle);

} // namespace kelvra
