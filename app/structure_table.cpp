/*
 * Shows a record's columns as table rows by handing the view a model that computes cell texts on
 * request. A refresh passes the shared record and the header mode to the model, which announces
 * added or removed rows and then marks the remaining ones as changed. Row count, cell texts and
 * headings are then read back by the view, all from the record and mode stored last.
 */
#include "app/structure_table.h"

#include "results/facts.h"
#include "ui/strings.h"

#include <QHeaderView>

#include <algorithm>
#include <array>

namespace kelvra {

namespace {

constexpr int COLUMNS = 5;
const std::array<QString, COLUMNS> HEADINGS = {
    QStringLiteral("項目順"), QStringLiteral("配列番号"), QStringLiteral("項目名"),
    QStringLiteral("データあり"), QStringLiteral("空欄")};
constexpr std::array<int, COLUMNS> WIDTHS = {90, 100, 360, 150, 150};

} // namespace

void StructureModel::show(std::shared_ptr<const CsvData> data, HeaderMode mode) {
    // Taken before data_ is replaced, because rowCount() reads data_.
    const int old_rows = rowCount();
    const int new_rows = data ? static_cast<int>(data->column_count()) : 0;
    // Going from 5 columns to 3 removes rows 3 to 4, and from 3 to 5 inserts rows 3 to 4. With
    // equal counts neither signal pair is sent.
    if (new_rows < old_rows)
        beginRemoveRows({}, new_rows, old_rows - 1);
    else if (new_rows > old_rows)
        beginInsertRows({}, old_rows, new_rows - 1);
    // The swap has to sit between the begin and end calls: views expect the old row count before
    // it and the new one once the end call runs.
    data_ = std::move(data);
    mode_ = mode;
    if (new_rows < old_rows)
        endRemoveRows();
    else if (new_rows > old_rows)
        endInsertRows();
    // Rows present both before and after may hold other texts now, so the view is told to read
    // them again.
    if (const int kept = std::min(old_rows, new_rows); kept > 0)
        emit dataChanged(index(0, 0), index(kept - 1, COLUMNS - 1), {Qt::DisplayRole});
}

int StructureModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !data_ ? 0 : static_cast<int>(data_->column_count());
}

int StructureModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant StructureModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !data_ || !index.isValid())
        return {};
    // Builds the texts of the whole row to return one of them.
    const auto cells = structure_row(*data_, static_cast<std::size_t>(index.row()), mode_);
    return qs(cells[static_cast<std::size_t>(index.column())]);
}

QVariant StructureModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= COLUMNS)
        return {};
    return HEADINGS[static_cast<std::size_t>(section)];
}

Qt::ItemFlags StructureModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

StructureTable::StructureTable(QWidget* parent)
    : QTableView(parent), model_(new StructureModel(this)) {
    // The model is a child of the view and is deleted with it. It is set before the widths, since
    // the header has no sections to resize until then.
    setObjectName(QStringLiteral("structureTable"));
    setModel(model_);
    verticalHeader()->setVisible(false);
    // Every row as high as the first: the view never measures the rows' contents.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control; the arrow keys move between its cells.
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setStretchLastSection(false);
    for (int c = 0; c < COLUMNS; ++c)
        setColumnWidth(c, WIDTHS[static_cast<std::size_t>(c)]);
    setMinimumHeight(145);
}

void StructureTable::refresh_structure(std::shared_ptr<const CsvData> data, HeaderMode mode) {
    model_->show(std::move(data), mode);
}

} // namespace kelvra
