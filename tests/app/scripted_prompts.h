#pragma once

#include "ui/prompts.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Answers the window's dialogs from a script and records every message box, so that tests
// run without a user and without modal loops.
class ScriptedPrompts final : public kelvra::Prompts {
  public:
    struct Box {
        QString kind; // "critical", "warning" or "information"
        QString title;
        QString text;
        QString action = {}; // the button of a next step offered beside OK
    };
    struct FileDialog {
        QString caption;
        QString dir;
        QString filter;
    };

    QStringList open_answers; // taken from the front; empty text = cancelled
    QStringList save_answers;
    std::vector<FileDialog> open_dialogs;
    std::vector<FileDialog> save_dialogs;
    std::vector<Box> boxes;
    QStringList dialogs_run; // window titles or class names of the dialogs run modally
    // Plays the user in a dialog run modally; the dialog is rejected without it.
    std::function<int(QDialog&)> on_dialog;
    bool take_action = false; // whether the next step offered beside OK is taken

    QString open_file_name(QWidget*, const QString& caption, const QString& dir,
                           const QString& filter) override {
        open_dialogs.push_back({caption, dir, filter});
        return open_answers.isEmpty() ? QString() : open_answers.takeFirst();
    }
    QString save_file_name(QWidget*, const QString& caption, const QString& proposed_path,
                           const QString& filter) override {
        save_dialogs.push_back({caption, proposed_path, filter});
        return save_answers.isEmpty() ? QString() : save_answers.takeFirst();
    }
    void critical(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("critical"), title, text});
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("warning"), title, text});
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("information"), title, text});
    }
    bool information_with_action(QWidget*, const QString& title, const QString& text,
                                 const QString& action) override {
        boxes.push_back({QStringLiteral("information"), title, text, action});
        return take_action;
    }
    // The open dialog's choice of how to read: taken from the front, like open_answers; the
    // choice given stays where none is left.
    std::vector<kelvra::ReadChoice> open_choices;
    QString open_csv_file_name(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter, kelvra::ReadChoice& choice) override {
        if (!open_choices.empty()) {
            choice = open_choices.front();
            open_choices.erase(open_choices.begin());
        }
        return open_file_name(parent, caption, dir, filter);
    }
    bool critical_with_action(QWidget*, const QString& title, const QString& text,
                              const QString& action) override {
        boxes.push_back({QStringLiteral("critical"), title, text, action});
        return take_action;
    }
    int run_dialog(QDialog& dialog) override {
        dialogs_run.push_back(QString::fromLatin1(dialog.metaObject()->className()));
        return on_dialog ? on_dialog(dialog) : QDialog::Rejected;
    }
    // Long operations run at once on the test's thread unless a test sets the pacing.
    kelvra::OperationPacing pacing{
        .on_worker_thread = false, .reveal_after = {}, .on_progress = {}};
    kelvra::OperationPacing operation_pacing() override { return pacing; }
};
