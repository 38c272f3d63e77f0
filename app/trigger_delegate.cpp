/*
 * Paints an item in two layers when its text carries marks: the style draws the item without text,
 * then a text layout draws the characters with their marked ranges on top. Unmarked values go to
 * the base painting if the delegate was built that way, and otherwise take the same two layers
 * with no ranges.
 */
#include "app/trigger_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

namespace kelvra {

TriggerDelegate::TriggerDelegate(int ranges_role_, QColor mark_, bool plain_unmarked_,
                                 QObject* parent)
    : QStyledItemDelegate(parent), ranges_role(ranges_role_), mark(mark_),
      plain_unmarked(plain_unmarked_) {}

void TriggerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const QVariantList ranges = index.data(ranges_role).toList();
    if (ranges.isEmpty() && plain_unmarked) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString text = item.text;
    // Emptied so that the style draws background and selection but not a second copy of the text.
    item.text.clear();
    const QWidget* widget = item.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    QList<QTextLayout::FormatRange> formats;
    for (const QVariant& range : ranges) {
        // A point (2, 3) marks the three units at positions 2, 3 and 4.
        const QPoint span = range.toPoint();
        QTextLayout::FormatRange format;
        format.start = span.x();
        format.length = span.y();
        format.format.setBackground(mark);
        format.format.setForeground(QColor(0x22, 0x22, 0x22));
        formats.push_back(format);
    }
    QTextLayout layout(text, item.font);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The huge width keeps long text from wrapping; the clip below cuts it at the cell's edge.
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();

    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    const bool selected = (item.state & QStyle::State_Selected) != 0;
    painter->save();
    painter->setClipRect(area);
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const qreal top = area.top() + (area.height() - (line.isValid() ? line.height() : 0)) / 2;
    layout.draw(painter, QPointF(area.left() + 3, top));
    painter->restore();
}

} // namespace kelvra
