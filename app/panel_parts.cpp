/*
 * Supplies the small pieces the panels share: text folded onto one line, a title label, a painted
 * warning icon and a guard that pauses repainting. The guard stores a bare pointer, so its widget
 * must outlive it.
 */
#include "app/panel_parts.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace kelvra {

QString one_line(QString text) {
    // The pair is replaced first: otherwise "a\r\nb" would become "a↵↵b" instead of "a↵b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("↵"));
    text.replace(QLatin1Char('\r'), QStringLiteral("↵"));
    text.replace(QLatin1Char('\n'), QStringLiteral("↵"));
    return text;
}

QLabel* section_title(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

QIcon mark_icon() {
    constexpr int SIZE = 32; // drawn large, shown at the header's icon size on any scale
    QPixmap pixmap(SIZE, SIZE);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x9a, 0x5b, 0x00), 2));
    painter.setBrush(QColor(0xf0, 0xa8, 0x00));
    painter.drawPolygon(
        QPolygonF{{QPointF(SIZE / 2.0, 2), QPointF(SIZE - 2, SIZE - 3), QPointF(2, SIZE - 3)}});
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(SIZE / 2.0, 12), QPointF(SIZE / 2.0, 20));
    painter.drawPoint(QPointF(SIZE / 2.0, 25));
    return QIcon(pixmap);
}

UpdatesOff::UpdatesOff(QWidget* widget_) : widget(widget_) {
    widget->setUpdatesEnabled(false);
}

// Switches updates on whatever their state was before, so with nested guards on one widget
// painting resumes when the inner one ends.
UpdatesOff::~UpdatesOff() {
    widget->setUpdatesEnabled(true);
}

} // namespace kelvra
