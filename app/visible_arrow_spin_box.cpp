/*
 * Paints a spin box normally, then draws two filled triangles over its right edge. Their positions
 * are computed from the widget's current size at each paint, so a resize needs no extra handling.
 */
#include "app/visible_arrow_spin_box.h"

#include <QPainter>
#include <QPolygonF>

namespace kelvra {

namespace {

constexpr qreal BUTTON_WIDTH = 20.0;
constexpr qreal ARROW_HALF_WIDTH = 4.0;
constexpr qreal ARROW_HALF_HEIGHT = 2.0; // arrows are 4 pixels high

} // namespace

VisibleArrowSpinBox::VisibleArrowSpinBox(QWidget* parent) : QSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

void VisibleArrowSpinBox::paintEvent(QPaintEvent* event) {
    // Must come first, or the normal painting would cover the arrows.
    QSpinBox::paintEvent(event);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // Grey while the box is disabled, as its text is.
    painter.setBrush(isEnabled() ? QColor(0x33, 0x33, 0x33) : QColor(0xaa, 0xaa, 0xaa));

    // The arrows are centred 10 pixels from the right edge. At height 30 their centres lie at 9
    // and 21, so the upper one spans 7 to 11.
    const qreal x = width() - BUTTON_WIDTH / 2;
    const qreal up = 0.3 * height();
    const qreal down = 0.7 * height();
    const QPolygonF up_arrow{{
        QPointF(x - ARROW_HALF_WIDTH, up + ARROW_HALF_HEIGHT),
        QPointF(x + ARROW_HALF_WIDTH, up + ARROW_HALF_HEIGHT),
        QPointF(x, up - ARROW_HALF_HEIGHT),
    }};
    const QPolygonF down_arrow{{
        QPointF(x - ARROW_HALF_WIDTH, down - ARROW_HALF_HEIGHT),
        QPointF(x + ARROW_HALF_WIDTH, down - ARROW_HALF_HEIGHT),
        QPointF(x, down + ARROW_HALF_HEIGHT),
    }};
    painter.drawPolygon(up_arrow);
    painter.drawPolygon(down_arrow);
}

} // namespace kelvra
