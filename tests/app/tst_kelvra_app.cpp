/*
 * Drives the main window the way a user does, with clicks, keys, drops and scrolling, and compares
 * what it shows with fixed texts. Widgets finds the long-lived widgets by object name, while the
 * result lines are fetched afresh through line_widgets because the list reuses their widgets.
 * Records come either from make_record, straight into load_record, or from files in a shared
 * temporary folder that initTestCase fills. Cases on failures and cancelling take a snapshot with
 * screen() before and after and expect no difference. With the default pacing of ScriptedPrompts
 * work is finished when the click returns; HeldWork stops the worker so that the state in between
 * can be examined.
 */
#include "app/elided_label.h"
#include "app/extraction_dialog.h"
#include "app/kelvra_app.h"
#include "app/visible_arrow_spin_box.h"
#include "app/window_fit.h"
#include "records.h"
#include "report/report.h"
#include "tests/support/held_work.h"
#include "tests/support/scripted_prompts.h"
#include "ui/long_operation.h"
#include "ui/theme.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace kelvra;

namespace {

// The widget of `window` named `name`; the test stops when there is none.
template <class Widget> Widget* named(const QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s named %s", Widget::staticMetaObject.className(), name);
    return widget;
}

// The information labels' keys and object names, in panel order.
const std::vector<std::pair<QString, const char*>> INFO_LABELS{
    {"ファイル名", "fileNameInfo"}, {"ファイルサイズ", "fileSizeInfo"},
    {"文字コード", "encodingInfo"}, {"区切り文字", "delimiterInfo"},
    {"総行数", "rowCountInfo"},     {"データ行数", "dataRowCountInfo"},
    {"列数", "columnCountInfo"}};

// The window's lasting widgets, found by their object names.
struct Widgets {
    // Each lookup goes through `named`, so one renamed widget ends the program in whichever case
    // comes first. The pointers stay usable through loads and header changes, which is why cases
    // build this once at their start; the result lines are left out since they do not last.
    explicit Widgets(const KelvraApp& app)
        : window_scroll(named<QScrollArea>(app, "windowScroll")),
          open_btn(named<QPushButton>(app, "openButton")),
          file_label(named<QLabel>(app, "fileLabel")),
          extract_btn(named<QPushButton>(app, "extractButton")),
          report_btn(named<QPushButton>(app, "reportButton")),
          header_group(named<QGroupBox>(app, "headerGroup")),
          header_as_title(named<QRadioButton>(app, "headerAsTitle")),
          header_duplicate(named<QRadioButton>(app, "headerDuplicate")),
          header_as_data(named<QRadioButton>(app, "headerAsData")),
          check_summary(named<QLabel>(app, "checkSummary")),
          issue_scroll(named<QScrollArea>(app, "issueScroll")),
          issue_options(named<QWidget>(app, "issueOptions")),
          structure_table(named<QTableView>(app, "structureTable")),
          preview_rows_spin(named<VisibleArrowSpinBox>(app, "previewRowsSpin")),
          preview_col_from(named<VisibleArrowSpinBox>(app, "previewColFrom")),
          preview_col_to(named<VisibleArrowSpinBox>(app, "previewColTo")),
          preview_btn(named<QPushButton>(app, "previewButton")),
          problem_only_check(named<QCheckBox>(app, "problemOnlyCheck")),
          preview_table(named<QTableWidget>(app, "previewTable")) {
        for (const auto& [key, name] : INFO_LABELS)
            info_labels[key] = named<QLabel>(app, name);
    }
    // The information label of `key` ("ファイル名" …).
    [[nodiscard]] QLabel* info(const QString& key) const { return info_labels.at(key); }

    QScrollArea* window_scroll;
    QPushButton* open_btn;
    QLabel* file_label;
    QPushButton* extract_btn;
    QPushButton* report_btn;
    QGroupBox* header_group;
    QRadioButton* header_as_title;
    QRadioButton* header_duplicate;
    QRadioButton* header_as_data;
    QLabel* check_summary;
    QScrollArea* issue_scroll;
    QWidget* issue_options;
    QTableView* structure_table;
    VisibleArrowSpinBox* preview_rows_spin;
    VisibleArrowSpinBox* preview_col_from;
    VisibleArrowSpinBox* preview_col_to;
    QPushButton* preview_btn;
    QCheckBox* problem_only_check;
    QTableWidget* preview_table;
    std::map<QString, QLabel*> info_labels;
};

// The widgets of the result lines that are on screen (the list builds only those in view), top
// to bottom.
struct LineWidgets {
    QWidget* line;
    QCheckBox* box;
    QLabel* text;
    QLabel* grey_label;
};
// The pointers are good until the list is scrolled or rebuilt, after which the same widgets may
// show other lines. Callers therefore ask again after each such step and do not keep an entry.
std::vector<LineWidgets> line_widgets(const KelvraApp& app) {
    std::vector<LineWidgets> lines;
    QLayout* layout = Widgets(app).issue_options->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* line = layout->itemAt(i)->widget();
        if (!line)
            continue; // the room kept for lines above the visible part
        lines.push_back({line, named<QCheckBox>(*line, "issueCheckBox"),
                         named<QLabel>(*line, "issueText"), named<QLabel>(*line, "ignoredLabel")});
    }
    return lines;
}
// The check box of the line on screen for `key`, found by the line's text; null when that line
// has no widgets.
QCheckBox* line_box(const KelvraApp& app, IssueKey key) {
    const QString code = QString::fromLatin1(check_code(key.code)) + "：";
    // The key counts columns from 0 and the line shows them from 1. The wide spaces on both sides
    // belong to the search text: for column 0 it looks for 1 between spaces, which does not match
    // a line for column 10.
    const QString column = QString("　列番号：%1　").arg(key.column + 1);
    for (const LineWidgets& line : line_widgets(app)) {
        const QString text = line.text->text();
        // A negative column marks a key for whole rows, as with C001; its line has no column
        // number, so the code alone decides.
        if (text.startsWith(code) && (key.column < 0 || text.contains(column)))
            return line.box;
    }
    return nullptr;
}
// As line_box, for a line that must be on screen.
QCheckBox* box_of(const KelvraApp& app, IssueKey key) {
    // For a line that exists but is scrolled out of view this ends the program, so the caller has
    // to scroll to it first. Where a missing line is an expected result, line_box is the one to
    // use.
    QCheckBox* box = line_box(app, key);
    if (!box)
        qFatal("no line on screen for %s column %lld", check_code(key.code).data(),
               static_cast<long long>(key.column));
    return box;
}

// The text, the check box and the grey label of the result lines on screen, top to bottom.
struct LineOnScreen {
    QString text;
    bool ticked;
    bool grey_label_shown;
};
// Copies the values out, so the result stays valid when the list gives its widgets to other lines.
// isVisible is false for everything in a window that is not shown; cases that look at the grey
// label show the window first.
std::vector<LineOnScreen> lines_on_screen(const KelvraApp& app) {
    std::vector<LineOnScreen> lines;
    for (const LineWidgets& line : line_widgets(app))
        lines.push_back({line.text->text(), line.box->isChecked(), line.grey_label->isVisible()});
    return lines;
}
QStringList line_texts(const KelvraApp& app) {
    QStringList texts;
    for (const LineOnScreen& line : lines_on_screen(app))
        texts << line.text;
    return texts;
}

// Expects an item in each cell of the column, as a cell without one would be a null pointer here.
QStringList column_texts(const QTableWidget* table, int column) {
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << table->item(r, column)->text();
    return texts;
}
// The texts of a table over a model (the structure table).
QString cell_text(const QTableView* table, int row, int column) {
    return table->model()->index(row, column).data().toString();
}
// The counterpart for plain views. A QTableWidget is a QTableView too, but its exact type picks
// the overload above, so the calls look alike for both tables.
QStringList column_texts(const QTableView* table, int column) {
    QStringList texts;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        texts << cell_text(table, r, column);
    return texts;
}
QStringList column_labels(const QTableView* table) {
    QStringList labels;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        labels << table->model()->headerData(c, Qt::Horizontal).toString();
    return labels;
}
QStringList row_labels(const QTableWidget* table) {
    QStringList labels;
    for (int r = 0; r < table->rowCount(); ++r)
        labels << table->verticalHeaderItem(r)->text();
    return labels;
}
QStringList column_labels(const QTableWidget* table) {
    QStringList labels;
    for (int c = 0; c < table->columnCount(); ++c)
        labels << table->horizontalHeaderItem(c)->text();
    return labels;
}
// "row:column" (display positions) of the highlighted preview cells.
QStringList highlighted_cells(const QTableWidget* table) {
    // Positions count from 0 over what is shown, not over the file. With the header row as title
    // the preview starts at file row 2, so 1:9 is file row 3 and its tenth column.
    QStringList cells;
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            // The colour has to match the one the window paints with. Should that change there,
            // this finds no cells, and the cases that expect an empty list would go on passing.
            if (table->item(r, c)->background().color() == QColor("#fff2cc"))
                cells << QString("%1:%2").arg(r).arg(c);
        }
    }
    return cells;
}

// The controls that are disabled until a file is loaded. The open button and the header group are
// not among them because they work from the start.
QList<QWidget*> load_enabled_controls(const Widgets& ui) {
    return {ui.extract_btn,        ui.report_btn,       ui.preview_rows_spin, ui.preview_btn,
            ui.problem_only_check, ui.preview_col_from, ui.preview_col_to};
}

// Everything a user can see or operate, as text, to tell whether anything changed.
QStringList screen(const KelvraApp& app) {
    // Two snapshots are equal when nothing the user sees has changed. Result lines out of view,
    // the header radio buttons, the reading notices and the labels of the extra checks are not
    // included, so cases that depend on these check them separately.
    const Widgets ui(app);
    QStringList s{ui.file_label->text(), ui.check_summary->text(), ui.check_summary->styleSheet()};
    for (const auto& [key, name] : INFO_LABELS)
        s << ui.info(key)->text();
    for (QWidget* control : load_enabled_controls(ui))
        s << QString::number(control->isEnabled());
    for (const VisibleArrowSpinBox* spin :
         {ui.preview_rows_spin, ui.preview_col_from, ui.preview_col_to})
        s << QString("%1 %2..%3").arg(spin->value()).arg(spin->minimum()).arg(spin->maximum());
    for (int c = 0; c < ui.structure_table->model()->columnCount(); ++c)
        s << column_texts(ui.structure_table, c);
    for (const LineOnScreen& line : lines_on_screen(app))
        s << line.text + (line.ticked ? " ticked" : "") + (line.grey_label_shown ? " grey" : "");
    s << column_labels(ui.preview_table) << row_labels(ui.preview_table)
      << highlighted_cells(ui.preview_table);
    for (int c = 0; c < ui.preview_table->columnCount(); ++c)
        s << column_texts(ui.preview_table, c);
    // The result lines above cover the visible part of the list only; this count catches a changed
    // ignored set in the rest.
    s << QString::number(app.ignored_issues.size());
    return s;
}

// Rows 1 to 12 of 12 columns: katakana in columns 9 and 10 of row 3, mixed digits in
// column 2 of row 5, a short row 8.
std::vector<std::vector<std::string>> findings_rows() {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header;
    for (int c = 0; c < 12; ++c)
        header.push_back("項目" + std::to_string(c));
    rows.push_back(header);
    // `r` is the row number in the file, so row r is stored at index r - 1. Below, rows[2] is file
    // row 3, rows[4] is row 5 and rows[7] is row 8.
    for (int r = 2; r <= 12; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 12; ++c)
            row.push_back("v" + std::to_string(r) + "_" + std::to_string(c));
        rows.push_back(row);
    }
    rows[2][9] = "ｱｲｳ";
    rows[2][10] = "ｴｵ";
    rows[4][2] = "1２";
    // Replaces twelve fields by one. Row 8 thus counts as a short row for C001 and adds a blank to
    // the columns after the first.
    rows[7] = {"short"};
    return rows;
}

// Rows that give every check a finding in each of `columns` columns: 1 + 6 x columns result
// lines. Rows of growing length put a trailing space into every column's last field (and make
// them short rows).
std::vector<std::vector<std::string>> every_check_in_every_column(int columns) {
    std::vector<std::vector<std::string>> rows;
    // One full row for each of C002 to C006: mixed digits, half-width katakana, a character
    // outside CP932, a separate voiced sound mark and question marks. Filling the row with the
    // same value gives the finding in each column.
    for (const char* value : {"1２", "ｱ", "é", "カ\u3099", "??"})
        rows.emplace_back(columns, value);
    // A row of this length has its trailing space in the column of the same number, so C007 gets
    // exactly one finding per column. With 3 columns the rows have 1, 2 and 3 fields, and the
    // first two are also short rows for C001.
    for (int length = 1; length <= columns; ++length) {
        rows.emplace_back(length, "x");
        rows.back().back() = "x ";
    }
    return rows;
}

// The expected lines for findings_rows, ordered by code and then by column. The column numbers are
// those shown to the user: the katakana at indexes 9 and 10 appear as 10 and 11, as two lines,
// since each column is an issue key of its own.
const QStringList FINDINGS_LINES{
    "C001：列数不一致　行数：1 行",
    "C002：全角数字・半角数字の混在　列番号：3　件数：1 件",
    "C003：半角カタカナ　列番号：10　件数：1 件",
    "C003：半角カタカナ　列番号：11　件数：1 件",
};

// Compared as text with the label's style sheet, so even a change of spacing in the window's
// string has to be repeated here.
const QString WARNING_STYLE = "color: #9a5b00; font-weight: bold;";

// Limits the process's address space to what it uses now plus `headroom` bytes (nothing when
// 0), so that larger requests are refused; the previous limit comes back at the end of scope.
class AddressSpaceLimit {
  public:
    // Works through /proc and therefore on Linux only. With a headroom of 0 nothing is read or set
    // and active_ stays false, so cases without a limit can create one of these all the same.
    explicit AddressSpaceLimit(qint64 headroom) {
        if (headroom == 0)
            return;
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            qFatal("cannot read /proc/self/status");
        qint64 used_kib = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // The value is given in KiB after the seven characters of the name. A line with 204800
            // kB and a headroom of 128 MiB gives 204800 * 1024 + 134217728 = 343932928 bytes as
            // the limit.
            if (line.startsWith("VmSize:"))
                used_kib = line.mid(7).trimmed().split(' ').first().toLongLong();
        }
        ::getrlimit(RLIMIT_AS, &previous_);
        // Starts from the previous limits and changes only the soft one. The hard limit has to
        // stay, because an ordinary process may raise its soft limit again up to the hard one but
        // cannot raise a lowered hard limit.
        rlimit limited = previous_;
        limited.rlim_cur = static_cast<rlim_t>(used_kib * 1024 + headroom);
        // Remembers whether the limit took effect, so that the destructor puts back a value only
        // when there is something to undo.
        active_ = ::setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() {
        if (active_)
            ::setrlimit(RLIMIT_AS, &previous_);
    }
    // A copy would restore the old limit when it goes out of scope and so end the restriction
    // while the original is still in use.
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  private:
    rlimit previous_{};
    bool active_ = false;
};

// Checks the written length as well, so a full disk shows up here and not as a puzzling difference
// in a later case. As a QVERIFY or QCOMPARE in a helper returns from the helper alone, the caller
// continues after a failure.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// The helpers `show` and `open` stand outside the private slots section; inside it Qt Test would
// look at them as cases. Each case builds its own prompts and window, with the prompts declared
// first so that they outlive the window that refers to them.
class TstKelvraApp : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Waiting matters for more than visibility: the window is fitted to the screen again once it
    // is shown, and sizes read before that may still change.
    void show(KelvraApp& app) {
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
    }
    // Answers the open dialog with `name` in the fixture folder (or `name` itself when it is
    // absolute) and clicks the open button.
    void open(KelvraApp& app, ScriptedPrompts& prompts, const QString& name) {
        // An empty name queues an empty answer, which is what a cancelled file dialog returns. An
        // absolute path such as /dev/zero is passed on unchanged.
        prompts.open_answers << (name.isEmpty()         ? QString()
                                 : name.startsWith('/') ? name
                                                        : dir.filePath(name));
        // Under the default pacing the file has been read and shown when the click returns, and
        // callers check results right away. After a HeldWork pacing has been set the read is still
        // running at this point.
        QTest::mouseClick(Widgets(app).open_btn, Qt::LeftButton);
    }

  private slots:
    void initTestCase() {
        QApplication::setPalette(light_palette());
        QVERIFY(dir.isValid());
        // Tab-separated UTF-8 with byte-order mark, Japanese names.
        write_file(dir.filePath("顧客一覧.csv"),
                   "\xEF\xBB\xBF"
                   "ID\t氏名\tフリガナ\n1\t佐藤\tｻﾄｳ\n2\t鈴木\tスズキ\n");
        // CP932: 氏名 and 佐藤.
        write_file(dir.filePath("cp932.csv"), "ID,\x8E\x81\x96\xBC\n1,\x8D\xB2\x93\xA1\n");
        // 0x81 0x20 is neither UTF-8 nor CP932.
        write_file(dir.filePath("broken.csv"), QByteArray("\x81\x20").repeated(50));
        write_file(dir.filePath("empty.csv"), "");
        // A stray quote in row 3 and records ended by CR LF and LF.
        write_file(dir.filePath("notices.csv"), "id,memo\r\n1,x\n2,\"open\r\n3,y\r\n");
        QByteArray findings;
        for (const std::vector<std::string>& row : findings_rows()) {
            // Finds the last field by its address and not by its value, so a row whose last value
            // also occurs earlier still gets its line break in the right place.
            for (const std::string& value : row)
                findings += QByteArray::fromStdString(value) + (&value == &row.back() ? "\n" : ",");
        }
        write_file(dir.filePath("findings.csv"), findings);
        // Opening a pipe for reading normally blocks until somebody writes to it. Nobody does
        // here, so a window that tried would hang, and the case for this file would never finish.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.csv")).constData(), 0600), 0);
        // The file is small, about a megabyte, while its number of columns is huge. That lets
        // reading succeed and makes the panels built from it the part that runs out of memory.
        write_file(dir.filePath("wide.csv"), QByteArray("??,").repeated(200000) + "\n" +
                                                 QByteArray("x,").repeated(200000) + "\n");
    }

    void start_state() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        QCOMPARE(app.windowTitle(), QString("Kelvra - Free版"));
        QCOMPARE(app.centralWidget(), ui.window_scroll);
        QCOMPARE(ui.window_scroll->widget()->layout()->count(), 8);
        QCOMPARE(app.styleSheet(), main_style_sheet());
        QVERIFY(!app.csv_data);

        const QList<std::pair<QString, QString>> named_texts{
            {"mainTitle", "Kelvra"},
            {"purposeLabel",
             "受け取ったCSVの内容・構造を確認し、必要な項目だけを安全に書き出します。"},
            {"openButton", "CSVファイルを開く(&O)"},
            {"fileLabel", "未選択"},
            {"extractButton", "簡易抽出(&E)"},
            {"reportButton", "解析レポートを書き出す(&R)"},
            {"versionLabel", "Version " KELVRA_VERSION},
        };
        for (const auto& [name, text] : named_texts) {
            // The text is read through the property system, so labels and buttons can share one
            // table although their classes have no common text function.
            QWidget* widget = app.findChild<QWidget*>(name);
            QVERIFY2(widget, qPrintable(name));
            QCOMPARE(widget->property("text").toString(), text);
        }
        for (const char* frame : {"infoFrame", "previewFrame", "checkListFrame", "checkFrame"})
            QVERIFY2(app.findChild<QFrame*>(frame), frame);
        QCOMPARE(ui.file_label->toolTip(), QString("現在読み込んでいるCSVファイル"));

        QVERIFY(ui.open_btn->isEnabled());
        for (QWidget* control : load_enabled_controls(ui))
            QVERIFY2(!control->isEnabled(), control->metaObject()->className());
        // The header choice can be made before a file is loaded, unlike the controls in the loop
        // above; header_modes relies on this.
        QVERIFY(ui.header_group->isEnabled());
        QVERIFY(ui.header_as_title->isChecked());
        QCOMPARE(ui.check_summary->text(), QString("CSVを読み込んでください。"));
        QCOMPARE(ui.check_summary->styleSheet(), QString("color: #444444;"));
        QCOMPARE(ui.structure_table->model()->rowCount(), 0);
        QCOMPARE(column_labels(ui.structure_table),
                 (QStringList{"項目順", "配列番号", "項目名", "データあり", "空欄"}));
        QCOMPARE(ui.preview_table->columnCount(), 0);
        QCOMPARE(ui.preview_rows_spin->value(), 10);
        QCOMPARE(ui.preview_rows_spin->suffix(), QString(" 行"));
        QCOMPARE(ui.preview_col_from->suffix(), QString(" ～"));
        QCOMPARE(ui.preview_col_to->suffix(), QString(" 列"));

        // Information keys dealt out over three columns by position.
        const QStringList keys{"ファイル名", "ファイルサイズ", "文字コード", "区切り文字",
                               "総行数",     "データ行数",     "列数"};
        for (int p = 0; p < keys.size(); ++p) {
            QLabel* label = ui.info(keys[p]);
            QCOMPARE(label->text(), keys[p] + "：");
            // The label at position p has to line up with the one at p % 3. Positions 3 and 6
            // share the left edge of position 0, and position 4 that of position 1.
            QCOMPARE(label->x(), ui.info(keys[p % 3])->x());
        }
        QVERIFY(ui.info(keys[0])->x() < ui.info(keys[1])->x());
        QVERIFY(ui.info(keys[1])->x() < ui.info(keys[2])->x());

        // The check list: C001 to C004 on the first row, C005 to C007 below.
        auto* grid = app.findChild<QFrame*>("checkListFrame")->findChild<QGridLayout*>();
        QVERIFY(grid);
        // itemAtPosition gives null for an empty cell, so this is to be used only for positions
        // that are known to hold a label. The second row of the grid has three labels, in columns
        // 0 to 2.
        const auto cell = [&](int row, int column) {
            return qobject_cast<QLabel*>(grid->itemAtPosition(row, column)->widget())->text();
        };
        QCOMPARE(cell(0, 0), QString("C001  列数不一致"));
        QCOMPARE(cell(0, 3), QString("C004  文字コード"));
        QCOMPARE(cell(1, 0), QString("C005  濁点・半濁点の分離"));
        QCOMPARE(cell(1, 2), QString("C007  行末の空白（半角・全角）"));
    }

    // The window's own size and minimum, without and with the frame a window manager puts
    // around it: the frame too must fit the available area.
    void window_fit_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("maximized");
        const QMargins none;
        // QMargins takes left, top, right and bottom, so this frame takes 19 pixels of height at
        // the top and no width.
        const QMargins title_bar(0, 19, 0, 0);
        const QMargins framed(1, 21, 1, 1);
        // The rows follow one rule. The frame is taken off the available area; the size is at most
        // 1500x900 and the minimum at most 1200x800, both cut to what is left, and the window is
        // maximized when 1500x900 does not fit.
        QTest::newRow("1920x1080")
            << QSize(1920, 1040) << none << QSize(1500, 900) << QSize(1200, 800) << false;
        QTest::newRow("1920x1080, framed")
            << QSize(1920, 1040) << framed << QSize(1500, 900) << QSize(1200, 800) << false;
        QTest::newRow("exactly 1500x900")
            << QSize(1500, 900) << none << QSize(1500, 900) << QSize(1200, 800) << false;
        // The area is exactly the wanted size, but the frame takes 1 + 1 pixels of width and 21 +
        // 1 of height. This leaves 1498x878, so the window is maximized although the same area
        // without a frame is enough.
        QTest::newRow("exactly 1500x900, framed")
            << QSize(1500, 900) << framed << QSize(1498, 878) << QSize(1200, 800) << true;
        QTest::newRow("1366x768") << QSize(1366, 768) << none << QSize(1366, 768)
                                  << QSize(1200, 768) << true;
        QTest::newRow("1366x768 with a taskbar, maximized under a title bar")
            << QSize(1366, 728) << title_bar << QSize(1366, 709) << QSize(1200, 709) << true;
        QTest::newRow("1280x720 with a panel")
            << QSize(1280, 692) << none << QSize(1280, 692) << QSize(1200, 692) << true;
        // Width and height are cut independently. The width keeps its 1500 out of 2560, the height
        // drops to 700, and one dimension that does not fit is enough to maximize.
        QTest::newRow("wide but short")
            << QSize(2560, 700) << none << QSize(1500, 700) << QSize(1200, 700) << true;
        QTest::newRow("1024x600") << QSize(1024, 600) << none << QSize(1024, 600)
                                  << QSize(1024, 600) << true;
        QTest::newRow("1024x600, framed")
            << QSize(1024, 600) << framed << QSize(1022, 578) << QSize(1022, 578) << true;
        // A default QSize is invalid and stands for an unknown screen. The wanted sizes are then
        // used uncut; treating it as a real area would shrink the window to nothing.
        QTest::newRow("no screen")
            << QSize() << none << QSize(1500, 900) << QSize(1200, 800) << false;
    }
    void window_fit() {
        QFETCH(QSize, available);
        QFETCH(QMargins, frame);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(bool, maximized);
        // The calculation is checked by itself first and then through the window, so a failure
        // tells whether the rule or its application is at fault.
        QCOMPARE(kelvra::window_fit(available, frame), (WindowFit{size, minimum, maximized}));

        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.fit_to_screen(available, frame);
        QCOMPARE(app.size(), size);
        QCOMPARE(app.minimumSize(), minimum);
        QCOMPARE(app.isMaximized(), maximized);

        // Shown, the window is fitted again to the same area with the frame the platform gives
        // it.
        show(app);
        // The frame now comes from the platform and can differ from the one in the data row, so
        // the expected values are worked out again. The size is not compared, since a maximized
        // window takes the size of the platform's screen.
        const WindowFit framed = kelvra::window_fit(available, app.windowHandle()->frameMargins());
        QCOMPARE(app.minimumSize(), framed.minimum);
        QCOMPARE(app.isMaximized(), framed.maximized);
    }

    // At the sizes a small screen gives, and at the smallest the window allows, with a long
    // file name that wraps in the information block: the blocks stand one below the other,
    // as wide as the window, nothing is narrower or lower than it needs, and the content
    // scrolls instead of squeezing.
    void blocks_fit_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("smallest allowed") << QSize(1200, 800);
        QTest::newRow("smallest on 1280x720") << QSize(1200, 720);
        QTest::newRow("roomy") << QSize(1500, 900);
    }
    void blocks_fit() {
        QFETCH(QSize, size);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        app.fit_to_screen(size);
        // Shown first: the window is fitted again once its frame is known.
        show(app);
        app.setWindowState(Qt::WindowNoState); // the platform's screen, not `size`, would win
        app.resize(app.minimumSize());
        const QString long_name = dir.filePath(
            "2026年度_取引先別売上明細_東日本営業部_第3四半期_確定版_最終提出用_再送分.csv");
        // The copy is made by the first data row and is still there for the next ones. QFile::copy
        // refuses to overwrite and returns false then, which the second condition accepts.
        QVERIFY(QFile::copy(dir.filePath("顧客一覧.csv"), long_name) || QFile::exists(long_name));
        app.open_path(long_name);
        QVERIFY(app.csv_data);

        // The minimum comes second on purpose: going from the larger size to the smaller one shows
        // whether the blocks give way to scrolling or get squeezed.
        for (const QSize window : {size, app.minimumSize()}) {
            app.resize(window);
            QCOMPARE(app.size(), window);
            // A new text or size lays out the content, then the scroll area fits it.
            for (int round = 0; round < 3; ++round)
                QCoreApplication::processEvents();
            const QString where = QString("%1x%2").arg(window.width()).arg(window.height());
            QWidget* content = ui.window_scroll->widget();
            QVERIFY2(content->width() <= ui.window_scroll->viewport()->width(),
                     qPrintable(where + ": sideways scrolling"));
            QLayout* blocks = content->layout();
            for (int i = 0; i < blocks->count(); ++i) {
                const QRect block = blocks->itemAt(i)->geometry();
                QVERIFY2(content->rect().contains(block),
                         qPrintable(QString("%1: block %2 outside").arg(where).arg(i)));
                // bottom() of a QRect is the last row inside it, top + height - 1. A block at 0
                // with a height of 10 ends at 9, so a neighbour starting at 10 touches it without
                // overlapping and passes.
                if (i > 0)
                    QVERIFY2(blocks->itemAt(i - 1)->geometry().bottom() < block.top(),
                             qPrintable(QString("%1: block %2 overlaps").arg(where).arg(i)));
            }
            // The long name is shortened in the middle on screen, and kept whole as the text.
            const auto* file_label = qobject_cast<const ElidedLabel*>(ui.file_label);
            QVERIFY(file_label);
            // text() has to stay the full name because other cases and screen() compare it; what
            // is painted is available separately as shown_text().
            QCOMPARE(file_label->text(), "ファイル：" + QFileInfo(long_name).fileName());
            QVERIFY(file_label->shown_text().contains("…"));
            QVERIFY(file_label->shown_text().endsWith("再送分.csv"));
            QVERIFY(file_label->fontMetrics().horizontalAdvance(file_label->shown_text()) <=
                    file_label->contentsRect().width());
            // The results list keeps the height its frame asks for.
            QVERIFY(app.findChild<QFrame*>("checkFrame")->height() >= 230);
            for (QWidget* widget : content->findChildren<QWidget*>()) {
                // Looking two levels up covers both a viewport and the widget placed in it. The
                // blocks' own children are kept: their grandparent is the viewport of the window's
                // scroll area, which is a plain widget and not a scroll area.
                if (!widget->isVisible() || ui.issue_scroll->isAncestorOf(widget) ||
                    qobject_cast<QAbstractScrollArea*>(widget->parentWidget()) ||
                    qobject_cast<QAbstractScrollArea*>(widget->parentWidget()->parentWidget()))
                    continue; // scrolled parts of lists and tables
                // A spin box places its own text field, whose hint follows the widest glyph of
                // whatever fonts the machine has; the spin box itself is checked.
                if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()))
                    continue;
                const QString name = where + ": " + widget->metaObject()->className() + " " +
                                     widget->objectName() + " " +
                                     widget->property("text").toString() + " " +
                                     widget->property("title").toString();
                // A minimum set on the widget wins over its hint, as in a layout.
                QSize need = widget->minimumSizeHint();
                if (widget->minimumWidth() > 0)
                    need.setWidth(widget->minimumWidth());
                if (widget->minimumHeight() > 0)
                    need.setHeight(widget->minimumHeight());
                QVERIFY2(widget->width() >= need.width() && widget->height() >= need.height(),
                         qPrintable(name + QString(" %1x%2 < %3x%4")
                                               .arg(widget->width())
                                               .arg(widget->height())
                                               .arg(need.width())
                                               .arg(need.height())));
                // For wrapped text the size hint alone proves little, because the height needed
                // depends on the width actually given. A label that wraps to one more line at 1200
                // pixels than at 1500 is caught here.
                if (widget->hasHeightForWidth())
                    QVERIFY2(widget->height() >= widget->heightForWidth(widget->width()),
                             qPrintable(name + " lower than its text"));
                QVERIFY2(widget->parentWidget()->rect().contains(widget->geometry()),
                         qPrintable(name + " outside its parent"));
            }
        }
    }

    void loading_sets_controls_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("to");
        // Without columns the boxes still need a valid range, so the maximum is 1 and both values
        // are 1.
        QTest::newRow("no rows") << 0 << 1 << 1;
        QTest::newRow("5 columns") << 5 << 5 << 5;
        // The range reaches the last of the 35 columns, but the preview starts with at most 20 so
        // that a wide file does not fill the table at once.
        QTest::newRow("35 columns") << 35 << 35 << 20;
    }
    void loading_sets_controls() {
        QFETCH(int, columns);
        QFETCH(int, maximum);
        QFETCH(int, to);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        const auto rows =
            columns == 0
                ? std::vector<std::vector<std::string>>{}
                : std::vector<std::vector<std::string>>(3, std::vector<std::string>(columns, "x"));
        // load_record takes a finished record and never touches the disk, so the path need not
        // exist. The window shows its last part, the file name.
        app.load_record(make_record(rows, "/somewhere/表.csv"));
        QCOMPARE(ui.file_label->text(), QString("ファイル：表.csv"));
        for (QWidget* control : load_enabled_controls(ui))
            QVERIFY2(control->isEnabled(), control->metaObject()->className());
        QCOMPARE(ui.preview_col_from->maximum(), maximum);
        QCOMPARE(ui.preview_col_to->maximum(), maximum);
        QCOMPARE(ui.preview_col_from->value(), 1);
        QCOMPARE(ui.preview_col_to->value(), to);
        QCOMPARE(ui.preview_table->columnCount(), std::min(columns, 20));
        QCOMPARE(ui.structure_table->model()->rowCount(), columns);
        if (columns == 0)
            QCOMPARE(ui.check_summary->text(),
                     QString("✓ 確認コードは検出されませんでした。全 0 行を確認しました。"));
    }

    void information_of_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        // The 64 bytes are 3 for the byte-order mark, 23 for the header line and 19 for each data
        // line, with three bytes for each Japanese character. The half-width katakana take three
        // as well.
        QTest::newRow("UTF-8 with BOM, tabs") << "顧客一覧.csv"
                                              << QStringList{"ファイル名：顧客一覧.csv",
                                                             "ファイルサイズ：64 bytes",
                                                             "文字コード：Unicode（UTF-8）",
                                                             "区切り文字：タブ (Tab)",
                                                             "総行数：3",
                                                             "データ行数：2",
                                                             "列数：3"};
        // In CP932 each kanji takes two bytes: 3 + 4 + 1 for the header line and 2 + 4 + 1 for the
        // data line make 15.
        QTest::newRow("CP932") << "cp932.csv"
                               << QStringList{"ファイル名：cp932.csv",
                                              "ファイルサイズ：15 bytes",
                                              "文字コード：日本語（Windows / CP932）",
                                              "区切り文字：カンマ (,)",
                                              "総行数：2",
                                              "データ行数：1",
                                              "列数：2"};
        QTest::newRow("empty") << "empty.csv"
                               << QStringList{"ファイル名：empty.csv",
                                              "ファイルサイズ：0 bytes",
                                              "文字コード：Unicode（UTF-8）",
                                              "区切り文字：カンマ (,)",
                                              "総行数：0",
                                              "データ行数：0",
                                              "列数：0"};
    }
    void information_of_files() {
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        // The window is not shown in this case. Clicking the button and reading the labels' texts
        // work without that, unlike checks of visibility or focus.
        open(app, prompts, name);
        QCOMPARE(prompts.boxes.size(), std::size_t{0});
        QCOMPARE(prompts.open_dialogs.size(), std::size_t{1});
        QCOMPARE(prompts.open_dialogs[0].caption, QString("CSVファイルを開く"));
        QCOMPARE(prompts.open_dialogs[0].path, QString());
        QCOMPARE(prompts.open_dialogs[0].filter,
                 QString("CSVファイル (*.csv *.CSV);;すべてのファイル (*.*)"));
        QCOMPARE(ui.file_label->text(), "ファイル：" + name);
        const QStringList keys{"ファイル名", "ファイルサイズ", "文字コード", "区切り文字",
                               "総行数",     "データ行数",     "列数"};
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(ui.info(keys[i])->text(), texts[i]);
    }

    // The reading notices under the basic information: one line each, amber, selectable, and
    // gone with the next file that has none.
    void reading_notices_under_the_information() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        auto* notices = named<QLabel>(app, "readingNotices");
        QVERIFY(named<QFrame>(app, "infoFrame")->isAncestorOf(notices));
        app.show();
        // isHidden asks whether the label itself was hidden; isVisible would also be false when
        // just the window is not on screen.
        QVERIFY(notices->isHidden());
        open(app, prompts, "notices.csv");
        QVERIFY(notices->isVisible());
        QCOMPARE(
            notices->text(),
            QString("3 行目の 2 列目（ファイルの 3 行目）で始まる引用符が閉じられず、末尾までの 2 "
                    "行が1つの値になっています。\n"
                    "改行コードが混在しています：CR LF 1 行、LF 1 行"));
        QVERIFY(notices->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QCOMPARE(notices->palette().color(QPalette::WindowText), QColor("#9a5b00"));
        QVERIFY(notices->y() > named<QLabel>(app, "columnCountInfo")->y());
        // A second file without notices shows that the label is emptied and not just hidden, so
        // old text cannot come back later.
        open(app, prompts, "顧客一覧.csv");
        QVERIFY(notices->isHidden());
        QVERIFY(notices->text().isEmpty());
    }

    void failed_or_cancelled_load_changes_nothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("box_text"); // empty: no box
        // When not 0, the address space is limited to what the process uses plus this while
        // the file is opened.
        QTest::addColumn<qint64>("headroom");
        QTest::newRow("cancelled") << ""
                                   << "" << qint64{0};
        QTest::newRow("neither UTF-8 nor CP932")
            << "broken.csv"
            << "CSVを読み込めませんでした。\n\n'unknown' codec can't decode bytes in position "
               "0-31: UTF-8 / CP932 のどちらでも読み込めませんでした\n"
               "UTF-8 は 1 行目（0x81）、CP932 は 1 行目（0x81）で読めなくなりました。"
            << qint64{0};
        // Only the fixed beginning is given, because the reason that follows comes from elsewhere.
        // The check on the length further down makes sure that there is one.
        QTest::newRow("missing file") << "missing.csv"
                                      << "CSVを読み込めませんでした。\n\n"
                                      << qint64{0};
        // A pipe or a device is refused at once instead of blocking the window.
        QTest::newRow("named pipe") << "pipe.csv"
                                    << "CSVを読み込めませんでした。\n\n通常のファイルではありません"
                                       "（パイプ・デバイスなど）: '" +
                                           dir.filePath("pipe.csv") + "'"
                                    << qint64{0};
        // /dev/zero delivers bytes without end, so reading it to the end would never finish. It
        // has to be refused by its type, before the first read.
        QTest::newRow("character device") << "/dev/zero"
                                          << "CSVを読み込めませんでした。\n\n通常のファイルではあり"
                                             "ません（パイプ・デバイスなど）: "
                                             "'/dev/zero'"
                                          << qint64{0};
        // 200,000 columns read in a few megabytes, but their panels need far more than 128 MiB.
        QTest::newRow("no memory for the panels")
            << "wide.csv"
            << "CSVを読み込めませんでした。\n\nCannot allocate memory: '" +
                   dir.filePath("wide.csv") + "'"
            << qint64{128} * 1024 * 1024;
    }
    void failed_or_cancelled_load_changes_nothing() {
        QFETCH(QString, name);
        QFETCH(QString, box_text);
        QFETCH(qint64, headroom);
#if defined(__SANITIZE_ADDRESS__)
        if (headroom != 0)
            QSKIP("AddressSanitizer reserves terabytes of address space: no limit can be set");
#endif
        const auto open = [&](KelvraApp& app, ScriptedPrompts& prompts) {
            // The limit covers the whole opening, reading and building of the panels. It is lifted
            // when the lambda returns, so the comparisons afterwards have their memory back.
            const AddressSpaceLimit limit(headroom);
            this->open(app, prompts, name);
        };
        const auto expect_box = [&](const ScriptedPrompts& prompts) {
            if (box_text.isEmpty()) {
                QCOMPARE(prompts.boxes.size(), std::size_t{0});
                return;
            }
            QCOMPARE(prompts.boxes.size(), std::size_t{1});
            QCOMPARE(prompts.boxes[0].kind, QString("critical"));
            QCOMPARE(prompts.boxes[0].title, QString("CSV読み込みエラー"));
            // Comparing the beginning lets one check serve both complete messages and those whose
            // reason is open.
            QVERIFY2(prompts.boxes[0].text.startsWith(box_text), qPrintable(prompts.boxes[0].text));
            QVERIFY(prompts.boxes[0].text.size() >
                    QString("CSVを読み込めませんでした。\n\n").size());
        };

        // As the first load: the window stays empty.
        {
            ScriptedPrompts prompts;
            KelvraApp app(prompts);
            const Widgets ui(app);
            show(app);
            const QStringList before = screen(app);
            open(app, prompts);
            expect_box(prompts);
            QVERIFY(!app.csv_data);
            QCOMPARE(screen(app), before);
        }
        // After a good load with an ignored line: everything stays as it was.
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(findings_rows()));
        // Gives the window a state worth losing: an ignored key, a grey label and a removed
        // highlight, all of which appear in the snapshot below.
        box_of(app, {Check::C003, 9})->setChecked(true);
        const auto record = app.csv_data;
        const QStringList before = screen(app);
        open(app, prompts);
        expect_box(prompts);
        // Compares the pointers, so the window must still hold the very same record; an equal one
        // read again would not do.
        QCOMPARE(app.csv_data, record);
        QCOMPARE(screen(app), before);
    }

    void ctrl_o_opens_like_the_button() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        // Shortcuts work only in the active window, so being shown is not enough. Without the wait
        // below the key press could come too early and be lost.
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        prompts.open_answers << dir.filePath("cp932.csv");
        QTest::keyClick(&app, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(prompts.open_dialogs.size(), std::size_t{1});
        QCOMPARE(prompts.open_dialogs[0].caption, QString("CSVファイルを開く"));
        QCOMPARE(ui.file_label->text(), QString("ファイル：cp932.csv"));
    }

    // A drag of one local file is accepted and the drop opens it as if it had been picked, read
    // errors included; anything else is refused and changes nothing.
    void dropping_a_file_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("file_label");
        QTest::addColumn<QString>("box_title"); // empty: no box
        QTest::newRow("a CSV file")
            << QStringList{"顧客一覧.csv"} << true << "ファイル：顧客一覧.csv"
            << "";
        QTest::newRow("an unreadable file") << QStringList{"broken.csv"} << true << "未選択"
                                            << "CSV読み込みエラー";
        QTest::newRow("two files") << QStringList{"顧客一覧.csv", "cp932.csv"} << false << "未選択"
                                   << "";
    }
    void dropping_a_file() {
        QFETCH(QStringList, names);
        QFETCH(bool, accepted);
        QFETCH(QString, file_label);
        QFETCH(QString, box_title);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(dir.filePath(name));
        data.setUrls(urls);
        const QPoint centre = app.rect().center();
        // The events are built by hand and sent straight to the window, as a real drag would need
        // the platform's drag loop. A window has to accept the enter event before a drop can
        // follow, which is why a refused one ends the sequence here.
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&app, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        if (accepted) {
            QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&app, &drop);
            QVERIFY(drop.isAccepted());
            // The file is opened after the drop has ended.
            QCOMPARE(ui.file_label->text(), QString("未選択"));
            // The drop handler queues the opening as a posted call. Sending just the posted calls
            // for the window runs it now, without a full turn of the event loop that could bring
            // in unrelated events.
            QCoreApplication::sendPostedEvents(&app, QEvent::MetaCall);
        }
        QCOMPARE(ui.file_label->text(), file_label);
        QCOMPARE(prompts.boxes.size(), std::size_t(box_title.isEmpty() ? 0 : 1));
        if (!box_title.isEmpty())
            QCOMPARE(prompts.boxes[0].title, box_title);
        QVERIFY(prompts.open_dialogs.empty());
    }

    void results_lines_and_summary() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(findings_rows()));
        QCOMPARE(line_texts(app), FINDINGS_LINES);
        QCOMPARE(
            ui.check_summary->text(),
            QString("⚠ 確認が必要な項目があります。（4件）　下の一覧で内容を確認してください。"));
        QCOMPARE(ui.check_summary->styleSheet(), WARNING_STYLE);
        for (const LineOnScreen& line : lines_on_screen(app))
            QVERIFY(!line.ticked && !line.grey_label_shown);
        QCOMPARE(line_widgets(app).size(), std::size_t{4});
        QCOMPARE(column_texts(ui.structure_table, 2).mid(8, 2), (QStringList{"項目8", "項目9"}));
        // Row 8 has a value in the first column and nothing after it. The first column therefore
        // has no blank and the second has one.
        QCOMPARE(column_texts(ui.structure_table, 4).mid(0, 2), (QStringList{"0", "1"}));
        QCOMPARE(ui.issue_scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    void ticking_a_line() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(findings_rows()));
        // Row 3 has katakana in columns 9 and 10: both cells are highlighted.
        QCOMPARE(highlighted_cells(ui.preview_table), (QStringList{"1:9", "1:10", "3:2"}));

        // Index 2 in the checks below is this line: C001 and C002 come first, then C003 for column
        // index 9 and C003 for index 10. Ticking it must leave its neighbour's label and highlight
        // alone.
        QTest::mouseClick(box_of(app, {Check::C003, 9}), Qt::LeftButton);
        QCOMPARE(app.ignored_issues, (std::set<IssueKey>{{Check::C003, 9}}));
        QVERIFY(lines_on_screen(app)[2].ticked);
        QVERIFY(lines_on_screen(app)[2].grey_label_shown);
        QVERIFY(!lines_on_screen(app)[3].grey_label_shown);
        QCOMPARE(highlighted_cells(ui.preview_table), (QStringList{"1:10", "3:2"}));

        // Unticking restores the highlight; ticking everything removes every highlight.
        QTest::mouseClick(box_of(app, {Check::C003, 9}), Qt::LeftButton);
        QVERIFY(app.ignored_issues.empty());
        QVERIFY(!lines_on_screen(app)[2].grey_label_shown);
        QCOMPARE(highlighted_cells(ui.preview_table), (QStringList{"1:9", "1:10", "3:2"}));
        // The list of widgets is fetched once and used through the loop. That works because
        // ticking does not rebuild the lines; a change of the header mode in between would make
        // the remaining pointers stale.
        for (const LineWidgets& line : line_widgets(app))
            line.box->setChecked(true);
        QCOMPARE(app.ignored_issues.size(), std::size_t{4});
        QCOMPARE(highlighted_cells(ui.preview_table), QStringList{});

        // The next change of the header mode rebuilds the list from the ignored set.
        QTest::mouseClick(ui.header_duplicate, Qt::LeftButton);
        // The wording differs from that of a file without findings: there were findings, and the
        // ignored set covers them.
        QCOMPARE(ui.check_summary->text(),
                 QString("✓ 検出された確認コードはすべて無視設定になっています。"));
        QCOMPARE(ui.check_summary->styleSheet(), QString("color: #247a32; font-weight: bold;"));
        QCOMPARE(line_texts(app), FINDINGS_LINES);
        for (const LineOnScreen& line : lines_on_screen(app))
            QVERIFY(line.ticked && line.grey_label_shown);
        QCOMPARE(app.ignored_issues.size(), std::size_t{4});
    }

    // The summary line follows the lines ticked, and says what the report then says: the report
    // finds nothing to check exactly when the summary line has no active line left.
    void summary_line_follows_the_ignored_set_data() {
        QTest::addColumn<QList<int>>("clicks"); // lines clicked in turn, from 0
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("verdict"); // the report's verdict block
        // Fills the number of active lines into the warning. From four lines, one ticked leaves 3,
        // and ticking all and unticking one leaves 1.
        const auto active = [](int n) {
            return QString("⚠ 確認が必要な項目があります。（%1件）　下の一覧で内容を確認してくだ"
                           "さい。")
                .arg(n);
        };
        const QString all_ignored = "✓ 検出された確認コードはすべて無視設定になっています。";
        const QString green = "color: #247a32; font-weight: bold;";
        QTest::newRow("none") << QList<int>{} << active(4) << WARNING_STYLE << "warning";
        QTest::newRow("one") << QList<int>{2} << active(3) << WARNING_STYLE << "warning";
        QTest::newRow("all") << QList<int>{0, 1, 2, 3} << all_ignored << green << "ok";
        QTest::newRow("all, then one unticked")
            << QList<int>{0, 1, 2, 3, 1} << active(1) << WARNING_STYLE << "warning";
        QTest::newRow("all but the short rows")
            << QList<int>{1, 2, 3} << active(1) << WARNING_STYLE << "warning";
    }
    void summary_line_follows_the_ignored_set() {
        QFETCH(QList<int>, clicks);
        QFETCH(QString, summary);
        QFETCH(QString, style);
        QFETCH(QString, verdict);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        open(app, prompts, "findings.csv");
        // The widgets are fetched again for each click, so the position refers to the list as it
        // is at that moment.
        for (const int line : clicks)
            QTest::mouseClick(line_widgets(app).at(static_cast<std::size_t>(line)).box,
                              Qt::LeftButton);
        QCOMPARE(ui.check_summary->text(), summary);
        QCOMPARE(ui.check_summary->styleSheet(), style);
        QCOMPARE(line_texts(app), FINDINGS_LINES);

        const QString target = dir.filePath("summary.html");
        prompts.save_answers << target;
        QTest::mouseClick(ui.report_btn, Qt::LeftButton);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The report carries its verdict as a class name in the markup. Checking that name and not
        // the wording ties the colour of the report to the state of the summary line.
        QVERIFY(written.readAll().contains("<div class=\"result " + verdict.toUtf8() + "\">"));

        // A change of the header mode recomputes the same line.
        QTest::mouseClick(ui.header_as_data, Qt::LeftButton);
        QCOMPARE(ui.check_summary->text(), summary);
        QCOMPARE(ui.check_summary->styleSheet(), style);
    }

    void header_modes_data() {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("first_name");
        QTest::addColumn<QStringList>("preview_rows");
        // Row 1 gives the names and is not shown as data, so the preview begins with row 2.
        QTest::newRow("header") << "header_as_title" << int(HeaderMode::header) << "項目0"
                                << QStringList{"02", "03", "04"};
        // Row 1 gives the names and also stays in the preview as the first data row.
        QTest::newRow("duplicate") << "header_duplicate" << int(HeaderMode::duplicate) << "項目0"
                                   << QStringList{"01", "02", "03"};
        // Row 1 is plain data, so the names are made up from the position, counted from 0.
        QTest::newRow("data") << "header_as_data" << int(HeaderMode::data) << "列 0"
                              << QStringList{"01", "02", "03"};
    }
    void header_modes() {
        QFETCH(QString, radio);
        QFETCH(int, mode);
        QFETCH(QString, first_name);
        QFETCH(QStringList, preview_rows);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        // Switching before a load changes nothing else.
        QTest::mouseClick(ui.header_as_data, Qt::LeftButton);
        QCOMPARE(ui.structure_table->model()->rowCount(), 0);
        QTest::mouseClick(ui.header_as_title, Qt::LeftButton);

        app.load_record(make_record(findings_rows()));
        ui.preview_rows_spin->setValue(3);
        box_of(app, {Check::C002, 2})->setChecked(true);
        const QStringList info = {ui.info("総行数")->text(), ui.info("列数")->text()};
        const QStringList counts = column_texts(ui.structure_table, 3);

        // The data rows are built before any window exists, so they can name the radio button only
        // by a string, which is resolved here.
        const QMap<QString, QRadioButton*> buttons{{"header_as_title", ui.header_as_title},
                                                   {"header_duplicate", ui.header_duplicate},
                                                   {"header_as_data", ui.header_as_data}};
        // For the first data row this button is already checked. The click then changes nothing,
        // and the checks below hold for the state after loading.
        QTest::mouseClick(buttons.value(radio), Qt::LeftButton);
        QCOMPARE(int(app._header_mode()), mode);
        QCOMPARE(cell_text(ui.structure_table, 0, 2), first_name);
        QCOMPARE(ui.preview_table->horizontalHeaderItem(0)->text(), first_name);
        QCOMPARE(row_labels(ui.preview_table), preview_rows);
        // Counts, information, the ignored set and the preview controls stay.
        QCOMPARE(column_texts(ui.structure_table, 3), counts);
        QCOMPARE(info, (QStringList{ui.info("総行数")->text(), ui.info("列数")->text()}));
        QCOMPARE(app.ignored_issues, (std::set<IssueKey>{{Check::C002, 2}}));
        QCOMPARE(ui.preview_rows_spin->value(), 3);
        QVERIFY(box_of(app, {Check::C002, 2})->isChecked());
    }

    void problem_only_preview() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(findings_rows()));
        QTest::mouseClick(ui.problem_only_check, Qt::LeftButton);
        // Labels are file row numbers, padded to the two digits of the last row, 12. Rows without
        // an active finding are left out and not renumbered.
        QCOMPARE(row_labels(ui.preview_table), (QStringList{"03", "05", "08"}));
        // The short row 8 is shown, but no cell of it is highlighted.
        QCOMPARE(highlighted_cells(ui.preview_table), (QStringList{"0:9", "0:10", "1:2"}));
        // A field the short row does not have is shown with the text for a blank, so the table has
        // an item in each cell and column_texts can rely on it.
        QCOMPARE(ui.preview_table->item(2, 1)->text(), QString("（空欄）"));

        ui.preview_rows_spin->setValue(2);
        QCOMPARE(row_labels(ui.preview_table), (QStringList{"03", "05"}));
        // The limit of two applies to rows with problems, not to rows of the file. Ignoring C002
        // takes row 5 out, and row 8 moves up into the free place.
        box_of(app, {Check::C002, 2})->setChecked(true);
        QCOMPARE(row_labels(ui.preview_table), (QStringList{"03", "08"}));
        for (const LineWidgets& line : line_widgets(app))
            line.box->setChecked(true);
        // With no row left the columns stay, so the table still shows the names and does not look
        // like an empty window.
        QCOMPARE(ui.preview_table->rowCount(), 0);
        QCOMPARE(ui.preview_table->columnCount(), 12);
    }

    // A short row has no cell of its own to highlight: its row header carries the mark and the
    // reason, while the key of C001 is active.
    void short_row_is_marked_at_its_header() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(findings_rows()));
        ui.problem_only_check->setChecked(true);
        const auto marks = [&] {
            QStringList marked; // "label: tooltip" of every row header marked or with a tip
            // Collects a row when it has either the colour or a tooltip, and writes "unmarked" for
            // a tip without the colour. A mark that is only half removed therefore shows up in the
            // comparison.
            for (int r = 0; r < ui.preview_table->rowCount(); ++r) {
                const QTableWidgetItem* header = ui.preview_table->verticalHeaderItem(r);
                const bool mark = header->background().color() == QColor("#fff2cc");
                if (mark || !header->toolTip().isEmpty())
                    marked << header->text() + (mark ? "" : " unmarked") + ": " + header->toolTip();
            }
            return marked;
        };
        QCOMPARE(row_labels(ui.preview_table), (QStringList{"03", "05", "08"}));
        QCOMPARE(marks(), QStringList{"08: 列数が一致しません"});
        box_of(app, {Check::C001, -1})->setChecked(true);
        // Ignoring C001 also removes row 8 from the preview of problem rows, as it has no other
        // finding. With the filter off the row is shown again, and its header must now be plain.
        ui.problem_only_check->setChecked(false);
        QVERIFY(marks().isEmpty());
    }

    void row_headers_are_zero_padded() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        // 1,234 rows need four digits, so the first row shown, number 2, is labelled 0002. The ten
        // labels end at 0011, which shows that the padding follows the size of the file and not of
        // the part on display.
        app.load_record(make_record(std::vector<std::vector<std::string>>(1234, {"a", "b"})));
        QCOMPARE(row_labels(ui.preview_table),
                 (QStringList{"0002", "0003", "0004", "0005", "0006", "0007", "0008", "0009",
                              "0010", "0011"}));
        QCOMPARE(ui.preview_table->columnWidth(1), 120);
    }

    void last_column_snaps_back_without_second_refresh() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(findings_rows()));
        ui.preview_col_from->setValue(5);
        // Connected after the first column has been set, so it counts only what the last column
        // box sends from here on.
        QSignalSpy changes(ui.preview_col_to, &QSpinBox::valueChanged);
        ui.preview_col_to->setValue(3);
        QCOMPARE(ui.preview_col_to->value(), 5);
        // A second signal would mean that the correction from 3 to 5 was announced too and the
        // preview built twice.
        QCOMPARE(changes.count(), 1); // the user's change only, not the correction
        QCOMPARE(column_labels(ui.preview_table), QStringList{"項目4"});

        // Stepping below the first column brings it straight back.
        ui.preview_col_to->stepDown();
        // One step down goes to 4, below the first column, and is corrected to 5. The preview
        // still shows a single column, the fifth, which is named with index 4.
        QCOMPARE(ui.preview_col_to->value(), 5);
        QCOMPARE(column_labels(ui.preview_table), QStringList{"項目4"});
    }

    // Typing "15" into the last column box, while the first is 5, gives 15: the value counts
    // once the typing ends, not after the "1", which would be corrected to 5 first.
    void typed_column_counts_when_editing_ends_data() {
        QTest::addColumn<bool>("by_enter"); // otherwise by moving the focus on
        QTest::newRow("Enter") << true;
        QTest::newRow("focus out") << false;
    }
    void typed_column_counts_when_editing_ends() {
        QFETCH(bool, by_enter);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        std::vector<std::vector<std::string>> rows(3, std::vector<std::string>(60, "x"));
        for (int c = 0; c < 60; ++c)
            rows[0][c] = "c" + std::to_string(c);
        app.load_record(make_record(rows));
        ui.preview_col_from->setValue(5);
        // The last column starts at 20, so 5 to 20 gives 16 columns.
        QCOMPARE(ui.preview_table->columnCount(), 16);

        ui.preview_col_to->setFocus();
        // Without the selection the digits would be added to the 20 already in the box.
        ui.preview_col_to->selectAll();
        QSignalSpy changes(ui.preview_col_to, &QSpinBox::valueChanged);
        QTest::keyClicks(ui.preview_col_to, "15");
        // Neither digit may count so far. If the 1 were taken by itself, it would be below the
        // first column 5 and corrected to 5, and the second digit would then follow a wrong
        // number.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(ui.preview_table->columnCount(), 16);
        if (by_enter)
            QTest::keyClick(ui.preview_col_to, Qt::Key_Return);
        else
            ui.preview_btn->setFocus();
        QCOMPARE(ui.preview_col_to->value(), 15);
        QCOMPARE(changes.count(), 1);
        // Columns 5 to 15 are 11 columns, and as the names count from 0 they run from c4 to c14.
        QCOMPARE(ui.preview_table->columnCount(), 11);
        QCOMPARE(ui.preview_table->horizontalHeaderItem(0)->text(), QString("c4"));
        QCOMPARE(ui.preview_table->horizontalHeaderItem(10)->text(), QString("c14"));
    }

    void second_load_resets_only_the_ignored_set() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(findings_rows()));
        // Sets each piece of state to something other than its starting value, so that the checks
        // after the second load can tell what was kept from what was reset.
        box_of(app, {Check::C001, -1})->setChecked(true);
        QTest::mouseClick(ui.header_as_data, Qt::LeftButton);
        ui.preview_rows_spin->setValue(4);
        QTest::mouseClick(ui.problem_only_check, Qt::LeftButton);

        app.load_record(make_record(findings_rows()));
        QVERIFY(app.ignored_issues.empty());
        for (const LineOnScreen& line : lines_on_screen(app))
            QVERIFY(!line.ticked && !line.grey_label_shown);
        QVERIFY(ui.header_as_data->isChecked());
        QCOMPARE(ui.preview_rows_spin->value(), 4);
        QVERIFY(ui.problem_only_check->isChecked());
        // Row 8 is back although C001 was ignored before, because the new load emptied the ignored
        // set. The limit of 4 does not cut the three rows.
        QCOMPARE(row_labels(ui.preview_table), (QStringList{"03", "05", "08"}));
    }

    // The structure table over the record keeps its columns' widths through loads and header
    // modes; its rows are of one height and selected whole; a change of header mode keeps the
    // place and the selection; Ctrl+C copies the current cell.
    void structure_table_keeps_its_place() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        QTableView* table = ui.structure_table;
        const auto widths = [table] {
            QList<int> w;
            for (int c = 0; c < table->model()->columnCount(); ++c)
                w << table->columnWidth(c);
            return w;
        };
        const QList<int> expected{90, 100, 360, 150, 150};
        QCOMPARE(widths(), expected);
        app.load_record(make_record(every_check_in_every_column(300)));
        QCOMPARE(widths(), expected);
        // Compares a row far outside the view with the first one, since a height adjusted to the
        // content would show up there.
        QCOMPARE(table->rowHeight(299), table->rowHeight(0));

        table->scrollTo(table->model()->index(200, 0), QAbstractItemView::PositionAtTop);
        table->setCurrentIndex(table->model()->index(205, 2));
        // Setting one current cell selects its whole row, which has five columns. The same count
        // after the change of mode shows that the selection has survived.
        QCOMPARE(table->selectionModel()->selectedIndexes().size(), 5);
        const int place = table->verticalScrollBar()->value();
        QVERIFY(place > 0);
        QTest::mouseClick(ui.header_as_data, Qt::LeftButton);
        // Row 205 of this table stands for the column with index 205. Its name changes with the
        // header mode while the scroll position and the selection stay, so the names must be
        // refreshed without resetting the model's rows.
        QCOMPARE(cell_text(table, 205, 2), QString("列 205"));
        QCOMPARE(table->verticalScrollBar()->value(), place);
        QCOMPARE(table->selectionModel()->selectedIndexes().size(), 5);
        QCOMPARE(widths(), expected);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        // The whole row is selected, yet the clipboard gets one cell, the current one in the
        // column of names.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("列 205"));

        // A record of fewer columns.
        app.load_record(make_record(findings_rows()));
        QCOMPARE(table->model()->rowCount(), 12);
        QCOMPARE(widths(), expected);
    }

    void thousands_of_lines() {
        // Every check in each of 1,000 columns: 6,001 lines.
        constexpr int columns = 1000;
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(every_check_in_every_column(columns)));
        // The structure table sits on a model and has one row per column of the file, so 1,000
        // rows need no widgets or items of their own.
        QCOMPARE(ui.structure_table->model()->rowCount(), columns);
        QCOMPARE(
            ui.check_summary->text(),
            QString(
                "⚠ 確認が必要な項目があります。（6001件）　下の一覧で内容を確認してください。"));
        // The rows of growing length have 1 to 1,000 fields; the last one is complete, which
        // leaves 999 short rows. Together with 6 checks in 1,000 columns they make the 6,001 lines
        // of the summary.
        QCOMPARE(line_texts(app).first(), QString("C001：列数不一致　行数：999 行"));

        QScrollBar* bar = ui.issue_scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        const QString last = "C007：行末の空白（半角・全角）　列番号：1000　件数：1 件";
        QCOMPARE(line_texts(app).last(), last);
        QVERIFY(
            line_texts(app).contains("C007：行末の空白（半角・全角）　列番号：999　件数：1 件"));
        // The last line is at the bottom of the list, in view.
        QWidget* last_line = line_widgets(app).back().line;
        // Maps the lower edge of the last line into the visible part. The two pixels of tolerance
        // allow for rounding and a frame, while a wrongly calculated height of thousands of lines
        // would be off by far more.
        const QPoint bottom =
            last_line->mapTo(ui.issue_scroll->viewport(), QPoint(0, last_line->height()));
        QVERIFY(qAbs(bottom.y() - ui.issue_scroll->viewport()->height()) <= 2);

        const IssueKey last_key{Check::C007, columns - 1};
        QTest::mouseClick(box_of(app, last_key), Qt::LeftButton);
        QCOMPARE(app.ignored_issues, std::set<IssueKey>{last_key});
        QVERIFY(lines_on_screen(app).back().grey_label_shown);

        // Scrolled away and back, the line keeps its state; the others stay unticked.
        bar->setValue(0);
        QCOMPARE(line_texts(app).first(), QString("C001：列数不一致　行数：999 行"));
        for (const LineOnScreen& line : lines_on_screen(app))
            QVERIFY(!line.ticked && !line.grey_label_shown);
        // The line still exists and is still ignored, but it has no widgets while it is out of
        // view, so the lookup gives null.
        QVERIFY(!line_box(app, last_key));
        bar->setValue(bar->maximum());
        QVERIFY(lines_on_screen(app).back().ticked);
        QVERIFY(lines_on_screen(app).back().grey_label_shown);
        // Counts over the whole list and not just the lines on screen: 6,001 lines less the one
        // that is ticked.
        QCOMPARE(app._active_issue_keys().size(), std::size_t{6000});

        // Scrolling keeps the keyboard focus on its line.
        bar->setValue(0);
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        // The seventh line from the top: C001, then C002 for the indexes 0 to 5. It is in view at
        // the start and stays there after moving down by three lines.
        const IssueKey focused{Check::C002, 5};
        box_of(app, focused)->setFocus();
        QVERIFY(box_of(app, focused)->hasFocus());
        bar->setValue(bar->value() + 3 * box_of(app, focused)->parentWidget()->height());
        QVERIFY(line_texts(app).first().startsWith("C002"));
        QVERIFY(box_of(app, focused)->hasFocus());

        // A change of header mode rebuilds the list where it was; a new load starts at the top.
        bar->setValue(bar->maximum());
        QTest::mouseClick(ui.header_duplicate, Qt::LeftButton);
        QCOMPARE(line_texts(app).last(), last);
        QVERIFY(lines_on_screen(app).back().ticked);
        // Loading the same record again counts as a new load, so the list jumps to the top
        // although nothing about the data has changed.
        app.load_record(app.csv_data);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(line_texts(app).first(), QString("C001：列数不一致　行数：999 行"));
    }

    // The results list gives its line widgets to other lines while scrolling: the keyboard
    // focus, Space and a label's selected text still belong to the line the user chose. While
    // that line is out of view the focus waits on the list, where Space ticks nothing.
    void results_focus_and_selection_stay_with_their_lines() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        app.load_record(make_record(every_check_in_every_column(200)));
        const IssueKey chosen{Check::C002, 5};
        // The label is found through the line that holds the box, so it belongs to the same line
        // even after the list has handed the widgets on.
        const auto text_of = [](const QCheckBox* box) {
            return named<QLabel>(*box->parentWidget(), "issueText");
        };
        const auto labels_with_selection = [&] {
            int count = 0;
            for (const LineWidgets& line : line_widgets(app))
                count += line.text->hasSelectedText() ? 1 : 0;
            return count;
        };
        QCheckBox* box = box_of(app, chosen);
        box->setFocus();
        // Selects the four characters of the code, so the selected text itself tells later which
        // line it belongs to.
        text_of(box)->setSelection(0, 4);
        const QString line_text = text_of(box)->text();

        // A few lines down the line has another slot; focus and selection moved with it.
        QScrollBar* bar = ui.issue_scroll->verticalScrollBar();
        bar->setValue(3 * box->parentWidget()->height());
        // Proves that the line really moved to another widget. If it had stayed in the same one,
        // the checks of focus and selection below would hold without any work by the list.
        QVERIFY(box_of(app, chosen) != box);
        box = box_of(app, chosen);
        QVERIFY(box->hasFocus());
        QCOMPARE(text_of(box)->text(), line_text);
        QCOMPARE(text_of(box)->selectedText(), QString("C002"));
        QCOMPARE(labels_with_selection(), 1);

        // Out of view: no other line has the focus or the selection, and Space ticks nothing.
        bar->setValue(bar->maximum());
        QVERIFY(!line_box(app, chosen));
        // Had the focus stayed on the reused check box, Space would tick whichever line it now
        // shows. The list itself takes the focus and has nothing to tick.
        QCOMPARE(QApplication::focusWidget(), ui.issue_scroll);
        QCOMPARE(labels_with_selection(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(app.ignored_issues.empty());

        // Back in view, both return to the line; Space ticks it.
        bar->setValue(0);
        box = box_of(app, chosen);
        // The chosen line has to be remembered while it has no widgets, or the focus could not
        // return to it after scrolling back.
        QVERIFY(box->hasFocus());
        QCOMPARE(text_of(box)->selectedText(), QString("C002"));
        QTest::keyClick(box, Qt::Key_Space);
        QCOMPARE(app.ignored_issues, std::set<IssueKey>{chosen});
        QVERIFY(box->isChecked());
    }

    void report_takes_the_window_state() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        open(app, prompts, "顧客一覧.csv");
        QTest::mouseClick(ui.header_as_data, Qt::LeftButton);
        line_widgets(app).front().box->setChecked(true);
        ui.preview_rows_spin->setValue(3);
        QTest::mouseClick(ui.problem_only_check, Qt::LeftButton);

        const QString target = dir.filePath("report.html");
        prompts.save_answers << target;
        QTest::mouseClick(ui.report_btn, Qt::LeftButton);
        QCOMPARE(prompts.save_dialogs.size(), std::size_t{1});
        QCOMPARE(prompts.save_dialogs[0].path, dir.filePath("顧客一覧_解析レポート.html"));
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].title, QString("解析レポート"));

        // Written out from the clicks above: data mode, three preview rows and problem rows only.
        // The ignored set is taken from the window, and the next line makes sure that the tick has
        // reached it.
        const ReportOptions expected{HeaderMode::data, app.ignored_issues, 3, true};
        QCOMPARE(expected.ignored.size(), std::size_t{1});
        std::ostringstream document;
        // The 64 is the size of the file in bytes, the same number the information block shows for
        // it.
        build_report(*app.csv_data, expected, 64, document);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The whole documents are compared, so an option that the window fails to pass on shows up
        // even when it changes a single cell. It also requires build_report to give the same text
        // for the same arguments.
        QCOMPARE(written.readAll().toStdString(), document.str());
    }

    // A load runs on the worker: once it has run for the delay the progress dialog shows it,
    // nothing else can be started meanwhile, and the file is shown when it ends. A load that
    // ends before the delay shows no dialog at all. Cancelling changes nothing, not even the
    // lines the user ticked.
    // The extra checks' box: ticked, the shown file is read again with X001-X007, whose
    // labels and result lines appear and can be ignored; unticked, the window is as before.
    void extra_checks_box() {
        // Three findings are built in: 5.8E+11 for X001 in column 1, 0123 next to 123 for X002 in
        // column 2, and =1+1 for X004 in column 1. None of the values triggers a check of the C
        // group.
        write_file(dir.filePath("extra.csv"), "a,b\n=1+1,0123\n5.8E+11,123\n");
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        show(app);
        open(app, prompts, "extra.csv");
        QTRY_VERIFY(app.csv_data && !app.operation->busy());
        const QStringList before = screen(app);
        auto* box = named<QCheckBox>(app, "extraChecksBox");
        QCOMPARE(box->text(), QString("追加チェック（表計算ソフト・見えない文字・文字化け）(&K)"));
        QVERIFY(!box->isChecked());
        auto* x002 = named<QLabel>(app, "extraCheckX002");
        QVERIFY(!x002->isVisible());
        QVERIFY(!line_box(app, {Check::X001, 0}));

        box->click();
        // Ticking the box reads the file again, so the wait is for a record that was read with the
        // extra checks and for the operation to have ended, not just for any record.
        QTRY_VERIFY(app.csv_data && app.csv_data->extra_checks() && !app.operation->busy());
        QVERIFY(x002->isVisible());
        QCOMPARE(x002->text(), QString("X002  先頭の0の欠落の疑い"));
        QStringList texts;
        for (const LineOnScreen& line : lines_on_screen(app))
            texts << line.text;
        QCOMPARE(texts, (QStringList{"X001：指数表記の数値　列番号：1　件数：1 件",
                                     "X002：先頭の0の欠落の疑い　列番号：2　件数：1 件",
                                     "X004：数式として扱われる値　列番号：1　件数：1 件"}));
        box_of(app, {Check::X001, 0})->setChecked(true);
        box_of(app, {Check::X002, 1})->setChecked(true);
        box_of(app, {Check::X004, 0})->setChecked(true);
        QCOMPARE(app.ignored_issues.size(), std::size_t{3});
        QCOMPARE(named<QLabel>(app, "checkSummary")->text(),
                 QString("✓ 検出された確認コードはすべて無視設定になっています。"));

        box->click();
        QTRY_VERIFY(app.csv_data && !app.csv_data->extra_checks() && !app.operation->busy());
        QVERIFY(!x002->isVisible());
        // Three X lines were ignored in between. The snapshot contains the size of the ignored
        // set, so the keys must be gone along with their lines.
        QCOMPARE(screen(app), before);
    }

    // Reading the file again for the extra checks keeps every ignored line that is still
    // there, so that the report says the same; a reload that is cancelled or fails puts the
    // box back as it was and leaves the window as it was.
    void extra_checks_reload_keeps_the_ignored_lines_data() {
        QTest::addColumn<QString>("outcome"); // "read", "cancelled" or "failed"
        QTest::newRow("read") << "read";
        QTest::newRow("cancelled") << "cancelled";
        QTest::newRow("failed") << "failed";
    }
    void extra_checks_reload_keeps_the_ignored_lines() {
        QFETCH(QString, outcome);
        const QString path = dir.filePath("reload.csv");
        // Column 1 has half-width katakana in rows 2 and 4, a finding that exists with and without
        // the extra checks. The numbers add X findings that exist only with them, so both kinds of
        // ignored key can be followed through a reload.
        write_file(path, "a,b\nｱ,0123\n5.8E+11,123\nｲ,x\n");
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        show(app);
        open(app, prompts, path);
        QTRY_VERIFY(app.csv_data && !app.operation->busy());
        auto* box = named<QCheckBox>(app, "extraChecksBox");
        box_of(app, {Check::C003, 0})->setChecked(true);
        box->click();
        QTRY_VERIFY(app.csv_data->extra_checks() && !app.operation->busy());
        QCOMPARE(app.ignored_issues, (std::set<IssueKey>{{Check::C003, 0}}));
        QVERIFY(box_of(app, {Check::C003, 0})->isChecked());
        // Now the ignored set holds one key that outlives the next reload and one that loses its
        // line.
        box_of(app, {Check::X001, 0})->setChecked(true);
        const auto record = app.csv_data;
        const QStringList before = screen(app);

        HeldWork held;
        // The pacing is set only now, after the earlier reads, which had to run through without
        // stopping.
        if (outcome == "cancelled") {
            prompts.pacing = held.pacing();
        } else if (outcome == "failed") {
            // With the file gone the record in memory is still complete, but the reload has
            // nothing to read and must fail.
            QVERIFY(QFile::remove(path));
        }
        box->click();
        if (outcome == "cancelled") {
            // The order matters: the worker has to be stopped in the middle of the read, then the
            // dialog found and cancelled, and only then may the worker go on. Released earlier, it
            // could finish before the click and the read would count as completed.
            QVERIFY(held.wait_until_held());
            QTRY_VERIFY(app.operation->progress_dialog());
            QTest::mouseClick(app.operation->progress_dialog()->cancel_btn, Qt::LeftButton);
            held.release();
        }
        QTRY_VERIFY(!app.operation->busy());
        if (outcome == "read") {
            QVERIFY(!app.csv_data->extra_checks());
            QVERIFY(!box->isChecked());
            // The X lines are gone, and their keys with them; the C line stays ignored.
            QCOMPARE(app.ignored_issues, (std::set<IssueKey>{{Check::C003, 0}}));
            QVERIFY(box_of(app, {Check::C003, 0})->isChecked());
            QVERIFY(!named<QLabel>(app, "extraCheckX001")->isVisible());
            return;
        }
        // A failure is reported in one box, while cancelling is the user's own choice and needs
        // none.
        QCOMPARE(prompts.boxes.size(), std::size_t{outcome == "failed" ? 1u : 0u});
        // The click had already changed the box, so it must be set back to match the record that
        // is still shown, and that without starting another read.
        QVERIFY(box->isChecked());
        QVERIFY(named<QLabel>(app, "extraCheckX001")->isVisible());
        QCOMPARE(app.csv_data, record);
        QCOMPARE(screen(app), before);
    }

    void load_in_the_background_data() {
        QTest::addColumn<bool>("dialog_due");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("dialog shown, completed") << true << false;
        QTest::newRow("dialog shown, cancelled") << true << true;
        QTest::newRow("ended before the delay") << false << false;
    }
    void load_in_the_background() {
        QFETCH(bool, dialog_due);
        QFETCH(bool, cancel);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        app.load_record(make_record(findings_rows()));
        box_of(app, {Check::C003, 9})->setChecked(true);
        const auto record = app.csv_data;
        const QStringList before = screen(app);

        HeldWork held;
        // A delay of zero makes the dialog due at once and one of an hour keeps it away for
        // certain, so neither case depends on how fast the machine is.
        prompts.pacing =
            held.pacing(dialog_due ? std::chrono::milliseconds{0} : std::chrono::hours{1});
        open(app, prompts, "顧客一覧.csv");
        QVERIFY(held.wait_until_held());
        QVERIFY(app.operation->busy());
        // A QPointer turns null when the dialog is deleted. This lets the check after the end
        // prove that it is gone, where a plain pointer would dangle.
        QPointer<ProgressDialog> dialog;
        if (dialog_due) {
            QTRY_VERIFY(app.operation->progress_dialog());
            dialog = app.operation->progress_dialog();
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->isModal());
            QCOMPARE(dialog->label->text(), QString("読み込み中…\n顧客一覧.csv"));
            QCOMPARE(dialog->cancel_btn->text(), QString("キャンセル"));
            // The worker stands still at a known point, so the bar has a definite value to reach;
            // it gets there through the event loop, hence the retries.
            QTRY_COMPARE(dialog->bar->value(), held.percent());
        } else {
            // Gives a dialog that should not appear some time to do so; checking at once would
            // prove nothing.
            QTest::qWait(50);
            QVERIFY(!app.operation->progress_dialog());
        }
        // The window takes no other command and no change meanwhile.
        QTest::mouseClick(ui.open_btn, Qt::LeftButton);
        QTest::mouseClick(ui.report_btn, Qt::LeftButton);
        QTest::keyClick(&app, Qt::Key_O, Qt::ControlModifier);
        QTest::mouseClick(ui.header_as_data, Qt::LeftButton);
        // One is the dialog that started this load. The second click on the button and Ctrl+O must
        // have been swallowed, and the snapshot shows the same for the header mode.
        QCOMPARE(prompts.open_dialogs.size(), std::size_t{1});
        QVERIFY(prompts.save_dialogs.empty());
        QCOMPARE(app.csv_data, record);
        QCOMPARE(screen(app), before);

        if (cancel) {
            QTest::mouseClick(dialog->cancel_btn, Qt::LeftButton);
            // The worker is still held, so this is the state between the request and the actual
            // end. The button is disabled because the request has been made and a second click
            // would add nothing.
            QCOMPARE(dialog->label->text(), QString("キャンセルしています…"));
            QVERIFY(!dialog->cancel_btn->isEnabled());
        }
        held.release();
        // The worker notices the cancelling only after it goes on, so the end has to be waited for
        // in both cases.
        QTRY_VERIFY(!app.operation->busy());
        QVERIFY(!dialog);
        QVERIFY(prompts.boxes.empty());
        if (cancel) {
            QCOMPARE(app.csv_data, record);
            QCOMPARE(screen(app), before);
        } else {
            QCOMPARE(ui.file_label->text(), QString("ファイル：顧客一覧.csv"));
            QVERIFY(app.ignored_issues.empty());
        }
        // Input reaches the window again.
        QTest::mouseClick(ui.open_btn, Qt::LeftButton);
        // The count goes up again, which shows that the window has taken off its block after a
        // completed load as well as after a cancelled one.
        QCOMPARE(prompts.open_dialogs.size(), std::size_t{2});
    }

    // A failed read on the worker shows the usual box once it has ended.
    void failed_load_in_the_background() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        HeldWork held;
        prompts.pacing = held.pacing();
        // Released before the read starts, so the worker does not have to be waited for and let go
        // in this case. What matters here is the failure reported after the background operation
        // has ended.
        held.release();
        open(app, prompts, "broken.csv");
        QTRY_VERIFY(!app.operation->busy());
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].title, QString("CSV読み込みエラー"));
        QVERIFY(!app.csv_data);
    }

    // The report is written on the worker; a cancelled write leaves an existing report as it
    // was, with no temporary file beside it and no box.
    void report_in_the_background_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("completed") << false;
        QTest::newRow("cancelled") << true;
    }
    void report_in_the_background() {
        QFETCH(bool, cancel);
        // A folder of its own, because the list of its files is compared as a whole further down
        // and the shared one holds the fixtures.
        QTemporaryDir out;
        const QString target = QDir(out.path()).filePath("report.html");
        // Recognisable old content: after a cancelled write it must still be there byte for byte,
        // so the target may not be opened for writing before the new report is complete.
        write_file(target, "old report\n");
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        open(app, prompts, "顧客一覧.csv"); // read at once: the pacing is not set yet
        QVERIFY(app.csv_data);

        HeldWork held;
        prompts.pacing = held.pacing();
        prompts.save_answers << target;
        QTest::mouseClick(ui.report_btn, Qt::LeftButton);
        QVERIFY(held.wait_until_held());
        QTRY_VERIFY(app.operation->progress_dialog());
        ProgressDialog* dialog = app.operation->progress_dialog();
        QCOMPARE(dialog->label->text(), QString("書き出し中…\nreport.html"));
        if (cancel)
            QTest::mouseClick(dialog->cancel_btn, Qt::LeftButton);
        // Comes after the click on cancel, so the write cannot finish before the request has been
        // made.
        held.release();
        QTRY_VERIFY(!app.operation->busy());

        // Holds for both outcomes: the new report replaces the old one under the same name, and
        // whatever was written on the way is removed.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"report.html"});
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        if (cancel) {
            QCOMPARE(written.readAll(), QByteArray("old report\n"));
            QVERIFY(prompts.boxes.empty());
        } else {
            QVERIFY(written.readAll().startsWith("<!DOCTYPE html>"));
            QCOMPARE(prompts.boxes.size(), std::size_t{1});
            QCOMPARE(prompts.boxes[0].title, QString("解析レポート"));
        }
    }

    void extraction_dialog_opens_on_the_record() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        const Widgets ui(app);
        show(app);
        // Called directly because the button is disabled without a record and a click on it would
        // not reach the function.
        app.open_extraction(); // nothing without a record
        QVERIFY(prompts.dialogs_run.isEmpty());
        app.load_record(make_record(findings_rows()));
        QTest::mouseClick(ui.extract_btn, Qt::LeftButton);
        QCOMPARE(prompts.dialogs_run, QStringList{"kelvra::ExtractionDialog"});
    }

    // 「書き出したファイルを開く」 after an export with repairs: the dialog closes and the
    // window reads the written file.
    void the_written_file_opens_when_asked() {
        // Hides the member of the same name, so the exported file does not end up among the
        // fixtures.
        QTemporaryDir dir;
        const QString target = dir.filePath("fixed.csv");
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        show(app);
        app.load_record(make_record({{"名前"}, {"ｶﾞｽ "}}));
        prompts.save_answers << target;
        // Makes the scripted box answer with its extra action, the offer to open the written file,
        // instead of just being closed.
        prompts.take_action = true;
        // Stands in for the user while the dialog runs: selects the columns, adds them, picks two
        // repairs and exports, in that order. The returned result is what the window would get
        // from the running dialog.
        prompts.on_dialog = [](QDialog& dialog) {
            // The cast to a reference throws for any other kind of dialog, so the steps below
            // cannot run on a wrong one.
            auto& extraction = dynamic_cast<ExtractionDialog&>(dialog);
            extraction.select_all_btn->click();
            extraction.add_btn->click();
            extraction.rule_boxes[static_cast<std::size_t>(RepairRule::kana)]->setChecked(true);
            extraction.rule_boxes[static_cast<std::size_t>(RepairRule::spaces)]->setChecked(true);
            extraction.export_btn->click();
            return extraction.result();
        };
        app.open_extraction();
        QCOMPARE(prompts.boxes.size(), std::size_t{1});
        QCOMPARE(prompts.boxes[0].action, QString("書き出したファイルを開く"));
        QTRY_VERIFY(app.csv_data && app.csv_data->path() == target.toStdString());
        // Row numbers start at 1 with the header, so the value is in row 2. The kana rule turns ｶ
        // with its separate mark into ガ and ｽ into ス, and the rule for spaces removes the one at
        // the end.
        QCOMPARE(app.csv_data->row(2).value_or_empty(0), std::string_view("ガス"));
    }
};

// Creates the application object and runs the slots. The moc output has to be included because the
// class is declared in this source file.
QTEST_MAIN(TstKelvraApp)
#include "tst_kelvra_app.moc"
