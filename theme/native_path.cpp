/*
 * Converts paths between QString and std::string: UTF-8 with backslashes for the windows style,
 * Qt's own file-name encoding otherwise.
 */
#include "theme/native_path.h"

#include <QByteArray>
#include <QFile>

namespace kelvra {

std::string native_path(const QString& path, PathStyle style) {
    if (style == PathStyle::windows)
        return shown_path(path, style).toStdString();
    return QFile::encodeName(path).toStdString();
}

QString path_text(const std::string& path, PathStyle style) {
    // Separators are not turned back: "a/b" leaves native_path() as "a\b" and returns here as
    // "a\b".
    if (style == PathStyle::windows)
        return QString::fromStdString(path);
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString shown_path(const QString& path, PathStyle style) {
    if (style == PathStyle::windows)
        return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

} // namespace kelvra
