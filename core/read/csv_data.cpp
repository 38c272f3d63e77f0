/*
 * Answers look-ups on a CSV text that has already been read. Apart from the row starts, findings
 * and column counts kept in body_, nothing is held parsed: a query for a row or value jumps to the
 * row's start and runs scanner_ over the text again, with a small picker receiving the values. The
 * constructor walks the first row once and leaves position marks in it, which first_row_value and
 * through it column_name use to reach a far column quickly. Row numbers count from 1, columns from
 * 0.
 */
#include "read/csv_data.h"

#include "read/read_result.h"

#include <algorithm>

namespace kelvra {

using detail::RowScanner;

std::string_view header_mode_name(HeaderMode mode) noexcept {
    switch (mode) {
    case HeaderMode::duplicate:
        return "duplicate";
    case HeaderMode::data:
        return "data";
    default:
        return "header";
    }
}

namespace {

// Takes the values a scan passes by and keeps the one of column `wanted`.
class ValuePicker {
  public:
    explicit ValuePicker(std::size_t wanted) : wanted_(wanted) {}
    std::string& scratch() noexcept { return scratch_; }
    void field(std::size_t index, std::string_view value, bool, bool) {
        // Copied, because the value may lie in the scratch, which is cleared below for the next
        // field.
        if (index == wanted_)
            picked_ = value;
        scratch_.clear();
    }
    [[nodiscard]] std::string picked() && { return std::move(picked_); }

  private:
    std::size_t wanted_;
    std::string scratch_;
    std::string picked_;
};

// Keeps the value of column `wanted`, the last one a scan of values is asked for: a value
// assembled in the scratch stays there, since no later value is parsed after it.
class LastValuePicker {
  public:
    LastValuePicker(std::size_t wanted, std::string& scratch)
        : wanted_(wanted), scratch_(scratch) {}
    std::string& scratch() noexcept { return scratch_; }
    void field(std::size_t index, std::string_view value, bool, bool) {
        if (index == wanted_) {
            picked_ = value;
            found_ = true;
        } else {
            scratch_.clear();
        }
    }
    [[nodiscard]] bool found() const noexcept { return found_; }
    [[nodiscard]] std::string_view picked() const noexcept { return picked_; }

  private:
    std::size_t wanted_;
    std::string& scratch_;
    std::string_view picked_;
    bool found_ = false;
};

} // namespace

// first_row_marks_[k] becomes the position in the text where column k * FIRST_ROW_MARK_EVERY of
// the first row starts. Each scan resumes where the one before stopped, so the row is passed over
// once; a result of ROW_ENDED or more is no position and ends the loop. Without rows there are no
// marks.
CsvData::CsvData(std::string path, Encoding encoding, char delimiter, bool had_bom, RecordBody body)
    : path_(std::move(path)), encoding_(encoding), had_bom_(had_bom),
      scanner_(delimiter, FIELD_LIMIT), body_(std::move(body)) {
    if (row_count() == 0)
        return;
    // Read from body_, as the parameter has been moved from.
    const std::string_view text = body_.text.view();
    ValuePicker none(RowScanner::FAILED);
    std::size_t pos = body_.row_starts[0];
    for (std::size_t index = 0;; index += FIRST_ROW_MARK_EVERY) {
        first_row_marks_.push_back(pos);
        pos = scanner_.values(text, pos, index, index + FIRST_ROW_MARK_EVERY, none);
        if (pos >= RowScanner::ROW_ENDED)
            break;
    }
}

// Scans from the nearest mark at or before `column`. Were the marks 4 columns apart, column 10
// would start at mark 2, which is column 8, and stop before column 11. A column past the row's end
// gives an empty string, just as an empty value does.
std::string CsvData::first_row_value(std::size_t column) const {
    const std::size_t mark = column / FIRST_ROW_MARK_EVERY;
    if (mark >= first_row_marks_.size())
        return {};
    ValuePicker picker(column);
    (void)scanner_.values(body_.text.view(), first_row_marks_[mark], mark * FIRST_ROW_MARK_EVERY,
                          column + 1, picker);
    return std::move(picker).picked();
}

std::vector<std::size_t> CsvData::column_blank() const {
    std::vector<std::size_t> blank(column_count());
    for (std::size_t c = 0; c < blank.size(); ++c)
        blank[c] = column_blank(c);
    return blank;
}

std::span<const Finding> CsvData::findings(std::size_t row_number) const noexcept {
    const auto& numbers = body_.issue_row_numbers;
    const auto it = std::lower_bound(numbers.begin(), numbers.end(), row_number);
    // The search stops at the first row number not below the one asked for: with findings in rows
    // 3, 7 and 9, row 5 lands on 7 and has none, while row 7 is at position 1.
    if (it == numbers.end() || *it != row_number)
        return {};
    return findings_at(static_cast<std::size_t>(it - numbers.begin()));
}

Row CsvData::row(std::size_t row_number) const {
    Row row;
    read_row(row_number, row);
    return row;
}

// `row_number` must lie in 1 to row_count(); it is not checked here. `out` is emptied first, so
// one Row can serve for many rows.
void CsvData::read_row(std::size_t row_number, Row& out) const {
    const std::string_view text = body_.text.view();
    out.clear(text.data());
    // The record was read whole, so every row scans again without failing.
    (void)scanner_.row(text, body_.row_starts[row_number - 1], out);
}

std::string_view CsvData::row_text(std::size_t row_number) const noexcept {
    const std::string_view text = body_.text.view();
    const std::size_t begin = body_.row_starts[row_number - 1];
    const std::size_t end = row_number < row_count() ? body_.row_starts[row_number] : text.size();
    std::string_view row = text.substr(begin, end - begin);
    // A row ends at a line boundary (or at the end of the text): the boundary is the row's last
    // one to three bytes.
    const auto* const data = reinterpret_cast<const unsigned char*>(row.data());
    // Longest first, so that CR LF goes as a whole: trying one byte first would match the LF and
    // leave the CR in the row. A last row without a boundary is returned as it is.
    for (const std::size_t length : {std::size_t{3}, std::size_t{2}, std::size_t{1}}) {
        if (row.size() >= length &&
            line_boundary_length(data, row.size() - length, row.size()) == length)
            return row.substr(0, row.size() - length);
    }
    return row;
}

// `value` may point into `scratch`, so it holds only until `scratch` is changed or reused. When
// the row has no such column the result is false, with `value` and `is_last` left untouched.
bool CsvData::pick_value(std::size_t row_number, std::size_t column, std::string& scratch,
                         std::string_view& value, bool& is_last) const {
    scratch.clear();
    LastValuePicker picker(column, scratch);
    const std::size_t next =
        scanner_.values(body_.text.view(), body_.row_starts[row_number - 1], 0, column + 1, picker);
    if (!picker.found())
        return false;
    value = picker.picked();
    is_last = next >= RowScanner::ROW_ENDED;
    return true;
}

std::size_t CsvData::memory_bytes() const noexcept {
    return body_.text.size() + body_.row_starts.memory_bytes() +
           body_.issue_row_numbers.memory_bytes() + body_.finding_starts.memory_bytes() +
           body_.findings.capacity() * sizeof(Finding) + body_.column_non_empty.memory_bytes() +
           first_row_marks_.capacity() * sizeof(std::size_t);
}

// The index goes in unchanged: column 0 is named "列 0".
std::string index_column_name(std::size_t column) {
    return "列 " + std::to_string(column);
}

std::string column_name(const CsvData& data, std::size_t column, HeaderMode mode) {
    if (mode != HeaderMode::data && data.row_count() > 0) {
        std::string value = data.first_row_value(column);
        if (!value.empty())
            return value;
    }
    return index_column_name(column);
}

} // namespace kelvra
