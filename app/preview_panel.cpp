/*
 * Builds the preview's controls and table, and fills the table with the values that build_preview
 * computes. A changed control only emits controls_changed; the panel holds no record, so the
 * listener has to call refresh_preview with one. The controls start disabled, enable_for opens
 * them for a loaded record and clear closes them again. The choice of rows and columns lives in
 * the spin boxes alone, and refresh_preview reads it from there on every call.
 */
#include "app/preview_panel.h"

#include "app/panel_parts.h"
#include "app/preview_model.h"
#include "app/visible_arrow_spin_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace kelvra {

namespace {

// The box has no parent yet; the layout it is added to gives it one. The range is set before the
// value because a spin box clamps a value to its current range.
VisibleArrowSpinBox* preview_spin_box(const QString& object_name, int maximum, int value,
                                      const QString& suffix) {
    auto* spin = new VisibleArrowSpinBox;
    spin->setObjectName(object_name);
    spin->setRange(1, maximum);
    spin->setValue(value);
    spin->setSuffix(suffix);
    // A typed value counts once it is complete (Enter or leaving the box): refreshing on every
    // key would correct "1" of "15" in the last column box before the "5" arrives.
    spin->setKeyboardTracking(false);
    spin->setEnabled(false);
    return spin;
}

// A label whose accelerator moves the focus to `buddy`.
QLabel* buddy_label(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

PreviewPanel::PreviewPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("previewFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(5);

    auto* controls = new QHBoxLayout;
    controls->addWidget(section_title(QStringLiteral("読み込みデータ：")));
    controls->addStretch();
    // The maximum of 10 is what bounds the table's size; refresh_preview applies no limit of its
    // own.
    preview_rows_spin =
        preview_spin_box(QStringLiteral("previewRowsSpin"), 10, 10, QStringLiteral(" 行"));
    controls->addWidget(buddy_label(QStringLiteral("表示行数(&N)："), preview_rows_spin));
    controls->addWidget(preview_rows_spin);
    controls->addSpacing(12);
    preview_col_from =
        preview_spin_box(QStringLiteral("previewColFrom"), 1, 1, QStringLiteral(" ～"));
    controls->addWidget(buddy_label(QStringLiteral("表示列(&L)："), preview_col_from));
    controls->addWidget(preview_col_from);
    preview_col_to = preview_spin_box(QStringLiteral("previewColTo"), 1, 1, QStringLiteral(" 列"));
    controls->addWidget(preview_col_to);
    preview_btn = new QPushButton(QStringLiteral("表示 / 更新(&U)"));
    preview_btn->setObjectName(QStringLiteral("previewButton"));
    preview_btn->setEnabled(false);
    controls->addWidget(preview_btn);
    problem_only_check = new QCheckBox(QStringLiteral("問題のある行だけ(&P)"));
    problem_only_check->setObjectName(QStringLiteral("problemOnlyCheck"));
    problem_only_check->setChecked(false);
    problem_only_check->setEnabled(false);
    controls->addWidget(problem_only_check);
    // Every row, beyond the ten the preview shows.
    data_table_btn = new QPushButton(QStringLiteral("データ全体(&D)"));
    data_table_btn->setObjectName(QStringLiteral("dataTableButton"));
    data_table_btn->setToolTip(QStringLiteral("すべての行を別のウィンドウに表示します（Ctrl+D）"));
    data_table_btn->setEnabled(false);
    controls->addWidget(data_table_btn);
    layout->addLayout(controls);

    // Painted once here and then reused for the header of each marked row.
    row_mark = mark_icon();
    preview_table = new QTableWidget(0, 0);
    preview_table->setObjectName(QStringLiteral("previewTable"));
    preview_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    preview_table->setAlternatingRowColors(true);
    preview_table->verticalHeader()->setVisible(true);
    preview_table->setMinimumHeight(145);
    // Tab leaves the table for the next control; the arrow keys move between its cells.
    preview_table->setTabKeyNavigation(false);
    layout->addWidget(preview_table);

    // The value, check state or click flag these signals carry is dropped, since controls_changed
    // takes no argument and the values are read at refresh time. The button emits the same signal,
    // so it can ask for a refresh when no control has changed.
    for (VisibleArrowSpinBox* spin : {preview_rows_spin, preview_col_from, preview_col_to})
        connect(spin, &QSpinBox::valueChanged, this, &PreviewPanel::controls_changed);
    connect(preview_btn, &QPushButton::clicked, this, &PreviewPanel::controls_changed);
    connect(problem_only_check, &QCheckBox::stateChanged, this, &PreviewPanel::controls_changed);
    connect(data_table_btn, &QPushButton::clicked, this, &PreviewPanel::data_table_requested);
}

int PreviewPanel::preview_rows() const {
    return preview_rows_spin->value();
}

bool PreviewPanel::problem_only() const {
    return problem_only_check->isChecked();
}

void PreviewPanel::refresh_preview(const CsvData& data, HeaderMode mode,
                                   const std::set<IssueKey>& active) {
    const PreviewControls controls{mode, preview_rows_spin->value(), preview_col_from->value(),
                                   preview_col_to->value(), problem_only_check->isChecked()};
    const PreviewTable table = build_preview(data, controls, active);
    if (table.columns.corrected_to) {
        // The correction must not start a second refresh.
        const QSignalBlocker blocker(preview_col_to);
        // The table values already use the corrected range, so only the box has to catch up: with
        // 5 and 3 chosen, column 5 is shown and this box moves from 3 to 5.
        preview_col_to->setValue(*table.columns.corrected_to);
    }

    QStringList labels;
    labels.reserve(static_cast<qsizetype>(table.column_labels.size()));
    for (const std::string& label : table.column_labels)
        labels.push_back(qs(label));
    // The counts come before the contents: labels are applied only to columns that exist, and
    // items need an existing row and column. Shrinking a count deletes the items beyond it.
    preview_table->setColumnCount(static_cast<int>(labels.size()));
    preview_table->setHorizontalHeaderLabels(labels);
    preview_table->setRowCount(static_cast<int>(table.rows.size()));
    {
        const UpdatesOff updates_off(preview_table);
        const QColor highlight(0xff, 0xf2, 0xcc);
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const PreviewRow& row = table.rows[r];
            const int display_row = static_cast<int>(r);
            // The table owns its items and deletes the one being replaced, so fresh items leave no
            // highlight or tooltip from the previous refresh.
            auto* header = new QTableWidgetItem(qs(row.label));
            if (row.marked) {
                header->setBackground(highlight);
                header->setIcon(row_mark);
                header->setToolTip(qs(row.reasons));
            }
            preview_table->setVerticalHeaderItem(display_row, header);
            // d counts from the first column shown, not from the record's first: with columns 3 to
            // 5 chosen, d 0 is column 3.
            for (std::size_t d = 0; d < row.cells.size(); ++d) {
                auto* item = new QTableWidgetItem(qs(row.cells[d].text));
                if (row.cells[d].highlighted) {
                    item->setBackground(highlight);
                    item->setToolTip(qs(row.cells[d].reasons));
                }
                preview_table->setItem(display_row, static_cast<int>(d), item);
            }
        }
    }
    preview_table->horizontalHeader()->setDefaultSectionSize(120);
    // Columns the user has dragged to another width also return to 120 on each refresh.
    for (int c = 0; c < preview_table->columnCount(); ++c)
        preview_table->setColumnWidth(c, 120);
}

// Listeners can run during this call, so the record they refresh from must be in place before it.
// If the boxes already hold the new values nothing is emitted: going from one 35-column record to
// another leaves them at 1 and 20.
void PreviewPanel::enable_for(std::size_t column_count) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{preview_rows_spin, preview_btn, problem_only_check,
                                         preview_col_from, preview_col_to, data_table_btn})
        control->setEnabled(true);

    // Each change of a spin box's value refreshes the preview through its own signal.
    const int columns = static_cast<int>(std::max<std::size_t>(1, column_count));
    // Narrowing a range can itself change a value and emit: a box at 20 drops to 3 for a record of
    // three columns. An empty record still gets the range 1 to 1.
    preview_col_from->setRange(1, columns);
    preview_col_to->setRange(1, columns);
    preview_col_from->setValue(1);
    preview_col_to->setValue(std::min(20, columns));
}

void PreviewPanel::clear() {
    // This call removes the items and headers but keeps the table's dimensions, hence the two
    // counts set to 0 after it. The spin boxes' values and the check box keep their state.
    preview_table->clear();
    preview_table->setRowCount(0);
    preview_table->setColumnCount(0);
    for (QWidget* control :
         std::initializer_list<QWidget*>{preview_rows_spin, preview_btn, problem_only_check,
                                         preview_col_from, preview_col_to, data_table_btn})
        control->setEnabled(false);
}

// The maximum serves as the column count, since enable_for gives both boxes the range from 1 to
// that count.
PreviewPanel::ColumnChoice PreviewPanel::column_choice() const {
    return {preview_col_from->maximum(), preview_col_from->value(), preview_col_to->value()};
}

void PreviewPanel::restore_column_choice(const ColumnChoice& choice) {
    const QSignalBlocker from_blocker(preview_col_from);
    const QSignalBlocker to_blocker(preview_col_to);
    // The ranges go back before the values: 12 put into a box still limited to 5 would be cut to
    // 5. The table is not rebuilt here and the controls are not enabled.
    preview_col_from->setRange(1, choice.columns);
    preview_col_to->setRange(1, choice.columns);
    preview_col_from->setValue(choice.from);
    preview_col_to->setValue(choice.to);
}

} // namespace kelvra
