#pragma once

#include "platform/platform.h"

#include <QString>

#include <string>

namespace kelvra {

// How the core spells a path: the file name's own bytes on POSIX systems; UTF-8 on Windows,
// where the core turns it into UTF-16 for the wide file APIs, so that names no code page can
// hold (𠮷, emoji) still open. The style of the system built for is platform::PATH_STYLE.
using platform::PathStyle;

// A path as the window got it (dialogs, drops and the command line give Unicode text with
// forward slashes) in the core's spelling. On Windows the slashes turn into backslashes, the
// separator that users read in the messages naming the file; a surrogate without its pair
// keeps its three-byte form, which is no UTF-8, so that the core opens no file under the name
// rather than one with U+FFFD in its place.
[[nodiscard]] std::string native_path(const QString& path, PathStyle style = platform::PATH_STYLE);
// The core's path as text to show or to propose in a dialog.
[[nodiscard]] QString path_text(const std::string& path, PathStyle style = platform::PATH_STYLE);
// A path from a dialog as a message shows it: C:\データ\売上.csv on Windows, where dialogs
// give forward slashes.
[[nodiscard]] QString shown_path(const QString& path, PathStyle style = platform::PATH_STYLE);

} // namespace kelvra
