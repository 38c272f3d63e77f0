#pragma once

// Which rows, cells and characters the findings of a record concern, under a header mode: the
// one answer that the tally, the results list, the rows list, the report, the preview, the rows
// dialog and kelvra-cli all take, so that they cannot tell different stories about one cell.
//
// The record keeps, per row, only which checks fired and with which reason; the columns behind
// them are found again from the row's values with the predicates that recorded them. A question
// about a row or a cell reads that row at most; finding the next mark reads no row at all; the
// rows of a key read each row with that check once.

#include "checks/checks.h"
#include "read/csv_data.h"
#include "read/row.h"
#include "results/row_numbers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// Whether a finding recorded for a row holds under `mode`: every finding does but X002's, which
// holds under the readings of row 1 that its detail names.
[[nodiscard]] constexpr bool finding_holds(const Finding& finding, HeaderMode mode) noexcept {
    return finding.code != Check::X002 ||
           (finding.detail & reading_bit(first_row_reading(mode))) != 0;
}

// A part of a value, in bytes.
struct ByteRange {
    std::size_t begin;
    std::size_t end;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// One field of a row that produced findings: its column index and the checks that hold there,
// as bits (check_bit). Row checks never appear: they concern the whole row.
struct FieldHit {
    std::uint32_t column;
    std::uint32_t checks;
};

// The findings of one row under a header mode: the checks that hold in it (check_bit, row
// checks included), the first finding of each, whose reason the row gives for that check, and
// the checks in the order of their first findings (a row check first, then field by field from
// the left, within a field in check order).
struct RowFindings {
    std::uint32_t checks = 0;
    PerCheck<Finding> first{};
    std::array<Check, CHECK_COUNT> order{};
    std::size_t count = 0;

    [[nodiscard]] bool has(Check check) const noexcept { return (checks & check_bit(check)) != 0; }
    [[nodiscard]] const Finding& first_of(Check check) const noexcept {
        return first[check_index(check)];
    }
};

// Why a cell is marked under a set of active keys: the findings of its own value, in check order
// (with its own variant of C004's and X005's reasons), and those of other columns of its row
// whose key is active in this column, in the row's order (with the row's first reason of each).
struct CellReasons {
    std::vector<Finding> own;
    std::vector<Finding> other;
    [[nodiscard]] bool marked() const noexcept { return !own.empty() || !other.empty(); }
};

// The last line of the reasons that come from another column of the row.
inline constexpr std::string_view OTHER_COLUMN_NOTE = "（この行の別の列で検出されたもの）";

// The tooltip of a marked cell: its own reasons, one a line; then, after an empty line where it
// has own ones, those of other columns, one a line, and OTHER_COLUMN_NOTE. Empty for a cell
// that is not marked.
[[nodiscard]] std::string reasons_text(const CellReasons& reasons);

// Where a mark is: a row number and a column index, or WHOLE_ROW_COLUMN for the mark of the row
// itself (a row check, which concerns no cell).
struct MarkPosition {
    std::size_t row;
    std::int64_t column;
    friend auto operator<=>(const MarkPosition&, const MarkPosition&) = default;
};

class Attribution {
  public:
    Attribution(const CsvData& data, HeaderMode mode) noexcept : data_(data), mode_(mode) {}

    [[nodiscard]] const CsvData& record() const noexcept { return data_; }
    [[nodiscard]] HeaderMode header_mode() const noexcept { return mode_; }

    // --- Keys and their rows

    // Rows per issue key, by code and then column ascending: the result lines. A look-up.
    [[nodiscard]] const std::vector<IssueCount>& tally() const noexcept {
        return data_.tally(mode_);
    }
    // The rows that the tally counts for `key`, ascending: for a row check the rows it fired
    // in, otherwise the rows whose value in that column makes the check hold. Their number is
    // the key's count in tally(); empty for a key without a line.
    [[nodiscard]] RowNumbers rows_for(IssueKey key) const;

    // --- One row

    // Whether the i-th row with findings (i indexes CsvData::issue_row_numbers()) has a finding
    // that holds under the header mode.
    [[nodiscard]] bool has_findings_at(std::size_t i) const noexcept;
    // The findings of the i-th row with findings, or of row `row_number` (none for a row
    // without findings or outside the record). Reads no row.
    [[nodiscard]] RowFindings row_findings_at(std::size_t i) const noexcept;
    [[nodiscard]] RowFindings row_findings(std::size_t row_number) const noexcept;
    // Appends the fields of the i-th row with findings that hold a value check's finding, in
    // column order. One scan of the row, which stops once every finding of the row is placed;
    // `row` is scratch.
    void append_field_hits(std::size_t i, Row& row, std::vector<FieldHit>& out) const;
    // The column indexes of row `row_number` to which `code`'s finding applies, ascending, each
    // once: {WHOLE_ROW_COLUMN} for a row check, whatever the row; for a value check the columns
    // whose value makes it hold, none for a row outside the record.
    [[nodiscard]] std::vector<std::int64_t> columns_for(std::size_t row_number, Check code) const;

    // --- One value

    // The checks that hold for a non-empty value in column `column` of row `row_number`
    // (`is_last`: the row's last field), as value_check_bits gives them (ALT_REASON_BIT for
    // C004's second reason), the extra checks included when the record ran them. `invisible`
    // receives X005's detail where it holds. `wanted` names the checks the caller needs: the
    // look-up of every character in the CP932 table (C004's second reason) runs only where
    // C004 is among them.
    [[nodiscard]] unsigned value_checks(std::string_view value, std::size_t row_number,
                                        std::size_t column, bool is_last,
                                        std::uint8_t* invisible = nullptr,
                                        std::uint32_t wanted = ~std::uint32_t{0}) const noexcept;
    // The characters of that value that make `code` hold, as byte ranges in order, touching
    // ranges joined: both kinds of digits (C002), the half-width katakana (C003), the
    // replacement characters or, without one, the characters outside CP932 (C004), each
    // detached sound mark with the character before it (C005), the runs of question marks
    // (C006), the spaces at the end (C007) or at the start (X006), the formula's first
    // character (X004), the invisible characters (X005), the replacement characters and the
    // three kanji of kana mojibake (X007), and the whole value for the checks of a number's
    // form (X001, X002, X003). Empty for a row check and where `code` does not hold.
    [[nodiscard]] std::vector<ByteRange> triggering_ranges(std::string_view value,
                                                           std::size_t row_number,
                                                           std::size_t column, bool is_last,
                                                           Check code) const;

    // --- Marks under a set of active keys (the keys with a line that are not ignored)

    // Whether row `row_number` is active: one of its findings, paired with a column it applies
    // to, is an active key. A row without findings never is.
    [[nodiscard]] bool row_is_active(std::size_t row_number,
                                     const std::set<IssueKey>& active) const;
    // The findings of the row's own mark: its row checks whose key is active (C001, which
    // concerns no cell). Empty for a row without one.
    [[nodiscard]] std::vector<Finding> row_mark(const RowFindings& row,
                                                const std::set<IssueKey>& active) const;
    // Whether a cell in column `column` of a row with these findings is marked: one of the row's
    // checks has an active key in this column. The cell's own value plays no part, so a key
    // marks its column in every row that has its check, and ignoring it unmarks them all.
    [[nodiscard]] static bool cell_marked(const RowFindings& row, std::size_t column,
                                          const std::set<IssueKey>& active);
    // Why the cell at row `row_number`, column `column` is marked. Reads that row up to the
    // cell.
    [[nodiscard]] CellReasons cell_reasons(std::size_t row_number, std::size_t column,
                                           const std::set<IssueKey>& active) const;
    // The same for a caller that has read the row: its findings and the cell's value (empty
    // where the row has no such field).
    [[nodiscard]] CellReasons cell_reasons(const RowFindings& row, std::string_view value,
                                           std::size_t row_number, std::size_t column, bool is_last,
                                           const std::set<IssueKey>& active) const;
    // The first mark after `from` (rows in order, a row's own mark before its cells, cells
    // from the left), or with `forward` false the last one before it; nullopt where there is
    // none. Reads no row: only the recorded findings and the keys.
    [[nodiscard]] std::optional<MarkPosition>
    next_mark(MarkPosition from, const std::set<IssueKey>& active, bool forward = true) const;

  private:
    const CsvData& data_;
    HeaderMode mode_;
};

} // namespace kelvra
