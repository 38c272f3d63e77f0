/*
 * Answers the Prompts interface with real Qt dialogs, through one stateless object shared by its
 * callers. Most calls pass straight to QFileDialog or show_message and block until the user
 * answers. The CSV open dialog differs: it adds a ReadingChoiceBox to Qt's own dialog, fills it
 * from the caller's choice and writes the result back only on acceptance. The boxes with an action
 * run a QMessageBox here, because they must know which button was clicked.
 */
#include "ui/prompts.h"

#include "ui/message_box.h"
#include "ui/reading_choice_box.h"

#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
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
    // `choice` works both ways: it presets the row and is overwritten on acceptance. Cancelling
    // returns before the assignment, so the caller's value survives.
    QString open_csv_file_name(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter, ReadChoice& choice) override {
        // Qt's own dialog, the one that takes a row of widgets below its own.
        QFileDialog dialog(parent, caption, dir, filter);
        // Needed before layout() below: a native dialog offers no grid to extend.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Created without a parent; adding it to the grid gives it to the dialog, which deletes
        // it.
        auto* reading = new ReadingChoiceBox;
        reading->set_choice(choice);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            // The row count is taken first, so both widgets land on one new bottom row. In a grid
            // of three columns the label takes column 0 and the box spans the other two.
            const int row = grid->rowCount();
            grid->addWidget(new QLabel(QStringLiteral("読み込み方法：")), row, 0);
            grid->addWidget(reading, row, 1, 1, grid->columnCount() - 1, Qt::AlignLeft);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        // その他 without a usable character reads with detection of the delimiter.
        choice = reading->choice().value_or(ReadChoice{reading->encoding(), '\0'});
        return dialog.selectedFiles().constFirst();
    }
    bool critical_with_action(QWidget* parent, const QString& title, const QString& text,
                              const QString& action) override {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
        QPushButton* const step = box.addButton(action, QMessageBox::ActionRole);
        // Enter therefore closes the box without taking the step.
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return box.clickedButton() == step;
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
