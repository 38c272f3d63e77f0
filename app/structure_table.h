#pragma once

#include "checks/checks.h"
#include "read/csv_data.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <memory>

namespace kelvra {

// The rows of the column structure table, one per column of the record: its position, index,
// name, filled count and blank count. A cell's text is made when the view asks for it, so the
// table takes no memory per column of the record.
class StructureModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows `data` with the names under `mode`; null shows no rows. The rows are added or
    // taken at the end and the others changed in place, so the columns keep their widths and
    // the table its place.
    void show(std::shared_ptr<const CsvData> data, HeaderMode mode);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::shared_ptr<const CsvData> data_;
    HeaderMode mode_ = HeaderMode::header;
};

// The column structure table under "項目構成：", over a StructureModel: rows of one height,
// selected whole, read only; Ctrl+C copies the current cell's text.
class StructureTable final : public QTableView {
    Q_OBJECT

  public:
    explicit StructureTable(QWidget* parent = nullptr);

    // Shows the structure of `data` (null: none), the names under `mode`.
    void refresh_structure(std::shared_ptr<const CsvData> data, HeaderMode mode);

  private:
    StructureModel* model_;
};

} // namespace kelvra
