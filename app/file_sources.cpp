/*
 * Finds the single file to open, either among the command-line arguments or in a drag; in both
 * cases an empty text means there is none to open.
 */
#include "app/file_sources.h"

#include <QMimeData>
#include <QUrl>

namespace kelvra {

QString file_argument(const QStringList& arguments) {
    bool options_ended = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!options_ended && argument == QStringLiteral("--")) {
            options_ended = true;
            continue;
        }
        // Given -x, -- and -a.csv, the loop skips -x, ends the options at -- and returns -a.csv.
        if (options_ended || !argument.startsWith(QLatin1Char('-')))
            return argument;
    }
    return {};
}

QString dropped_file(const QMimeData& data) {
    if (!data.hasUrls())
        return {};
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    return urls.front().toLocalFile();
}

} // namespace kelvra
