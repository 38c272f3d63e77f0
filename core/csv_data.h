#pragma once

#include "checks.h"
#include "rows.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

enum class Encoding { utf8, cp932 };
// "UTF-8" or "CP932".
[[nodiscard]] std::string_view encoding_label(Encoding encoding) noexcept;

// How the first row is treated.
enum class HeaderMode { header, duplicate, data };
[[nodiscard]] std::string_view header_mode_name(HeaderMode mode) noexcept; // "header", ...
[[nodiscard]] bool parse_header_mode(std::string_view text, HeaderMode& out) noexcept;

// One loaded file: where it came from, how it was decoded, its rows, the per-column counts
// and the findings of the checks. Complete on construction and never changed afterwards.
class CsvData {
  public:
    CsvData(std::string path, Encoding encoding, char delimiter, Rows rows, bool had_bom);

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] Encoding encoding() const noexcept { return encoding_; }
    [[nodiscard]] char delimiter() const noexcept { return delimiter_; }
    [[nodiscard]] const Rows& rows() const noexcept { return rows_; }
    [[nodiscard]] bool had_bom() const noexcept { return had_bom_; }

    [[nodiscard]] std::size_t row_count() const noexcept { return rows_.size(); }
    [[nodiscard]] std::size_t column_count() const noexcept { return column_non_empty_.size(); }
    [[nodiscard]] std::size_t data_row_count() const noexcept {
        return row_count() == 0 ? 0 : row_count() - 1;
    }
    [[nodiscard]] const std::vector<std::size_t>& column_non_empty() const noexcept {
        return column_non_empty_;
    }
    [[nodiscard]] std::size_t column_blank(std::size_t column) const noexcept {
        return row_count() - column_non_empty_[column];
    }
    [[nodiscard]] std::vector<std::size_t> column_blank() const;

    // Number of rows with a field count unlike the widest row's.
    [[nodiscard]] std::size_t mismatch_count() const noexcept { return mismatch_count_; }
    // Row numbers (1-based, ascending) that have at least one finding.
    [[nodiscard]] const std::vector<std::size_t>& issue_row_numbers() const noexcept {
        return issue_row_numbers_;
    }
    // The findings of row `row_number` in recorded order; empty for a row without findings.
    [[nodiscard]] std::span<const Finding> findings(std::size_t row_number) const noexcept;
    // The findings of the i-th row with findings (i indexes issue_row_numbers()).
    [[nodiscard]] std::span<const Finding> findings_at(std::size_t i) const noexcept {
        return {findings_.data() + finding_starts_[i], findings_.data() + finding_starts_[i + 1]};
    }
    [[nodiscard]] std::size_t total_findings() const noexcept { return findings_.size(); }

    // The fields of row `row_number` (1-based, must exist).
    [[nodiscard]] Rows::View row(std::size_t row_number) const noexcept {
        return rows_.row(row_number - 1);
    }

  private:
    void count_columns();
    void record_findings();

    std::string path_;
    Encoding encoding_;
    char delimiter_;
    Rows rows_;
    bool had_bom_;
    std::vector<std::size_t> column_non_empty_;
    std::size_t mismatch_count_ = 0;
    std::vector<std::size_t> issue_row_numbers_;
    std::vector<std::size_t> finding_starts_{0};
    std::vector<Finding> findings_;
};

// The name of column `column` under `mode`: the first row's non-empty value there in modes
// header and duplicate, otherwise "列 " and the 0-based index.
[[nodiscard]] std::string column_name(const CsvData& data, std::size_t column, HeaderMode mode);

// "列 " followed by the index: the name of a column without a usable header value.
[[nodiscard]] std::string index_column_name(std::size_t column);

} // namespace kelvra
