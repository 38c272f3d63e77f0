/*
 * Shows a modal form with one line edit and OK and Cancel buttons, to ask for a column name. OK
 * leads to _accept(), which goes on to accept() when column_name() has text left after trimming,
 * and otherwise warns and leaves the dialog open; Cancel rejects at once. After closing,
 * column_name() gives the same trimmed text that was tested.
 */
#include "app/add_blank_column_dialog.h"

#include "text/text.h"
#include "ui/screen_fit.h"
#include "ui/strings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelvra {

// Only the reference is stored, so prompts_ must outlive the dialog.
AddBlankColumnDialog::AddBlankColumnDialog(QWidget* parent, Prompts& prompts_)
    : QDialog(parent), prompts(prompts_) {
    setWindowTitle(QStringLiteral("空欄の項目を追加"));
    setModal(true);
    resize_within_screen(*this, QSize(420, 140));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_edit = new QLineEdit(this);
    name_edit->setPlaceholderText(QStringLiteral("例：昨年度金額"));
    name_edit->setStyleSheet(QStringLiteral("QLineEdit { background-color: white; color: black; "
                                            "border: 1px solid #999999; padding: 4px; } "
                                            "QLineEdit:focus { border-color: #3b82c4; }"));
    form->addRow(QStringLiteral("項目名："), name_edit);
    layout->addLayout(form);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // OK goes to _accept() and not to QDialog::accept, which would close the dialog without
    // looking at the name.
    connect(buttons, &QDialogButtonBox::accepted, this, &AddBlankColumnDialog::_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString AddBlankColumnDialog::column_name() const {
    return qs(trim_white_space(name_edit->text().toStdString()));
}

void AddBlankColumnDialog::_accept() {
    if (column_name().isEmpty()) {
        prompts.warning(this, QStringLiteral("確認"), QStringLiteral("項目名を入力してください。"));
        return;
    }
    accept();
}

} // namespace kelvra
