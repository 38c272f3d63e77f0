#pragma once

#include "checks/checks.h"
#include "read/csv_data.h"

#include <QTableWidget>

namespace kelvra {

// The column structure table under "項目構成：": one row per column of the record with its
// position, index, name, filled count and blank count.
class StructureTable final : public QTableWidget {
    Q_OBJECT

  public:
    explicit StructureTable(QWidget* parent = nullptr);

    // Rebuilds the rows from `data`, the names under `mode`.
    void refresh_structure(const CsvData& data, HeaderMode mode);
};

} // namespace kelvra
