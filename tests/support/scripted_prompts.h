#pragma once

#include "ui/prompts.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Answers the dialogs of a window under test from a script and records every file dialog and
// message box, so that widget tests run without a user and without modal loops.
class ScriptedPrompts final : public kelvra::Prompts {
  public:
    struct Box {
        QString kind; // "critical", "warning" or "information"
        QString title;
        QString text;
        QWidget* parent = nullptr;
        QString action = {}; // the button of a next step offered beside OK
    };
    struct FileDialog {
        QString caption;
        QString path; // the folder it opens in, or the file name it proposes
        QString filter;
        QWidget* parent = nullptr;
    };

    QStringList open_answers; // taken from the front; an empty text or none left cancels
    QStringList save_answers;
    std::vector<FileDialog> open_dialogs;
    std::vector<FileDialog> save_dialogs;
    std::vector<Box> boxes;
    QStringList dialogs_run; // class names of the dialogs run modally
    // Every call in order: "open", "save", "critical", "warning", "information", "dialog".
    QStringList calls;
    // Plays the user in a dialog run modally; the dialog is rejected without it.
    std::function<int(QDialog&)> on_dialog;
    bool take_action = false; // whether the next step offered beside OK is taken
    // The open dialog's choice of how to read: taken from the front, like open_answers; the
    // choice given stays where none is left.
    std::vector<kelvra::ReadChoice> open_choices;
    // Long operations run at once on the test's thread unless a test sets the pacing.
    kelvra::OperationPacing pacing{
        .on_worker_thread = false, .reveal_after = {}, .on_progress = {}};

    QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override {
        calls << QStringLiteral("open");
        open_dialogs.push_back({caption, dir, filter, parent});
        return open_answers.isEmpty() ? QString() : open_answers.takeFirst();
    }
    QString save_file_name(QWidget* parent, const QString& caption, const QString& proposed_path,
                           const QString& filter) override {
        calls << QStringLiteral("save");
        save_dialogs.push_back({caption, proposed_path, filter, parent});
        return save_answers.isEmpty() ? QString() : save_answers.takeFirst();
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        record({QStringLiteral("critical"), title, text, parent});
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        record({QStringLiteral("warning"), title, text, parent});
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        record({QStringLiteral("information"), title, text, parent});
    }
    bool information_with_action(QWidget* parent, const QString& title, const QString& text,
                                 const QString& action) override {
        record({QStringLiteral("information"), title, text, parent, action});
        return take_action;
    }
    QString open_csv_file_name(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter, kelvra::ReadChoice& choice) override {
        if (!open_choices.empty()) {
            choice = open_choices.front();
            open_choices.erase(open_choices.begin());
        }
        return open_file_name(parent, caption, dir, filter);
    }
    bool critical_with_action(QWidget* parent, const QString& title, const QString& text,
                              const QString& action) override {
        record({QStringLiteral("critical"), title, text, parent, action});
        return take_action;
    }
    int run_dialog(QDialog& dialog) override {
        calls << QStringLiteral("dialog");
        dialogs_run.push_back(QString::fromLatin1(dialog.metaObject()->className()));
        return on_dialog ? on_dialog(dialog) : QDialog::Rejected;
    }
    kelvra::OperationPacing operation_pacing() override { return pacing; }

  private:
    void record(Box box) {
        calls << box.kind;
        boxes.push_back(std::move(box));
    }
};
