#pragma once

class QCoreApplication;

namespace kelvra {

// Installs Qt's own Japanese texts (qtbase_ja: the standard buttons, the file dialogs, the
// message boxes' buttons) on the application, and Japanese as the default locale, whatever the
// language of the system. Returns false when the translation file is not installed; Qt's texts
// then stay English.
bool install_japanese_translation(QCoreApplication& application);

} // namespace kelvra
