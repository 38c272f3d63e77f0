#pragma once

#include "ui/prompts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Answers the dialogs and message boxes of a window under test and records what they showed.
class ScriptedPrompts final : public kelvra::Prompts {
  public:
    struct Message {
        QString kind; // "critical", "warning" or "information"
        QString title;
        QString text;
        QWidget* parent;
        QString action = {}; // the button of a next step offered beside OK
    };
    struct SaveRequest {
        QString caption;
        QString proposed_path;
        QString filter;
        QWidget* parent;
    };

    QList<Message> messages;
    QList<SaveRequest> save_requests;
    QStringList save_answers; // taken in order; an empty answer (or none left) cancels
    std::function<int(QDialog&)> on_dialog;
    // Called for every message box while it would be shown.
    std::function<void(const Message&)> on_message;

    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString save_file_name(QWidget* parent, const QString& caption, const QString& proposed_path,
                           const QString& filter) override {
        save_requests.append({caption, proposed_path, filter, parent});
        return save_answers.isEmpty() ? QString() : save_answers.takeFirst();
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        record({"critical", title, text, parent});
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        record({"warning", title, text, parent});
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        record({"information", title, text, parent});
    }
    // Whether the next step of an information box is taken.
    bool take_action = false;
    bool information_with_action(QWidget* parent, const QString& title, const QString& text,
                                 const QString& action) override {
        record({"information", title, text, parent, action});
        return take_action;
    }
    int run_dialog(QDialog& dialog) override { return on_dialog ? on_dialog(dialog) : 0; }
    // Long operations run at once on the test's thread unless a test sets the pacing.
    kelvra::OperationPacing pacing{
        .on_worker_thread = false, .reveal_after = {}, .on_progress = {}};
    kelvra::OperationPacing operation_pacing() override { return pacing; }

  private:
    void record(const Message& message) {
        messages.append(message);
        if (on_message)
            on_message(message);
    }
};
