#pragma once

#include "ui/prompts.h"

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;

namespace kelvra {

// Asks for the name of one blank column; refuses a name that is only white space.
class AddBlankColumnDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AddBlankColumnDialog(QWidget* parent = nullptr, Prompts& prompts = platform_prompts());

    // The typed name without leading and trailing white space.
    [[nodiscard]] QString column_name() const;

    QLineEdit* name_edit = nullptr;
    QDialogButtonBox* buttons = nullptr;

  private:
    void _accept();

    Prompts& prompts;
};

} // namespace kelvra
