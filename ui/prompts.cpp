#include "ui/prompts.h"

#include "ui/message_box.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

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
        show_message(parent, QMessageBox::Critical, title, text);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        show_message(parent, QMessageBox::Warning, title, text);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        show_message(parent, QMessageBox::Information, title, text);
    }
    bool information_with_action(QWidget* parent, const QString& title, const QString& text,
                                 const QString& action) override {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        QPushButton* const step = box.addButton(action, QMessageBox::ActionRole);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return box.clickedButton() == step;
    }
    int run_dialog(QDialog& dialog) override { return dialog.exec(); }
};

} // namespace

Prompts& platform_prompts() {
    static PlatformPrompts prompts;
    return prompts;
}

} // namespace kelvra
