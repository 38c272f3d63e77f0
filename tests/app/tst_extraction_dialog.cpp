/*
 * Drives the extraction dialog through its own widgets and checks what a user would see or find on
 * disk: the two lists, blank columns, the save and message boxes, the written bytes, and the
 * repairs made while writing. The scripted prompts object stands between the dialog and its boxes.
 * A test fills in the answers first, clicks, and then reads back which boxes and save dialogs were
 * requested. Without held pacing, an export is complete when the click returns, so its results are
 * read at once. Tests that hold the worker, or that wait for repair counts, must poll instead.
 */
#include "app/add_blank_column_dialog.h"
#include "app/extraction_dialog.h"
#include "tests/support/held_work.h"
#include "tests/support/records.h"
#include "tests/support/scripted_prompts.h"
#include "text/cp932.h"
#include "ui/long_operation.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <map>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

// The first row serves as the names when the header mode says so. Rows may differ in length and
// the table may be empty. The default path is only a label, because the values come from `rows`
// and not from disk.
std::shared_ptr<const CsvData> make_data(const Table& rows, std::string path = "/data/in.csv") {
    return std::make_shared<const CsvData>(record_from_values(path, Encoding::utf8, ',', rows));
}

// Seven columns named c0 to c6, and two data rows.
std::shared_ptr<const CsvData> seven_columns(std::string path = "/data/in.csv") {
    // Each value tells its own column, so exported bytes show which columns were written and in
    // what order. For example, columns 1 and 0 give the rows `1,0` and `b,a`.
    return make_data({{"c0", "c1", "c2", "c3", "c4", "c5", "c6"},
                      {"0", "1", "2", "3", "4", "5", "6"},
                      {"a", "b", "c", "d", "e", "f", "g"}},
                     std::move(path));
}

// Top to bottom, so comparing the result checks order as well as content. A source column reads as
// its index from 0, two spaces and its name; a blank column has `-` in place of the index.
QStringList labels(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// The row must exist: `QListWidget::item` returns null outside the list, and the result is
// dereferenced here.
ExtractionItem item_at(const QListWidget* list, int row) {
    return list->item(row)->data(Qt::UserRole).value<ExtractionItem>();
}

// A real mouse click, so the list applies its own rules for Ctrl and for the current entry.
// `visualItemRect` is in viewport coordinates, which is why the viewport receives the click and
// not the list itself. Callers show the dialog first so that the entries are laid out.
void click_entry(QListWidget* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualItemRect(list->item(row)).center());
}

// The order of `rows` matters: entries are selected one at a time, and "→" appends them in that
// order, so {1, 0} gives column 1 and then column 0. Only the selection is changed; a current row
// set earlier stays current.
void select_rows(QListWidget* list, std::initializer_list<int> rows) {
    list->clearSelection();
    for (const int row : rows)
        list->item(row)->setSelected(true);
}

// The marker keeps a file that cannot be opened apart from one that is empty, so a missing export
// cannot pass as an empty one.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Answers the blank-column dialog with `name`, pressing OK (or Cancel).
std::function<int(QDialog&)> answer_blank(const QString& name, bool ok = true) {
    // Both values are captured by copy because the callback runs later, inside the click that
    // opens the dialog. The cast to a reference throws `std::bad_cast` if some other dialog turns
    // up, so a wrong dialog cannot go unnoticed.
    return [name, ok](QDialog& dialog) {
        auto& blank = dynamic_cast<AddBlankColumnDialog&>(dialog);
        blank.name_edit->setText(name);
        blank.buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        return blank.result();
    };
}

// Values for every rule but invisible, marks and alnum, in two columns besides an ID.
std::shared_ptr<const CsvData> dirty_values(std::string path = "/data/in.csv") {
    // The counts in the repair tests follow from these cells. In column 1 the name and rows 1 to 6
    // hold half-width kana, which makes 7 values. Column 2 has one trailing wide space, one wave
    // dash, one garbled value that can be restored and one that cannot. Both garbled values also
    // contain half-width kana, so the kana rule alone changes 7 + 2 = 9 values. Changing a cell
    // here changes the numbers expected below.
    return make_data({{"ID", "ﾒﾓ", "住所"},
                      {"1", "ｶﾞｽ", "東京都\u3000"},
                      {"2", "ﾊﾟﾝ", "〜"},
                      {"3", "ｱ", "ok"},
                      {"4", "ｲ", "ok"},
                      {"5", "ｳ", "ok"},
                      {"6", "ｴ", "ok"},
                      {"7", "ok", "縺薙ｓ縺ｫ縺｡縺ｯ"},
                      {"8", "ok", "縺薙ｓ縺ｫ縺"}},
                     std::move(path));
}

// One text per rule, in the order of the rule boxes, whether the rule is ticked or not. An
// unticked rule gives an empty string, so position 2 is always the kana rule and position 6 the
// spaces rule.
QStringList count_texts(const ExtractionDialog& dialog) {
    QStringList texts;
    for (const QLabel* count : dialog.rule_counts)
        texts << count->text();
    return texts;
}

// The numeric value of the rule is the index of its box, so the enum and the array of boxes must
// keep the same order. Setting the box emits its signal just as a click would, but only when the
// state really changes.
void tick(ExtractionDialog& dialog, RepairRule rule, bool on = true) {
    dialog.rule_boxes[static_cast<std::size_t>(rule)]->setChecked(on);
}

} // namespace

// Qt Test runs the private slots as separate tests, and calls a slot once for each row of the slot
// with the same name and `_data` added. The class has no fields: each test builds its own prompts
// and dialog, so tests do not depend on each other. The prompts come before the dialog in each
// test because the dialog goes on using them after construction, and so they must be destroyed
// last.
class TstExtractionDialog : public QObject {
    Q_OBJECT

  private slots:
    void construction() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        // The version is joined to the title as adjacent string literals, so `KELVRA_VERSION` has
        // to be a string literal and not a number.
        QCOMPARE(dialog.windowTitle(), QString("簡易抽出 - Version " KELVRA_VERSION));
        // 1180 x 700 where the screen has room for it.
        QCOMPARE(dialog.size(),
                 size_within(QSize(1180, 700), dialog.screen()->availableGeometry().size()));
        QCOMPARE(dialog.styleSheet(), dialog_style_sheet());
        QCOMPARE(dialog.available->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(dialog.selected->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(dialog.selected->count(), 0);

        const auto* title = dialog.findChild<QLabel*>("dialogTitle");
        QVERIFY(title);
        QCOMPARE(title->text(), QString("必要な項目だけを選んで、渡すCSVの構成を作成します。"));

        const auto* splitter = dialog.findChild<QSplitter*>();
        QVERIFY(splitter);
        // The three areas are checked by position, since the order of the splitter's widgets is
        // their order from left to right. `isAncestorOf` then shows that each list really sits in
        // its area and not just somewhere in the dialog.
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
        QCOMPARE(splitter->count(), 3);
        QCOMPARE(splitter->widget(0)->objectName(), QString("inputArea"));
        QCOMPARE(splitter->widget(1)->objectName(), QString("buttonArea"));
        QCOMPARE(splitter->widget(2)->objectName(), QString("outputArea"));
        QVERIFY(splitter->widget(0)->isAncestorOf(dialog.available));
        QVERIFY(splitter->widget(0)->isAncestorOf(dialog.select_all_btn));
        QVERIFY(splitter->widget(2)->isAncestorOf(dialog.selected));

        // Both areas use the same object names for their labels, so the search has to start from
        // one area. A missing label gives an empty string, which fails the comparison with a
        // readable message where a null pointer would crash.
        const auto text_in = [&](int area, const char* object_name) {
            const auto* label = splitter->widget(area)->findChild<QLabel*>(object_name);
            return label != nullptr ? label->text() : QString();
        };
        QCOMPARE(text_in(0, "areaTitle"), QString("入力エリア"));
        QCOMPARE(text_in(0, "areaSubTitle"), QString("元CSVに存在する項目"));
        QCOMPARE(text_in(2, "areaTitle"), QString("抽出エリア"));
        QCOMPARE(text_in(2, "areaSubTitle"), QString("書き出すCSVの項目"));

        QCOMPARE(dialog.select_all_btn->text(), QString("全選択"));
        QCOMPARE(dialog.select_all_btn->objectName(), QString());
        QCOMPARE(dialog.export_btn->text(), QString("CSVを書き出す"));
        QCOMPARE(dialog.export_btn->objectName(), QString());
        QCOMPARE(dialog.export_btn->minimumHeight(), 42);

        const auto* version = dialog.findChild<QLabel*>("dialogVersionLabel");
        QVERIFY(version);
        QCOMPARE(version->text(), QString("Version " KELVRA_VERSION));
        QCOMPARE(version->alignment(), Qt::AlignRight | Qt::AlignVCenter);

        // The window context lets the Delete key work wherever the focus is inside the dialog,
        // including in the input list, as `delete_key_works_with_the_focus_in_the_input_list`
        // checks.
        QCOMPARE(dialog.delete_shortcut->key(), QKeySequence(Qt::Key_Delete));
        QCOMPARE(dialog.delete_shortcut->parent(), &dialog);
        QCOMPARE(dialog.delete_shortcut->context(), Qt::WindowShortcut);
    }

    void buttons_data() {
        // Buttons are given by name because the data rows are made before any dialog exists;
        // `buttons` turns each name into a pointer.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("object_name");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("add") << "add_btn"
                             << "→"
                             << "moveButton"
                             << "選択した項目を抽出側へ追加";
        QTest::newRow("back") << "back_btn"
                              << "←"
                              << "moveButton"
                              << "選択した項目を入力側へ戻す";
        QTest::newRow("up") << "up_btn"
                            << "↑"
                            << "editButton"
                            << "抽出項目を上へ移動";
        QTest::newRow("down") << "down_btn"
                              << "↓"
                              << "editButton"
                              << "抽出項目を下へ移動";
        QTest::newRow("del") << "del_btn"
                             << "DEL"
                             << "editButton"
                             << "抽出項目を削除";
        QTest::newRow("blank") << "blank_btn"
                               << "空欄を追加"
                               << "addBlankButton"
                               << "元CSVにない空欄の項目を抽出側へ追加";
    }
    void buttons() {
        QFETCH(QString, member);
        QFETCH(QString, text);
        QFETCH(QString, object_name);
        QFETCH(QString, tooltip);
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        // A name in the data rows that is not in this map makes `at` throw, so a new row needs an
        // entry here too.
        const std::map<QString, QPushButton*> members{
            {"add_btn", dialog.add_btn}, {"back_btn", dialog.back_btn},
            {"up_btn", dialog.up_btn},   {"down_btn", dialog.down_btn},
            {"del_btn", dialog.del_btn}, {"blank_btn", dialog.blank_btn}};
        const QPushButton* button = members.at(member);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->objectName(), object_name);
        QCOMPARE(button->toolTip(), tooltip);
        QCOMPARE(button->minimumHeight(), 42);
        QCOMPARE(button->parentWidget()->objectName(), QString("buttonArea"));
    }

    void button_order() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        // `findChildren` gives the buttons in the order they became children of the area, so this
        // checks the order in which they were added, not their places on the screen.
        const QList<QPushButton*> in_area =
            dialog.findChild<QWidget*>("buttonArea")->findChildren<QPushButton*>();
        QCOMPARE(in_area, (QList<QPushButton*>{dialog.add_btn, dialog.back_btn, dialog.up_btn,
                                               dialog.down_btn, dialog.del_btn, dialog.blank_btn}));
    }

    void encoding_radio_buttons() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        // Compared character for character, so any change to the radio buttons' style in the
        // dialog, even to spacing, has to be made here as well.
        const QString sheet =
            "QRadioButton { spacing: 5px; border: 1px solid transparent; border-radius: 3px; }\n"
            "QRadioButton:focus { border: 1px solid #3b82c4; }\n"
            "QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid #666; "
            "border-radius: 6px; background: white; }\n"
            "QRadioButton::indicator:checked { background: #333; border: 1px solid #333; }";
        // Left to right in the bottom bar.
        const struct {
            QRadioButton* radio;
            QString text;
            OutputEncoding encoding;
        } choices[] = {
            {dialog.cp932_radio, "CP932（Windows）", OutputEncoding::cp932},
            {dialog.utf8_bom_radio, "UTF-8（BOM付き・Excel向け）", OutputEncoding::utf8_bom},
            {dialog.utf8_radio, "Unicode（UTF-8）", OutputEncoding::utf8},
        };
        QCOMPARE(dialog.output_encoding(), OutputEncoding::utf8);
        // Widths and positions mean something only after the layout has run, so the dialog is
        // shown and exposed before they are read.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRadioButton* left = nullptr;
        for (const auto& choice : choices) {
            QCOMPARE(choice.radio->text(), choice.text);
            // Having the same parent matters twice: Qt makes radio buttons with a common parent
            // exclusive by default, and their geometries share one coordinate system, so left and
            // right edges can be compared.
            QCOMPARE(choice.radio->parent(), &dialog);
            QCOMPARE(choice.radio->styleSheet(), sheet);
            QCOMPARE(choice.radio->isChecked(), choice.encoding == OutputEncoding::utf8);
            // Side by side, each wide enough for its whole text.
            QVERIFY(choice.radio->width() >= choice.radio->sizeHint().width());
            if (left != nullptr)
                QVERIFY(left->geometry().right() < choice.radio->geometry().left());
            left = choice.radio;
        }
        // After the loop `left` is the last radio button, so the export button must lie to the
        // right of all three.
        QVERIFY(left->geometry().right() < dialog.export_btn->geometry().left());

        // UTF-8 is checked at the start and clicked last, so each click really changes the choice.
        // The inner loop checks that the earlier choice was released.
        for (const auto& choice : choices) {
            QTest::mouseClick(choice.radio, Qt::LeftButton);
            QCOMPARE(dialog.output_encoding(), choice.encoding);
            for (const auto& other : choices)
                QCOMPARE(other.radio->isChecked(), other.radio == choice.radio);
        }
    }

    void input_list_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected");
        // The header row has three values and the data row four, so the list must take its length
        // from the longest row. Column 1 has an empty name and column 3 has none at all; both fall
        // back to `列` and the index. In data mode the first row is data, so every column gets the
        // fallback.
        const QStringList named{"0  ID", "1  列 1", "2  名前", "3  列 3"};
        QTest::newRow("header") << int(HeaderMode::header) << named;
        QTest::newRow("duplicate") << int(HeaderMode::duplicate) << named;
        QTest::newRow("data") << int(HeaderMode::data)
                              << QStringList{"0  列 0", "1  列 1", "2  列 2", "3  列 3"};
    }
    void input_list() {
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        ScriptedPrompts prompts;
        ExtractionDialog dialog(make_data({{"ID", "", "名前"}, {"1", "2", "3", "4"}}),
                                static_cast<HeaderMode>(mode), nullptr, prompts);
        QCOMPARE(labels(dialog.available), expected);
        for (int row = 0; row < dialog.available->count(); ++row) {
            const ExtractionItem item = item_at(dialog.available, row);
            QCOMPARE(item.kind, ExtractionItem::Kind::original);
            QCOMPARE(item.column, std::size_t(row));
            // Builds the label again from the stored item, so the text shown and the data behind
            // it cannot drift apart.
            QCOMPARE(QString("%1  %2").arg(row).arg(QString::fromStdString(item.name)),
                     expected[row]);
        }
    }

    void no_rows_no_columns_but_blanks_export() {
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        // A table without rows has no columns to offer, but a blank column does not need any. The
        // export then holds just the line of names.
        ExtractionDialog dialog(make_data({}), HeaderMode::header, nullptr, prompts);
        QCOMPARE(dialog.available->count(), 0);
        // The answer has to be in place before the click, because the dialog is opened and
        // answered while the click is being handled.
        prompts.on_dialog = answer_blank("備考");
        dialog.blank_btn->click();
        prompts.save_answers << dir.filePath("out.csv");
        dialog.export_btn->click();
        QCOMPARE(read_all(dir.filePath("out.csv")), QByteArray("備考\r\n"));
    }

    // Column 5 selected, then column 2 with Ctrl: 5 comes first.
    void adding_keeps_the_selection_order() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        // The dialog must be visible here, since the entries are clicked at their positions on the
        // screen.
        dialog.show();
        click_entry(dialog.available, 5);
        click_entry(dialog.available, 2, Qt::ControlModifier);
        QCOMPARE(dialog.available->selectedItems().size(), 2);
        dialog.add_btn->click();
        QCOMPARE(labels(dialog.selected), (QStringList{"5  c5", "2  c2"}));
        // Adding clears the input selection but leaves the entries themselves: the input list
        // still has all seven columns, and the output list gets copies.
        QVERIFY(dialog.available->selectedItems().isEmpty());
        QCOMPARE(dialog.selected->currentRow(), 1);
        QCOMPARE(item_at(dialog.selected, 0), ExtractionItem::original(5, "c5"));
        QCOMPARE(dialog.available->count(), 7);
    }

    // After "→" or "空欄を追加" only the entries just added are selected, whatever was selected
    // before, and the last of them is current: DEL then takes exactly those. When "→" adds
    // nothing, the selection stays.
    void adding_selects_only_the_new_entries_data() {
        QTest::addColumn<QList<int>>("prior");    // output rows selected before the second "→"
        QTest::addColumn<QList<int>>("added");    // input rows of the second "→"; empty: a blank
        QTest::addColumn<QList<int>>("expected"); // output rows selected after it
        QTest::addColumn<int>("current");
        // Every case starts with columns 0, 1 and 2 in output rows 0 to 2, so the first new entry
        // lands in row 3. Adding columns 5 and 3 fills rows 3 and 4, and row 4 becomes current.
        QTest::newRow("nothing selected before")
            << QList<int>{} << QList<int>{5, 3} << QList<int>{3, 4} << 4;
        QTest::newRow("a selection before")
            << QList<int>{0, 2} << QList<int>{6, 4} << QList<int>{3, 4} << 4;
        QTest::newRow("straight after the first")
            << QList<int>{0, 1, 2} << QList<int>{4} << QList<int>{3} << 3;
        // Column 0 is already in the output, so of the three columns only 4 and 5 are appended, in
        // rows 3 and 4.
        QTest::newRow("with a refused column")
            << QList<int>{1} << QList<int>{4, 0, 5} << QList<int>{3, 4} << 4;
        // Nothing is appended, so both the selection and the current row stay at the earlier row
        // 2.
        QTest::newRow("only refused columns")
            << QList<int>{2} << QList<int>{0, 1} << QList<int>{2} << 2;
        QTest::newRow("a blank column") << QList<int>{0, 1} << QList<int>{} << QList<int>{3} << 3;
    }
    void adding_selects_only_the_new_entries() {
        QFETCH(QList<int>, prior);
        QFETCH(QList<int>, added);
        QFETCH(QList<int>, expected);
        QFETCH(int, current);
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        // `selectedItems` promises no order by row, so the rows are sorted before they are
        // compared.
        const auto selection = [&] {
            QList<int> rows;
            for (const QListWidgetItem* entry : dialog.selected->selectedItems())
                rows << dialog.selected->row(entry);
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        // Columns 0, 1 and 2 added one at a time, as the fault was found.
        for (const int column : {0, 1, 2}) {
            // Added in this order, each column lands in the output row with its own number, so
            // `column` serves for both the expected selection and the current row.
            select_rows(dialog.available, {column});
            dialog.add_btn->click();
            QCOMPARE(selection(), QList<int>{column});
            QCOMPARE(dialog.selected->currentRow(), column);
        }
        dialog.selected->clearSelection();
        // The `Select` flag adds the row to the selection and makes it current. Without the flag,
        // each call would replace the selection made before it, and only the last row of `prior`
        // would remain.
        for (const int row : prior)
            dialog.selected->setCurrentRow(row, QItemSelectionModel::Select);
        // An empty list stands for the blank-column case, so "→" with nothing selected cannot be
        // expressed in these rows; `a_column_already_in_the_output_is_ignored` covers it.
        if (added.isEmpty()) {
            prompts.on_dialog = answer_blank("備考");
            dialog.blank_btn->click();
        } else {
            dialog.available->clearSelection();
            for (const int row : added)
                dialog.available->item(row)->setSelected(true);
            dialog.add_btn->click();
        }
        QCOMPARE(selection(), expected);
        QCOMPARE(dialog.selected->currentRow(), current);

        // DEL takes the selected entries only.
        const int before = dialog.selected->count();
        // The number of entries that go must equal the number selected. With two new entries, five
        // become three; with only refused columns, three become two.
        dialog.del_btn->click();
        QCOMPARE(dialog.selected->count(), before - int(expected.size()));
    }

    void a_column_already_in_the_output_is_ignored() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        select_rows(dialog.available, {1});
        dialog.add_btn->click();
        // The column already present is placed in the middle of the selection on purpose: it must
        // be skipped without a box and without stopping the one after it.
        select_rows(dialog.available, {3, 1, 4});
        dialog.add_btn->click();
        QCOMPARE(labels(dialog.selected), (QStringList{"1  c1", "3  c3", "4  c4"}));
        QVERIFY(prompts.boxes.empty());

        // Once removed it can come back, at the bottom.
        select_rows(dialog.selected, {0});
        dialog.back_btn->click();
        select_rows(dialog.available, {1});
        dialog.add_btn->click();
        QCOMPARE(labels(dialog.selected), (QStringList{"3  c3", "4  c4", "1  c1"}));

        // "→" without a selection does nothing.
        dialog.add_btn->click();
        // The add before this one cleared the input selection, so the last click found nothing to
        // add.
        QCOMPARE(dialog.selected->count(), 3);
    }

    void select_all_then_add_appends_the_missing_columns_in_order() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        // Column 4 goes in first, so the result shows that existing entries keep their place and
        // the missing ones follow in column order: 4, then 0, 1, 2, 3, 5, 6.
        select_rows(dialog.available, {4});
        dialog.add_btn->click();
        dialog.select_all_btn->click();
        QCOMPARE(dialog.available->selectedItems().size(), 7);
        dialog.add_btn->click();
        QCOMPARE(labels(dialog.selected),
                 (QStringList{"4  c4", "0  c0", "1  c1", "2  c2", "3  c3", "5  c5", "6  c6"}));
        QCOMPARE(dialog.selected->currentRow(), 6);
    }

    void removing_takes_every_selected_entry() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        dialog.select_all_btn->click();
        dialog.add_btn->click();
        // The rows are neither adjacent nor in order, so a removal that used row numbers already
        // shifted by an earlier one would take the wrong entries. Columns 5, 0 and 3 go, and 1, 2,
        // 4 and 6 stay.
        select_rows(dialog.selected, {5, 0, 3});
        dialog.del_btn->click();
        QCOMPARE(labels(dialog.selected), (QStringList{"1  c1", "2  c2", "4  c4", "6  c6"}));
        QCOMPARE(dialog.available->count(), 7);

        // With nothing selected the button must leave the list alone, rather than fall back on the
        // current entry.
        dialog.selected->clearSelection();
        dialog.back_btn->click();
        QCOMPARE(dialog.selected->count(), 4);
        select_rows(dialog.selected, {1});
        dialog.back_btn->click();
        QCOMPARE(labels(dialog.selected), (QStringList{"1  c1", "4  c4", "6  c6"}));
    }

    void delete_key_works_with_the_focus_in_the_input_list() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        dialog.show();
        // A window shortcut fires only in the active window, so being visible is not enough for
        // the key press below.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.select_all_btn->click();
        dialog.add_btn->click();
        select_rows(dialog.selected, {2, 4});
        dialog.available->setFocus();
        // Both lists have a selection, and the focus is in the input list. Delete must still act
        // on the output list alone, removing its rows 2 and 4.
        select_rows(dialog.available, {0, 1});
        QTest::keyClick(dialog.available, Qt::Key_Delete);
        QCOMPARE(labels(dialog.selected),
                 (QStringList{"0  c0", "1  c1", "3  c3", "5  c5", "6  c6"}));
        QCOMPARE(dialog.available->count(), 7);
    }

    void moving_moves_only_the_current_entry() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        // Empty output list: nothing to move.
        dialog.up_btn->click();
        dialog.down_btn->click();
        QCOMPARE(dialog.selected->count(), 0);

        select_rows(dialog.available, {0, 1, 2, 3});
        dialog.add_btn->click();
        // The current row is set before the wider selection, which leaves it at 2. Rows 0 and 3
        // are selected as well but must not move: "↑" takes c2 from row 2 to row 1, and c1 drops
        // to row 2.
        dialog.selected->setCurrentRow(2);
        select_rows(dialog.selected, {0, 2, 3});
        dialog.up_btn->click();
        QCOMPARE(labels(dialog.selected), (QStringList{"0  c0", "2  c2", "1  c1", "3  c3"}));
        QCOMPARE(dialog.selected->currentRow(), 1);
        // This click brings c2 to row 0; the next one must change neither the order nor the
        // current row.
        dialog.up_btn->click();
        dialog.up_btn->click(); // already first
        QCOMPARE(labels(dialog.selected), (QStringList{"2  c2", "0  c0", "1  c1", "3  c3"}));
        QCOMPARE(dialog.selected->currentRow(), 0);

        dialog.down_btn->click();
        QCOMPARE(labels(dialog.selected), (QStringList{"0  c0", "2  c2", "1  c1", "3  c3"}));
        dialog.selected->setCurrentRow(3);
        dialog.down_btn->click(); // already last
        QCOMPARE(labels(dialog.selected), (QStringList{"0  c0", "2  c2", "1  c1", "3  c3"}));
        QCOMPARE(dialog.selected->currentRow(), 3);
        // The stored item must travel with its label, because the export takes its columns from
        // the items.
        QCOMPARE(item_at(dialog.selected, 1), ExtractionItem::original(2, "c2"));
    }

    void blank_column_dialog() {
        ScriptedPrompts prompts;
        AddBlankColumnDialog dialog(nullptr, prompts);
        QCOMPARE(dialog.windowTitle(), QString("空欄の項目を追加"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.size(), QSize(420, 140));
        QCOMPARE(dialog.name_edit->placeholderText(), QString("例：昨年度金額"));
        QCOMPARE(dialog.name_edit->styleSheet(),
                 QString("QLineEdit { background-color: white; color: black; "
                         "border: 1px solid #999999; padding: 4px; } "
                         "QLineEdit:focus { border-color: #3b82c4; }"));
        QCOMPARE(dialog.buttons->standardButtons(),
                 QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // White space is stripped at both ends, including the wide space U+3000 and the paragraph
        // separator U+2029. The wide space between the two words belongs to the name and stays.
        dialog.name_edit->setText(QString::fromUtf8(" \t\u3000 前年度\u3000金額 \u2029"));
        QCOMPARE(dialog.column_name(), QString::fromUtf8("前年度\u3000金額"));
    }

    void blank_names_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << "昨年度金額"
                               << "-  昨年度金額";
        QTest::newRow("trimmed") << "  メモ\t"
                                 << "-  メモ";
        QTest::newRow("inner spaces stay") << "\u3000a b\u3000c\u3000"
                                           << "-  a b\u3000c";
        // U+200B and U+FEFF are invisible, but Unicode does not class them as white space, so
        // trimming leaves them in the name.
        QTest::newRow("zero width is not white space") << "\u200bx\ufeff"
                                                       << "-  \u200bx\ufeff";
    }
    void blank_names() {
        QFETCH(QString, typed);
        QFETCH(QString, label);
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        prompts.on_dialog = answer_blank(typed);
        dialog.blank_btn->click();
        QCOMPARE(labels(dialog.selected), QStringList{label});
        // `mid(3)` drops the dash and two spaces in front of the label, leaving the name that the
        // item must hold.
        QCOMPARE(item_at(dialog.selected, 0), ExtractionItem::blank(label.mid(3).toStdString()));
        QCOMPARE(dialog.selected->currentRow(), 0);
        QVERIFY(prompts.boxes.empty());
    }

    void blanks_are_never_refused() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        select_rows(dialog.available, {0});
        dialog.add_btn->click();
        // The same name twice, and then the name of a source column already in the output. Unlike
        // source columns, blanks are not checked for duplicates, so all three are added.
        for (const QString name : {"x", "x", "c0"}) {
            prompts.on_dialog = answer_blank(name);
            dialog.blank_btn->click();
        }
        QCOMPARE(labels(dialog.selected), (QStringList{"0  c0", "-  x", "-  x", "-  c0"}));
        QCOMPARE(dialog.selected->currentRow(), 3);
        // Cancel must add nothing even though a valid name was typed, so the count stays at 4.
        prompts.on_dialog = answer_blank("y", false);
        dialog.blank_btn->click();
        QCOMPARE(dialog.selected->count(), 4);
    }

    // An empty name is refused with a warning; the dialog stays open with the text as typed.
    void an_empty_blank_name_is_refused() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        bool stayed_open = false;
        QWidget* parent = nullptr;
        // The callback captures local variables by reference. That works because it runs during
        // the click further down, while they still exist.
        prompts.on_dialog = [&](QDialog& shown) {
            auto& blank = dynamic_cast<AddBlankColumnDialog&>(shown);
            parent = blank.parentWidget();
            // `isVisible` is false for a dialog that was never shown, so without this the check
            // that it stays open could not succeed.
            blank.show();
            // Space, tab, wide space and no-break space all count as white space, so the trimmed
            // name is empty although the field is not.
            const QString only_white = QString::fromUtf8(" \t\u3000\u00a0");
            blank.name_edit->setText(only_white);
            blank.buttons->button(QDialogButtonBox::Ok)->click();
            stayed_open = blank.isVisible() && blank.result() != QDialog::Accepted &&
                          blank.name_edit->text() == only_white;
            // The second attempt uses the same open dialog, which shows that a refusal does not
            // block a later OK. Only the first attempt may produce a box.
            blank.name_edit->setText("後で");
            blank.buttons->button(QDialogButtonBox::Ok)->click();
            return blank.result();
        };
        dialog.blank_btn->click();
        QCOMPARE(parent, &dialog);
        QVERIFY(stayed_open);
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].kind, QString("warning"));
        QCOMPARE(prompts.boxes[0].title, QString("確認"));
        QCOMPARE(prompts.boxes[0].text, QString("項目名を入力してください。"));
        QCOMPARE(labels(dialog.selected), QStringList{"-  後で"});
    }

    void export_with_an_empty_output_list() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        dialog.export_btn->click();
        // The empty list is noticed before a file name is asked for, so no save dialog appears.
        QCOMPARE(prompts.save_dialogs.size(), std::size_t{0});
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].kind, QString("warning"));
        QCOMPARE(prompts.boxes[0].title, QString("確認"));
        QCOMPARE(prompts.boxes[0].text, QString("抽出する項目を1つ以上選択してください。"));
        QCOMPARE(prompts.boxes[0].parent, &dialog);
    }

    void export_writes_and_reports() {
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        // Only the last extension is removed for the suggested name: `顧客.tar.csv` becomes
        // `顧客.tar_extracted.csv`, in the folder of the source file.
        ExtractionDialog dialog(seven_columns(dir.filePath("顧客.tar.csv").toStdString()),
                                HeaderMode::duplicate, nullptr, prompts);
        select_rows(dialog.available, {6});
        dialog.add_btn->click();
        prompts.on_dialog = answer_blank("空");
        dialog.blank_btn->click();

        // Cancelling the save dialog writes nothing and says nothing.
        dialog.export_btn->click();
        // No save answer is queued yet, and the scripted prompts treat that as a cancelled save
        // dialog.
        QCOMPARE(prompts.save_dialogs.size(), std::size_t{1});
        const auto request = prompts.save_dialogs[0];
        QCOMPARE(request.caption, QString("CSVを書き出す"));
        QCOMPARE(request.path, dir.filePath("顧客.tar_extracted.csv"));
        QCOMPARE(request.filter, QString("CSVファイル (*.csv);;すべてのファイル (*.*)"));
        QCOMPARE(request.parent, &dialog);
        QVERIFY(prompts.boxes.empty());

        // The name has no extension, and the file must appear under exactly that name with nothing
        // appended.
        const QString target = dir.filePath("out");
        prompts.save_answers << target;
        dialog.export_btn->click();
        // In duplicate mode the names are written as a line of their own and the first source row
        // follows as data, so `c6` appears twice. The blank column has a name in the first line
        // and an empty value in each line after it.
        QCOMPARE(read_all(target), QByteArray("c6,空\r\nc6,\r\n6,\r\ng,\r\n"));
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].kind, QString("information"));
        QCOMPARE(prompts.boxes[0].title, QString("書き出し完了"));
        QCOMPARE(prompts.boxes[0].text, "CSVを書き出しました。\n\n" + target);

        // Nothing changed in the dialog; CP932 can be chosen and written at once.
        QCOMPARE(labels(dialog.selected), (QStringList{"6  c6", "-  空"}));
        dialog.cp932_radio->setChecked(true);
        prompts.save_answers << target;
        dialog.export_btn->click();
        QCOMPARE(read_all(target), QByteArray("c6,\x8B\xF3\r\nc6,\r\n6,\r\ng,\r\n"));
        QCOMPARE(prompts.boxes.size(), std::size_t{2});
        QCOMPARE(prompts.boxes[1].title, QString("書き出し完了"));

        // UTF-8 for spreadsheet programs: the byte-order mark, then exactly the UTF-8 file.
        dialog.utf8_bom_radio->setChecked(true);
        prompts.save_answers << target;
        dialog.export_btn->click();
        // The literal is split after the mark because a hex escape takes in every hex digit that
        // follows, and the `c6` of the column name would be read as part of `\xBF`.
        QCOMPARE(read_all(target), QByteArray("\xEF\xBB\xBF"
                                              "c6,空\r\nc6,\r\n6,\r\ng,\r\n"));
        QCOMPARE(prompts.boxes.size(), std::size_t{3});
        QCOMPARE(prompts.boxes[2].title, QString("書き出し完了"));
    }

    // The file is written on the worker behind the progress dialog. A cancelled write leaves
    // no file where there was none and an existing one as it was, with no temporary file beside
    // it and no box; the dialog stays as it was for another try.
    void export_in_the_background_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("completed over an existing file") << true << false;
        QTest::newRow("cancelled, new file") << false << true;
        QTest::newRow("cancelled over an existing file") << true << true;
    }
    void export_in_the_background() {
        QFETCH(bool, existing);
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        const QString target = dir.filePath("out.csv");
        if (existing) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is flushed and closed when `file` goes out of scope at the end of the
            // block, before the export starts.
            file.write("previous\r\n");
        }
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        dialog.show();
        select_rows(dialog.available, {1, 0});
        dialog.add_btn->click();

        HeldWork held;
        // The pacing has to be set before the export click, so that the worker stops part way and
        // the dialog can be examined in its busy state.
        prompts.pacing = held.pacing();
        prompts.save_answers << target;
        dialog.export_btn->click();
        QVERIFY(held.wait_until_held());
        // The worker and the window run separately, so the progress dialog may appear a little
        // after the worker is held. `QTRY_VERIFY` keeps processing events until it does.
        QTRY_VERIFY(dialog.operation->progress_dialog());
        ProgressDialog* progress = dialog.operation->progress_dialog();
        QCOMPARE(progress->label->text(), QString("書き出し中…\nout.csv"));
        QCOMPARE(progress->bar->value(), 0);
        // Nothing else can be done in the dialog meanwhile.
        QTest::mouseClick(dialog.export_btn, Qt::LeftButton);
        // Gives the Delete key something to remove, so an unchanged list shows that the key was
        // ignored and not merely that nothing was selected.
        select_rows(dialog.selected, {0});
        QTest::keyClick(dialog.selected, Qt::Key_Delete);
        QCOMPARE(prompts.save_dialogs.size(), std::size_t{1});
        QCOMPARE(labels(dialog.selected), (QStringList{"1  c1", "0  c0"}));
        if (cancel)
            QTest::mouseClick(progress->cancel_btn, Qt::LeftButton);
        // The worker is released only after Cancel was clicked. In the other order the write could
        // finish first, and the cancelled cases would depend on timing.
        held.release();
        QTRY_VERIFY(!dialog.operation->busy());

        // The file should exist if it was there before or if the write completed; only a cancelled
        // export to a new name leaves the folder empty. The whole listing is compared, so a
        // visible left-over under another name fails too.
        const QStringList expected_files =
            existing || !cancel ? QStringList{"out.csv"} : QStringList{};
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), expected_files);
        if (cancel) {
            QVERIFY(prompts.boxes.empty());
            if (existing)
                QCOMPARE(read_all(target), QByteArray("previous\r\n"));
        } else {
            QCOMPARE(read_all(target), QByteArray("c1,c0\r\n1,0\r\nb,a\r\n"));
            QCOMPARE(prompts.boxes.size(), std::size_t{1});
            QCOMPARE(prompts.boxes[0].title, QString("書き出し完了"));
        }
        QCOMPARE(labels(dialog.selected), (QStringList{"1  c1", "0  c0"}));
        QVERIFY(dialog.utf8_radio->isChecked());
    }

    void a_cp932_refusal_leaves_the_file() {
        QTemporaryDir dir;
        const QString target = dir.filePath("keep.csv");
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("previous\r\n");
        }
        ScriptedPrompts prompts;
        // The last value is カ followed by the combining mark U+3099, which CP932 cannot represent.
        // The header counts as row 1, so the sixth data row is reported as row 7.
        ExtractionDialog dialog(
            make_data({{"氏名"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"カ\u3099"}}),
            HeaderMode::header, nullptr, prompts);
        dialog.select_all_btn->click();
        dialog.add_btn->click();
        dialog.cp932_radio->setChecked(true);
        prompts.save_answers << target;
        dialog.export_btn->click();
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].kind, QString("warning"));
        QCOMPARE(prompts.boxes[0].title, QString("CP932では保存できません"));
        QCOMPARE(prompts.boxes[0].text, QString("CP932では表現できない文字が含まれています。\n\n"
                                                "データを壊さないため、書き出しを中止しました。\n"
                                                "Unicode（UTF-8）での保存をお勧めします。\n\n"
                                                "CP932で表現できない文字：\n"
                                                "・U+3099（結合濁点）  [7行目 / 氏名]"));
        QCOMPARE(read_all(target), QByteArray("previous\r\n"));

        // UTF-8 writes every character.
        dialog.utf8_radio->setChecked(true);
        // Each save dialog uses up one answer, so the path has to be queued again for the second
        // export.
        prompts.save_answers << target;
        dialog.export_btn->click();
        QCOMPARE(read_all(target), QByteArray("氏名\r\n1\r\n2\r\n3\r\n4\r\n5\r\nカ\u3099\r\n"));
    }

    // The group 「書き出し時の修正」 below the lists: the seven rules in their order, all off,
    // the line end CR LF, no change log, and a hint in the preview.
    void repair_group() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        QCOMPARE(dialog.repair_group->title(), QString("書き出し時の修正"));
        const auto* splitter = dialog.findChild<QSplitter*>();
        for (std::size_t i = 0; i < REPAIR_RULE_COUNT; ++i) {
            const std::string_view label = REPAIR_RULE_CATALOGUE[i].label;
            // The length is passed explicitly because a `string_view` need not end with a null
            // character.
            QCOMPARE(dialog.rule_boxes[i]->text(),
                     QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
            QVERIFY(!dialog.rule_boxes[i]->isChecked());
            QVERIFY(dialog.repair_group->isAncestorOf(dialog.rule_boxes[i]));
        }
        QVERIFY(dialog.repair_rules().empty());
        QCOMPARE(dialog.crlf_radio->text(), QString("CR LF（Windows）"));
        QCOMPARE(dialog.lf_radio->text(), QString("LF"));
        QCOMPARE(dialog.line_end(), OutputLineEnd::crlf);
        QCOMPARE(dialog.change_log_box->text(), QString("変更一覧も保存する"));
        QVERIFY(!dialog.change_log_box->isChecked());
        QCOMPARE(dialog.repair_preview->toPlainText(),
                 QString("修正の規則を選ぶと、変わる値の数と例がここに表示されます。"));

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Stacking is checked by comparing edges, which needs the finished layout, so the dialog
        // is shown first. The order down the window is lists, repair group, export button.
        QVERIFY(splitter->geometry().bottom() < dialog.repair_group->geometry().top());
        QVERIFY(dialog.repair_group->geometry().bottom() < dialog.export_btn->geometry().top());
        // The line ends and the encodings choose apart.
        QTest::mouseClick(dialog.lf_radio, Qt::LeftButton);
        QTest::mouseClick(dialog.cp932_radio, Qt::LeftButton);
        QCOMPARE(dialog.line_end(), OutputLineEnd::lf);
        QCOMPARE(dialog.output_encoding(), OutputEncoding::cp932);
        QVERIFY(!dialog.crlf_radio->isChecked());
        QTest::mouseClick(dialog.crlf_radio, Qt::LeftButton);
        QCOMPARE(dialog.line_end(), OutputLineEnd::crlf);
        QCOMPARE(dialog.output_encoding(), OutputEncoding::cp932);
    }

    // Beside each ticked rule the values of the output columns (names included) it changes,
    // the same as the export reports; up to five examples per rule with their rows; counted
    // again when the columns or the rules change.
    void repair_counts_and_preview() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(dirty_values(), HeaderMode::header, nullptr, prompts);
        select_rows(dialog.available, {1});
        dialog.add_btn->click();
        tick(dialog, RepairRule::kana);
        // The counts are worked out in the background after a change, so the labels may still show
        // the earlier state until `counts_current` is true. Each change below is followed by the
        // same wait.
        QTRY_VERIFY(dialog.counts_current());
        // Seven is the column name plus the six data values in half-width kana; the two `ok`
        // values do not change.
        QCOMPARE(count_texts(dialog), (QStringList{"", "", "7 値", "", "", "", ""}));
        // The column name comes first and has no row number. Rows count the header as row 1, so
        // the first data row is shown as row 2. Of the seven changes only five are listed, the
        // name being one of them.
        QCOMPARE(dialog.repair_preview->toPlainText(), QString("■ 半角カナを全角にする（7 値）\n"
                                                               "　項目名：「ﾒﾓ」 → 「メモ」\n"
                                                               "　2行目 / ﾒﾓ：「ｶﾞｽ」 → 「ガス」\n"
                                                               "　3行目 / ﾒﾓ：「ﾊﾟﾝ」 → 「パン」\n"
                                                               "　4行目 / ﾒﾓ：「ｱ」 → 「ア」\n"
                                                               "　5行目 / ﾒﾓ：「ｲ」 → 「イ」"));

        // Another column, more rules. The value that could not be restored still has its
        // half-width kana repaired.
        select_rows(dialog.available, {2});
        dialog.add_btn->click();
        tick(dialog, RepairRule::cp932);
        tick(dialog, RepairRule::spaces);
        tick(dialog, RepairRule::mojibake);
        QTRY_VERIFY(dialog.counts_current());
        // The garbled value that is restored has no half-width kana left for the kana rule, while
        // the one that cannot be restored still has some. The kana count therefore goes from 7 to
        // 8, not to 9.
        QCOMPARE(count_texts(dialog), (QStringList{"1 値", "", "8 値", "", "", "1 値", "1 値"}));
        // `isVisibleTo` asks whether the label would appear if the dialog were shown. The dialog
        // is not shown in this test, so `isVisible` would be false whatever the state of the
        // label.
        QVERIFY(dialog.unrestored_count->isVisibleTo(&dialog));
        QCOMPARE(dialog.unrestored_count->text(), QString("戻せなかった値：1 値"));
        const QString preview = dialog.repair_preview->toPlainText();
        // The preview follows the order of the rules and not the order of ticking: the
        // garbled-text rule was ticked last but comes first.
        QVERIFY(
            preview.startsWith("■ 文字化けを戻す（1 値）\n　8行目 / 住所：「縺薙ｓ縺ｫ縺｡縺ｯ」 → "
                               "「こんにちは」\n■ 半角カナを全角にする（8 値）\n"));
        QVERIFY(preview.endsWith("■ 前後の空白を取り除く（1 値）\n"
                                 "　2行目 / 住所：「東京都　」 → 「東京都」"));

        // Taken out again, the column's values no longer count.
        select_rows(dialog.selected, {0});
        dialog.del_btn->click();
        QTRY_VERIFY(dialog.counts_current());
        // Without the kana column, its 7 values leave the count and only the unrestored value
        // remains. The other rules concern the address column, so their counts stay the same.
        QCOMPARE(count_texts(dialog), (QStringList{"1 値", "", "1 値", "", "", "1 値", "1 値"}));
        tick(dialog, RepairRule::kana, false);
        tick(dialog, RepairRule::mojibake, false);
        QTRY_VERIFY(dialog.counts_current());
        QCOMPARE(count_texts(dialog), (QStringList{"", "", "", "", "", "1 値", "1 値"}));
        // The count of unrestored values belongs to the garbled-text rule and disappears when that
        // rule is switched off.
        QVERIFY(!dialog.unrestored_count->isVisibleTo(&dialog));
    }

    // On a worker: the bar shows while the values are counted, and a change meanwhile starts
    // the count again for what is chosen then.
    void repair_counts_in_the_background() {
        ScriptedPrompts prompts;
        ExtractionDialog dialog(dirty_values(), HeaderMode::header, nullptr, prompts);
        dialog.show();
        select_rows(dialog.available, {1, 2});
        dialog.add_btn->click();
        HeldWork held;
        // Set before the rule is ticked, since ticking is what leads to the count that must be
        // held.
        prompts.pacing = held.pacing();
        tick(dialog, RepairRule::kana);
        QTest::qWait(300); // the count starts once a burst of changes is over
        QVERIFY(held.wait_until_held());
        QVERIFY(!dialog.counts_current());
        QVERIFY(dialog.count_progress->isVisible());
        held.release();
        QTRY_VERIFY(dialog.counts_current());
        QVERIFY(!dialog.count_progress->isVisible());
        // The garbled-text rule is off, so both garbled values are still in place when the kana
        // rule runs: 7 + 2 = 9.
        QCOMPARE(count_texts(dialog), (QStringList{"", "", "9 値", "", "", "", ""}));

        // Removes the hold, so the counts that follow run through without a release.
        prompts.pacing.on_progress = {};
        // Two changes in a row. Only the final choice may show: one value for the spaces rule and
        // nothing for kana.
        tick(dialog, RepairRule::spaces);
        tick(dialog, RepairRule::kana, false);
        QTRY_VERIFY(dialog.counts_current());
        QCOMPARE(count_texts(dialog), (QStringList{"", "", "", "", "", "", "1 値"}));
    }

    // With rules, the file is repaired, the change log written beside it on request, and the
    // box gives the counts and offers to open the file, which closes the dialog for it.
    void export_with_repairs() {
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        ExtractionDialog dialog(dirty_values(dir.filePath("in.csv").toStdString()),
                                HeaderMode::header, nullptr, prompts);
        select_rows(dialog.available, {1, 2});
        dialog.add_btn->click();
        for (const RepairRule rule : {RepairRule::kana, RepairRule::cp932, RepairRule::spaces})
            tick(dialog, rule);
        dialog.lf_radio->setChecked(true);
        dialog.change_log_box->setChecked(true);
        dialog.cp932_radio->setChecked(true);

        const QString target = dir.filePath("出力.csv");
        prompts.save_answers << target;
        dialog.export_btn->click();
        const ExtractionOptions options{dialog.repair_rules(), OutputLineEnd::lf};
        const QByteArray written = read_all(target);
        // Compares the file with the result of calling the extraction directly on equal data,
        // which shows that the dialog passes on its columns, header mode, encoding and options
        // unchanged. The literal lines below check the content independently, so a mistake shared
        // by both paths would still be seen.
        QCOMPARE(written, QByteArray::fromStdString(extraction_bytes(
                              *dirty_values(), dialog.output_items(), HeaderMode::header,
                              OutputEncoding::cp932, nullptr, options)));
        std::string head;
        // The first lines show each rule at work: kana widened in the name and the values, the
        // wide space after 東京都 removed, and the wave dash replaced by the full-width tilde that
        // CP932 can hold. The lines end in LF, as chosen above.
        QVERIFY(cp932_encode("メモ,住所\nガス,東京都\nパン,～\nア,ok\n", head));
        QVERIFY(written.startsWith(QByteArray::fromStdString(head)));
        const QString log = dir.filePath("出力_変更一覧.csv");
        // The changed column name has a dash where a row number would be. Its column number is 2
        // because the log counts source columns from 1; in the output this column comes first.
        QVERIFY(read_all(log).startsWith("\xEF\xBB\xBF行番号,列,項目名,規則,修正前,修正後\r\n"
                                         "—,2,ﾒﾓ,半角カナを全角にする,ﾒﾓ,メモ\r\n"));
        // One heading and 9 + 1 + 1 changes make 12 lines. They end in CR LF although the CSV
        // itself was written with LF, so the line-end choice does not affect the log.
        QCOMPARE(read_all(log).count("\r\n"), 12);

        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].kind, QString("information"));
        QCOMPARE(prompts.boxes[0].title, QString("書き出し完了"));
        QCOMPARE(prompts.boxes[0].action, QString("書き出したファイルを開く"));
        QCOMPARE(prompts.boxes[0].text, "CSVを書き出しました。\n\n" + target +
                                            "\n\n書き出し時の修正：\n"
                                            "・半角カナを全角にする：9 値\n"
                                            "・CP932にない記号を置き換える：1 値\n"
                                            "・前後の空白を取り除く：1 値\n\n"
                                            "変更一覧：\n" +
                                            log);
        // The box offered to open the file, but the scripted answer did not accept, so no path is
        // handed on and the dialog stays in use for the second export.
        QVERIFY(dialog.file_to_open().isEmpty());

        // Nothing to change: said so, and no log asked for. Opening the file closes the dialog.
        tick(dialog, RepairRule::kana, false);
        tick(dialog, RepairRule::cp932, false);
        tick(dialog, RepairRule::spaces, false);
        tick(dialog, RepairRule::marks);
        dialog.change_log_box->setChecked(false);
        prompts.take_action = true;
        prompts.save_answers << target;
        // Shown first, so that the final visibility check proves the dialog was closed and not
        // just never opened.
        dialog.show();
        dialog.export_btn->click();
        QCOMPARE(prompts.boxes.size(), std::size_t{2});
        QCOMPARE(prompts.boxes[1].text, "CSVを書き出しました。\n\n" + target +
                                            "\n\n書き出し時の修正：変更された値はありません");
        QCOMPARE(dialog.file_to_open(), target);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // A change log that cannot be saved: said so with its path, and the CSV is not written.
    void a_change_log_that_cannot_be_saved() {
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        ExtractionDialog dialog(dirty_values(), HeaderMode::header, nullptr, prompts);
        dialog.select_all_btn->click();
        dialog.add_btn->click();
        tick(dialog, RepairRule::kana);
        dialog.change_log_box->setChecked(true);
        const QString target = dir.filePath("out.csv");
        // A folder cannot be opened for writing as a file, so saving the log fails whatever rights
        // the test runs with.
        QVERIFY(QDir(dir.path()).mkdir("out_変更一覧.csv")); // a folder where the log would go
        prompts.save_answers << target;
        dialog.export_btn->click();
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].kind, QString("critical"));
        QVERIFY(prompts.boxes[0].text.startsWith(
            "変更一覧を保存できないため、CSVは書き出していません。\n\n" +
            dir.filePath("out_変更一覧.csv") + "\n\n"));
        // The target did not exist before, so its absence shows that the failure of the log
        // stopped the export before any CSV was left behind.
        QVERIFY(!QFile::exists(target));
    }

    void a_failed_write_shows_the_system_text() {
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        ExtractionDialog dialog(seven_columns(), HeaderMode::header, nullptr, prompts);
        dialog.select_all_btn->click();
        dialog.add_btn->click();
        // The folder `missing` is never created, so opening the file fails with `ENOENT`.
        prompts.save_answers << dir.filePath("missing/out.csv");
        dialog.export_btn->click();
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].kind, QString("critical"));
        QCOMPARE(prompts.boxes[0].title, QString("書き出しエラー"));
        // The expected text is taken from the system at run time, since its wording varies between
        // platforms and locales.
        QCOMPARE(prompts.boxes[0].text, QString::fromLocal8Bit(std::strerror(ENOENT)));
        QCOMPARE(prompts.boxes[0].parent, &dialog);
    }
};

// Supplies `main` with the application object that widgets need, and runs the slots above. The
// include after it is required because a class with `Q_OBJECT` is defined in a source file here,
// so its generated code has to be compiled in the same unit.
QTEST_MAIN(TstExtractionDialog)
#include "tst_extraction_dialog.moc"
