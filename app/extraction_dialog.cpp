/*
 * Lets the user pick columns of a loaded CSV, order them, add blank ones and write the result to a
 * new file, optionally repairing values on the way. Entries in both lists carry an ExtractionItem,
 * and in_output records which source columns are already on the output side. A change to the
 * output list or a rule box starts a short timer, after which a worker thread counts the repairs
 * on a snapshot and posts the result back to the GUI thread. Export takes its own snapshot of the
 * widgets and hands a job to save_with_progress. The free functions at the end build the texts and
 * boxes that report the outcome.
 */
#include "app/extraction_dialog.h"

#include "app/add_blank_column_dialog.h"
#include "extract/cp932_precheck.h"
#include "extract/export.h"
#include "ui/native_path.h"
#include "ui/save_with_progress.h"
#include "ui/screen_fit.h"
#include "ui/strings.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace kelvra {

namespace {

constexpr int BUTTON_MIN_HEIGHT = 42;

// The dialog's radio buttons: a round mark that the dialog's style sheet would otherwise hide.
QString radio_style_sheet() {
    // The 6px radius on a 12px indicator is what makes it round. The transparent border reserves
    // the pixel that the focus border later colours, so the text doesn't shift when the focus
    // arrives.
    return QStringLiteral(
        "QRadioButton { spacing: 5px; border: 1px solid transparent; border-radius: 3px; }\n"
        "QRadioButton:focus { border: 1px solid #3b82c4; }\n"
        "QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid #666; "
        "border-radius: 6px; background: white; }\n"
        "QRadioButton::indicator:checked { background: #333; border: 1px solid #333; }");
}

// The object name is what a style sheet selector can match, so renaming one here means renaming it
// wherever it is matched. The label has no parent until a layout takes it.
QLabel* labelled(const QString& text, const char* object_name) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(object_name));
    return label;
}

// The entry belongs to no list yet: the caller must add it to one, which then owns it. The whole
// item travels in the entry as a QVariant, which is why ExtractionItem is declared as a metatype.
QListWidgetItem* new_entry(const ExtractionItem& item) {
    auto* entry = new QListWidgetItem(qs(entry_label(item)));
    entry->setData(Qt::UserRole, QVariant::fromValue(item));
    return entry;
}

// The counterpart of new_entry. It returns a copy, so the item stays usable after the entry is
// deleted.
ExtractionItem item_of(const QListWidgetItem* entry) {
    return entry->data(Qt::UserRole).value<ExtractionItem>();
}

} // namespace

ExtractionDialog::ExtractionDialog(std::shared_ptr<const CsvData> data, HeaderMode mode,
                                   QWidget* parent, Prompts& prompts_)
    : QDialog(parent), operation(new LongOperation(this, prompts_)), csv_data(std::move(data)),
      header_mode(mode), prompts(prompts_) {
    setWindowTitle(QStringLiteral("簡易抽出 - ") + version_text());
    resize_within_screen(*this, QSize(1180, 700));
    _apply_dialog_style();

    // Both lists must exist before _build_ui, because the area builders only place them in their
    // layouts.
    available = new QListWidget(this);
    available->setSelectionMode(QAbstractItemView::ExtendedSelection);
    selected = new QListWidget(this);
    selected->setSelectionMode(QAbstractItemView::ExtendedSelection);

    _build_ui();
    _populate_available();

    // Window context (the default): Delete works wherever the focus is inside the dialog.
    delete_shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), this);
    connect(delete_shortcut, &QShortcut::activated, this, &ExtractionDialog::remove_selected);

    // Any change of the output list (added, removed, moved) counts the repairs again.
    count_delay_ = new QTimer(this);
    // Being single-shot, the timer fires once after the last change of a burst. _schedule_counts
    // uses it without a null check, so nothing may toggle a rule box or change the output list
    // before this point in the constructor.
    count_delay_->setSingleShot(true);
    count_delay_->setInterval(150);
    connect(count_delay_, &QTimer::timeout, this, &ExtractionDialog::_start_counts);
    count_poll_ = new QTimer(this);
    count_poll_->setInterval(100);
    connect(count_poll_, &QTimer::timeout, this, &ExtractionDialog::_update_count_progress);
    QAbstractItemModel* const model = selected->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &ExtractionDialog::_schedule_counts);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ExtractionDialog::_schedule_counts);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ExtractionDialog::_schedule_counts);
    // The output list is still empty here, so this takes the direct path without a thread and
    // gives the preview its first text.
    _start_counts();
}

// The worker captures `this`, and destroying a std::thread that is still joinable ends the
// program, so the counting is stopped and joined while the members still exist.
ExtractionDialog::~ExtractionDialog() {
    _stop_counts();
}

void ExtractionDialog::_apply_dialog_style() {
    setStyleSheet(dialog_style_sheet());
}

void ExtractionDialog::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->addWidget(labelled(QStringLiteral("必要な項目だけを選んで、渡すCSVの構成を作成します。"),
                             "dialogTitle"));

    auto* splitter = new QSplitter(Qt::Horizontal);
    // The builders return frames without a parent; the splitter takes ownership of them here.
    splitter->addWidget(_build_input_area());
    splitter->addWidget(_build_button_area());
    splitter->addWidget(_build_output_area());
    // Only the proportions matter, because the splitter scales the sizes to the width it really
    // has: two equal lists with a narrow button column between them.
    splitter->setSizes({430, 170, 430});
    root->addWidget(splitter, 1);

    _build_repair_group(root);
    _build_bottom_bar(root);
}

void ExtractionDialog::_build_repair_group(QBoxLayout* root) {
    repair_group = new QGroupBox(QStringLiteral("書き出し時の修正"));
    repair_group->setObjectName(QStringLiteral("repairGroup"));
    auto* layout = new QHBoxLayout(repair_group);

    // The rules in two columns, top to bottom, each with its count; compact, so that the
    // dialog still fits a small screen.
    constexpr int RULE_ROWS = 4;
    auto* rules = new QGridLayout;
    rules->setVerticalSpacing(2);
    rules->setHorizontalSpacing(8);
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE) {
        // The rule's enum value, not its place in the catalogue, is the index into rule_boxes and
        // rule_counts, so it must stay below REPAIR_RULE_COUNT.
        const auto index = static_cast<std::size_t>(info.rule);
        const int row = static_cast<int>(index) % RULE_ROWS;
        // Each rule column takes two grid columns, box and count. A rule with index 5 lands in row
        // 5 % 4 = 1 and column 2 * (5 / 4) = 2, with its count in column 3.
        const int column = 2 * (static_cast<int>(index) / RULE_ROWS);
        QCheckBox* box = rule_boxes[index] = new QCheckBox(qs(info.label));
        QLabel* count = rule_counts[index] = new QLabel;
        count->setObjectName(QStringLiteral("repairCount"));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count->setMinimumWidth(90);
        connect(box, &QCheckBox::toggled, this, &ExtractionDialog::_schedule_counts);
        rules->addWidget(box, row, column);
        rules->addWidget(count, row, column + 1);
    }
    unrestored_count = new QLabel;
    unrestored_count->setObjectName(QStringLiteral("unrestoredCount"));
    unrestored_count->hide();
    // This spans row 3, columns 2 and 3, the cells a rule with index 7 would get. The grid
    // therefore has room for indexes 0 to 6; more rules need a larger RULE_ROWS or another place
    // for this label.
    rules->addWidget(unrestored_count, RULE_ROWS - 1, 2, 1, 2);

    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("改行コード：")));
    // A group of their own: they exclude each other, and the encodings' buttons (children of
    // the dialog that exclude all its other buttons) leave them alone.
    crlf_radio = new QRadioButton(QStringLiteral("CR LF（Windows）"));
    lf_radio = new QRadioButton(QStringLiteral("LF"));
    auto* line_ends = new QButtonGroup(repair_group);
    for (QRadioButton* radio : {crlf_radio, lf_radio}) {
        radio->setStyleSheet(radio_style_sheet());
        line_ends->addButton(radio);
        options->addWidget(radio);
    }
    crlf_radio->setChecked(true);
    options->addSpacing(16);
    change_log_box = new QCheckBox(QStringLiteral("変更一覧も保存する"));
    change_log_box->setToolTip(
        QStringLiteral("書き出すCSVと同じフォルダに「（ファイル名）_変更一覧.csv」を保存します"));
    options->addWidget(change_log_box);
    options->addStretch();
    count_progress = new QProgressBar;
    count_progress->setRange(0, 100);
    count_progress->setFormat(QStringLiteral("集計中… %p%"));
    count_progress->setMaximumWidth(160);
    count_progress->hide();
    options->addWidget(count_progress);

    auto* side = new QVBoxLayout;
    side->addLayout(rules);
    side->addLayout(options);
    side->addStretch();
    // The nested layouts belonged to no widget until now; attaching them makes repair_group the
    // parent of the boxes, labels and radio buttons placed in them.
    layout->addLayout(side);

    repair_preview = new QPlainTextEdit;
    repair_preview->setObjectName(QStringLiteral("repairPreview"));
    repair_preview->setReadOnly(true);
    repair_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    // As tall as the rules beside it; it scrolls.
    repair_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    layout->addWidget(repair_preview, 1);

    root->addWidget(repair_group);
}

QFrame* ExtractionDialog::_build_input_area() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("inputArea"));
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(labelled(QStringLiteral("入力エリア"), "areaTitle"));
    layout->addWidget(labelled(QStringLiteral("元CSVに存在する項目"), "areaSubTitle"));
    select_all_btn = new QPushButton(QStringLiteral("全選択"));
    connect(select_all_btn, &QPushButton::clicked, this, &ExtractionDialog::select_all_available);
    layout->addWidget(select_all_btn);
    layout->addWidget(available);
    return frame;
}

QFrame* ExtractionDialog::_build_button_area() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("buttonArea"));
    auto* layout = new QVBoxLayout(frame);
    layout->setAlignment(Qt::AlignCenter);

    // Capturing by reference is enough because the lambda is used only while this function runs.
    // The slot comes as a member pointer, so one helper can wire each button to a different
    // action.
    const auto add_button = [&](const QString& text, const char* object_name,
                                const QString& tooltip, void (ExtractionDialog::*slot)()) {
        auto* button = new QPushButton(text);
        button->setObjectName(QLatin1String(object_name));
        button->setToolTip(tooltip);
        button->setMinimumHeight(BUTTON_MIN_HEIGHT);
        connect(button, &QPushButton::clicked, this, slot);
        layout->addWidget(button);
        return button;
    };
    add_btn =
        add_button(QStringLiteral("→"), "moveButton", QStringLiteral("選択した項目を抽出側へ追加"),
                   &ExtractionDialog::add_selected);
    back_btn =
        add_button(QStringLiteral("←"), "moveButton", QStringLiteral("選択した項目を入力側へ戻す"),
                   &ExtractionDialog::remove_selected);
    up_btn = add_button(QStringLiteral("↑"), "editButton", QStringLiteral("抽出項目を上へ移動"),
                        &ExtractionDialog::move_up);
    down_btn = add_button(QStringLiteral("↓"), "editButton", QStringLiteral("抽出項目を下へ移動"),
                          &ExtractionDialog::move_down);
    // DEL, the left arrow and the Delete key share one slot: returning a column and deleting it
    // are the same operation, since the entry on the input side never goes away.
    del_btn = add_button(QStringLiteral("DEL"), "editButton", QStringLiteral("抽出項目を削除"),
                         &ExtractionDialog::remove_selected);
    blank_btn = add_button(QStringLiteral("空欄を追加"), "addBlankButton",
                           QStringLiteral("元CSVにない空欄の項目を抽出側へ追加"),
                           &ExtractionDialog::add_blank_column);
    return frame;
}

QFrame* ExtractionDialog::_build_output_area() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("outputArea"));
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(labelled(QStringLiteral("抽出エリア"), "areaTitle"));
    layout->addWidget(labelled(QStringLiteral("書き出すCSVの項目"), "areaSubTitle"));
    layout->addWidget(selected);
    return frame;
}

void ExtractionDialog::_build_bottom_bar(QBoxLayout* root) {
    auto* bar = new QHBoxLayout;
    root->addLayout(bar);
    bar->addWidget(new QLabel(QStringLiteral("書き出し形式：")));

    // No button group: as children of the dialog the three buttons exclude each other. The
    // two choices for Windows programs stand side by side, UTF-8 with its mark next to UTF-8.
    const QString radio_sheet = radio_style_sheet();
    cp932_radio = new QRadioButton(QStringLiteral("CP932（Windows）"), this);
    utf8_bom_radio = new QRadioButton(QStringLiteral("UTF-8（BOM付き・Excel向け）"), this);
    utf8_radio = new QRadioButton(QStringLiteral("Unicode（UTF-8）"), this);
    for (QRadioButton* radio : {cp932_radio, utf8_bom_radio, utf8_radio}) {
        radio->setStyleSheet(radio_sheet);
        bar->addWidget(radio);
    }
    // Keeps one encoding chosen from the start; output_encoding also falls back to plain UTF-8
    // when neither of the other two buttons is checked.
    utf8_radio->setChecked(true);
    bar->addStretch();

    export_btn = new QPushButton(QStringLiteral("CSVを書き出す"));
    export_btn->setMinimumHeight(BUTTON_MIN_HEIGHT);
    connect(export_btn, &QPushButton::clicked, this, &ExtractionDialog::export_csv);
    bar->addWidget(export_btn);

    auto* version = labelled(version_text(), "dialogVersionLabel");
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(version);
}

// Clears the in_output flags without touching the output list. Run again while that list holds
// source columns, it would let them be added a second time, so the constructor calls it once,
// before anything can be added.
void ExtractionDialog::_populate_available() {
    available->clear();
    in_output.assign(csv_data->column_count(), false);
    for (std::size_t c = 0; c < csv_data->column_count(); ++c)
        available->addItem(
            new_entry(ExtractionItem::original(c, column_name(*csv_data, c, header_mode))));
}

// The items are copies, so the counting thread and the export job can work on them without
// touching a widget.
std::vector<ExtractionItem> ExtractionDialog::output_items() const {
    std::vector<ExtractionItem> items;
    items.reserve(static_cast<std::size_t>(selected->count()));
    for (int row = 0; row < selected->count(); ++row)
        items.push_back(item_of(selected->item(row)));
    return items;
}

OutputEncoding ExtractionDialog::output_encoding() const {
    if (cp932_radio->isChecked())
        return OutputEncoding::cp932;
    return utf8_bom_radio->isChecked() ? OutputEncoding::utf8_bom : OutputEncoding::utf8;
}

// with() hands back the changed set, so the result has to be assigned again for each rule.
RepairRules ExtractionDialog::repair_rules() const {
    RepairRules rules;
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE)
        rules = rules.with(info.rule, rule_boxes[static_cast<std::size_t>(info.rule)]->isChecked());
    return rules;
}

OutputLineEnd ExtractionDialog::line_end() const {
    return lf_radio->isChecked() ? OutputLineEnd::lf : OutputLineEnd::crlf;
}

// Starting a running timer sets it back to its full interval. Three boxes ticked 100 ms apart
// therefore give one count, 150 ms after the third.
void ExtractionDialog::_schedule_counts() {
    counts_current_ = false;
    count_delay_->start();
}

// The order matters: the cancel flag goes up first, then the join waits until the worker meets it
// at its next progress call, and only then is the job dropped. The GUI thread blocks for that
// time. With no job or thread it does nothing but stop the poll timer.
void ExtractionDialog::_stop_counts() {
    if (count_job_)
        count_job_->cancel = true;
    if (count_worker_.joinable())
        count_worker_.join();
    count_job_.reset();
    if (count_poll_)
        count_poll_->stop();
}

void ExtractionDialog::_start_counts() {
    // A direct call may come while a delayed one is pending; stopping the timer keeps the same
    // state from being counted twice.
    count_delay_->stop();
    _stop_counts();
    // A finished worker may already have queued its result when it is joined. Raising the number
    // makes that queued result recognisable as old.
    const std::uint64_t generation = ++count_generation_;
    // The items and rules are read from the widgets here, on the GUI thread, and the worker gets
    // only these copies.
    std::vector<ExtractionItem> items = output_items();
    const RepairRules rules = repair_rules();
    OperationPacing pacing = prompts.operation_pacing();
    if (rules.empty() || items.empty() || !pacing.on_worker_thread) {
        // Nothing to count, or a test that runs long work at once.
        const std::optional<RepairPreview> preview =
            preview_repairs(*csv_data, items, header_mode, rules);
        _show_counts(*preview, items, rules);
        return;
    }
    // The old numbers no longer apply, so they disappear at once; the preview text stays until
    // _show_counts replaces it.
    for (QLabel* count : rule_counts)
        count->clear();
    count_progress->setValue(0);
    count_progress->show();
    count_poll_->start();
    // Shared by both threads: the GUI sets the cancel flag and reads the progress, the worker does
    // the reverse. The fields are atomic, so no lock is needed.
    auto job = std::make_shared<CountJob>();
    count_job_ = job;
    // Assigning to a std::thread that is still joinable would end the program; the _stop_counts
    // call above makes sure this one is not.
    count_worker_ =
        std::thread([this, job, generation, rules, items = std::move(items), data = csv_data,
                     mode = header_mode, on_progress = std::move(pacing.on_progress)] {
            std::optional<RepairPreview> preview = preview_repairs(
                *data, items, mode, rules, [&](std::uint64_t done, std::uint64_t total) {
                    if (on_progress)
                        on_progress(done, total);
                    job->done = done;
                    job->total = total;
                    // Returning false asks preview_repairs to stop, so a cancel takes effect only
                    // as often as this callback is called.
                    return !job->cancel;
                });
            // A stopped count has no result, and nothing is posted for it.
            if (!preview)
                return;
            // Shown on the GUI thread, unless newer counting has started meanwhile. The dialog
            // waits for this thread before it goes, and what is posted to it goes with it.
            QMetaObject::invokeMethod(
                this,
                [this, generation, rules, items, preview = std::move(*preview)] {
                    // If count 4 was queued and count 5 has started since, 4 != 5 and the old
                    // result is dropped. The comparison runs on the GUI thread, where the number
                    // is also changed, so it needs no atomic.
                    if (generation == count_generation_)
                        _show_counts(preview, items, rules);
                },
                Qt::QueuedConnection);
        });
}

void ExtractionDialog::_update_count_progress() {
    if (!count_job_)
        return;
    const std::uint64_t total = count_job_->total;
    // The total stays 0 until the worker's first progress call, hence the guard against dividing
    // by zero. Integer division rounds down: 199 of 200 gives 99, and 100 appears only when all is
    // done.
    count_progress->setValue(total == 0 ? 0 : static_cast<int>(count_job_->done * 100 / total));
}

// Runs on the GUI thread, either directly from _start_counts or through the result posted by the
// worker. The items and rules are those the count was made with, which need not match what the
// widgets say by now.
void ExtractionDialog::_show_counts(const RepairPreview& preview,
                                    const std::vector<ExtractionItem>& items, RepairRules rules) {
    // On the posted path the worker has nothing left to do after queuing its result, so this join
    // is short. On the direct path the thread was joined before.
    if (count_worker_.joinable())
        count_worker_.join();
    count_job_.reset();
    count_poll_->stop();
    count_progress->hide();
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE) {
        QLabel* count = rule_counts[static_cast<std::size_t>(info.rule)];
        // A rule that was counted shows its number even when that is zero; a rule that was not
        // chosen shows nothing.
        if (rules.contains(info.rule))
            count->setText(qs(repaired_values_text(preview.counts.changed(info.rule))));
        else
            count->clear();
    }
    const bool unrestored = preview.counts.unrestored() != 0;
    unrestored_count->setVisible(unrestored);
    if (unrestored)
        unrestored_count->setText(qs(UNRESTORED_LABEL) + QStringLiteral("：") +
                                  qs(repaired_values_text(preview.counts.unrestored())));
    repair_preview->setPlainText(repair_preview_text(preview, rules, items));
    // Set before the signal, so that a connected slot asking counts_current() already gets true.
    counts_current_ = true;
    emit counts_updated();
}

void ExtractionDialog::select_all_available() {
    available->selectAll();
}

void ExtractionDialog::add_selected() {
    // In the order the list gives them: the order in which the user selected them.
    const QList<QListWidgetItem*> entries = available->selectedItems();
    if (entries.isEmpty())
        return;
    // The current length is the row the first new entry will get. Columns already in the output
    // are skipped, so fewer entries may be appended than were selected, or none.
    const int first_new = selected->count();
    for (const QListWidgetItem* entry : entries)
        _append_output_item(item_of(entry));
    _select_appended(first_new);
    available->clearSelection();
}

void ExtractionDialog::_add_output_item(const ExtractionItem& data) {
    const int first_new = selected->count();
    if (_append_output_item(data))
        _select_appended(first_new);
}

QListWidgetItem* ExtractionDialog::_append_output_item(const ExtractionItem& data) {
    // Only source columns are checked for duplicates. Blank items have no source column, so this
    // function accepts any number of them.
    if (data.is_original()) {
        if (in_output[data.column])
            return nullptr;
        in_output[data.column] = true;
    }
    QListWidgetItem* entry = new_entry(data);
    selected->addItem(entry);
    return entry;
}

void ExtractionDialog::_select_appended(int first_new) {
    // Only the entries just appended are selected, the last one current, so that DEL right
    // after adding takes exactly those. One range instead of entry by entry: thousands of
    // columns are added at once.
    const int last = selected->count() - 1;
    // With three rows before and two appended, first_new is 3 and last is 4. With nothing
    // appended, last is 2, and the selection must not be touched.
    if (last < first_new)
        return;
    const QAbstractItemModel* model = selected->model();
    // NoUpdate moves only the current entry, which move_up and move_down work on; the selection
    // itself is set in the next step.
    selected->selectionModel()->setCurrentIndex(model->index(last, 0),
                                                QItemSelectionModel::NoUpdate);
    selected->selectionModel()->select(
        QItemSelection(model->index(first_new, 0), model->index(last, 0)),
        QItemSelectionModel::ClearAndSelect);
}

void ExtractionDialog::remove_selected() {
    std::vector<int> rows;
    for (const QListWidgetItem* entry : selected->selectedItems())
        rows.push_back(selected->row(entry));
    // Bottom first, so that the rows still to be taken keep their positions.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // For rows 1 and 3, row 3 goes first. Taking row 1 first would shift the other entry to row 2,
    // and row 3 would then name the wrong one.
    for (const int row : rows) {
        // takeItem gives up the list's ownership, so the unique_ptr has to delete the entry.
        const std::unique_ptr<QListWidgetItem> entry(selected->takeItem(row));
        // Clearing the flag is what allows the column to be added again later; without it
        // _append_output_item would go on refusing it.
        if (const ExtractionItem item = item_of(entry.get()); item.is_original())
            in_output[item.column] = false;
    }
}

void ExtractionDialog::move_up() {
    // The row is -1 when no entry is current, so one test covers both that and the top row.
    const int row = selected->currentRow();
    if (row <= 0)
        return;
    selected->insertItem(row - 1, selected->takeItem(row));
    selected->setCurrentRow(row - 1);
}

void ExtractionDialog::move_down() {
    const int row = selected->currentRow();
    if (row < 0 || row >= selected->count() - 1)
        return;
    // The target row counts after the removal. In A, B, C with A current, taking row 0 leaves B,
    // C, and inserting at 1 gives B, A, C.
    selected->insertItem(row + 1, selected->takeItem(row));
    // The entry was out of the list for a moment, so it is made current again; pressing the button
    // repeatedly then keeps moving the same one.
    selected->setCurrentRow(row + 1);
}

void ExtractionDialog::add_blank_column() {
    AddBlankColumnDialog dialog(this, prompts);
    if (prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    _add_output_item(ExtractionItem::blank(dialog.column_name().toStdString()));
}

void ExtractionDialog::export_csv() {
    // Only one write runs at a time; a second click while it runs is ignored.
    if (operation->busy())
        return;
    if (selected->count() == 0) {
        prompts.warning(this, QStringLiteral("確認"),
                        QStringLiteral("抽出する項目を1つ以上選択してください。"));
        return;
    }
    // Read once, before the save dialog, so that the written file and the report afterwards are
    // based on the same choices.
    const RepairRules rules = repair_rules();
    const bool with_change_log = change_log_box->isChecked();
    // The change log beside the chosen file, when one is saved.
    const auto change_log_of = [with_change_log](const QString& chosen) {
        // An empty string stands for no change log, here and in _report_export.
        return with_change_log ? path_text(change_log_path_for(native_path(chosen))) : QString();
    };
    save_with_progress(
        this, prompts, *operation,
        {QStringLiteral("CSVを書き出す"), path_text(default_extraction_path(csv_data->path())),
         csv_file_filter()},
        [&](const QString& chosen) {
            // This outer function refers to the locals of export_csv, so it has to be called
            // before export_csv returns. The job it returns and the report function below hold
            // copies instead.
            const QString change_log = change_log_of(chosen);
            // The captures are evaluated when the job is created, so items, encoding and line end
            // are read from the widgets then, and the job itself touches none. The log's path
            // follows the name the user chose, not the `path` the job is given.
            return [data = csv_data, items = output_items(), mode = header_mode,
                    encoding = output_encoding(), options = ExtractionOptions{rules, line_end()},
                    log = change_log.isEmpty() ? std::string() : native_path(change_log)](
                       const std::string& path, const ProgressHook& progress) {
                return export_extraction(*data, items, mode, encoding, path, progress, options,
                                         log);
            };
        },
        [this, rules, change_log_of](const ExportResult& result, const QString& chosen) {
            _report_export(result, chosen, rules, change_log_of(chosen));
        });
}

void ExtractionDialog::_report_export(const ExportResult& result, const QString& path,
                                      RepairRules rules, const QString& change_log_path) {
    // A failed change log needs its own message, because it names the log's path and says that no
    // CSV was written. It must be tested before the general case, which would show only the plain
    // error.
    if (result.kind == ExportResult::Kind::failed && result.change_log_failed) {
        prompts.critical(
            this, QStringLiteral("書き出しエラー"),
            QStringLiteral("変更一覧を保存できないため、CSVは書き出していません。\n\n") +
                shown_path(change_log_path) + QStringLiteral("\n\n") + qs(result.message));
        return;
    }
    // Without repairs the box is the one it always was.
    if (result.kind != ExportResult::Kind::written || rules.empty()) {
        show_export_result(this, prompts, result, path);
        return;
    }
    // If the user declines the action, the dialog stays open and another file can be written.
    if (prompts.information_with_action(this, QStringLiteral("書き出し完了"),
                                        repaired_export_text(result, path, change_log_path),
                                        QStringLiteral("書き出したファイルを開く"))) {
        // Stored before accept(), so that whoever reacts to the dialog closing finds the path in
        // file_to_open().
        file_to_open_ = path;
        accept();
    }
}

QString repaired_export_text(const ExportResult& result, const QString& path,
                             const QString& change_log_path) {
    QString text = QStringLiteral("CSVを書き出しました。\n\n") + shown_path(path) +
                   QStringLiteral("\n\n書き出し時の修正：");
    // No lines means that rules were chosen but changed nothing; the text says so instead of
    // ending after the heading.
    const std::vector<RepairSummaryLine> lines = repair_summary(result.counts);
    if (lines.empty())
        text += QStringLiteral("変更された値はありません");
    for (const RepairSummaryLine& line : lines)
        text += QStringLiteral("\n・") + qs(line.label) + QStringLiteral("：") +
                qs(repaired_values_text(line.count));
    if (!change_log_path.isEmpty())
        text += QStringLiteral("\n\n変更一覧：\n") + shown_path(change_log_path);
    return text;
}

QString repair_preview_text(const RepairPreview& preview, RepairRules rules,
                            std::span<const ExtractionItem> items) {
    // Two cases without samples are kept apart: no rule chosen gives this hint, while chosen rules
    // that change nothing give the sentence at the end.
    if (rules.empty())
        return QStringLiteral("修正の規則を選ぶと、変わる値の数と例がここに表示されます。");
    QString text;
    for (const RepairRuleInfo& info : REPAIR_RULE_CATALOGUE) {
        const auto& samples = preview.samples[static_cast<std::size_t>(info.rule)];
        if (!rules.contains(info.rule) || samples.empty())
            continue;
        // The line break goes between rules only, so the text neither starts nor ends with an
        // empty line.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral("■ ") + qs(info.label) + QStringLiteral("（") +
                qs(repaired_values_text(preview.counts.changed(info.rule))) + QStringLiteral("）");
        for (const RepairSample& sample : samples)
            text += QStringLiteral("\n　") + qs(repair_sample_line(sample, items));
    }
    if (text.isEmpty())
        return QStringLiteral("選んだ規則で変わる値はありません。");
    return text;
}

QString csv_file_filter() {
    // Qt separates the entries of a file filter with two semicolons; the pattern in brackets
    // decides which files are listed.
    return QStringLiteral("CSVファイル (*.csv);;すべてのファイル (*.*)");
}

void show_export_result(QWidget* parent, Prompts& prompts, const ExportResult& result,
                        const QString& path) {
    // There is no default case, so a compiler that checks switches over enums can point here when
    // a new kind is added.
    switch (result.kind) {
    case ExportResult::Kind::refused:
        prompts.warning(parent, qs(CP932_REFUSAL_TITLE), qs(result.message));
        return;
    case ExportResult::Kind::failed:
        prompts.critical(parent, QStringLiteral("書き出しエラー"), qs(result.message));
        return;
    case ExportResult::Kind::cancelled:
        // The user stopped it and the target is as it was: nothing to tell.
        return;
    case ExportResult::Kind::written:
        prompts.information(parent, QStringLiteral("書き出し完了"),
                            QStringLiteral("CSVを書き出しました。\n\n") + shown_path(path));
        return;
    }
}

} // namespace kelvra
