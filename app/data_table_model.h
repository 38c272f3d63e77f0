#pragma once

#include "app/data_table_rows.h"
#include "read/csv_data.h"
#include "read/row.h"
#include "results/attribution.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kelvra {

// Every row of a record as a table, with the header mode applied: one column per column of the
// record, the column names as the horizontal header and the file's row numbers, with
// separators, as the vertical header. Cells are read from the record when the view asks for
// them, so the model holds the record and, while a filter is set, four bytes per listed row:
// no value is copied.
//
// A cell is marked as the preview marks it (Attribution::cell_marked under the active keys):
// the preview's highlight colour, the reasons of reasons_text as its tooltip, and the
// characters that triggered the cell's own checks for the delegate. A row whose row check is
// active (a short row) has its row number marked, with that check's reason as its tooltip. In
// header mode the names row is the header: a marked cell there marks its column's name.
class DataTableModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    // The characters of a marked cell's value that make its own active checks hold: a list of
    // (start, length) pairs in UTF-16 units of the shown text (TriggerDelegate).
    static constexpr int TriggerRangesRole = Qt::UserRole + 1;
    // Whether a cell, or a row's number, is marked (bool).
    static constexpr int MarkedRole = Qt::UserRole + 2;
    // Characters of a value shown in its cell; a longer one keeps its start and end.
    static constexpr std::size_t SHOWN_VALUE_LIMIT = 1000;
    // Characters of a value in its tooltip.
    static constexpr std::size_t TOOLTIP_VALUE_LIMIT = 2000;

    explicit DataTableModel(QObject* parent = nullptr);

    // Shows `data` under `mode`, marking the cells of the `active` keys; every row listed.
    void set_record(std::shared_ptr<const CsvData> data, HeaderMode mode,
                    std::set<IssueKey> active);
    // New active keys (a result line ticked or unticked): the marks change, the rows stay.
    void set_active(std::set<IssueKey> active);
    // Lists `rows` (TableRows::all, or a filter's list).
    void set_rows(TableRows rows);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

    [[nodiscard]] bool has_record() const noexcept { return data_ != nullptr; }
    [[nodiscard]] const CsvData& record() const noexcept { return *data_; }
    [[nodiscard]] std::shared_ptr<const CsvData> shared_record() const { return data_; }
    [[nodiscard]] HeaderMode header_mode() const noexcept { return mode_; }
    [[nodiscard]] const std::set<IssueKey>& active() const noexcept { return active_; }
    [[nodiscard]] const Attribution& attribution() const noexcept { return *attribution_; }
    [[nodiscard]] const TableRows& rows() const noexcept { return rows_; }
    // The row number at model row `row`.
    [[nodiscard]] std::size_t row_number(int row) const noexcept {
        return rows_[static_cast<std::size_t>(row)];
    }
    // The model row of row number `number`, or -1 where it is not listed.
    [[nodiscard]] int row_of(std::size_t number) const noexcept;

    // Whether the cell at (row number, column) is marked, and whether a row's own mark is.
    [[nodiscard]] bool cell_marked(std::size_t number, std::size_t column) const;
    [[nodiscard]] bool row_marked(std::size_t number) const;

    // The memory the model takes beside the record.
    [[nodiscard]] std::size_t memory_bytes() const noexcept;

  private:
    // The fields and findings of row `number`, read once for all the cells of a row that the
    // view paints one after another.
    void load_row(std::size_t number) const;
    [[nodiscard]] QVariant cell_data(std::size_t number, std::size_t column, int role) const;
    [[nodiscard]] QVariant row_header_data(std::size_t number, int role) const;
    [[nodiscard]] QVariant column_header_data(std::size_t column, int role) const;

    std::shared_ptr<const CsvData> data_;
    HeaderMode mode_ = HeaderMode::header;
    std::set<IssueKey> active_;
    std::optional<Attribution> attribution_;
    TableRows rows_;
    QIcon row_mark_;

    mutable std::size_t loaded_number_ = 0; // 0: none
    mutable Row loaded_row_;
    mutable RowFindings loaded_findings_;
};

} // namespace kelvra
