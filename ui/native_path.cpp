#include "ui/native_path.h"

#include <QByteArray>
#include <QFile>

namespace kelvra {

std::string native_path(const QString& path, PathStyle style) {
    if (style == PathStyle::windows) {
        const QString shown = shown_path(path, style);
        if (shown.isValidUtf16())
            return shown.toStdString();
        // A surrogate without its pair (NTFS allows one in a name) has no UTF-8 spelling, and
        // U+FFFD in its place would name another file. It keeps its three-byte form, which is
        // no UTF-8, so that the core opens no file under the name.
        std::string out;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const char16_t unit = shown[i].unicode();
            if (QChar::isHighSurrogate(unit) && i + 1 < shown.size() &&
                QChar::isLowSurrogate(shown[i + 1].unicode())) {
                out += shown.mid(i, 2).toStdString();
                ++i;
            } else if (QChar::isSurrogate(unit)) {
                out += static_cast<char>(0xE0 | unit >> 12);
                out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                out += QString(shown[i]).toStdString();
            }
        }
        return out;
    }
    return QFile::encodeName(path).toStdString();
}

QString path_text(const std::string& path, PathStyle style) {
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
