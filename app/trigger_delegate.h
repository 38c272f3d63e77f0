#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace kelvra {

// Draws a value with the characters that triggered a check marked: the model gives them for
// `ranges_role` as a list of (start, length) pairs in UTF-16 units (QPoint), and each gets the
// background `mark`. Everything else is drawn as the view draws an item; with `plain_unmarked`,
// a value without marks is drawn by the view's own item painting, elided as the view elides.
class TriggerDelegate final : public QStyledItemDelegate {
  public:
    TriggerDelegate(int ranges_role, QColor mark, bool plain_unmarked, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    int ranges_role;
    QColor mark;
    bool plain_unmarked;
};

} // namespace kelvra
