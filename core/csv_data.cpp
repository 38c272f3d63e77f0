/*
 * Turns loaded rows into per-column fill counts and per-row check findings, and puts names to
 * columns and modes. The constructor sizes the counts to the widest row, then one pass fills them
 * together with a flat list of findings and its index by row. Lookups by row number search that
 * index.
 */
#include "core/csv_data.h"

#include <algorithm>

namespace kelvra {

std::string_view encoding_label(Encoding encoding) noexcept {
    return encoding == Encoding::utf8 ? "UTF-8" : "CP932";
}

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

bool parse_header_mode(std::string_view text, HeaderMode& out) noexcept {
    // Only the exact names match, case included; `out` keeps its value when none does.
    for (const HeaderMode mode : {HeaderMode::header, HeaderMode::duplicate, HeaderMode::data}) {
        if (text == header_mode_name(mode)) {
            out = mode;
            return true;
        }
    }
    return false;
}

CsvData::CsvData(std::string path, Encoding encoding, char delimiter, Rows rows, bool had_bom)
    : path_(std::move(path)), encoding_(encoding), delimiter_(delimiter), rows_(std::move(rows)),
      had_bom_(had_bom) {
    std::size_t widest = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r)
        widest = std::max(widest, rows_.field_count(r));
    // column_count() is this vector's size, so it must be final before record_findings() compares
    // rows with it.
    column_non_empty_.assign(widest, 0);
    record_findings();
}

std::vector<std::size_t> CsvData::column_blank() const {
    std::vector<std::size_t> blank(column_count());
    // Fields that a short row lacks count as blank: 5 rows with 3 filled values give 2.
    for (std::size_t c = 0; c < blank.size(); ++c)
        blank[c] = column_blank(c);
    return blank;
}

std::span<const Finding> CsvData::findings(std::size_t row_number) const noexcept {
    const auto it =
        std::lower_bound(issue_row_numbers_.begin(), issue_row_numbers_.end(), row_number);
    if (it == issue_row_numbers_.end() || *it != row_number)
        return {};
    // With two findings in row 3 and one in row 5, the row numbers are {3, 5} and the starts {0,
    // 2, 3}: row 5 is at index 1 and gets findings_[2] alone.
    return findings_at(static_cast<std::size_t>(it - issue_row_numbers_.begin()));
}

// Counts the filled values of every column and records the findings of every row, in one
// pass over the values.
void CsvData::record_findings() {
    const bool test_cp932 = encoding_ == Encoding::utf8;
    const std::size_t columns = column_count();
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const std::size_t start = findings_.size();
        const std::size_t fields = rows_.field_count(r);
        // No row is wider than `columns`, so a mismatch is a short row and `c` below stays inside
        // column_non_empty_.
        if (fields != columns) {
            ++mismatch_count_;
            findings_.push_back({Check::C001});
        }
        for (std::size_t c = 0; c < fields; ++c) {
            const std::string_view value = rows_.value(r, c);
            if (value.empty())
                continue;
            ++column_non_empty_[c];
            const unsigned bits = value_check_bits(value, test_cp932, c + 1 == fields);
            if (bits == 0)
                continue;
            for (const Check check : ALL_CHECKS) {
                // A check's enum value is its bit position. Bit 0 also travels as the second value
                // of a C004 finding.
                if (bits & (1u << static_cast<unsigned>(check)))
                    findings_.push_back({check, check == Check::C004 && (bits & 1u)});
            }
        }
        // Adding one end offset per listed row keeps finding_starts_ one entry longer, which
        // findings_at() needs for i + 1.
        if (findings_.size() != start) {
            issue_row_numbers_.push_back(r + 1);
            finding_starts_.push_back(findings_.size());
        }
    }
}

std::string index_column_name(std::size_t column) {
    return "列 " + std::to_string(column);
}

std::string column_name(const CsvData& data, std::size_t column, HeaderMode mode) {
    if (mode != HeaderMode::data && data.row_count() > 0) {
        const std::string_view value = data.rows().value_or_empty(0, column);
        if (!value.empty())
            return std::string(value);
    }
    return index_column_name(column);
}

} // namespace kelvra
