#include "app/data_table_model.h"
#include "app/data_table_rows.h"
#include "app/data_table_window.h"
#include "app/issue_rows_dialog.h"
#include "app/kelvra_app.h"
#include "generated_files.h"
#include "read/reader.h"
#include "results/attribution.h"
#include "tests/support/held_work.h"
#include "tests/support/scripted_prompts.h"
#include "text/text.h"
#include "ui/long_operation.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTest>

#include <memory>
#include <set>
#include <vector>

using namespace kelvra;

namespace {

template <class Widget> Widget* named(const QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s named %s", Widget::staticMetaObject.className(), name);
    return widget;
}

std::shared_ptr<const CsvData> record_of(const QByteArray& bytes) {
    ReadResult read = read_csv_bytes("/d/data.csv", bytes.toStdString());
    if (!read.ok())
        qFatal("%s", read.error.text.c_str());
    return std::move(read.data);
}

// The active keys of a record: every line but those of `ignored`.
std::set<IssueKey> active_keys(const CsvData& data, HeaderMode mode,
                               const std::set<IssueKey>& ignored = {}) {
    std::set<IssueKey> active;
    for (const IssueCount& line : data.tally(mode))
        if (!ignored.contains(line.key))
            active.insert(line.key);
    return active;
}

// Every mark the attribution gives, in its order, in the rows a table lists.
std::vector<MarkPosition> attribution_marks(const Attribution& attribution,
                                            const std::set<IssueKey>& active,
                                            const TableRows& rows) {
    std::vector<MarkPosition> marks;
    MarkPosition from{0, BEFORE_ROW_MARKS};
    while (const auto mark = attribution.next_mark(from, active)) {
        if (rows.position_of(mark->row))
            marks.push_back(*mark);
        from = *mark;
    }
    return marks;
}

// Every mark the model shows, row by row: the row number's, then the cells' from the left.
std::vector<MarkPosition> model_marks(const DataTableModel& model) {
    std::vector<MarkPosition> marks;
    for (int r = 0; r < model.rowCount(); ++r) {
        const std::size_t number = model.row_number(r);
        if (model.headerData(r, Qt::Vertical, DataTableModel::MarkedRole).toBool())
            marks.push_back({number, WHOLE_ROW_COLUMN});
        for (int c = 0; c < model.columnCount(); ++c) {
            if (model.data(model.index(r, c), DataTableModel::MarkedRole).toBool())
                marks.push_back({number, c});
        }
    }
    return marks;
}

// Where each 次の問題 (or 前の問題) goes until there is nothing further.
std::vector<MarkPosition> walk(DataTableWindow& window, bool forward, std::size_t limit) {
    std::vector<MarkPosition> visited;
    auto* table = named<QTableView>(window, "dataTable");
    for (std::size_t step = 0; step <= limit; ++step) {
        if (forward)
            window.next_problem();
        else
            window.previous_problem();
        const auto cell = window.current_cell();
        const bool whole_row =
            table->selectionModel()->isRowSelected(table->currentIndex().row(), QModelIndex());
        if (window.status_text().contains(QString::fromUtf8("問題はありません")))
            break;
        visited.push_back(
            {cell->row, whole_row ? WHOLE_ROW_COLUMN : static_cast<std::int64_t>(cell->column)});
    }
    return visited;
}

// The rows whose values contain `needle` (in `column` only, when given), by a plain reading.
std::vector<std::size_t> plain_search(const CsvData& data, std::size_t first,
                                      const std::string& needle,
                                      std::optional<std::size_t> column) {
    std::vector<std::size_t> rows;
    for (std::size_t n = first; n <= data.row_count(); ++n) {
        const Row row = data.row(n);
        for (std::size_t c = 0; c < row.size(); ++c) {
            if ((!column || *column == c) && row[c].find(needle) != std::string_view::npos) {
                rows.push_back(n);
                break;
            }
        }
    }
    return rows;
}

std::vector<std::size_t> values(const RowNumbers& numbers) {
    return {numbers.begin(), numbers.end()};
}

} // namespace

class TstDataTable : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QApplication::setPalette(light_palette());
        dirty = record_of(generated_file(30, 20000));
        QVERIFY(dirty->row_count() > 20000); // quoted line breaks join no rows
    }

    void listed_rows() {
        const auto data = record_of("a,b\n1,2\n3,4\n5,6\n");
        const TableRows header = TableRows::all(*data, HeaderMode::header);
        QCOMPARE(header.size(), 3u);
        QCOMPARE(header[0], 2u);
        QCOMPARE(header.position_at_or_after(1), 0u);
        QCOMPARE(header.position_at_or_after(4), 2u);
        QCOMPARE(header.position_at_or_after(9), 3u);
        QVERIFY(!header.position_of(1));
        QCOMPARE(TableRows::all(*data, HeaderMode::data).size(), 4u);
        QCOMPARE(TableRows::all(*data, HeaderMode::duplicate)[0], 1u);
        QCOMPARE(TableRows::all(*record_of(""), HeaderMode::header).size(), 0u);

        RowNumbers some;
        for (const std::size_t n : {3u, 7u, 9u})
            some.push_back(n);
        const TableRows listed = TableRows::listed(some);
        QCOMPARE(listed.position_at_or_after(4), 1u);
        QCOMPARE(*listed.position_of(9), 2u);
        QVERIFY(!listed.position_of(8));
    }

    // On a 20,000-row dirty file, the table marks exactly the cells and rows that the
    // attribution marks, with its reasons as tooltips, in every header mode and with lines
    // ignored.
    void marks_agree_with_attribution_data() {
        QTest::addColumn<HeaderMode>("mode");
        QTest::addColumn<bool>("ignore_some");
        QTest::newRow("header") << HeaderMode::header << false;
        QTest::newRow("header-ignored") << HeaderMode::header << true;
        QTest::newRow("data-ignored") << HeaderMode::data << true;
    }
    void marks_agree_with_attribution() {
        QFETCH(HeaderMode, mode);
        QFETCH(bool, ignore_some);
        const std::set<IssueKey> ignored =
            ignore_some ? std::set<IssueKey>{{Check::C003, 2}, {Check::C001, -1}, {Check::C006, 4}}
                        : std::set<IssueKey>{};
        const std::set<IssueKey> active = active_keys(*dirty, mode, ignored);
        DataTableModel model;
        model.set_record(dirty, mode, active);
        QCOMPARE(static_cast<std::size_t>(model.rowCount()),
                 dirty->row_count() - (mode == HeaderMode::header ? 1 : 0));
        const Attribution attribution(*dirty, mode);
        const std::vector<MarkPosition> expected =
            attribution_marks(attribution, active, model.rows());
        QVERIFY(expected.size() > 20000);
        QCOMPARE(model_marks(model), expected);

        // The tooltip and the colour of every mark.
        for (const MarkPosition& mark : expected) {
            const int row = model.row_of(mark.row);
            if (mark.column == WHOLE_ROW_COLUMN) {
                const auto reasons =
                    attribution.row_mark(attribution.row_findings(mark.row), active);
                QCOMPARE(model.headerData(row, Qt::Vertical, Qt::ToolTipRole).toString(),
                         QString::fromStdString(reasons_text({reasons, {}})));
                continue;
            }
            const QModelIndex index = model.index(row, static_cast<int>(mark.column));
            QCOMPARE(model.data(index, Qt::ToolTipRole).toString(),
                     QString::fromStdString(reasons_text(attribution.cell_reasons(
                         mark.row, static_cast<std::size_t>(mark.column), active))));
            QCOMPARE(model.data(index, Qt::BackgroundRole).value<QColor>(), QColor("#fff2cc"));
        }
    }

    void cells_and_headers() {
        // Row 4 is short (C001); ｱ is C003 in column 1 and the header's own C003 in column 2.
        const auto data = record_of("id,name,ﾒﾓ\n\"two\nlines\",ｱｲ,\n2,ok,\n3\n");
        DataTableModel model;
        model.set_record(data, HeaderMode::header, active_keys(*data, HeaderMode::header));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "name");
        QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "2");
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(),
                 QString::fromUtf8("two↵lines"));
        QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), "two\nlines");
        QCOMPARE(model.data(model.index(1, 2), Qt::DisplayRole).toString(),
                 QString::fromUtf8("（空欄）"));
        // The triggering characters of a marked cell, in UTF-16 units.
        const QVariantList ranges =
            model.data(model.index(0, 1), DataTableModel::TriggerRangesRole).toList();
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges[0].toPoint(), QPoint(0, 2));
        // The short row's number is marked with its reason; the header's kana mark its name.
        QVERIFY(model.headerData(2, Qt::Vertical, DataTableModel::MarkedRole).toBool());
        QVERIFY(!model.headerData(2, Qt::Vertical, Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(model.headerData(2, Qt::Vertical, Qt::ToolTipRole).toString(),
                 QString::fromUtf8("列数が一致しません"));
        QVERIFY(model.headerData(2, Qt::Horizontal, DataTableModel::MarkedRole).toBool());
        QVERIFY(!model.headerData(0, Qt::Horizontal, DataTableModel::MarkedRole).toBool());
        // Row numbers carry separators.
        QByteArray many = "a\n";
        for (int r = 0; r < 1500; ++r)
            many += "x\n";
        DataTableModel long_model;
        long_model.set_record(record_of(many), HeaderMode::header, {});
        QCOMPARE(long_model.headerData(1499, Qt::Vertical, Qt::DisplayRole).toString(), "1,501");
        // A model holds no values: a few bytes beside the record, with or without rows listed.
        QVERIFY(long_model.memory_bytes() < 4096);
    }

    // 次の問題 (F8) visits every mark in order, the row mark of a short row before its cells;
    // 前の問題 (Shift+F8) the same backwards; with "問題のある行だけ" the marks of the listed rows.
    void next_problem_visits_every_mark() {
        ScriptedPrompts prompts;
        const std::set<IssueKey> active =
            active_keys(*dirty, HeaderMode::header, {{Check::C003, 2}});
        DataTableWindow window(nullptr, prompts);
        window.show_record(dirty, HeaderMode::header, active);
        const Attribution attribution(*dirty, HeaderMode::header);
        const std::vector<MarkPosition> expected =
            attribution_marks(attribution, active, window.model().rows());
        QCOMPARE(walk(window, true, expected.size()), expected);
        // Nothing further leaves the last mark selected.
        QCOMPARE(window.current_cell()->row, expected.back().row);
        std::vector<MarkPosition> backwards = walk(window, false, expected.size());
        std::reverse(backwards.begin(), backwards.end());
        // Backwards from the last mark: every mark before it.
        QCOMPARE(backwards, std::vector<MarkPosition>(expected.begin(), expected.end() - 1));

        named<QCheckBox>(window, "dataProblemOnly")->setChecked(true);
        const TableRows& listed = window.model().rows();
        QVERIFY(listed.is_list());
        std::vector<std::size_t> active_rows_plain;
        for (std::size_t n = 2; n <= dirty->row_count(); ++n)
            if (attribution.row_is_active(n, active))
                active_rows_plain.push_back(n);
        QCOMPARE(static_cast<std::size_t>(window.model().rowCount()), active_rows_plain.size());
        QCOMPARE(window.model().row_number(0), active_rows_plain.front());
        QCOMPARE(named<QLabel>(window, "dataCount")->text(),
                 QString::fromUtf8("%1 行（全 %2 行）")
                     .arg(QString::fromStdString(
                         fmt_number(static_cast<std::int64_t>(active_rows_plain.size()))))
                     .arg(QString::fromStdString(
                         fmt_number(static_cast<std::int64_t>(dirty->row_count() - 1)))));
        window.show_record(dirty, HeaderMode::header, active); // back to the top
        const std::vector<MarkPosition> listed_marks =
            attribution_marks(attribution, active, window.model().rows());
        QCOMPARE(walk(window, true, listed_marks.size()), listed_marks);
    }

    // The search finds exactly the rows that a plain reading of the values finds, and F3 steps
    // through the matching cells in order.
    void search_matches_plain_reading_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("column"); // -1: every column
        QTest::newRow("kana") << QString::fromUtf8("ｱｲ") << -1;
        QTest::newRow("quote in a quoted value") << QString::fromUtf8("q\"t") << -1;
        QTest::newRow("line break") << QString::fromUtf8("line\nb") << -1;
        QTest::newRow("across a delimiter finds nothing") << QString::fromUtf8("plain,") << -1;
        QTest::newRow("one column") << QString::fromUtf8("??") << 3;
        QTest::newRow("none") << QString::fromUtf8("absent") << -1;
    }
    void search_matches_plain_reading() {
        QFETCH(QString, needle);
        QFETCH(int, column);
        const SearchQuery query{needle.toStdString(),
                                column < 0 ? std::nullopt
                                           : std::optional<std::size_t>(std::size_t(column))};
        const TableRows rows = TableRows::all(*dirty, HeaderMode::header);
        const auto found = search_rows(*dirty, rows, query);
        QVERIFY(found);
        const std::vector<std::size_t> plain = plain_search(*dirty, 2, query.needle, query.column);
        QCOMPARE(values(*found), plain);
        if (needle == "absent" || needle.contains(','))
            QVERIFY(plain.empty());

        // The window's F3 goes through the same rows in order.
        ScriptedPrompts prompts;
        DataTableWindow window(nullptr, prompts);
        window.show_record(dirty, HeaderMode::header, {});
        named<QLineEdit>(window, "dataSearch")->setText(needle);
        named<QComboBox>(window, "dataSearchColumn")->setCurrentIndex(column + 1);
        std::vector<std::size_t> visited;
        for (std::size_t step = 0; step <= plain.size() * 5 + 1; ++step) {
            window.find_next();
            if (window.status_text().contains(QString::fromUtf8("ありません")) ||
                window.status_text().contains(QString::fromUtf8("見つかりませんでした")))
                break;
            const std::size_t row = window.current_cell()->row;
            if (visited.empty() || visited.back() != row)
                visited.push_back(row);
        }
        QCOMPARE(visited, plain);
    }

    // What a search found is not reused once "問題のある行だけ" lists other rows (a line
    // ignored): F3 then searches the rows listed now.
    void search_follows_the_filter() {
        ScriptedPrompts prompts;
        DataTableWindow window(nullptr, prompts);
        window.show_record(dirty, HeaderMode::header, active_keys(*dirty, HeaderMode::header));
        named<QCheckBox>(window, "dataProblemOnly")->setChecked(true);
        named<QLineEdit>(window, "dataSearch")->setText("plain");
        window.find_next();
        window.set_active(
            active_keys(*dirty, HeaderMode::header, {{Check::C003, 1}, {Check::C003, 2}}));
        const TableRows listed = window.model().rows();
        std::vector<std::size_t> expected;
        for (std::size_t p = 0; p < listed.size(); ++p) {
            Row row;
            if (row_matches(*dirty, listed[p], {"plain", std::nullopt}, row))
                expected.push_back(listed[p]);
        }
        std::vector<std::size_t> visited;
        for (std::size_t step = 0; step <= expected.size() * 5; ++step) {
            window.find_next();
            if (window.status_text().contains(QString::fromUtf8("ありません")))
                break;
            if (visited.empty() || visited.back() != window.current_cell()->row)
                visited.push_back(window.current_cell()->row);
        }
        QVERIFY(!visited.empty());
        // The cell kept from before the filter may start the walk past the first matches.
        QVERIFY(std::includes(expected.begin(), expected.end(), visited.begin(), visited.end()));
        QCOMPARE(visited.back(), expected.back());
    }

    // On the worker thread the search shows its progress dialog; キャンセル leaves the cell
    // where it was and says so, a search left to run selects its first match.
    void search_runs_as_a_long_operation_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("finished") << false;
    }
    void search_runs_as_a_long_operation() {
        QFETCH(bool, cancel);
        ScriptedPrompts prompts;
        DataTableWindow window(nullptr, prompts);
        HeldWork held;
        prompts.pacing = held.pacing();
        window.show_record(dirty, HeaderMode::header, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto start = window.current_cell();
        named<QLineEdit>(window, "dataSearch")->setText(QString::fromUtf8("ｱｲ"));
        window.find_next();
        QVERIFY(held.wait_until_held());
        QTRY_VERIFY(window.findChild<ProgressDialog*>());
        auto* dialog = window.findChild<ProgressDialog*>();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->label->text(), QString::fromUtf8("検索中…\n「ｱｲ」"));
        if (cancel)
            QTest::mouseClick(dialog->cancel_btn, Qt::LeftButton);
        held.release();
        QTRY_VERIFY(!window.findChild<ProgressDialog*>() ||
                    !window.findChild<ProgressDialog*>()->isVisible());
        QTRY_VERIFY(!window.status_text().isEmpty());
        if (cancel) {
            QCOMPARE(window.status_text(), QString::fromUtf8("検索を中止しました。"));
            QCOMPARE(window.current_cell(), start);
        } else {
            QVERIFY(window.status_text().startsWith(QString::fromUtf8("「ｱｲ」：")));
            const Row row = dirty->row(window.current_cell()->row);
            QVERIFY(row.value_or_empty(window.current_cell()->column).find("ｱｲ") !=
                    std::string_view::npos);
        }
    }

    void search_can_be_cancelled() {
        const TableRows rows = TableRows::all(*dirty, HeaderMode::header);
        int calls = 0;
        const auto found = search_rows(*dirty, rows, {"ｱ", std::nullopt},
                                       [&](std::uint64_t, std::uint64_t) { return ++calls < 2; });
        QVERIFY(!found);
    }

    void go_to_row_and_show_cell() {
        ScriptedPrompts prompts;
        DataTableWindow window(nullptr, prompts);
        window.show_record(dirty, HeaderMode::header, active_keys(*dirty, HeaderMode::header));
        auto* field = named<QLineEdit>(window, "dataGoTo");
        field->setText("12,345");
        window.go_to_row();
        QCOMPARE(window.current_cell()->row, 12345u);
        field->setText("99999999");
        window.go_to_row();
        QCOMPARE(window.current_cell()->row, dirty->row_count());
        QVERIFY(window.status_text().contains(QString::fromUtf8("最後の")));

        // A jump to a row that the filter hides lists every row again.
        named<QCheckBox>(window, "dataProblemOnly")->setChecked(true);
        std::size_t hidden = 2;
        while (window.model().row_of(hidden) >= 0)
            ++hidden;
        QVERIFY(window.show_cell(hidden, 3));
        QVERIFY(!named<QCheckBox>(window, "dataProblemOnly")->isChecked());
        QCOMPARE(window.current_cell(), (TableCell{hidden, 3}));
        // The row that names the columns is no row of the table.
        QVERIFY(!window.show_cell(1, 0));
        QVERIFY(window.status_text().contains(QString::fromUtf8("列見出し")));
    }

    // Ctrl+C copies the selected cells as tab-separated text; whole rows with the header line
    // and their row numbers.
    void copy() {
        const auto data = record_of("id,name,note\n1,a,\"x\ty\"\n2,b,plain\n3,c,z\n");
        ScriptedPrompts prompts;
        DataTableWindow window(nullptr, prompts);
        window.show_record(data, HeaderMode::header, {});
        auto* table = named<QTableView>(window, "dataTable");
        const DataTableModel& model = window.model();
        QItemSelectionModel* selection = table->selectionModel();
        selection->select(QItemSelection(model.index(0, 1), model.index(1, 2)),
                          QItemSelectionModel::ClearAndSelect);
        QCOMPARE(QString::fromStdString(window.copy_text()),
                 QString::fromUtf8("a\t\"x\ty\"\nb\tplain\n"));
        // Cells apart: the columns of both, empty where a cell is not selected.
        selection->select(QItemSelection(model.index(0, 0), model.index(0, 0)),
                          QItemSelectionModel::ClearAndSelect);
        selection->select(QItemSelection(model.index(2, 2), model.index(2, 2)),
                          QItemSelectionModel::Select);
        QCOMPARE(QString::fromStdString(window.copy_text()), QString::fromUtf8("1\t\n\tz\n"));
        table->selectRow(0);
        selection->select(model.index(2, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QString rows =
            QString::fromUtf8("行番号\tid\tname\tnote\n2\t1\ta\t\"x\ty\"\n4\t3\tc\tz\n");
        QCOMPARE(QString::fromStdString(window.copy_text()), rows);
        QApplication::clipboard()->clear();
        table->setFocus();
        QTest::keySequence(table, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), rows);
    }

    void keyboard() {
        ScriptedPrompts prompts;
        DataTableWindow window(nullptr, prompts);
        window.show_record(dirty, HeaderMode::header, active_keys(*dirty, HeaderMode::header));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = named<QTableView>(window, "dataTable");
        QTRY_COMPARE(QApplication::focusWidget(), table);
        // Every button and box can be reached with Alt and a letter, each letter once.
        QSet<QChar> letters;
        for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (qobject_cast<QLineEdit*>(button->parent()) || button->parent() == table)
                continue;
            const auto match = QRegularExpression(R"(\(&(\w)\))").match(button->text());
            QVERIFY2(match.hasMatch(), qPrintable(button->text()));
            QVERIFY2(!letters.contains(match.captured(1)[0]), qPrintable(button->text()));
            letters.insert(match.captured(1)[0]);
        }
        // F8 and Shift+F8 move between the marks.
        QTest::keyClick(table, Qt::Key_F8);
        const auto first = window.current_cell();
        QTest::keyClick(table, Qt::Key_F8);
        QVERIFY(window.current_cell() != first);
        QTest::keyClick(table, Qt::Key_F8, Qt::ShiftModifier);
        QCOMPARE(window.current_cell(), first);
        // Ctrl+F goes to the search field, F3 searches from there, Tab leaves the table.
        QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(window, "dataSearch"));
        QTest::keyClicks(named<QLineEdit>(window, "dataSearch"), "plain");
        QTest::keyClick(named<QLineEdit>(window, "dataSearch"), Qt::Key_F3);
        QVERIFY(window.status_text().startsWith(QString::fromUtf8("「plain」：")));
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != table);
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    // The main window opens the table from its button and Ctrl+D, from a row of the rows
    // dialog (its button or a double click) and from a result line, and keeps it in step with
    // the ignored lines and the header mode.
    void opened_from_the_main_window() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QVERIFY(!named<QPushButton>(app, "dataTableButton")->isEnabled());
        app.load_record(dirty);
        QTest::mouseClick(named<QPushButton>(app, "dataTableButton"), Qt::LeftButton);
        DataTableWindow* table = app.data_table_window();
        QVERIFY(table && table->isVisible());
        QCOMPARE(table->model().shared_record(), dirty);
        QCOMPARE(table->model().active(), app._active_issue_keys());
        table->hide();
        QTest::keyClick(&app, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(table->isVisible());

        // The rows dialog of (C003, 2): the 100th row listed, by its button and by a double
        // click on another row.
        const IssueKey key{Check::C003, 2};
        const RowNumbers rows = Attribution(*dirty, HeaderMode::header).rows_for(key);
        QVERIFY(rows.size() > 200);
        prompts.on_dialog = [](QDialog& dialog) {
            auto* view = named<QTableView>(dialog, "rowsTable");
            view->setCurrentIndex(view->model()->index(99, 0));
            QTest::mouseClick(named<QPushButton>(dialog, "showInTableButton"), Qt::LeftButton);
            return dialog.result();
        };
        app.open_issue_rows(key);
        QCOMPARE(table->current_cell(), (TableCell{rows[99], 2}));
        QVERIFY(table->model().cell_marked(rows[99], 2));
        prompts.on_dialog = [](QDialog& dialog) {
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog))
                return 0;
            auto* view = named<QTableView>(dialog, "rowsTable");
            view->scrollTo(view->model()->index(150, 3));
            const QRect cell = view->visualRect(view->model()->index(150, 3));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            return dialog.result();
        };
        app.open_issue_rows(key);
        QCOMPARE(table->current_cell(), (TableCell{rows[150], 2}));

        // A result line's "データ全体で表示": its first row below the names row.
        table->show_cell(dirty->row_count(), 0);
        named<QPushButton>(app, "showInTableButton")->click();
        const IssueKey first_line = dirty->tally(HeaderMode::header).front().key;
        const RowNumbers first_rows = Attribution(*dirty, HeaderMode::header).rows_for(first_line);
        QCOMPARE(table->current_cell()->row, first_rows[first_rows.lower_bound(2)]);

        // Ticking a line unmarks its cells in the table; a new header mode keeps the row.
        app.findChildren<QCheckBox*>("issueCheckBox").front()->setChecked(true);
        QCOMPARE(table->model().active(), app._active_issue_keys());
        table->show_cell(500, 1);
        named<QRadioButton>(app, "headerAsData")->setChecked(true);
        QCOMPARE(table->model().header_mode(), HeaderMode::data);
        QCOMPARE(table->current_cell(), (TableCell{500, 1}));
        QCOMPARE(table->model().row_number(0), 1u);
    }

  private:
    std::shared_ptr<const CsvData> dirty;
};

QTEST_MAIN(TstDataTable)
#include "tst_data_table.moc"
