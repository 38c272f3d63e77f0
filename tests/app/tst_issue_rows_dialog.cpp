/*
 * Checks the dialog that lists the rows behind one issue key against independent sources: its
 * model, the HTML report and a kelvra-cli process must give the same row numbers in the same
 * order. Other cases drive the filter, the jump field, copying, the keyboard and the CSV export
 * through widgets looked up by object name, and last the ways the main window opens the dialog.
 * Save and open dialogs and message boxes go through ScriptedPrompts, which hands out queued
 * answers and records what was asked, so an answer has to be queued before the click that needs
 * it.
 */
#include "app/issue_rows_dialog.h"
#include "app/kelvra_app.h"
#include "extract/issue_rows_export.h"
#include "generated_files.h"
#include "read/reader.h"
#include "report/report.h"
#include "results/attribution.h"
#include "results/facts.h"
#include "tests/support/scripted_prompts.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <sstream>

using namespace kelvra;

namespace {

// A missing name ends the whole test program through qFatal rather than failing one case, so
// callers can use the returned pointer without a null check. The window keeps ownership of the
// widget.
template <class Widget> Widget* named(const QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s named %s", Widget::staticMetaObject.className(), name);
    return widget;
}

// QVERIFY returns from this helper alone: after a failed open the case is marked as failed but its
// caller runs on. The file is closed when `file` goes out of scope, so the bytes are on disk for
// whoever reads the path next.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file. Callers compare with
// non-empty bytes, so a missing export still shows up as a failed comparison.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using KeyRows = std::map<std::pair<QString, QString>, std::vector<std::size_t>>;

// The rows of every issue key in the report's table "問題のあるデータ", by (code, column text).
KeyRows report_rows(const CsvData& data) {
    std::ostringstream out;
    build_report(data, ReportOptions{}, 0, out);
    KeyRows rows;
    // The third cell must directly follow a code cell, which keeps other tables of the report out.
    // A table row with the cells 12, C003 and 2 adds row 12 under the key (C003, 2). The row
    // number has to be plain digits; a thousands separator would stop the match.
    static const QRegularExpression problem_row(
        R"(<tr><td class="num">(\d+)</td><td>(C\d{3})</td><td class="num">([^<]+)</td>)");
    auto it = problem_row.globalMatch(QString::fromStdString(out.str()));
    while (it.hasNext()) {
        const auto match = it.next();
        rows[{match.captured(2), match.captured(3)}].push_back(match.captured(1).toULongLong());
    }
    return rows;
}

// The rows kelvra-cli rows lists for `key`.
std::vector<std::size_t> cli_rows(const QString& path, IssueKey key) {
    QProcess process;
    // The column goes to the command line as the zero-based number of the key, so the second
    // column of C003 is asked for as C003:1 and the short rows as C001:-1. The report's column
    // text is a different spelling and must not be used here.
    process.start(QStringLiteral(KELVRA_CLI), {"rows", path, "--issue",
                                               QString::fromLatin1(check_code(key.code).data(), 4) +
                                                   ':' + QString::number(key.column),
                                               "--json"});
    // A process that fails to start, or is still running after a minute, leaves output that does
    // not parse. That ends as an empty list, and the comparison in the calling case fails instead
    // of hanging.
    process.waitForFinished(60000);
    std::vector<std::size_t> rows;
    const QJsonArray listed =
        QJsonDocument::fromJson(process.readAllStandardOutput()).object()["rows"].toArray();
    for (const QJsonValue& row : listed)
        rows.push_back(static_cast<std::size_t>(row.toObject()["row"].toInteger()));
    return rows;
}

// Takes the file row numbers in display order, so comparing two such lists checks the order as
// well as the content.
std::vector<std::size_t> model_rows(const IssueRowsModel& model) {
    std::vector<std::size_t> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.push_back(model.row_number(r));
    return rows;
}

QStringList column(const IssueRowsModel& model, int column) {
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        texts << model.data(model.index(r, column), Qt::DisplayRole).toString();
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data fills the table for the slot of the same name. The cases share `dir`, so file names in it
// must stay distinct between them.
class TstIssueRowsDialog : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Set before the first widget is built, so the widgets start from this palette and not
        // from the colours of the desktop the tests run on.
        QApplication::setPalette(light_palette());
        // When this fails, Qt Test runs none of the cases, which keeps them from writing files to
        // a folder that does not exist.
        QVERIFY(dir.isValid());
    }

    // For generated files, the dialog lists for each result line exactly the rows that
    // kelvra-cli rows prints and that the report lists for that issue key.
    void dialog_cli_and_report_agree_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("rows");
        QTest::newRow("small") << 3u << 60;
        QTest::newRow("larger") << 11u << 2500;
    }
    void dialog_cli_and_report_agree() {
        QFETCH(unsigned, seed);
        QFETCH(int, rows);
        const QString path = dir.filePath(QStringLiteral("generated-%1.csv").arg(seed));
        write_file(path, generated_file(seed, rows));
        ReadResult read = read_csv(path.toStdString());
        QVERIFY(read.ok());
        const std::shared_ptr<const CsvData> data = std::move(read.data);
        const KeyRows reported = report_rows(*data);
        // Guards the loop below: a generated file with few issues would let it pass while
        // comparing next to nothing.
        QVERIFY(data->tally(HeaderMode::header).size() > 10);
        // Equal counts here, together with the lookup of each tally key in the loop, prove that
        // the report and the tally hold the same keys. Without this line an extra key in the
        // report would go unnoticed.
        QCOMPARE(reported.size(), data->tally(HeaderMode::header).size());
        ScriptedPrompts prompts;
        for (const IssueCount& line : data->tally(HeaderMode::header)) {
            IssueRowsDialog dialog(data, line.key, HeaderMode::header, nullptr, prompts);
            const std::vector<std::size_t> listed = model_rows(dialog.model());
            QCOMPARE(listed.size(), line.count);
            const auto key_text =
                std::make_pair(QString::fromLatin1(check_code(line.key.code).data(), 4),
                               QString::fromStdString(issue_column_text(line.key.column)));
            // `at` throws for a key the report does not have, so a missing key cannot pass as an
            // empty list.
            QCOMPARE(listed, reported.at(key_text));
            QCOMPARE(listed, cli_rows(path, line.key));
        }
    }

    void title_count_and_cells() {
        QByteArray file = "id,フリガナ,note\n";
        for (int r = 0; r < 1200; ++r)
            file += "1,ｻﾄｳ,x\n";
        file += "2,ﾑﾗｶﾐ ｱｵｲ,y\n3\n";
        // The bytes are parsed from memory, so the path is a mere name and needs no file behind
        // it. The record is a member of a temporary and is therefore moved into the shared
        // pointer, which the dialog and the test then hold together.
        const auto data =
            std::shared_ptr<const CsvData>(read_csv_bytes("/d/t.csv", file.toStdString()).data);
        ScriptedPrompts prompts;
        IssueRowsDialog kana(data, {Check::C003, 1}, HeaderMode::header, nullptr, prompts);
        QCOMPARE(kana.windowTitle(), QString::fromUtf8("該当行 — C003 半角カタカナ（フリガナ）"));
        QCOMPARE(named<QLabel>(kana, "rowsCount")->text(), QString::fromUtf8("1,201 行"));
        const IssueRowsModel& model = kana.model();
        // Model rows count from 0 and file rows from 1, with the header as row 1. The last of the
        // 1,201 listed rows is index 1200; it follows 1 header and 1,200 rows of ｻﾄｳ, which makes
        // it file row 1,202.
        QCOMPARE(model.data(model.index(1200, 0), Qt::DisplayRole).toString(), "1,202");
        QCOMPARE(model.data(model.index(1200, 1), Qt::DisplayRole).toString(), "2");
        QCOMPARE(model.data(model.index(1200, 2), Qt::DisplayRole).toString(),
                 QString::fromUtf8("ﾑﾗｶﾐ ｱｵｲ"));
        QCOMPARE(model.data(model.index(1200, 3), Qt::DisplayRole).toString(),
                 QString::fromUtf8("2,ﾑﾗｶﾐ ｱｵｲ,y"));
        // The half-width characters are marked, the space between them is not.
        const QVariantList marks =
            model.data(model.index(1200, 2), IssueRowsModel::TriggerRangesRole).toList();
        // A range travels as a point, x being the start and y the length. In ﾑﾗｶﾐ ｱｵｲ the first
        // four characters give (0, 4), the space sits at index 4, and the last three give (5, 3).
        QCOMPARE(marks.size(), 2);
        QCOMPARE(marks[0].toPoint(), QPoint(0, 4));
        QCOMPARE(marks[1].toPoint(), QPoint(5, 3));
        QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString::fromUtf8("行の内容"));

        // Column -1 stands for the whole row, as C001 belongs to no single column, hence the dash
        // in the column cell. The last line of the file has one field where the header has three,
        // which gives 1 / 3.
        IssueRowsDialog mismatch(data, {Check::C001, -1}, HeaderMode::data, nullptr, prompts);
        QCOMPARE(mismatch.windowTitle(), QString::fromUtf8("該当行 — C001 列数不一致"));
        QCOMPARE(column(mismatch.model(), 1), QStringList{QString::fromUtf8("—")});
        QCOMPARE(column(mismatch.model(), 2), QStringList{QString::fromUtf8("1 / 3 列")});
    }

    void long_text_is_shortened_in_the_middle() {
        const QByteArray value = "ｱ" + QByteArray("x").repeated(5000) + "END";
        const auto data = std::shared_ptr<const CsvData>(
            read_csv_bytes("/d/t.csv", ("a,b\n" + value + ",y\n").toStdString()).data);
        IssueRowsModel model(data, {Check::C003, 0}, HeaderMode::header);
        const QString text = model.data(model.index(0, 3), Qt::DisplayRole).toString();
        // The ellipsis counts towards the limit. The full row text has 1 + 5000 + 3 characters for
        // the value and 2 for the comma and y, 5006 in all, and is cut to exactly the limit with
        // both ends kept.
        QCOMPARE(text.size(), static_cast<qsizetype>(IssueRowsModel::SHOWN_TEXT_LIMIT));
        QVERIFY(text.startsWith(QString::fromUtf8("ｱxx")));
        QVERIFY(text.endsWith("END,y"));
        QVERIFY(text.contains(QString::fromUtf8("…")));
    }

    void filter_jump_and_copy() {
        const QByteArray file = "id,kana,note\n"
                                "1,ｱ,apple\n"    // row 2
                                "2,ok,x\n"       // row 3
                                "3,ｲ,pear\n"     // row 4
                                "4,ｳ,\"p\tq\"\n" // row 5
                                "5,ｴ,pear\n";    // row 6
        const auto data =
            std::shared_ptr<const CsvData>(read_csv_bytes("/d/t.csv", file.toStdString()).data);
        ScriptedPrompts prompts;
        IssueRowsDialog dialog(data, {Check::C003, 1}, HeaderMode::header, nullptr, prompts);
        auto* filter = named<QLineEdit>(dialog, "rowsFilter");
        auto* jump = named<QLineEdit>(dialog, "rowsGoTo");
        auto* table = named<QTableView>(dialog, "rowsTable");
        const IssueRowsModel& model = dialog.model();

        filter->setText("pear");
        // Applied by a direct call, so the checks below do not depend on when the dialog itself
        // reacts to a change of the text.
        dialog.apply_filter();
        QCOMPARE(model_rows(model), (std::vector<std::size_t>{4, 6}));
        QCOMPARE(named<QLabel>(dialog, "rowsCount")->text(), QString::fromUtf8("2 行（全 4 行）"));

        // The nearest listed row at or after the number, or the last one.
        const auto jump_to = [&](const QString& number) {
            jump->setText(number);
            dialog.go_to_row();
            return model.row_number(table->currentIndex().row());
        };
        // With rows 4 and 6 listed, 5 is not there and leads on to 6, 1 leads to the first listed
        // row 4, and 99 has nothing after it and falls back to the last row 6.
        QCOMPARE(jump_to("5"), 6u);
        QCOMPARE(jump_to("1"), 4u);
        QCOMPARE(jump_to("99"), 6u);

        filter->setText(QString());
        dialog.apply_filter();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(jump_to("3"), 4u);

        // The selected rows, in row order; all rows when none is selected.
        const std::string header = "行番号\t列\t値\t行の内容\n";
        // The jumps above move the current row and may leave it selected; with a selection,
        // copy_text would give those rows and not the full list.
        table->clearSelection();
        // The text of row 5 contains a tab, which would split it into two cells when pasted. It is
        // therefore put in quotes and its own quotes are doubled, while the other rows stay as
        // they are.
        QCOMPARE(QString::fromStdString(dialog.copy_text()),
                 QString::fromStdString(header + "2\t2\tｱ\t1,ｱ,apple\n4\t2\tｲ\t3,ｲ,pear\n"
                                                 "5\t2\tｳ\t\"4,ｳ,\"\"p\tq\"\"\"\n"
                                                 "6\t2\tｴ\t5,ｴ,pear\n"));
        // The last row is selected before the first, so the expected text also shows that copying
        // follows the row order and not the order of selection.
        table->selectRow(3);
        table->selectionModel()->select(model.index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const std::string two = header + "2\t2\tｱ\t1,ｱ,apple\n6\t2\tｴ\t5,ｴ,pear\n";
        QCOMPARE(QString::fromStdString(dialog.copy_text()), QString::fromStdString(two));
        // Ctrl+C and the button put the same text on the clipboard.
        QApplication::clipboard()->clear();
        table->setFocus();
        QTest::keySequence(table, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(two));
        // Emptied again, otherwise the text left by Ctrl+C would satisfy the check of the button.
        QApplication::clipboard()->clear();
        QTest::mouseClick(named<QPushButton>(dialog, "copyRowsButton"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(two));
    }

    void keyboard() {
        const auto data =
            std::shared_ptr<const CsvData>(read_csv_bytes("/d/t.csv", "a,b\nｱ,x\nｲ,y\n").data);
        ScriptedPrompts prompts;
        IssueRowsDialog dialog(data, {Check::C003, 0}, HeaderMode::header, nullptr, prompts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* table = named<QTableView>(dialog, "rowsTable");
        // Focus arrives through the event loop after the window is exposed, so the comparison is
        // retried until it holds.
        QTRY_COMPARE(QApplication::focusWidget(), table);
        // Every button can be reached with Alt and a letter, each letter once.
        QSet<QChar> letters;
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
            // A field's clear button and the list's corner have no text of their own.
            if (qobject_cast<QLineEdit*>(button->parent()) || button->parent() == table)
                continue;
            const QRegularExpressionMatch match =
                QRegularExpression(R"(\(&(\w)\))").match(button->text());
            QVERIFY2(match.hasMatch(), button->metaObject()->className());
            QVERIFY2(!letters.contains(match.captured(1)[0]), qPrintable(button->text()));
            letters.insert(match.captured(1)[0]);
        }
        // Keeps the loop honest: if the buttons were skipped or not found, the checks inside it
        // would pass without having looked at anything.
        QVERIFY(letters.size() >= 7);
        // Enter in a field presses no button; Esc closes.
        named<QLineEdit>(dialog, "rowsFilter")->setFocus();
        QTest::keyClick(named<QLineEdit>(dialog, "rowsFilter"), Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    // "CSVとして書き出す…": UTF-8 with BOM unless chosen otherwise, the shown rows, through the
    // save dialog; a CP932 refusal leaves the target as it was.
    void export_csv() {
        const auto data = std::shared_ptr<const CsvData>(
            read_csv_bytes((dir.path() + "/src.csv").toStdString(), "a,b\n😀,x\nok,y\né,z\n").data);
        ScriptedPrompts prompts;
        IssueRowsDialog dialog(data, {Check::C004, 0}, HeaderMode::header, nullptr, prompts);
        const QString target = dir.filePath("out.csv");
        prompts.save_answers << target;
        QTest::mouseClick(named<QPushButton>(dialog, "exportRowsButton"), Qt::LeftButton);
        QCOMPARE(prompts.save_dialogs.size(), 1u);
        QCOMPARE(prompts.save_dialogs[0].path,
                 dir.path() + QString::fromUtf8("/src_該当行_C004_列1.csv"));
        QCOMPARE(prompts.boxes.size(), 1u);
        QCOMPARE(prompts.boxes[0].title, QString::fromUtf8("書き出し完了"));
        const IssueRowsModel& model = dialog.model();
        // These are positions in the list of found rows, not file rows: 0 is file row 2 with the
        // emoji and 1 is file row 4 with é. The expected bytes come from the same export function,
        // so this checks what the dialog passes on; the literal bytes further down check the
        // format.
        std::vector<std::size_t> all{0, 1};
        QCOMPARE(read_file(target), QByteArray::fromStdString(issue_rows_csv_bytes(
                                        model.record(), model.key(), model.all_rows(), all,
                                        OutputEncoding::utf8_bom)));
        QVERIFY(read_file(target).startsWith("\xEF\xBB\xBF"));

        // Only the rows the filter keeps.
        named<QLineEdit>(dialog, "rowsFilter")->setText("z");
        dialog.apply_filter();
        for (QRadioButton* radio : dialog.findChildren<QRadioButton*>()) {
            if (radio->text().startsWith("Unicode"))
                radio->setChecked(true);
        }
        prompts.save_answers << target;
        QTest::mouseClick(named<QPushButton>(dialog, "exportRowsButton"), Qt::LeftButton);
        // Without a byte-order mark the file starts straight with the header. The row text é,z
        // contains a comma and is quoted, the lines end in CR LF, and the column is written from
        // 1.
        QCOMPARE(read_file(target), QByteArray("行番号,列,値,行の内容\r\n4,1,é,\"é,z\"\r\n"));

        for (QRadioButton* radio : dialog.findChildren<QRadioButton*>()) {
            if (radio->text().startsWith("CP932"))
                radio->setChecked(true);
        }
        // The remaining row holds é, which CP932 cannot express, so this export must be refused
        // although the target path is valid and the file already exists.
        prompts.save_answers << target;
        QTest::mouseClick(named<QPushButton>(dialog, "exportRowsButton"), Qt::LeftButton);
        QCOMPARE(prompts.boxes.back().kind, QString("warning"));
        QCOMPARE(prompts.boxes.back().title, QString::fromUtf8("CP932では保存できません"));
        QCOMPARE(read_file(target), QByteArray("行番号,列,値,行の内容\r\n4,1,é,\"é,z\"\r\n"));

        // A cancelled save dialog writes nothing and says nothing.
        const auto boxes = prompts.boxes.size();
        // No answer is queued for this click, which ScriptedPrompts treats as a cancelled dialog.
        QTest::mouseClick(named<QPushButton>(dialog, "exportRowsButton"), Qt::LeftButton);
        QCOMPARE(prompts.boxes.size(), boxes);
    }

    // A result line opens the list with its button, a double click or Enter.
    void opened_from_the_results_list() {
        const QString path = dir.filePath("lines.csv");
        write_file(path, "a,b\nｱ,x\nok,ｲ\n");
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        prompts.open_answers << path;
        app.open_csv();
        QTRY_VERIFY(!app.findChildren<QPushButton*>("showRowsButton").isEmpty());
        const auto buttons = app.findChildren<QPushButton*>("showRowsButton");
        QTest::mouseClick(buttons.front(), Qt::LeftButton);
        // ScriptedPrompts logs the class name of each dialog it is asked to run, so the later
        // checks need just the growing length of this list.
        QCOMPARE(prompts.dialogs_run, QStringList{"kelvra::IssueRowsDialog"});
        auto* text = app.findChildren<QLabel*>("issueText").front();
        QTest::mouseDClick(text, Qt::LeftButton);
        QCOMPARE(prompts.dialogs_run.size(), 2);
        auto* box = app.findChildren<QWidget*>("issueCheckBox").front();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(prompts.dialogs_run.size(), 3);
    }

    // A picture of the dialog on a file named by KELVRA_ROWS_SHOT_FILE, filtered, saved as PNG
    // into KELVRA_ROWS_SHOT_DIR; skipped without them.
    void screenshot() {
        const QString file = qEnvironmentVariable("KELVRA_ROWS_SHOT_FILE");
        const QString out = qEnvironmentVariable("KELVRA_ROWS_SHOT_DIR");
        if (file.isEmpty() || out.isEmpty())
            QSKIP("KELVRA_ROWS_SHOT_FILE and KELVRA_ROWS_SHOT_DIR not set");
        ReadResult read = read_csv(file.toStdString());
        QVERIFY(read.ok());
        const std::shared_ptr<const CsvData> data = std::move(read.data);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.setStyleSheet(main_style_sheet());
        // The window is the parent so that its style sheet reaches the dialog too. As the dialog
        // is declared after the window it is destroyed first and leaves the parent's child list;
        // in the other order the window would delete an object on the stack.
        IssueRowsDialog dialog(data, {Check::C003, 2}, HeaderMode::header, &app, prompts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        named<QLineEdit>(dialog, "rowsFilter")->setText(QString::fromUtf8("ﾀﾅｶ"));
        dialog.apply_filter();
        named<QLineEdit>(dialog, "rowsGoTo")->setText("10000");
        dialog.go_to_row();
        QTest::qWait(100);
        // Saving an image does not create folders, so the target folder is made first, parents
        // included.
        QDir().mkpath(out);
        QVERIFY(dialog.grab().save(out + "/issue_rows_dialog.png"));
        // The results list with its "行を表示" buttons.
        dialog.hide();
        app.resize(1280, 900);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.load_record(data);
        QTest::qWait(100);
        QVERIFY(app.findChild<QWidget*>("checkFrame")->grab().save(out + "/results_list.png"));
    }

  private:
    QTemporaryDir dir;
};

// Supplies main() with a QApplication. The moc output is included after it because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstIssueRowsDialog)
#include "tst_issue_rows_dialog.moc"
