#pragma once

#include "results/attribution.h"
#include "results/issue_rows.h"

#include <QAbstractTableModel>

#include <memory>
#include <optional>
#include <vector>

namespace kelvra {

// The rows of one result line as a table: 行番号, 列, 値, 行の内容. It holds the record and the
// list's row numbers (four bytes a row) and reads every cell from the record when the view asks
// for it: no value is copied. A filter keeps the positions of the rows that match.
class IssueRowsModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { row_column, issue_column, value_column, text_column, column_count_ };
    // The value column's characters that make the check hold: a list of (start, length) pairs
    // in UTF-16 units, for the delegate that marks them.
    static constexpr int TriggerRangesRole = Qt::UserRole + 1;
    // Characters of a row's text shown in the list; longer ones keep their start and end.
    static constexpr std::size_t SHOWN_TEXT_LIMIT = 300;
    // Characters of a row's text in its tooltip.
    static constexpr std::size_t TOOLTIP_TEXT_LIMIT = 2000;

    // The rows of `key` in `data` under the header mode `mode`.
    IssueRowsModel(std::shared_ptr<const CsvData> data, IssueKey key, HeaderMode mode,
                   QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

    [[nodiscard]] IssueKey key() const noexcept { return key_; }
    [[nodiscard]] const CsvData& record() const noexcept { return *data_; }
    [[nodiscard]] const RowNumbers& all_rows() const noexcept { return rows_; }
    // Rows listed, before any filter.
    [[nodiscard]] std::size_t total() const noexcept { return rows_.size(); }
    // The row number shown at model row `row`.
    [[nodiscard]] std::size_t row_number(int row) const noexcept;
    // Positions in all_rows() of the given model rows (all shown rows for an empty list).
    [[nodiscard]] std::vector<std::size_t> positions(const std::vector<int>& rows) const;

    // Keeps the rows whose value or text contains `needle`; the empty text shows all.
    void set_filter(const QString& needle);
    // The model row of the first shown row at or after row number `number`, or the last
    // shown row when there is none; -1 when nothing is shown.
    [[nodiscard]] int row_at_or_after(std::size_t number) const noexcept;

    // "{n} 行", or "{k} 行（全 {n} 行）" while a filter is set; counts with separators.
    [[nodiscard]] QString count_text() const;

    // The memory the list takes beside the record.
    [[nodiscard]] std::size_t memory_bytes() const noexcept;

  private:
    [[nodiscard]] std::size_t position(int row) const noexcept {
        return kept_ ? (*kept_)[static_cast<std::size_t>(row)] : static_cast<std::size_t>(row);
    }

    std::shared_ptr<const CsvData> data_;
    IssueKey key_;
    Attribution attribution_;
    RowNumbers rows_;
    std::optional<std::vector<std::size_t>> kept_;
    mutable std::string scratch_;
};

} // namespace kelvra
