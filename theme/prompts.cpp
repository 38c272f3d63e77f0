/*
 * Implements Prompts with Qt's static file dialogs and message boxes, through one shared object
 * without state; a call returns once the user has closed what it opened.
 */
#include "theme/prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace kelvra {

namespace {

class PlatformPrompts final : public Prompts {
  public:
    QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString save_file_name(QWidget* parent, const QString& caption, const QString& proposed_path,
                           const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, proposed_path, filter);
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::warning(parent, title, text);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text);
    }
    // exec() runs a nested event loop, so timers and queued calls can fire before this returns.
    int run_dialog(QDialog& dialog) override { return dialog.exec(); }
};

} // namespace

Prompts& platform_prompts() {
    // Built on the first call and kept until the program exits, so callers may hold the reference.
    static PlatformPrompts prompts;
    return prompts;
}

} // namespace kelvra
