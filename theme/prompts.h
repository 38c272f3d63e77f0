#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace kelvra {

// The one seam through which the windows open file dialogs, message boxes and their own modal
// dialogs, so that tests can answer them without a user.
class Prompts {
  public:
    virtual ~Prompts() = default;

    // The path picked in the platform's open dialog, or an empty text when cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;
    // The path picked in the platform's save dialog, or an empty text when cancelled.
    virtual QString save_file_name(QWidget* parent, const QString& caption,
                                   const QString& proposed_path, const QString& filter) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // Runs a modal dialog of the system's own; returns its result code.
    virtual int run_dialog(QDialog& dialog) = 0;
};

// The real dialogs and message boxes of the platform.
[[nodiscard]] Prompts& platform_prompts();

} // namespace kelvra
