#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace kelvra {

// The file named on the command line: the first argument after the program's name that is not
// an option (the toolkit has already taken its own options out). "--" ends the options, so
// that a file whose name starts with "-" can still be given. Empty when there is none.
[[nodiscard]] QString file_argument(const QStringList& arguments);

// The local file carried by a drag, or an empty text unless it carries exactly one URL and that
// URL names a local file.
[[nodiscard]] QString dropped_file(const QMimeData& data);

} // namespace kelvra
