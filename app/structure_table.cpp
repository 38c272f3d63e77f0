#include "app/structure_table.h"

#include "app/panel_parts.h"
#include "app/results_model.h"

#include <QHeaderView>

namespace kelvra {

namespace {
constexpr int COLUMNS = 5;
} // namespace

StructureTable::StructureTable(QWidget* parent) : QTableWidget(0, COLUMNS, parent) {
    setObjectName(QStringLiteral("structureTable"));
    setHorizontalHeaderLabels({QStringLiteral("項目順"), QStringLiteral("配列番号"),
                               QStringLiteral("項目名"), QStringLiteral("データあり"),
                               QStringLiteral("空欄")});
    verticalHeader()->setVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control; the arrow keys move between its cells.
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setStretchLastSection(false);
    const int widths[COLUMNS] = {90, 100, 360, 150, 150};
    for (int c = 0; c < COLUMNS; ++c)
        setColumnWidth(c, widths[c]);
    setMinimumHeight(145);
}

void StructureTable::refresh_structure(const CsvData& data, HeaderMode mode) {
    const UpdatesOff updates_off(this);
    const std::size_t columns = data.column_count();
    setRowCount(static_cast<int>(columns));
    for (std::size_t c = 0; c < columns; ++c) {
        const auto cells = structure_row(data, c, mode);
        for (int t = 0; t < COLUMNS; ++t)
            setItem(static_cast<int>(c), t,
                    new QTableWidgetItem(qs(cells[static_cast<std::size_t>(t)])));
    }
}

} // namespace kelvra
