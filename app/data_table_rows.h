#pragma once

// What the data table lists and finds, computed from the record without widgets: the rows it
// lists, the rows with active findings ("問題のある行だけ"), the search over the values, the
// next problem or match from a cell, and the text a copy puts on the clipboard.

#include "checks/checks.h"
#include "progress.h"
#include "read/csv_data.h"
#include "results/attribution.h"
#include "results/row_numbers.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// The rows a data table lists, in order: every row of the record under a header mode (row 1
// left out where it names the columns), or a list of row numbers. A position is a row's place
// in the table, from 0.
class TableRows {
  public:
    TableRows() = default;
    // Rows 2 to the last in header mode, every row otherwise; none for an empty record.
    [[nodiscard]] static TableRows all(const CsvData& data, HeaderMode mode);
    [[nodiscard]] static TableRows listed(RowNumbers rows);

    [[nodiscard]] std::size_t size() const noexcept { return list_ ? list_->size() : count_; }
    [[nodiscard]] bool is_list() const noexcept { return list_.has_value(); }
    // The row number at `position` (below size()).
    [[nodiscard]] std::size_t operator[](std::size_t position) const noexcept {
        return list_ ? static_cast<std::size_t>((*list_)[position]) : first_ + position;
    }
    // The position of the first listed row at or after row `number`; size() when there is none.
    [[nodiscard]] std::size_t position_at_or_after(std::size_t number) const noexcept;
    // The position of row `number`, or nullopt where it is not listed.
    [[nodiscard]] std::optional<std::size_t> position_of(std::size_t number) const noexcept;
    // Bytes held beside the record: four a row for a list, nothing for every row.
    [[nodiscard]] std::size_t memory_bytes() const noexcept {
        return list_ ? list_->memory_bytes() : 0;
    }

  private:
    std::size_t first_ = 1;
    std::size_t count_ = 0;
    std::optional<RowNumbers> list_;
};

// The first row a table lists under `mode`: 2 where row 1 names the columns, else 1.
[[nodiscard]] constexpr std::size_t first_table_row(HeaderMode mode) noexcept {
    return mode == HeaderMode::header ? 2 : 1;
}

// The rows with a finding under an active key (Attribution::row_is_active), ascending, from
// first_table_row(mode) on. Reports progress by rows with findings looked at; nullopt when the
// hook asks to stop.
[[nodiscard]] std::optional<RowNumbers> active_rows(const Attribution& attribution,
                                                    const std::set<IssueKey>& active,
                                                    const ProgressHook& progress = {});

// A cell of the table by row number and column index.
struct TableCell {
    std::size_t row;
    std::size_t column;
    friend auto operator<=>(const TableCell&, const TableCell&) = default;
};

// Positions before every mark of a row and after every mark of it, for next_problem.
inline constexpr std::int64_t BEFORE_ROW_MARKS = WHOLE_ROW_COLUMN - 1;
inline constexpr std::int64_t AFTER_ROW_MARKS = std::numeric_limits<std::int64_t>::max();

// The next mark after `from` (or with `forward` false the previous one before it) in a row
// that `rows` lists, as Attribution::next_mark orders them; nullopt where there is none.
[[nodiscard]] std::optional<MarkPosition> next_problem(const Attribution& attribution,
                                                       const std::set<IssueKey>& active,
                                                       const TableRows& rows, MarkPosition from,
                                                       bool forward);

// What the search looks for: a piece of text in the values of every column, or of one.
struct SearchQuery {
    std::string needle;
    std::optional<std::size_t> column;
    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

// Whether a value of row `number` that the query looks at contains its text. `row` is scratch.
[[nodiscard]] bool row_matches(const CsvData& data, std::size_t number, const SearchQuery& query,
                               Row& row);

// The listed rows with a match, ascending; empty for an empty needle. Both cores share the
// rows. Reports progress by rows looked at; nullopt when the hook asks to stop.
[[nodiscard]] std::optional<RowNumbers> search_rows(const CsvData& data, const TableRows& rows,
                                                    const SearchQuery& query,
                                                    const ProgressHook& progress = {});

// The next cell after `from` whose value contains the query's text (or the previous one before
// it), in rows then columns, among the rows `found` by search_rows.
[[nodiscard]] std::optional<TableCell> next_match(const CsvData& data, const RowNumbers& found,
                                                  const SearchQuery& query, TableCell from,
                                                  bool forward);

// A rectangle of selected cells by position in the table and column index, bounds included.
struct CellBlock {
    std::size_t top;
    std::size_t bottom;
    std::size_t left;
    std::size_t right;
};

// The tab-separated text of the selected cells, as the rows list copies (append_tsv_field, a
// line feed after each line): one line per row with a selected cell, in table order, holding
// the values of the columns that have a selected cell, empty where that cell is not selected.
// Where every block spans all `column_count` columns (whole rows), a header line of "行番号"
// and the column names under `mode` comes first, and each line starts with its row number.
[[nodiscard]] std::string table_copy_text(const CsvData& data, HeaderMode mode,
                                          const TableRows& rows, std::span<const CellBlock> blocks);

} // namespace kelvra
