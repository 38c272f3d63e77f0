#include "app/panel_parts.h"

#include <QLabel>

namespace kelvra {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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
