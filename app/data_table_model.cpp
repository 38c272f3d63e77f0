/*
 * Serves a record's cells and headers to a table view on demand. set_record() stores the record,
 * builds the Attribution that judges marks and lists the rows; set_rows() then swaps the listed
 * rows and set_active() the keys, both leaving the record alone. A request turns the model row
 * into a row number through rows_, and load_row() keeps that row's fields and findings for the
 * roles and cells asked for next. The active keys are applied at each request, so the cached row
 * does not depend on them.
 */
#include "app/data_table_model.h"

#include "app/panel_parts.h"
#include "app/preview_model.h"
#include "results/issue_rows.h"
#include "text/text.h"

#include <QColor>
#include <QPoint>

#include <algorithm>

namespace kelvra {

namespace {

// The preview's colour of a highlighted cell.
const QColor MARK_BACKGROUND(0xff, 0xf2, 0xcc);
// The text "（空欄）" of an empty cell, set apart from values.
const QColor PLACEHOLDER_TEXT(0x99, 0x99, 0x99);

} // namespace

DataTableModel::DataTableModel(QObject* parent)
    : QAbstractTableModel(parent), row_mark_(mark_icon()) {}

void DataTableModel::set_record(std::shared_ptr<const CsvData> data, HeaderMode mode,
                                std::set<IssueKey> active) {
    beginResetModel();
    data_ = std::move(data);
    mode_ = mode;
    active_ = std::move(active);
    attribution_.reset();
    rows_ = {};
    if (data_) {
        attribution_.emplace(*data_, mode_);
        rows_ = TableRows::all(*data_, mode_);
    }
    // Row numbers start at 1, so 0 matches no row. Without this, a row cached from the old record
    // would be served for the row of the same number in the new one.
    loaded_number_ = 0;
    endResetModel();
}

void DataTableModel::set_active(std::set<IssueKey> active) {
    // No model reset here, as that would cost the view its selection. The guards below keep an
    // empty table from announcing a range that ends at -1.
    active_ = std::move(active);
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    if (rowCount() > 0)
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void DataTableModel::set_rows(TableRows rows) {
    beginResetModel();
    // The cached row stays valid: it is keyed by row number, not by position in the list.
    rows_ = std::move(rows);
    endResetModel();
}

int DataTableModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent gives 0.
    return parent.isValid() || !data_ ? 0 : static_cast<int>(rows_.size());
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !data_ ? 0 : static_cast<int>(data_->column_count());
}

int DataTableModel::row_of(std::size_t number) const noexcept {
    const auto position = rows_.position_of(number);
    return position ? static_cast<int>(*position) : -1;
}

void DataTableModel::load_row(std::size_t number) const {
    if (number == loaded_number_)
        return;
    data_->read_row(number, loaded_row_);
    loaded_findings_ = attribution_->row_findings(number);
    loaded_number_ = number;
}

bool DataTableModel::cell_marked(std::size_t number, std::size_t column) const {
    // Works on fresh findings and leaves the cached row in place. A record must be set, as
    // attribution_ is empty without one.
    return Attribution::cell_marked(attribution_->row_findings(number), column, active_);
}

bool DataTableModel::row_marked(std::size_t number) const {
    return !attribution_->row_mark(attribution_->row_findings(number), active_).empty();
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !data_ || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return cell_data(row_number(index.row()), static_cast<std::size_t>(index.column()), role);
}

QVariant DataTableModel::cell_data(std::size_t number, std::size_t column, int role) const {
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case TriggerRangesRole:
    case MarkedRole:
        break;
    // Views ask each cell for more roles than these, such as font and alignment; those leave here
    // without the cost of reading the row.
    default:
        return {};
    }
    load_row(number);
    const std::string_view value = loaded_row_.value_or_empty(column);
    const bool marked = Attribution::cell_marked(loaded_findings_, column, active_);
    switch (role) {
    case Qt::DisplayRole:
        return value.empty() ? qs(display_value(value))
                             : one_line(qs(shorten_middle(value, SHOWN_VALUE_LIMIT)));
    case Qt::ForegroundRole:
        return value.empty() ? QVariant(PLACEHOLDER_TEXT) : QVariant();
    case Qt::BackgroundRole:
        return marked ? QVariant(MARK_BACKGROUND) : QVariant();
    case MarkedRole:
        return marked;
    case Qt::ToolTipRole: {
        if (marked)
            return qs(reasons_text(
                attribution_->cell_reasons(loaded_findings_, value, number, column,
                                           column + 1 == loaded_row_.size(), active_)));
        // A value that its cell cannot show whole.
        const bool cut = value.find_first_of("\r\n") != std::string_view::npos ||
                         count_code_points(value) > SHOWN_VALUE_LIMIT;
        return cut ? QVariant(qs(shorten_middle(value, TOOLTIP_VALUE_LIMIT))) : QVariant();
    }
    case TriggerRangesRole: {
        QVariantList ranges;
        // A value shown shortened, or with its line ends replaced, keeps its plain look.
        if (!marked || value.empty() || value.find('\r') != std::string_view::npos ||
            count_code_points(value) > SHOWN_VALUE_LIMIT)
            return ranges;
        // The last field is judged by the row's own length, not the record's: in a row of 3
        // fields, column 2 is last even if the record has 5 columns.
        const bool is_last = column + 1 == loaded_row_.size();
        const CellReasons reasons =
            attribution_->cell_reasons(loaded_findings_, value, number, column, is_last, active_);
        std::vector<ByteRange> bytes;
        for (const Finding& finding : reasons.own) {
            const auto found =
                attribution_->triggering_ranges(value, number, column, is_last, finding.code);
            bytes.insert(bytes.end(), found.begin(), found.end());
        }
        // Ascending begins let the one pass below cut overlaps. Bytes 0-3, 1-2 and 2-5 (end
        // excluded) give 0-3 and 3-5: after the first, covered is 3, so 1-2 would begin past its
        // end and is skipped, and 2-5 begins at 3.
        std::sort(bytes.begin(), bytes.end(), [](const ByteRange& a, const ByteRange& b) {
            return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
        });
        // Ranges of different checks may overlap: each character is marked once.
        std::size_t covered = 0;
        for (const ByteRange& range : bytes) {
            const std::size_t begin = std::max(range.begin, covered);
            if (begin >= range.end)
                continue;
            // Byte offsets become UTF-16 units by converting the text before the range and the
            // range itself: in "あb", the "b" starts at byte 3 in UTF-8 but at unit 1.
            const auto start = qs(value.substr(0, begin)).size();
            const auto length = qs(value.substr(begin, range.end - begin)).size();
            ranges.push_back(
                QVariant::fromValue(QPoint(static_cast<int>(start), static_cast<int>(length))));
            covered = range.end;
        }
        return ranges;
    }
    default:
        return {};
    }
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!data_ || section < 0)
        return {};
    if (orientation == Qt::Vertical) {
        if (section >= rowCount())
            return {};
        // The section is a position, the label a row number: with only rows 4 and 9 listed,
        // section 1 shows 9.
        return row_header_data(row_number(section), role);
    }
    if (section >= columnCount())
        return {};
    return column_header_data(static_cast<std::size_t>(section), role);
}

QVariant DataTableModel::row_header_data(std::size_t number, int role) const {
    switch (role) {
    case Qt::DisplayRole:
        return qs(fmt_number(static_cast<std::int64_t>(number)));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::DecorationRole:
    case Qt::ToolTipRole:
    case Qt::BackgroundRole:
    case MarkedRole: {
        load_row(number);
        const std::vector<Finding> mark = attribution_->row_mark(loaded_findings_, active_);
        if (role == MarkedRole)
            return !mark.empty();
        if (mark.empty())
            return {};
        if (role == Qt::DecorationRole)
            return row_mark_;
        if (role == Qt::BackgroundRole)
            return MARK_BACKGROUND;
        return qs(reasons_text({mark, {}}));
    }
    default:
        return {};
    }
}

QVariant DataTableModel::column_header_data(std::size_t column, int role) const {
    if (role == Qt::DisplayRole)
        return qs(column_name(*data_, column, mode_));
    // Row 1 names the columns in header mode: its marks are shown on the names.
    if (mode_ != HeaderMode::header || data_->row_count() == 0 ||
        (role != Qt::DecorationRole && role != Qt::ToolTipRole && role != MarkedRole))
        return {};
    // Row 1 is not listed in header mode, so its reasons are asked for by row number and the
    // cached row is left alone.
    const CellReasons reasons = attribution_->cell_reasons(1, column, active_);
    if (role == MarkedRole)
        return reasons.marked();
    if (!reasons.marked())
        return {};
    if (role == Qt::DecorationRole)
        return row_mark_;
    return qs(reasons_text(reasons));
}

std::size_t DataTableModel::memory_bytes() const noexcept {
    // An estimate: it counts eight bytes per field of the cached row, and leaves out the findings
    // and the active keys.
    return sizeof(*this) + rows_.memory_bytes() + loaded_row_.size() * sizeof(std::uint64_t);
}

} // namespace kelvra
