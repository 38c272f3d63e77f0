#pragma once

#include <QPalette>
#include <QString>

namespace kelvra {

// The fixed light palette installed on the application whatever the desktop theme.
[[nodiscard]] QPalette light_palette();

// The style sheet of the main window; it reaches every dialog and message box opened from it.
[[nodiscard]] QString main_style_sheet();

// The extraction dialog's own sheet, set on the dialog itself on top of the main sheet.
[[nodiscard]] QString dialog_style_sheet();

} // namespace kelvra
