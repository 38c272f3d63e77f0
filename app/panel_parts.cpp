#include "app/panel_parts.h"

#include <QLabel>

namespace kelvra {

QLabel* section_title(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

UpdatesOff::UpdatesOff(QWidget* widget_) : widget(widget_) {
    widget->setUpdatesEnabled(false);
}

UpdatesOff::~UpdatesOff() {
    widget->setUpdatesEnabled(true);
}

} // namespace kelvra
