/*
 * Connects a table of one result line's rows with a filter, a jump to a row number, copying and
 * export. The constructor creates the model before build_ui, which puts it into the table and
 * counts its rows. The filter text reaches the model through apply_filter; from then on a table
 * row need not equal its position in the full list, so copying and exporting translate through the
 * model's positions. show_in_data_table leaves its result in requested_cell and accepts, and the
 * caller reads it with cell_to_show once the dialog has ended.
 */
#include "app/issue_rows_dialog.h"

#include "app/extraction_dialog.h"
#include "app/panel_parts.h"
#include "app/trigger_delegate.h"
#include "extract/cp932_precheck.h"
#include "extract/issue_rows_export.h"
#include "ui/native_path.h"
#include "ui/save_with_progress.h"
#include "ui/screen_fit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <charconv>

namespace kelvra {

namespace {

// The preview's colour of a highlighted cell, here behind the characters that triggered the
// check.
const QColor TRIGGER_BACKGROUND(0xff, 0xf2, 0xcc);

QPushButton* button(const QString& text, const char* object_name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(object_name));
    // Enter in a field must not press a button.
    b->setAutoDefault(false);
    return b;
}

QString column_title(const CsvData& data, IssueKey key, HeaderMode mode) {
    // Tested before the cast: a negative column means the whole row, has no name, and would become
    // a huge index as size_t.
    if (key.column < 0)
        return {};
    return qs(column_name(data, static_cast<std::size_t>(key.column), mode));
}

} // namespace

IssueRowsDialog::IssueRowsDialog(std::shared_ptr<const CsvData> data_, IssueKey key,
                                 HeaderMode mode, QWidget* parent, Prompts& prompts_)
    : QDialog(parent), data(std::move(data_)), prompts(prompts_) {
    setObjectName(QStringLiteral("issueRowsDialog"));
    rows_model = new IssueRowsModel(data, key, mode, this);
    operation = new LongOperation(this, prompts);
    build_ui(qs(issue_rows_title(key, column_title(*data, key, mode).toStdString())));
}

void IssueRowsDialog::build_ui(const QString& title) {
    setWindowTitle(title);
    resize_within_screen(*this, QSize(1100, 640));
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    count_label = new QLabel;
    count_label->setObjectName(QStringLiteral("rowsCount"));
    count_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(count_label);
    top->addStretch(1);
    filter_edit = new QLineEdit;
    filter_edit->setObjectName(QStringLiteral("rowsFilter"));
    filter_edit->setClearButtonEnabled(true);
    filter_edit->setMinimumWidth(220);
    auto* filter_label = new QLabel(QStringLiteral("絞り込み(&F)："));
    filter_label->setBuddy(filter_edit);
    top->addWidget(filter_label);
    top->addWidget(filter_edit);
    top->addSpacing(12);
    goto_edit = new QLineEdit;
    goto_edit->setObjectName(QStringLiteral("rowsGoTo"));
    // At most 19 digits: 9999999999999999999 is still below 2^64, so the number fits a 64-bit
    // size_t. The pattern also accepts the empty text, which go_to_row turns away itself.
    goto_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,19}")), this));
    goto_edit->setMaximumWidth(120);
    auto* goto_label = new QLabel(QStringLiteral("行番号へ移動(&G)："));
    goto_label->setBuddy(goto_edit);
    top->addWidget(goto_label);
    top->addWidget(goto_edit);
    auto* goto_btn = button(QStringLiteral("移動(&J)"), "goToButton");
    top->addWidget(goto_btn);
    auto* table_btn = button(QStringLiteral("データ全体で表示(&D)"), "showInTableButton");
    table_btn->setToolTip(
        QStringLiteral("選んだ行をデータ全体の表で表示します（ダブルクリックでも）"));
    top->addWidget(table_btn);
    root->addLayout(top);

    table = new QTableView;
    table->setObjectName(QStringLiteral("rowsTable"));
    table->setModel(rows_model);
    table->setItemDelegateForColumn(
        IssueRowsModel::value_column,
        new TriggerDelegate(IssueRowsModel::TriggerRangesRole, TRIGGER_BACKGROUND, false, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrow keys move between its rows.
    table->setTabKeyNavigation(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->hide();
    // Every row one line high: the view then never measures rows, whatever their number.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->horizontalHeader()->setStretchLastSection(true);
    // Widths only reach sections that exist, so the model has to be set before; the last column
    // gets none because it stretches over the rest.
    table->setColumnWidth(IssueRowsModel::row_column, 100);
    table->setColumnWidth(IssueRowsModel::issue_column, 50);
    table->setColumnWidth(IssueRowsModel::value_column, 260);
    root->addWidget(table, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("書き出し形式：")));
    // Radio buttons with the same parent exclude one another; with the dialog as parent the three
    // form one group, and output_encoding relies on a single checked one.
    utf8_bom_radio = new QRadioButton(QStringLiteral("UTF-8（BOM付き・Excel向け）(&B)"), this);
    utf8_radio = new QRadioButton(QStringLiteral("Unicode（UTF-8）(&U)"), this);
    cp932_radio = new QRadioButton(QStringLiteral("CP932（Windows）(&W)"), this);
    for (QRadioButton* radio : {utf8_bom_radio, utf8_radio, cp932_radio})
        bottom->addWidget(radio);
    // This list usually goes to a spreadsheet.
    utf8_bom_radio->setChecked(true);
    auto* export_btn = button(QStringLiteral("CSVとして書き出す(&S)…"), "exportRowsButton");
    bottom->addWidget(export_btn);
    bottom->addStretch(1);
    auto* copy_btn = button(QStringLiteral("コピー(&C)"), "copyRowsButton");
    bottom->addWidget(copy_btn);
    auto* close_btn = button(QStringLiteral("閉じる(&X)"), "closeButton");
    bottom->addWidget(close_btn);
    root->addLayout(bottom);

    filter_timer = new QTimer(this);
    filter_timer->setSingleShot(true);
    filter_timer->setInterval(250);
    connect(filter_timer, &QTimer::timeout, this, &IssueRowsDialog::apply_filter);
    // Each change restarts the single-shot timer, so the filter runs 250 ms after the last
    // keystroke and not once per letter.
    connect(filter_edit, &QLineEdit::textChanged, filter_timer, qOverload<>(&QTimer::start));
    connect(filter_edit, &QLineEdit::returnPressed, this, &IssueRowsDialog::apply_filter);
    connect(goto_edit, &QLineEdit::returnPressed, this, &IssueRowsDialog::go_to_row);
    connect(goto_btn, &QPushButton::clicked, this, &IssueRowsDialog::go_to_row);
    connect(table_btn, &QPushButton::clicked, this, &IssueRowsDialog::show_in_data_table);
    connect(table, &QTableView::doubleClicked, this, &IssueRowsDialog::show_in_data_table);
    connect(copy_btn, &QPushButton::clicked, this, &IssueRowsDialog::copy_rows);
    connect(export_btn, &QPushButton::clicked, this, &IssueRowsDialog::export_csv);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::reject);
    // The view would copy only its current cell.
    table->installEventFilter(this);

    // Tab goes in reading order, the list after the row above it; the list has the focus when
    // the dialog opens.
    QWidget* const order[] = {filter_edit, goto_edit,      goto_btn,   table_btn,
                              table,       utf8_bom_radio, utf8_radio, cp932_radio,
                              export_btn,  copy_btn,       close_btn};
    // Each call links one pair only. Both widgets must already be in the same window, which holds
    // once the layouts above have been attached to root.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    table->setFocus(Qt::OtherFocusReason);
    // Making a row current also selects it, so a copy right after opening takes the first row, not
    // the whole list. An empty list has no index to set.
    if (rows_model->rowCount() > 0)
        table->setCurrentIndex(rows_model->index(0, 0));
    update_count();
}

bool IssueRowsDialog::eventFilter(QObject* watched, QEvent* event) {
    // Qt offers a key as ShortcutOverride first; accepting that makes it arrive as a KeyPress
    // rather than trigger a shortcut. Copying on KeyPress alone keeps one stroke from copying
    // twice, and returning true keeps the view's own copy from running.
    if (watched == table &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (event->type() == QEvent::KeyPress)
            copy_rows();
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void IssueRowsDialog::update_count() {
    count_label->setText(rows_model->count_text());
}

void IssueRowsDialog::apply_filter() {
    // After Enter the pause may still be running; without the stop the same filter would run a
    // second time.
    filter_timer->stop();
    // The model's reset clears the table's selection and current row, so until a row is chosen
    // again a copy takes every shown row.
    rows_model->set_filter(filter_edit->text());
    update_count();
}

void IssueRowsDialog::go_to_row() {
    const std::string digits = goto_edit->text().toStdString();
    std::size_t number = 0;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || failure != std::errc{})
        return;
    // With rows 4, 9 and 15 shown, 10 selects 15, and so does 20 as the last one; a negative
    // result means nothing is shown.
    const int row = rows_model->row_at_or_after(number);
    if (row < 0)
        return;
    // A row that is not listed: the count line says which one was chosen instead.
    const std::string note = jump_note(number, rows_model->row_number(row));
    count_label->setText(note.empty() ? rows_model->count_text()
                                      : rows_model->count_text() + QStringLiteral("　") + qs(note));
    const QModelIndex index = rows_model->index(row, 0);
    table->setCurrentIndex(index);
    table->selectRow(row);
    table->scrollTo(index, QAbstractItemView::PositionAtCenter);
    table->setFocus(Qt::OtherFocusReason);
}

std::string IssueRowsDialog::copy_text() const {
    std::vector<int> rows;
    // selectedRows follows no guaranteed order; sorting makes the text follow the list even if its
    // rows were clicked from bottom to top.
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::string text;
    // Table rows become positions in all_rows: with a filter keeping positions 3 and 8, table row
    // 1 is position 8. No rows stand for all shown ones.
    append_issue_rows_tsv(text, rows_model->record(), rows_model->key(), rows_model->all_rows(),
                          rows_model->positions(rows));
    return text;
}

void IssueRowsDialog::copy_rows() {
    QGuiApplication::clipboard()->setText(qs(copy_text()));
}

void IssueRowsDialog::show_in_data_table() {
    const QModelIndex index = table->currentIndex();
    if (!index.isValid())
        return;
    // Set before accept, so that the caller finds it when the dialog ends; closing otherwise
    // leaves it empty.
    requested_cell = MarkPosition{rows_model->row_number(index.row()), rows_model->key().column};
    accept();
}

OutputEncoding IssueRowsDialog::output_encoding() const {
    if (cp932_radio->isChecked())
        return OutputEncoding::cp932;
    return utf8_radio->isChecked() ? OutputEncoding::utf8 : OutputEncoding::utf8_bom;
}

void IssueRowsDialog::export_csv() {
    save_with_progress(
        this, prompts, *operation,
        {QStringLiteral("CSVとして書き出す"),
         path_text(default_issue_rows_path(data->path(), rows_model->key())), csv_file_filter()},
        [this](const QString&) {
            // Everything the job needs is gathered here, so it touches no widget later. The shared
            // pointer keeps the record alive, and positions is a copy of the rows shown at this
            // moment, whatever is selected. rows is only a pointer into the model, so the model
            // must outlive the job.
            return [record = data, key = rows_model->key(), rows = &rows_model->all_rows(),
                    positions = rows_model->positions({}), encoding = output_encoding()](
                       const std::string& path, const ProgressHook& progress) {
                return export_issue_rows(*record, key, *rows, positions, encoding, path, progress);
            };
        },
        [this](const ExportResult& result, const QString& chosen) {
            show_export_result(this, prompts, result, chosen);
        });
}

} // namespace kelvra
