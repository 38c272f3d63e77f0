/*
 * Shows the rows of a CSV record in a non-modal table window and moves through them by row number,
 * problem mark or search hit. show_record hands the data to the table model; a new listing then
 * ends in list_rows, which drops old search results, refreshes the count and picks the current
 * cell through select. Finding the problem rows and searching both run as a LongOperation on
 * copies of the model's state, and their callbacks bring the result back into the window. Between
 * steps, `found`, `start_cell` and `row_mark_shown` remember where the next move starts. Until a
 * record is set, the moves, the search and the copy have nothing to work on and return early.
 */
#include "app/data_table_window.h"

#include "app/panel_parts.h"
#include "app/trigger_delegate.h"
#include "platform/paths.h"
#include "results/issue_rows.h"
#include "text/text.h"
#include "ui/native_path.h"
#include "ui/screen_fit.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QTableView>

#include <charconv>
#include <limits>
#include <vector>

namespace kelvra {

namespace {

// Behind the characters that triggered a check, in a cell already marked in the preview's
// colour: a deeper shade of it.
const QColor TRIGGER_BACKGROUND(0xff, 0xd9, 0x66);

// The button is made without a parent; it gets one, and with it an owner, when its row's layout is
// added to the window's root layout.
QPushButton* button(const QString& text, const char* object_name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(object_name));
    // Enter in a field must not press a button.
    b->setAutoDefault(false);
    return b;
}

// With a buddy set, the letter after "&" in the text becomes a mnemonic: Alt+F on "検索(&F)：" puts
// the focus in the search field, not on the label.
QLabel* buddy_label(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

QString count_text(std::size_t n) {
    return qs(fmt_number(static_cast<std::int64_t>(n)));
}

// The search's text as the status line quotes it: 「…」.
QString quoted(const SearchQuery& query) {
    return QStringLiteral("「") + qs(query.needle) + QStringLiteral("」");
}

} // namespace

// The model has to exist before build_ui(), because build_table() hands it to the view. The
// operation and the model are children of the window, which deletes them.
DataTableWindow::DataTableWindow(QWidget* parent, Prompts& prompts_)
    : QDialog(parent), prompts(prompts_) {
    setObjectName(QStringLiteral("dataTableWindow"));
    // A window of its own beside the main window, which stays usable; it can be maximized.
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setModal(false);
    setWindowTitle(QStringLiteral("データ全体"));
    operation = new LongOperation(this, prompts);
    table_model = new DataTableModel(this);
    build_ui();
}

// ---------------------------------------------------------------------------------------------
// Building the window

void DataTableWindow::build_ui() {
    resize_within_screen(*this, QSize(1200, 760));
    auto* root = new QVBoxLayout(this);
    root->addLayout(build_move_row());
    root->addLayout(build_search_row());
    // Creates `table`, so it must come before the line that adds it to the layout. The stretch of
    // 1 there gives the table the height that the three rows of controls leave over.
    build_table();
    root->addWidget(table, 1);
    root->addLayout(build_bottom_row());

    // `slot` may be a member function or a lambda, since connect takes both with `this` as
    // context. A QShortcut's default context is its window, so the keys work from whichever
    // control here has the focus, but not from the main window.
    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_F8), &DataTableWindow::next_problem);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8), &DataTableWindow::previous_problem);
    shortcut(QKeySequence(Qt::Key_F3), &DataTableWindow::find_next);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &DataTableWindow::find_previous);
    // Selecting the old text lets the next typing replace it.
    shortcut(QKeySequence::Find, [this] {
        search_edit->setFocus(Qt::ShortcutFocusReason);
        search_edit->selectAll();
    });
    // The view would copy only its current cell.
    table->installEventFilter(this);
    table->setFocus(Qt::OtherFocusReason);
}

QLayout* DataTableWindow::build_move_row() {
    auto* row = new QHBoxLayout;
    count_label = new QLabel;
    count_label->setObjectName(QStringLiteral("dataCount"));
    count_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(count_label);
    row->addStretch(1);

    goto_edit = new QLineEdit;
    goto_edit->setObjectName(QStringLiteral("dataGoTo"));
    // Commas are let through so that a grouped number such as 1,234,567 can be pasted; go_to_row()
    // strips them. The pattern also accepts an empty field and numbers too large for size_t, so
    // go_to_row() has to handle both.
    goto_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]{0,25}")), this));
    goto_edit->setMaximumWidth(120);
    row->addWidget(buddy_label(QStringLiteral("行番号へ移動(&G)："), goto_edit));
    row->addWidget(goto_edit);
    auto* goto_btn = button(QStringLiteral("移動(&J)"), "dataGoToButton");
    row->addWidget(goto_btn);
    row->addSpacing(12);

    auto* previous_btn = button(QStringLiteral("前の問題(&P)"), "previousProblemButton");
    previous_btn->setToolTip(QStringLiteral("Shift+F8"));
    auto* next_btn = button(QStringLiteral("次の問題(&N)"), "nextProblemButton");
    next_btn->setToolTip(QStringLiteral("F8"));
    row->addWidget(previous_btn);
    row->addWidget(next_btn);
    row->addSpacing(12);
    problem_only_check = new QCheckBox(QStringLiteral("問題のある行だけ(&O)"));
    problem_only_check->setObjectName(QStringLiteral("dataProblemOnly"));
    row->addWidget(problem_only_check);

    connect(goto_edit, &QLineEdit::returnPressed, this, &DataTableWindow::go_to_row);
    connect(goto_btn, &QPushButton::clicked, this, &DataTableWindow::go_to_row);
    connect(previous_btn, &QPushButton::clicked, this, &DataTableWindow::previous_problem);
    connect(next_btn, &QPushButton::clicked, this, &DataTableWindow::next_problem);
    // toggled is emitted for setChecked() in code as well as for a click. Code that unticks the
    // box and lists the rows itself therefore blocks the signal first.
    connect(problem_only_check, &QCheckBox::toggled, this, &DataTableWindow::set_problem_only);
    return row;
}

QLayout* DataTableWindow::build_search_row() {
    auto* row = new QHBoxLayout;
    search_edit = new QLineEdit;
    search_edit->setObjectName(QStringLiteral("dataSearch"));
    search_edit->setClearButtonEnabled(true);
    search_edit->setMinimumWidth(240);
    search_edit->setPlaceholderText(QStringLiteral("Ctrl+F"));
    row->addWidget(buddy_label(QStringLiteral("検索(&F)："), search_edit));
    row->addWidget(search_edit);
    search_column = new QComboBox;
    search_column->setObjectName(QStringLiteral("dataSearchColumn"));
    search_column->setMinimumWidth(160);
    search_column->setMaximumWidth(320);
    row->addWidget(buddy_label(QStringLiteral("対象(&T)："), search_column));
    row->addWidget(search_column);
    auto* previous_btn = button(QStringLiteral("前を検索(&B)"), "findPreviousButton");
    previous_btn->setToolTip(QStringLiteral("Shift+F3"));
    auto* next_btn = button(QStringLiteral("次を検索(&S)"), "findNextButton");
    next_btn->setToolTip(QStringLiteral("F3"));
    row->addWidget(previous_btn);
    row->addWidget(next_btn);
    row->addStretch(1);

    connect(search_edit, &QLineEdit::returnPressed, this, &DataTableWindow::find_next);
    connect(previous_btn, &QPushButton::clicked, this, &DataTableWindow::find_previous);
    connect(next_btn, &QPushButton::clicked, this, &DataTableWindow::find_next);
    return row;
}

void DataTableWindow::build_table() {
    table = new QTableView;
    table->setObjectName(QStringLiteral("dataTable"));
    table->setModel(table_model);
    // A view does not take ownership of its delegate, so the table is passed as the parent that
    // deletes it.
    table->setItemDelegate(
        new TriggerDelegate(DataTableModel::TriggerRangesRole, TRIGGER_BACKGROUND, true, table));
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control; the arrow keys move between its cells.
    table->setTabKeyNavigation(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    // Every row one line high: the view then never measures rows, whatever their number.
    QHeaderView* rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The height comes from the font, with 8 pixels of room, so rows grow with a larger font.
    rows->setDefaultSectionSize(table->fontMetrics().height() + 8);
    rows->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setDefaultSectionSize(120);
    columns->setStretchLastSection(false);
    columns->setHighlightSections(false);
    rows->setHighlightSections(false);
}

QLayout* DataTableWindow::build_bottom_row() {
    auto* row = new QHBoxLayout;
    status_label = new QLabel;
    status_label->setObjectName(QStringLiteral("dataStatus"));
    status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(status_label, 1);
    auto* copy_btn = button(QStringLiteral("コピー(&C)"), "dataCopyButton");
    row->addWidget(copy_btn);
    auto* close_btn = button(QStringLiteral("閉じる(&X)"), "closeButton");
    row->addWidget(close_btn);
    connect(copy_btn, &QPushButton::clicked, this, &DataTableWindow::copy_cells);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::reject);
    return row;
}

// Qt sends a ShortcutOverride before the KeyPress. Accepting it makes Ctrl+C arrive as an ordinary
// key press instead of going to a shortcut; copying waits for the KeyPress, or it would happen
// twice. Returning true keeps the event from the table's own copy handling. The event type is
// tested before the cast, which is valid for these two key events only.
bool DataTableWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (event->type() == QEvent::KeyPress)
            copy_cells();
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The record

void DataTableWindow::show_record(std::shared_ptr<const CsvData> data, HeaderMode mode,
                                  std::set<IssueKey> active) {
    // The same record means the same shared object, not equal contents. The current cell has to be
    // read before set_record(), because it is worked out from the rows the model lists at that
    // moment.
    const bool same = table_model->has_record() && table_model->shared_record() == data;
    const std::optional<TableCell> keep = same ? current_cell() : std::nullopt;
    if (!same) {
        found.reset();
        goto_edit->clear();
    }
    row_mark_shown.reset();
    // `data` is copied here, not moved: the title and the header width below still need it.
    table_model->set_record(data, mode, std::move(active));
    setWindowTitle(QStringLiteral("データ全体 — ") +
                   (data ? path_text(file_name(data->path())) : QString()));
    // Must follow set_record(), since the column names are read from the model's record under its
    // new header mode.
    fill_search_columns();
    // Wide enough for the largest row number and a mark beside it.
    if (data) {
        const QString widest = count_text(data->row_count());
        table->verticalHeader()->setMinimumWidth(table->fontMetrics().horizontalAdvance(widest) +
                                                 table->verticalHeader()->iconSize().width() + 28);
    }
    show_status({});
    // With the filter on, the listing is left to set_problem_only(), whose callback calls
    // list_rows() once the active rows are known.
    if (problem_only_check->isChecked()) {
        // Chosen again for the new header mode or record.
        set_problem_only(true);
        return;
    }
    // The model's own rows go through list_rows() for its other work: the count, the selection and
    // the start cell.
    list_rows(table_model->rows(), keep);
}

// The old row mark may be gone under the new keys, so it is forgotten. Without the filter the
// listed rows do not change, and the rows found by the last search stay usable.
void DataTableWindow::set_active(std::set<IssueKey> active) {
    row_mark_shown.reset();
    table_model->set_active(std::move(active));
    if (problem_only_check->isChecked())
        set_problem_only(true);
}

void DataTableWindow::fill_search_columns() {
    // Read before clear(), which loses the index. The choice carries over by position, to a new
    // record too: with 3 columns the box has 4 items, so index 3 is restored, while index 4 falls
    // back to "すべての列".
    const int chosen_index = search_column->currentIndex();
    search_column->clear();
    search_column->addItem(QStringLiteral("すべての列"));
    if (!table_model->has_record())
        return;
    const CsvData& data = table_model->record();
    // Item 0 stands for all columns, so column c sits at item c + 1, the same number its text
    // shows. current_query() takes the 1 off again.
    for (std::size_t c = 0; c < data.column_count(); ++c)
        search_column->addItem(QString::number(c + 1) + QStringLiteral(": ") +
                               qs(column_name(data, c, table_model->header_mode())));
    // The same column stays chosen under a new header mode.
    if (chosen_index > 0 && chosen_index < search_column->count())
        search_column->setCurrentIndex(chosen_index);
}

void DataTableWindow::update_count() {
    if (!table_model->has_record()) {
        count_label->clear();
        return;
    }
    // The total is taken from TableRows::all under the header mode, so that it counts the same
    // kind of rows as the listing. With the filter on, 12 rows out of 950 read "12 行（全 950 行）";
    // without it, just "950 行".
    const std::size_t all =
        TableRows::all(table_model->record(), table_model->header_mode()).size();
    const std::size_t listed = table_model->rows().size();
    count_label->setText(table_model->rows().is_list()
                             ? count_text(listed) + QStringLiteral(" 行（全 ") + count_text(all) +
                                   QStringLiteral(" 行）")
                             : count_text(listed) + QStringLiteral(" 行"));
}

void DataTableWindow::show_status(const QString& text) {
    status_label->setText(text);
}

QString DataTableWindow::status_text() const {
    return status_label->text();
}

// ---------------------------------------------------------------------------------------------
// Selecting

std::optional<TableCell> DataTableWindow::current_cell() const {
    const QModelIndex index = table->currentIndex();
    if (!index.isValid())
        return std::nullopt;
    // Stores the record's row number, not the model row, so the cell still names the same row
    // after the filter has changed the listing.
    return TableCell{table_model->row_number(index.row()),
                     static_cast<std::size_t>(index.column())};
}

void DataTableWindow::select(int row, int column, bool whole_row) {
    // Does nothing for a row of -1, which is what a lookup with row_of() gives for a row that is
    // not listed. The column is clamped instead, so a column kept from a wider record lands on the
    // last one.
    if (row < 0 || row >= table_model->rowCount() || table_model->columnCount() == 0)
        return;
    column = std::clamp(column, 0, table_model->columnCount() - 1);
    const QModelIndex index = table_model->index(row, column);
    // Moves the current cell and replaces the selection in one call. NoUpdate is zero, so for a
    // single cell it adds nothing to ClearAndSelect, while Rows widens the selection to the whole
    // row.
    table->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect |
                   (whole_row ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate));
    table->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // A move made in code ends both special starting points for the problem search. A click by the
    // user does not come through here; move_to_problem() notices it because the current cell no
    // longer equals the stored one.
    row_mark_shown.reset();
    start_cell.reset();
    if (whole_row)
        row_mark_shown = TableCell{table_model->row_number(row), static_cast<std::size_t>(column)};
}

void DataTableWindow::list_rows(TableRows rows, std::optional<TableCell> keep) {
    // What a search found was found among the rows listed before.
    found.reset();
    table_model->set_rows(std::move(rows));
    update_count();
    if (table_model->rowCount() == 0)
        return;
    const TableRows& listed = table_model->rows();
    // With rows 3, 7 and 12 listed, a kept row 8 gives position 2 (row 12), and a kept row 20 is
    // capped to position 2 as well. The return for an empty table above keeps size() - 1 from
    // wrapping around.
    const std::size_t position =
        keep ? std::min(listed.position_at_or_after(keep->row), listed.size() - 1) : 0;
    select(static_cast<int>(position), keep ? static_cast<int>(keep->column) : 0, false);
    // Has to come after select(), which clears start_cell. It is set only when no cell was kept; a
    // kept cell counts as already visited.
    if (!keep)
        start_cell = current_cell();
}

bool DataTableWindow::show_cell(std::size_t number, std::int64_t column) {
    if (!table_model->has_record())
        return false;
    // A negative column means the whole row: column 0 is then the one shown, and the sign is
    // tested again in the call to select().
    const int shown_column = column < 0 ? 0 : static_cast<int>(column);
    // The scroll target is the row already at the top of the view, so the table moves only
    // sideways until the column's heading is visible. rowAt(0) is negative when no row is there,
    // and row 0 is used then.
    if (number < first_table_row(table_model->header_mode())) {
        // The row that names the columns is the table's header.
        if (shown_column < table_model->columnCount())
            table->scrollTo(
                table_model->index(table->rowAt(0) < 0 ? 0 : table->rowAt(0), shown_column));
        show_status(QStringLiteral("1 行目は項目名として列見出しに表示しています。"));
        return false;
    }
    if (table_model->row_of(number) < 0 && table_model->rows().is_list()) {
        // The filter hides the row: every row is listed again.
        const QSignalBlocker blocker(problem_only_check);
        // The blocked signal keeps set_problem_only(false) from listing the rows a second time. No
        // cell needs keeping in the new listing, because the wanted one is selected below.
        problem_only_check->setChecked(false);
        list_rows(TableRows::all(table_model->record(), table_model->header_mode()), std::nullopt);
    }
    // Looked up again because the listing may just have changed. It is still negative for a number
    // beyond the end of the record.
    const int row = table_model->row_of(number);
    if (row < 0)
        return false;
    // For a whole row this also sets row_mark_shown, so the next F8 goes on from the row mark to
    // the marked cells of the same row.
    select(row, shown_column, column < 0);
    show_status({});
    table->setFocus(Qt::OtherFocusReason);
    return true;
}

void DataTableWindow::go_to_row() {
    QString digits = goto_edit->text();
    digits.remove(QLatin1Char(','));
    const std::string text = digits.toStdString();
    std::size_t number = 0;
    // Reports a number too large for size_t as a failure, and the field is then ignored like an
    // empty one.
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || failure != std::errc{} || table_model->rowCount() == 0)
        return;
    const TableRows& rows = table_model->rows();
    // With rows 2, 5 and 9 listed, asking for 6 selects row 9, and so does asking for 50.
    // jump_note() gets both the number asked for and the row chosen.
    const std::size_t position = std::min(rows.position_at_or_after(number), rows.size() - 1);
    const std::size_t chosen = rows[position];
    // The jump keeps the current column, so one column can be followed down the table.
    const int column = table->currentIndex().isValid() ? table->currentIndex().column() : 0;
    select(static_cast<int>(position), column, false);
    show_status(qs(jump_note(number, chosen)));
    table->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Problems

void DataTableWindow::next_problem() {
    move_to_problem(true);
}

void DataTableWindow::previous_problem() {
    move_to_problem(false);
}

void DataTableWindow::move_to_problem(bool forward) {
    if (!table_model->has_record() || operation->busy())
        return;
    const std::optional<TableCell> current = current_cell();
    // The search looks beyond `from`, so `from` must say what has been visited. After a row mark
    // the current cell is column 0, yet that cell may carry a mark of its own: starting at
    // WHOLE_ROW_COLUMN still finds it, while starting at column 0 would pass over it. Without a
    // current cell the start lies at the far end opposite to the direction.
    MarkPosition from{};
    if (!current)
        from = forward ? MarkPosition{0, BEFORE_ROW_MARKS}
                       : MarkPosition{std::numeric_limits<std::size_t>::max(), AFTER_ROW_MARKS};
    else if (start_cell == current)
        // The first cell of rows listed anew: its row's marks are still ahead.
        from = {current->row, BEFORE_ROW_MARKS};
    else if (row_mark_shown == current)
        from = {current->row, WHOLE_ROW_COLUMN};
    else
        from = {current->row, static_cast<std::int64_t>(current->column)};
    // The full qualification is needed: inside the class, plain next_problem names the member
    // function, which hides the free one.
    const std::optional<MarkPosition> mark = ::kelvra::next_problem(
        table_model->attribution(), table_model->active(), table_model->rows(), from, forward);
    if (!mark) {
        show_status(forward ? QStringLiteral("これより後に問題はありません。")
                            : QStringLiteral("これより前に問題はありません。"));
        return;
    }
    const bool whole_row = mark->column == WHOLE_ROW_COLUMN;
    // The mark was looked for among the model's listed rows, so row_of() finds its row. For a row
    // mark select() records the cell, which the next step compares with the current one.
    select(table_model->row_of(mark->row), whole_row ? 0 : static_cast<int>(mark->column),
           whole_row);
    show_status({});
}

void DataTableWindow::set_problem_only(bool on) {
    if (!table_model->has_record())
        return;
    // Taken now, because the listing may be replaced only later, in the callback.
    const std::optional<TableCell> keep = current_cell();
    if (!on) {
        list_rows(TableRows::all(table_model->record(), table_model->header_mode()), keep);
        return;
    }
    if (operation->busy())
        return;
    // Shared by the task, which fills it, and the callback, which reads it. The inner optional
    // tells a cancelled run (no value) from one that finished without finding rows (an empty
    // list).
    auto result = std::make_shared<std::optional<RowNumbers>>();
    // The task works on copies made here, not on the model, which belongs to the GUI thread.
    // `record` is not used in the body; capturing it keeps the data alive until the task is done.
    operation->start(
        QStringLiteral("問題のある行を探しています…"),
        [result, attribution = table_model->attribution(), active = table_model->active(),
         record = table_model->shared_record()](const ProgressHook& progress) {
            *result = active_rows(attribution, active, progress);
        },
        [this, result, keep](bool) {
            if (!*result) {
                // Cancelled: every row stays listed.
                const QSignalBlocker blocker(problem_only_check);
                problem_only_check->setChecked(false);
                list_rows(TableRows::all(table_model->record(), table_model->header_mode()), keep);
                return;
            }
            // When no row is active this lists nothing: the table is empty and the count starts
            // with 0.
            list_rows(TableRows::listed(std::move(**result)), keep);
        });
}

// ---------------------------------------------------------------------------------------------
// Search

SearchQuery DataTableWindow::current_query() const {
    // The text becomes UTF-8, and step_to_match() compares it with the cells byte for byte.
    SearchQuery query{search_edit->text().toStdString(), std::nullopt};
    if (search_column->currentIndex() > 0)
        query.column = static_cast<std::size_t>(search_column->currentIndex() - 1);
    return query;
}

void DataTableWindow::find_next() {
    find(true);
}

void DataTableWindow::find_previous() {
    find(false);
}

void DataTableWindow::find(bool forward) {
    if (!table_model->has_record() || operation->busy())
        return;
    const SearchQuery query = current_query();
    if (query.needle.empty()) {
        show_status(QStringLiteral("検索する文字を入力してください。"));
        search_edit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The same text and column again reuse the rows found before and move on from the current
    // cell. list_rows() clears `found`, so the same query searches anew once the listing has
    // changed.
    if (found && found->query == query) {
        step_to_match(forward, false);
        return;
    }
    // Cleared before the start, so a cancelled search leaves no rows of an older query behind.
    found.reset();
    auto result = std::make_shared<std::optional<RowNumbers>>();
    operation->start(
        QStringLiteral("検索中…\n") + quoted(query),
        [result, record = table_model->shared_record(), rows = table_model->rows(),
         query](const ProgressHook& progress) {
            *result = search_rows(*record, rows, query, progress);
        },
        [this, result, query, forward](bool) {
            if (!*result) {
                show_status(QStringLiteral("検索を中止しました。"));
                return;
            }
            // Must be set before step_to_match(), which reads the query and the rows from it.
            found = Found{query, std::move(**result)};
            if (found->rows.empty()) {
                show_status(quoted(query) + QStringLiteral("は見つかりませんでした。"));
                return;
            }
            step_to_match(forward, true);
        });
}

// Needs a record and a value in `found`; find() makes sure of both before each call.
void DataTableWindow::step_to_match(bool forward, bool from_current) {
    const CsvData& data = table_model->record();
    const std::optional<TableCell> current = current_cell();
    // Counts rows, not hits: a row with the text in three cells adds 1, though stepping can stop
    // at each of the three.
    const QString count = quoted(found->query) + QStringLiteral("：") +
                          count_text(found->rows.size()) + QStringLiteral(" 行");
    // A new search takes the current cell itself where it holds the text.
    if (from_current && current &&
        (!found->query.column || *found->query.column == current->column)) {
        // If the current cell already holds the text, a new search stays on it in either
        // direction; pressing F3 again then moves on, because from_current is false. The test for
        // an empty needle matters because find() reports an empty text at position 0 of any
        // string.
        Row row;
        data.read_row(current->row, row);
        if (row.value_or_empty(current->column).find(found->query.needle) !=
                std::string_view::npos &&
            !found->query.needle.empty()) {
            show_status(count);
            return;
        }
    }
    // Without a current cell the step starts at row 0 going forward, or at the largest possible
    // row number going back, so that the found rows lie ahead of it.
    const TableCell from = current.value_or(
        forward ? TableCell{0, 0} : TableCell{std::numeric_limits<std::size_t>::max(), 0});
    std::optional<TableCell> match = next_match(data, found->rows, found->query, from, forward);
    if (!match) {
        show_status(count + (forward ? QStringLiteral("　これより後にはありません。")
                                     : QStringLiteral("　これより前にはありません。")));
        return;
    }
    // The found rows are among the listed ones, since a new listing clears `found`; row_of()
    // therefore has a row to return.
    select(table_model->row_of(match->row), static_cast<int>(match->column), false);
    show_status(count);
}

// ---------------------------------------------------------------------------------------------
// Copy

std::string DataTableWindow::copy_text() const {
    // The result is empty without a record, and also when there is neither a selection nor a
    // current cell.
    if (!table_model->has_record())
        return {};
    std::vector<CellBlock> blocks;
    // Blocks hold model rows and columns with both ends included, not row numbers of the record;
    // table_copy_text() gets the listed rows along with them to tell which rows they are.
    for (const QItemSelectionRange& range : table->selectionModel()->selection())
        blocks.push_back(
            {static_cast<std::size_t>(range.top()), static_cast<std::size_t>(range.bottom()),
             static_cast<std::size_t>(range.left()), static_cast<std::size_t>(range.right())});
    if (blocks.empty()) {
        const QModelIndex index = table->currentIndex();
        if (!index.isValid())
            return {};
        const auto r = static_cast<std::size_t>(index.row());
        const auto c = static_cast<std::size_t>(index.column());
        // One cell as a block: row 4, column 2 becomes {4, 4, 2, 2}.
        blocks.push_back({r, r, c, c});
    }
    return table_copy_text(table_model->record(), table_model->header_mode(), table_model->rows(),
                           blocks);
}

void DataTableWindow::copy_cells() {
    QGuiApplication::clipboard()->setText(qs(copy_text()));
}

} // namespace kelvra
