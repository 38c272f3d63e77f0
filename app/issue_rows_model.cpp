/*
 * Answers the view's questions about one result line's rows, reading each cell from the record
 * when asked. A model row leads through position() to an index in rows_, and that to a row number
 * of the record; a filter changes only the first step. kept_ is nullopt without a filter and an
 * empty vector when nothing matches. data() is const but hands out the shared scratch_ as a
 * buffer, so it must not run on two threads at once.
 */
#include "app/issue_rows_model.h"

#include "app/panel_parts.h"
#include "results/facts.h"
#include "text/text.h"
#include "ui/strings.h"

#include <QPoint>

#include <algorithm>

namespace kelvra {

namespace {

// Values longer than this are shown shortened and without marks.
constexpr std::size_t MARKED_VALUE_LIMIT = 1000;

} // namespace

// Members are initialised in declaration order, and the later ones need the earlier: attribution_
// is made from the record in data_, rows_ from attribution_.
IssueRowsModel::IssueRowsModel(std::shared_ptr<const CsvData> data, IssueKey key, HeaderMode mode,
                               QObject* parent)
    : QAbstractTableModel(parent), data_(std::move(data)), key_(key), attribution_(*data_, mode),
      rows_(attribution_.rows_for(key)) {}

int IssueRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return static_cast<int>(kept_ ? kept_->size() : rows_.size());
}

int IssueRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column_count_;
}

std::size_t IssueRowsModel::row_number(int row) const noexcept {
    // With kept_ holding 2 and 5, row 1 gives rows_[5]. The row is not checked here; it must be
    // below rowCount().
    return rows_[position(row)];
}

QVariant IssueRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::size_t number = row_number(index.row());
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        if (column == row_column)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != TriggerRangesRole)
        return {};
    switch (column) {
    case row_column:
        return role == Qt::DisplayRole ? QVariant(qs(fmt_number(static_cast<std::int64_t>(number))))
                                       : QVariant();
    case issue_column:
        return role == Qt::DisplayRole ? QVariant(qs(issue_column_text(key_.column))) : QVariant();
    case value_column: {
        if (role == TriggerRangesRole) {
            QVariantList ranges;
            std::string_view value;
            bool is_last = false;
            // The column is tested before the cast, as a whole-row check has a negative one.
            // Values over the limit are displayed shortened, so offsets into the full value would
            // no longer fit.
            if (key_.column < 0 ||
                !data_->pick_value(number, static_cast<std::size_t>(key_.column), scratch_, value,
                                   is_last) ||
                count_code_points(value) > MARKED_VALUE_LIMIT)
                return ranges;
            for (const ByteRange& range : attribution_.triggering_ranges(
                     value, number, static_cast<std::size_t>(key_.column), is_last, key_.code)) {
                // Ranges count UTF-8 bytes, the delegate UTF-16 units. In "あab" the b is the byte
                // range 4 to 5; the prefix "あa" has 2 units, which gives (2, 1).
                const auto start = qs(value.substr(0, range.begin)).size();
                const auto length = qs(value.substr(range.begin, range.end - range.begin)).size();
                ranges.push_back(
                    QVariant::fromValue(QPoint(static_cast<int>(start), static_cast<int>(length))));
            }
            return ranges;
        }
        const IssueRowCells cells = issue_row_cells(*data_, key_, number, scratch_);
        const std::size_t limit = role == Qt::DisplayRole ? MARKED_VALUE_LIMIT : TOOLTIP_TEXT_LIMIT;
        return one_line(qs(shorten_middle(cells.value, limit)));
    }
    case text_column: {
        if (role == TriggerRangesRole)
            return {};
        const std::size_t limit = role == Qt::DisplayRole ? SHOWN_TEXT_LIMIT : TOOLTIP_TEXT_LIMIT;
        const QString text = qs(shorten_middle(data_->row_text(number), limit));
        return role == Qt::DisplayRole ? one_line(text) : text;
    }
    default:
        return {};
    }
}

QVariant IssueRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= column_count_)
        return {};
    return qs(ISSUE_ROWS_HEADER[section]);
}

std::vector<std::size_t> IssueRowsModel::positions(const std::vector<int>& rows) const {
    std::vector<std::size_t> out;
    if (rows.empty()) {
        out.resize(static_cast<std::size_t>(rowCount()));
        for (std::size_t r = 0; r < out.size(); ++r)
            out[r] = position(static_cast<int>(r));
        return out;
    }
    out.reserve(rows.size());
    for (const int row : rows)
        out.push_back(position(row));
    return out;
}

void IssueRowsModel::set_filter(const QString& needle) {
    // The reset tells views to drop indexes that the new row count may no longer cover. The search
    // starts from rows_ each time, so a shorter needle brings rows back.
    beginResetModel();
    if (needle.isEmpty())
        kept_.reset();
    else
        kept_ = filter_issue_rows(*data_, key_, rows_, needle.toStdString());
    endResetModel();
}

int IssueRowsModel::row_at_or_after(std::size_t number) const noexcept {
    const int count = rowCount();
    if (count == 0)
        return -1;
    std::size_t found = 0;
    if (kept_) {
        // Both rows_ and kept_ must ascend for this search. With rows_ 4, 9, 15, 20 and kept_ 1,
        // 3, number 10 gives 1; 21 gives 2, which the clamp lowers to 1.
        const auto it = std::partition_point(kept_->begin(), kept_->end(),
                                             [&](std::size_t p) { return rows_[p] < number; });
        found = static_cast<std::size_t>(it - kept_->begin());
    } else {
        found = rows_.lower_bound(number);
    }
    return static_cast<int>(std::min(found, static_cast<std::size_t>(count - 1)));
}

QString IssueRowsModel::count_text() const {
    const auto count = [](std::size_t n) { return qs(fmt_number(static_cast<std::int64_t>(n))); };
    // Tests for a filter, not for matches: a filter without a match still shows 0 beside the
    // total.
    if (!kept_)
        return count(rows_.size()) + QStringLiteral(" 行");
    return count(kept_->size()) + QStringLiteral(" 行（全 ") + count(rows_.size()) +
           QStringLiteral(" 行）");
}

std::size_t IssueRowsModel::memory_bytes() const noexcept {
    // Uses capacity rather than size, so memory reserved but unused counts too.
    return rows_.memory_bytes() + (kept_ ? kept_->capacity() * sizeof(std::size_t) : 0);
}

} // namespace kelvra
