/*
 * Converts UTF-8 text by explicit length, so a view needs no terminating null.
 */
#include "ui/strings.h"

#include "app_info.h"

namespace kelvra {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString version_text() {
    return QStringLiteral("Version ") + qs(APP_VERSION);
}

} // namespace kelvra
