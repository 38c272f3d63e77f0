/*
 * Builds a write's progress text from the path's last component alone.
 */
#include "ui/save_with_progress.h"

#include <QFileInfo>

namespace kelvra {

QString writing_label(const QString& chosen) {
    return QStringLiteral("書き出し中…\n") + QFileInfo(chosen).fileName();
}

} // namespace kelvra
