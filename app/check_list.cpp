/*
 * Builds a titled frame with a grid of check labels and, below it, a box for the extra checks. The
 * constructor fills the grid from ALL_CHECKS and EXTRA_CHECKS and keeps the extra labels in
 * extra_labels. A change of the box shows or hides those labels and then emits
 * extra_checks_toggled; set_extra_checks() does the same to the labels but emits nothing.
 */
#include "app/check_list.h"

#include "app/panel_parts.h"
#include "app/results_model.h"
#include "checks/checks.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvra {

CheckList::CheckList(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("checkListFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("チェック項目一覧"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(title);

    auto* grid_widget = new QWidget;
    auto* grid = new QGridLayout(grid_widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(2);
    int columns = 0;
    std::vector<Check> checks(ALL_CHECKS.begin(), ALL_CHECKS.end());
    checks.insert(checks.end(), EXTRA_CHECKS.begin(), EXTRA_CHECKS.end());
    for (const Check check : checks) {
        auto* label = new QLabel(qs(check_list_text(check)));
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const GridCell cell = check_info(check).list_cell;
        grid->addWidget(label, cell.row, cell.column);
        if (is_extra_check(check)) {
            label->setObjectName(QStringLiteral("extraCheck") + qs(check_code(check)));
            // The box starts unticked, so these labels start hidden.
            label->setVisible(false);
            extra_labels.push_back(label);
        }
        // The rightmost cell sets how many columns are stretched: labels in columns 0 to 2 give 3,
        // and the loop below gives those equal shares.
        columns = std::max(columns, cell.column + 1);
    }
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
    layout->addWidget(grid_widget);

    extra_box =
        new QCheckBox(QStringLiteral("追加チェック（表計算ソフト・見えない文字・文字化け）(&K)"));
    extra_box->setObjectName(QStringLiteral("extraChecksBox"));
    layout->addWidget(extra_box);
    connect(extra_box, &QCheckBox::toggled, this, [this](bool on) {
        show_extra_labels(on);
        emit extra_checks_toggled(on);
    });
}

bool CheckList::extra_checks() const {
    return extra_box->isChecked();
}

void CheckList::set_extra_checks(bool on) {
    // QCheckBox::toggled also fires when code changes the box, so without the blocker this would
    // emit extra_checks_toggled. The connected lambda is silenced too, which is why the labels are
    // updated here directly.
    const QSignalBlocker blocker(extra_box);
    extra_box->setChecked(on);
    show_extra_labels(on);
}

void CheckList::show_extra_labels(bool on) {
    for (QLabel* label : extra_labels)
        label->setVisible(on);
}

} // namespace kelvra
