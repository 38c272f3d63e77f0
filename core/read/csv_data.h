#pragma once

#include "checks/checks.h"
#include "platform/text_buffer.h"
#include "read/ascending_numbers.h"
#include "read/column_counts.h"
#include "read/notices.h"
#include "read/read_choice.h"
#include "read/row.h"
#include "read/row_scanner.h"
#include "read/row_starts.h"
#include "text/encoding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// How the first row is treated.
enum class HeaderMode { header, duplicate, data };
[[nodiscard]] std::string_view header_mode_name(HeaderMode mode) noexcept; // "header", ...

// The two readings of row 1 that a check of a whole column's data values depends on (X002):
// row 1 names the columns (mode header), or it is data as well (modes duplicate and data).
enum class FirstRow : std::uint8_t { names, data };
inline constexpr std::size_t FIRST_ROW_READINGS = 2;
[[nodiscard]] constexpr FirstRow first_row_reading(HeaderMode mode) noexcept {
    return mode == HeaderMode::header ? FirstRow::names : FirstRow::data;
}
// The bit of a reading in X002's Finding::detail.
[[nodiscard]] constexpr std::uint8_t reading_bit(FirstRow reading) noexcept {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(reading));
}

// What the pass over a decoded text found: the text itself, where its rows start, the
// per-column counts, the findings of every row and their tally. Made by the record builder.
struct RecordBody {
    TextBuffer text;
    RowStarts row_starts;
    ColumnCounts column_non_empty;
    std::size_t mismatch_count = 0;
    // The rows with findings (1-based, ascending), and where the findings of each start in
    // `findings`, with the end of the last as one more entry.
    AscendingNumbers issue_row_numbers;
    AscendingNumbers finding_starts;
    std::vector<Finding> findings;
    std::vector<IssueCount> tally;
    // Whether the extra checks ran, and for X002, under each reading of row 1 (FirstRow), the
    // longest value starting with 0 of every column whose data values are all ASCII digits (0
    // for the other columns; empty when no column can hold an X002 finding).
    bool extra_checks = false;
    std::array<std::vector<std::size_t>, FIRST_ROW_READINGS> zero_led_lengths;
    // With the extra checks, the tally when row 1 is data; `tally` is the one when it names the
    // columns. Only X002's lines differ.
    std::vector<IssueCount> tally_first_row_data;
    ReadNotices notices;
    // Whether the user chose the encoding and the delimiter rather than leaving them to
    // detection.
    bool encoding_chosen = false;
    bool delimiter_chosen = false;
};

// One loaded file: where it came from, how it was decoded, its text with the start of every
// row, the per-column counts and the findings of the checks. Complete on construction and
// never changed afterwards. A row is split into its fields when it is asked for.
class CsvData {
  public:
    CsvData(std::string path, Encoding encoding, char delimiter, bool had_bom, RecordBody body);
    CsvData(CsvData&& other) noexcept = default;
    CsvData(const CsvData&) = delete;
    CsvData& operator=(const CsvData&) = delete;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] Encoding encoding() const noexcept { return encoding_; }
    [[nodiscard]] char delimiter() const noexcept { return scanner_.delimiter(); }
    [[nodiscard]] bool had_bom() const noexcept { return had_bom_; }
    // Whether the encoding and the delimiter were chosen by the user, not detected.
    [[nodiscard]] bool encoding_chosen() const noexcept { return body_.encoding_chosen; }
    [[nodiscard]] bool delimiter_chosen() const noexcept { return body_.delimiter_chosen; }
    // The choice that reads the file again as it was read: what was chosen, detection for the
    // rest.
    [[nodiscard]] ReadChoice read_choice() const noexcept {
        return {encoding_chosen() ? input_encoding_of(encoding_) : InputEncoding::automatic,
                delimiter_chosen() ? delimiter() : '\0'};
    }

    [[nodiscard]] std::size_t row_count() const noexcept { return body_.row_starts.size(); }
    [[nodiscard]] std::size_t column_count() const noexcept {
        return body_.column_non_empty.size();
    }
    [[nodiscard]] std::size_t data_row_count() const noexcept {
        return row_count() == 0 ? 0 : row_count() - 1;
    }
    [[nodiscard]] const ColumnCounts& column_non_empty() const noexcept {
        return body_.column_non_empty;
    }
    [[nodiscard]] std::size_t column_blank(std::size_t column) const noexcept {
        return row_count() - body_.column_non_empty[column];
    }
    [[nodiscard]] std::vector<std::size_t> column_blank() const;

    // Number of rows with a field count unlike the widest row's.
    [[nodiscard]] std::size_t mismatch_count() const noexcept { return body_.mismatch_count; }
    // Row numbers (1-based, ascending) that have at least one finding.
    [[nodiscard]] const AscendingNumbers& issue_row_numbers() const noexcept {
        return body_.issue_row_numbers;
    }
    // The findings of row `row_number` in recorded order; empty for a row without findings.
    [[nodiscard]] std::span<const Finding> findings(std::size_t row_number) const noexcept;
    // The findings of the i-th row with findings (i indexes issue_row_numbers()).
    [[nodiscard]] std::span<const Finding> findings_at(std::size_t i) const noexcept {
        return {body_.findings.data() + body_.finding_starts[i],
                body_.findings.data() + body_.finding_starts[i + 1]};
    }
    [[nodiscard]] std::size_t total_findings() const noexcept { return body_.findings.size(); }
    // Rows per issue key under `mode`, by code and then column ascending.
    [[nodiscard]] const std::vector<IssueCount>& tally(HeaderMode mode) const noexcept {
        return body_.extra_checks && first_row_reading(mode) == FirstRow::data
                   ? body_.tally_first_row_data
                   : body_.tally;
    }
    // Whether values are tested against CP932 (C004's second reason): in every file that can
    // hold a character CP932 lacks. The one answer to that question.
    [[nodiscard]] bool tests_cp932() const noexcept { return may_hold_non_cp932(encoding_); }
    // Whether the extra checks X001 to X007 ran on this record.
    [[nodiscard]] bool extra_checks() const noexcept { return body_.extra_checks; }
    // X002's threshold of column `column` under `reading`: 0 where no value of it can hold X002.
    [[nodiscard]] std::size_t zero_led_length(std::size_t column, FirstRow reading) const noexcept {
        const auto& lengths = body_.zero_led_lengths[static_cast<std::size_t>(reading)];
        return column < lengths.size() ? lengths[column] : 0;
    }
    // What reading noticed without failing.
    [[nodiscard]] const ReadNotices& notices() const noexcept { return body_.notices; }

    // The fields of row `row_number` (1-based, must exist).
    [[nodiscard]] Row row(std::size_t row_number) const;
    // The same into `out`, reusing its memory: for loops over many rows.
    void read_row(std::size_t row_number, Row& out) const;
    // The text of row `row_number` as it stands in the file (decoded), without its line end;
    // quoted line breaks stay in it.
    [[nodiscard]] std::string_view row_text(std::size_t row_number) const noexcept;
    // Value `column` of row `row_number`, split no further than that value: false where the
    // row has no such value. `is_last` tells whether it is the row's last value. The value is a
    // view into the text, or into `scratch` for a value whose text changed while parsing.
    bool pick_value(std::size_t row_number, std::size_t column, std::string& scratch,
                    std::string_view& value, bool& is_last) const;
    // Where the text of row `row_number` begins (for prefetching).
    [[nodiscard]] const char* row_address(std::size_t row_number) const noexcept {
        return body_.text.view().data() + body_.row_starts[row_number - 1];
    }

    // Value `column` of row 1 (every view names its columns from it), or the empty text where
    // there is no such value.
    [[nodiscard]] std::string first_row_value(std::size_t column) const;

    // Bytes held by the record's text and tables.
    [[nodiscard]] std::size_t memory_bytes() const noexcept;

  private:
    std::string path_;
    Encoding encoding_;
    bool had_bom_;
    detail::RowScanner scanner_;
    RecordBody body_;
    // Where every FIRST_ROW_MARK_EVERY-th value of row 1 starts in the text: any of its values
    // is found by splitting at most that many values, and a row of millions of values costs
    // no table of them all.
    static constexpr std::size_t FIRST_ROW_MARK_EVERY = 16;
    std::vector<std::size_t> first_row_marks_;
};

// The name of column `column` under `mode`: the first row's non-empty value there in modes
// header and duplicate, otherwise "列 " and the 0-based index.
[[nodiscard]] std::string column_name(const CsvData& data, std::size_t column, HeaderMode mode);

// "列 " followed by the index: the name of a column without a usable header value.
[[nodiscard]] std::string index_column_name(std::size_t column);

} // namespace kelvra
