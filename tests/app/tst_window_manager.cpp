// The window under a real window manager: an X server in memory (Xvfb), openbox as the window
// manager and a taskbar that reserves an edge of the screen, at the scale KELVRA_TEST_SCALE names
// (1 by default: a screen of 1366 x 768; 1.5: a screen of 1920 x 1080, which Qt lays out as
// 1280 x 720). Offscreen, a window has no frame and no title bar; here the window manager adds
// them, and every window and dialog must still lie within the area the taskbar leaves. The
// keyboard, the focus frame and the looks of disabled controls are checked here too, at both
// scales.
#include "app/add_blank_column_dialog.h"
#include "app/data_table_window.h"
#include "app/extraction_dialog.h"
#include "app/issue_rows_dialog.h"
#include "app/kelvra_app.h"
#include "read/reader.h"
#include "tests/support/scripted_prompts.h"
#include "ui/reading_choice_box.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace kelvra;

namespace {

// The scale of this run, from KELVRA_TEST_SCALE (1 when unset), and the screen in pixels.
double run_scale() {
    const double scale = qEnvironmentVariable("KELVRA_TEST_SCALE").toDouble();
    return scale > 0 ? scale : 1.0;
}
QSize screen_pixels() {
    return run_scale() > 1.0 ? QSize(1920, 1080) : QSize(1366, 768);
}

// A child process started with posix_spawn: the X server and the window manager must run before
// the application connects to the display, so before Qt exists.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts `argv` with stdout and stderr sent to `log` and, when `fd3` is not -1, that file
    // as the child's descriptor 3.
    bool start(const std::vector<std::string>& argv, const std::string& log, int fd3 = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (fd3 != -1)
            posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed)
            pid = -1;
        return !failed;
    }
    void stop() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

  private:
    pid_t pid = -1;
};

// Repeats `ready` until it holds or `limit` has passed.
template <class Ready> bool wait_for(Ready ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::usleep(20'000);
    }
    return true;
}

// Xvfb and openbox on a display of their own, for the life of the object.
class X11Session {
  public:
    // Empty when both run and the window manager manages the screen; otherwise why not.
    QString start(QSize screen) {
        for (const char* program : {"Xvfb", "openbox", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return QString("%1 is not installed (script/bootstrap installs it)").arg(program);
        }
        std::string pattern = QDir::tempPath().toStdString() + "/kelvra-wm-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return "no temporary folder";
        folder = pattern;

        // The server names a free display itself and writes its number once it accepts
        // connections.
        int number_pipe[2];
        if (::pipe2(number_pipe, O_CLOEXEC) != 0)
            return "no pipe";
        const std::string size =
            std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
        const bool started =
            server.start({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp"},
                         folder + "/xvfb.log", number_pipe[1]);
        ::close(number_pipe[1]);
        std::string number;
        pollfd readable{number_pipe[0], POLLIN, 0};
        while (started && ::poll(&readable, 1, 10'000) == 1) {
            char c;
            if (::read(number_pipe[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(number_pipe[0]);
        if (number.empty())
            return "Xvfb did not start: " + log_of("xvfb");
        ::setenv("DISPLAY", (":" + number).c_str(), 1);

        // Openbox's defaults, whatever the user's own configuration says.
        const std::string config = folder + "/rc.xml";
        QFile rc(QString::fromStdString(config));
        if (!rc.open(QIODevice::WriteOnly) ||
            rc.write("<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n") < 0)
            return "cannot write the openbox configuration";
        rc.close();
        // Openbox runs its startup command once it has taken over the screen and set up its
        // work area; a window mapped earlier could lose its strut.
        const std::string ready = folder + "/ready";
        if (!manager.start(
                {"openbox", "--sm-disable", "--config-file", config, "--startup", "touch " + ready},
                folder + "/openbox.log"))
            return "openbox did not start";
        const bool managing =
            wait_for([&] { return ::access(ready.c_str(), F_OK) == 0; }, std::chrono::seconds(10));
        if (!managing)
            return "openbox did not take over the screen: " + log_of("openbox");
        return {};
    }
    ~X11Session() {
        manager.stop();
        server.stop();
        if (!folder.empty())
            QDir(QString::fromStdString(folder)).removeRecursively();
    }

  private:
    // What `program` printed.
    [[nodiscard]] QString log_of(const char* program) const {
        QFile log(QString::fromStdString(folder) + "/" + program + ".log");
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed()
                                             : QString();
    }

    std::string folder;
    Child server;
    Child manager;
};

// Sets an X property of `window` with xprop.
bool set_property(QWidget& window, const QString& name, const QString& format,
                  const QString& value) {
    return QProcess::execute("xprop", {"-id", QString::number(window.winId()), "-f", name, format,
                                       "-set", name, value}) == 0;
}

// A taskbar, as desktops have one: a dock window that reserves an edge of the screen, the top
// or the bottom. `edge` is its rectangle in Qt's coordinates; the strut is given in pixels of
// the screen. Gone with the object, and its room given back.
class Taskbar {
  public:
    // Shows the bar and waits until the window manager has taken its strut: false when not.
    [[nodiscard]] bool show(QRect edge) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect whole = screen->geometry();
        const bool top = edge.top() == 0;
        bar.setWindowFlag(Qt::FramelessWindowHint);
        bar.setStyleSheet("background: #3c3c3c;");
        bar.setGeometry(edge);
        bar.winId(); // the X window, not yet mapped: its type counts only from the start
        const QString strut = QString::number(qRound(edge.height() * run_scale()));
        if (!set_property(bar, "_NET_WM_WINDOW_TYPE", "32a", "_NET_WM_WINDOW_TYPE_DOCK") ||
            !set_property(bar, "_NET_WM_STRUT", "32c",
                          top ? "0, 0, " + strut + ", 0" : "0, 0, 0, " + strut))
            return false;
        bar.show();
        const QRect available =
            top ? whole.adjusted(0, edge.height(), 0, 0) : whole.adjusted(0, 0, 0, -edge.height());
        return QTest::qWaitFor([&] { return screen->availableGeometry() == available; }, 10'000);
    }
    ~Taskbar() {
        if (!bar.isVisible())
            return;
        bar.hide();
        QScreen* screen = QGuiApplication::primaryScreen();
        (void)QTest::qWaitFor([&] { return screen->availableGeometry() == screen->geometry(); },
                              10'000);
    }

  private:
    QWidget bar;
};

// The bar at the bottom that most tests run with.
QRect bottom_taskbar() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {0, screen.height() - 40, screen.width(), 40};
}

// Waits until the window manager has framed `window` and placed it.
bool framed(QWidget& window) {
    return QTest::qWaitForWindowExposed(&window) &&
           QTest::qWaitFor([&] { return window.windowHandle()->frameMargins().top() > 0; }, 10'000);
}

QString rect_text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The widget's rectangle on the screen.
QRect on_screen(const QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

QString name_of(const QWidget* widget) {
    if (!widget)
        return "none";
    return widget->objectName().isEmpty() ? QString(widget->metaObject()->className())
                                          : widget->objectName();
}

// The widgets the focus visits from `start` with Tab, `start` not included, until it comes back
// to `start` or has gone `limit` steps.
QStringList tab_chain(QWidget* start, int limit = 40) {
    QStringList names;
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (focused == start)
            break;
        names << name_of(focused);
    }
    return names;
}

QImage grab_image(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ between two pictures of one size.
int changed_pixels(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
        for (int x = 0; x < a.width() && x < b.width(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return changed;
}

// The darkest grey level of a picture (text and lines).
int darkest(const QImage& image, QRect area = {}) {
    if (area.isNull())
        area = image.rect();
    int level = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            level = std::min(level, qGray(image.pixel(x, y)));
    return level;
}

// Writes `bytes` to a new file in `dir` and returns its path.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A UTF-16 file with characters that CP932 lacks, a short row and C and X findings in one cell.
QByteArray utf16_file() {
    QByteArray bytes("\xFF\xFE");
    const QString text =
        QString::fromUtf8("顧客ID,氏名,フリガナ,備考\r\n"
                          "1001,山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ縺繧,🙂 優良顧客\r\n"
                          "1002,髙橋 花子,タカハシ ハナコ,\r\n"
                          "1003,佐藤 一郎\r\n"
                          "1004,鈴木 次郎,ｽｽﾞｷ ｼﾞﾛｳ,納品書①😀\r\n");
    for (const QChar unit : text) {
        bytes += static_cast<char>(unit.unicode() & 0xFF);
        bytes += static_cast<char>(unit.unicode() >> 8);
    }
    return bytes;
}

// A customer list of `rows` rows after its header, most of them clean: half-width katakana in
// フリガナ every 97th row and in row 15,360, mixed digits in a telephone number every 131st,
// a trailing space every 211th and a short row every 1,009th.
QByteArray customer_file(int rows) {
    static const char* const family[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤"};
    static const char* const kana[] = {"ヤマダ",   "サトウ", "スズキ",
                                       "タカハシ", "タナカ", "イトウ"};
    static const char* const half[] = {"ﾔﾏﾀﾞ", "ｻﾄｳ", "ｽｽﾞｷ", "ﾀｶﾊｼ", "ﾀﾅｶ", "ｲﾄｳ"};
    static const char* const given[] = {"太郎", "花子", "一郎", "次郎", "美咲", "健"};
    static const char* const given_kana[] = {"タロウ", "ハナコ", "イチロウ",
                                             "ジロウ", "ミサキ", "ケン"};
    static const char* const city[] = {"東京都千代田区", "大阪府大阪市北区", "愛知県名古屋市中区",
                                       "福岡県福岡市博多区", "北海道札幌市中央区"};
    QByteArray text = "顧客ID,氏名,フリガナ,電話番号,住所,金額,備考\r\n";
    for (int r = 0; r < rows; ++r) {
        const int number = r + 2; // the row number in the file
        const int f = r % 6;
        const int g = (r / 6) % 6;
        text += QByteArray::number(100000 + r) + ',' + family[f] + ' ' + given[g] + ',';
        if (number % 97 == 0 || number == 15360)
            text += QByteArray(half[f]) + " ｶﾅ";
        else
            text += QByteArray(kana[f]) + ' ' + given_kana[g];
        if (number % 1009 == 0) {
            text += "\r\n";
            continue;
        }
        text += ',' + QByteArray(number % 131 == 0 ? "03-1234-５６７８" : "03-1234-5678") + ',';
        text += QByteArray(city[r % 5]) + QByteArray::number(r % 9 + 1) + "-" +
                QByteArray::number(r % 30 + 1) + ',' + QByteArray::number((r * 7919) % 100000) +
                ',' + (number % 211 == 0 ? "要確認 " : "") + "\r\n";
    }
    return text;
}

} // namespace

class TstWindowManager : public QObject {
    Q_OBJECT

  public:
    explicit TstWindowManager(QString unavailable_) : unavailable(std::move(unavailable_)) {}

  private:
    QString unavailable;
    QTemporaryDir dir;

    // A window showing `path`, read at once, shown and framed.
    void open(KelvraApp& app, ScriptedPrompts& prompts, const QString& path, bool extra = false) {
        if (extra)
            app.findChild<QCheckBox*>("extraChecksBox")->setChecked(true);
        prompts.open_answers << path;
        app.open_csv();
        QVERIFY(app.csv_data);
        app.show();
        QVERIFY(framed(app));
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
    }

  private slots:
    void initTestCase() {
        if (!unavailable.isEmpty())
            QSKIP(qPrintable("no window manager to test with: " + unavailable));
        QApplication::setPalette(light_palette());
        QVERIFY(dir.isValid());
        qInfo("scale %.2f, screen %s", run_scale(),
              qPrintable(rect_text(QGuiApplication::primaryScreen()->geometry())));
    }

    void window_fits_the_available_area_data() {
        QTest::addColumn<QString>("edge");
        QTest::newRow("taskbar at the bottom") << "bottom";
        QTest::newRow("panel at the top") << "top";
    }
    void window_fits_the_available_area() {
        QFETCH(QString, edge);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect whole = screen->geometry();
        QCOMPARE(whole.size(), screen_pixels() / run_scale());
        const QRect bar = edge == "bottom" ? bottom_taskbar() : QRect(0, 0, whole.width(), 30);
        Taskbar taskbar;
        QVERIFY(taskbar.show(bar));
        const QRect available =
            edge == "bottom" ? whole.adjusted(0, 0, 0, -40) : whole.adjusted(0, 30, 0, 0);
        QCOMPARE(screen->availableGeometry(), available);

        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        QVERIFY(framed(app));
        QWindow* window = app.windowHandle();
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(window->frameGeometry()),
                                  qPrintable(rect_text(window->frameGeometry())), 10'000);

        // The content is taller than the screen: its scroll bar is whole on screen, both
        // arrows included.
        auto* content = app.findChild<QScrollArea*>("windowScroll");
        QVERIFY(content);
        QScrollBar* scroll_bar = content->verticalScrollBar();
        QTRY_VERIFY(scroll_bar->isVisible());
        QVERIFY2(available.contains(on_screen(scroll_bar)),
                 qPrintable(rect_text(on_screen(scroll_bar))));
    }

    // Tab visits the controls in reading order, each once: a table takes one step and leaves
    // for the next control instead of walking its cells, and no scroll area stops it.
    void tab_follows_the_reading_order() {
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        open(app, prompts, write_file(dir, "order.csv", "a,b\nｱ,x\nok,ｲ\n"));
        QCOMPARE(tab_chain(app.findChild<QWidget*>("openButton")),
                 (QStringList{"extractButton",    "reportButton",    "readingEncoding",
                              "readingDelimiter", "reopenButton",    "previewRowsSpin",
                              "previewColFrom",   "previewColTo",    "previewButton",
                              "problemOnlyCheck", "dataTableButton", "previewTable",
                              "structureTable",   "headerAsTitle",   "extraChecksBox",
                              "issueCheckBox",    "showRowsButton",  "showInTableButton",
                              "issueCheckBox",    "showRowsButton",  "showInTableButton"}));

        IssueRowsDialog dialog(app.csv_data, {Check::C003, 0}, HeaderMode::header, &app, prompts);
        dialog.show();
        QVERIFY(framed(dialog));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget*>("rowsTable"));
        QCOMPARE(tab_chain(dialog.findChild<QWidget*>("rowsTable")),
                 (QStringList{"QRadioButton", "exportRowsButton", "copyRowsButton", "closeButton",
                              "rowsFilter", "rowsGoTo", "goToButton", "showInTableButton"}));
    }

    // Each button of the window, and each of its check boxes, has its own Alt key, as the rows
    // dialog's buttons have.
    void every_button_has_an_accelerator() {
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        open(app, prompts, write_file(dir, "keys.csv", "a,b\nｱ,x\n"));
        QSet<QChar> letters;
        for (const char* name : {"openButton", "extractButton", "reportButton", "previewButton",
                                 "problemOnlyCheck", "extraChecksBox"}) {
            auto* button = app.findChild<QAbstractButton*>(name);
            QVERIFY2(button, name);
            const QRegularExpressionMatch match =
                QRegularExpression(R"(\(&(\w)\)$)").match(button->text());
            QVERIFY2(match.hasMatch(), qPrintable(button->text()));
            const QChar letter = match.captured(1)[0];
            QVERIFY2(!letters.contains(letter), qPrintable(button->text()));
            letters.insert(letter);
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keyClick(&app, letter.toLatin1(), Qt::AltModifier);
            QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 5'000);
            QTRY_VERIFY(!app.operation->busy());
        }
        // What the buttons started: the open dialog, the extraction dialog, the save dialog.
        QCOMPARE(prompts.open_dialogs.size(), std::size_t{2}); // the load, then Alt+O
        QCOMPARE(prompts.dialogs_run, QStringList{"kelvra::ExtractionDialog"});
        QCOMPARE(prompts.save_dialogs.size(), std::size_t{1});
    }

    // The control that has the keyboard focus shows a frame: a clear change all round it.
    void focused_control_shows_a_frame_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"openButton", "extractButton", "previewButton", "problemOnlyCheck", "headerAsTitle",
              "extraChecksBox", "previewRowsSpin", "previewTable", "structureTable", "rowsFilter",
              "exportRowsButton", "closeButton"})
            QTest::newRow(name) << name;
    }
    void focused_control_shows_a_frame() {
        QFETCH(QString, name);
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.setStyleSheet(main_style_sheet());
        open(app, prompts, write_file(dir, "frame.csv", "a,b\nｱ,x\nok,ｲ\n"));
        // A control of the window, or else of the rows dialog.
        QWidget* window = &app;
        QWidget* control = app.findChild<QWidget*>(name);
        std::unique_ptr<IssueRowsDialog> dialog;
        if (!control) {
            dialog = std::make_unique<IssueRowsDialog>(app.csv_data, IssueKey{Check::C003, 0},
                                                       HeaderMode::header, &app, prompts);
            dialog->show();
            QVERIFY(framed(*dialog));
            window = dialog.get();
            control = dialog->findChild<QWidget*>(name);
        }
        QVERIFY(control);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Another control has the focus, then this one.
        const char* other_name = window == &app
                                     ? (name == "openButton" ? "extractButton" : "openButton")
                                     : (name == "closeButton" ? "rowsFilter" : "closeButton");
        window->findChild<QWidget*>(other_name)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!control->hasFocus());
        const QImage without = grab_image(control);
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const QImage with = grab_image(control);
        const int perimeter = 2 * (with.width() + with.height());
        const int changed = changed_pixels(without, with);
        QVERIFY2(
            changed >= perimeter * 3 / 4,
            qPrintable(QString("%1 pixels changed, the edge has %2").arg(changed).arg(perimeter)));
    }

    // Every dialog opens within the available area, its bottom row of buttons included.
    void dialogs_fit_the_available_area_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("button"); // the text of a button in its last row
        QTest::newRow("簡易抽出") << "extraction"
                                  << "CSVを書き出す";
        QTest::newRow("行を表示") << "rows"
                                  << "閉じる(&X)";
        QTest::newRow("空欄の項目を追加") << "blank"
                                          << "OK";
        QTest::newRow("データ全体") << "table"
                                    << "閉じる(&X)";
    }
    void dialogs_fit_the_available_area() {
        QFETCH(QString, dialog);
        QFETCH(QString, button);
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        open(app, prompts, write_file(dir, "dialogs.csv", "a,b\nｱ,x\n"));
        ExtractionDialog extraction(app.csv_data, HeaderMode::header, &app, prompts);
        std::unique_ptr<QDialog> shown;
        if (dialog == "table")
            shown = std::make_unique<DataTableWindow>(&app, prompts);
        else if (dialog == "extraction")
            shown =
                std::make_unique<ExtractionDialog>(app.csv_data, HeaderMode::header, &app, prompts);
        else if (dialog == "rows")
            shown = std::make_unique<IssueRowsDialog>(app.csv_data, IssueKey{Check::C003, 0},
                                                      HeaderMode::header, &app, prompts);
        else
            shown = std::make_unique<AddBlankColumnDialog>(&extraction, prompts);
        if (auto* table = qobject_cast<DataTableWindow*>(shown.get()))
            table->show_record(app.csv_data, HeaderMode::header, app._active_issue_keys());
        shown->show();
        QVERIFY(framed(*shown));
        QWindow* window = shown->windowHandle();
        QTRY_VERIFY2_WITH_TIMEOUT(
            available.contains(window->frameGeometry()),
            qPrintable(rect_text(window->frameGeometry()) + " in " + rect_text(available)), 10'000);
        QAbstractButton* last_row = nullptr;
        for (QAbstractButton* candidate : shown->findChildren<QAbstractButton*>()) {
            if (candidate->text().remove('&') == QString(button).remove('&'))
                last_row = candidate;
        }
        QVERIFY2(last_row, qPrintable(button));
        QVERIFY2(available.contains(on_screen(last_row)),
                 qPrintable(rect_text(on_screen(last_row))));
    }

    // Before a file is loaded, "問題のある行だけ" and the spin boxes' arrows are grey as the
    // disabled buttons are; a load makes them dark.
    void disabled_controls_look_disabled() {
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        QVERIFY(framed(app));
        auto* check = app.findChild<QCheckBox*>("problemOnlyCheck");
        auto* spin = app.findChild<QWidget*>("previewRowsSpin");
        const auto in_pixels = [](const QImage& image, const QRect& logical) {
            const double ratio = image.devicePixelRatio();
            return QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                         QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)))
                .intersected(image.rect());
        };
        const auto look = [&] {
            const QImage check_image = grab_image(check);
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = check->text();
            const QRect text =
                check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
            const QImage spin_image = grab_image(spin);
            // The arrows lie in the 20 pixels at the right, between a quarter and three quarters
            // of the height.
            const QRect arrows(spin->width() - 20, spin->height() / 4, 20, spin->height() / 2);
            return std::pair{darkest(check_image, in_pixels(check_image, text)),
                             darkest(spin_image, in_pixels(spin_image, arrows))};
        };
        QVERIFY(!check->isEnabled() && !spin->isEnabled());
        const auto [disabled_text, disabled_arrows] = look();
        QVERIFY2(disabled_text >= 0x70, qPrintable(QString::number(disabled_text, 16)));
        QVERIFY2(disabled_arrows >= 0x90, qPrintable(QString::number(disabled_arrows, 16)));
        app.load_record(
            std::shared_ptr<const CsvData>(read_csv_bytes("/d/t.csv", "a,b\n1,2\n").data));
        QVERIFY(check->isEnabled() && spin->isEnabled());
        const auto [enabled_text, enabled_arrows] = look();
        QVERIFY2(enabled_text <= 0x40, qPrintable(QString::number(enabled_text, 16)));
        QVERIFY2(enabled_arrows <= 0x40, qPrintable(QString::number(enabled_arrows, 16)));
    }

    // 行番号へ移動 to a row that is not listed says in the count line which row it chose.
    void jump_to_a_row_not_listed_says_so() {
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        open(app, prompts, write_file(dir, "jump.csv", "a\nｱ\nx\nｲ\nx\nｳ\n"));
        IssueRowsDialog dialog(app.csv_data, {Check::C003, 0}, HeaderMode::header, &app, prompts);
        dialog.show();
        QVERIFY(framed(dialog));
        auto* jump = dialog.findChild<QLineEdit*>("rowsGoTo");
        auto* count = dialog.findChild<QLabel*>("rowsCount");
        const auto jump_to = [&](const QString& number) {
            jump->setText(number);
            QTest::keyClick(jump, Qt::Key_Return);
            return count->text();
        };
        QCOMPARE(count->text(), QString("3 行"));
        QCOMPARE(jump_to("3"), QString("3 行　3 行目は一覧にありません。次の 4 行目を選びました"));
        QCOMPARE(jump_to("4"), QString("3 行"));
        QCOMPARE(jump_to("10000"),
                 QString("3 行　10,000 行目は一覧にありません。最後の 6 行目を選びました"));
        // A count line that fits the dialog.
        QVERIFY(count->width() <= dialog.width());
    }

    // Pictures for the record, into KELVRA_SHOTS_DIR: the C004 rows of a UTF-16 file, and the
    // tooltip of a cell with a C and an X finding. Skipped without it.
    void screenshots() {
        const QString out = qEnvironmentVariable("KELVRA_SHOTS_DIR");
        if (out.isEmpty())
            QSKIP("KELVRA_SHOTS_DIR not set");
        QDir().mkpath(out);
        const QString scale = QString::number(run_scale());
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        QScreen* screen = QGuiApplication::primaryScreen();
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        open(app, prompts, write_file(dir, "顧客_utf16.csv", utf16_file()), true);

        IssueRowsDialog dialog(app.csv_data, {Check::C004, 3}, HeaderMode::header, &app, prompts);
        dialog.show();
        QVERIFY(framed(dialog));
        QTest::qWait(300);
        // The screen's picture is in pixels, the frame in Qt's coordinates.
        const QRect frame = dialog.windowHandle()->frameGeometry();
        QVERIFY(screen->grabWindow(0)
                    .copy(QRect(frame.topLeft() * run_scale(), frame.size() * run_scale()))
                    .save(out + "/utf16_c004_rows_scale" + scale + ".png"));
        dialog.hide();

        // The tooltip of the cell "ﾔﾏﾀﾞ ﾀﾛｳ縺繧": half-width katakana and signs of mojibake.
        auto* table = app.findChild<QTableWidget*>("previewTable");
        QTableWidgetItem* cell = table->item(0, 2);
        QVERIFY(cell);
        QCOMPARE(cell->text(), QString::fromUtf8("ﾔﾏﾀﾞ ﾀﾛｳ縺繧"));
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        auto* scroll = app.findChild<QScrollArea*>("windowScroll");
        scroll->ensureWidgetVisible(table);
        QTest::qWait(200);
        const QPoint at = table->visualItemRect(cell).center();
        QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), cell->toolTip());
        QTest::qWait(300);
        const QRect around(table->viewport()->mapToGlobal(at) - QPoint(420, 160), QSize(900, 360));
        QVERIFY(screen->grabWindow(0)
                    .copy(QRect(around.topLeft() * run_scale(), around.size() * run_scale()))
                    .save(out + "/cell_tooltip_scale" + scale + ".png"));
        qInfo("tooltip: %s", qPrintable(QToolTip::text()));
    }

    // Pictures of reading a file as chosen, into KELVRA_SHOTS_DIR: the reading line after a
    // tab-separated file was read again with the tab, the failure box of an EUC-JP file with
    // its offer, and UTF-8 damaged by one byte read again with its damaged cell found.
    void reading_screenshots() {
        const QString out = qEnvironmentVariable("KELVRA_SHOTS_DIR");
        if (out.isEmpty())
            QSKIP("KELVRA_SHOTS_DIR not set");
        QDir().mkpath(out);
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        QScreen* screen = QGuiApplication::primaryScreen();
        const auto shoot = [&](const QString& name) {
            QTest::qWait(300);
            QVERIFY(screen->grabWindow(0).save(out + "/" + name + ".png"));
        };

        ScriptedPrompts prompts;
        {
            KelvraApp app(prompts);
            open(app, prompts,
                 write_file(dir, "担当者_tab.csv",
                            "氏名, 読み\t部署\n山田, やまだ\t営業部\n佐藤, さとう\t総務部\n"));
            auto* reading = app.findChild<ReadingChoiceBox*>();
            reading->delimiter_combo->setCurrentText(QStringLiteral("タブ (Tab)"));
            QTest::mouseClick(app.findChild<QPushButton*>("reopenButton"), Qt::LeftButton);
            QTRY_VERIFY(!app.operation->busy());
            QVERIFY(app.csv_data->delimiter_chosen());
            shoot("reading_line");
        }
        {
            // The platform's box, answered by a timer once it is up: the picture, then the offer.
            KelvraApp app(platform_prompts());
            app.show();
            QVERIFY(framed(app));
            bool shot = false;
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr || shot)
                    return;
                shot = true;
                shoot("eucjp_hint");
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QStringLiteral("EUC-JP として開き直す"))
                        button->click();
            });
            poll.start(100);
            app.open_path(write_file(dir, "住所録_euc.csv",
                                     "\xBB\xE1\xCC\xBE,\xBD\xBB\xBD\xEA\n"
                                     "\xC6\xFC\xCB\xDC\xC2\xC0\xCF\xBA,\xC5\xEC\xB5\xFE\n"));
            QTRY_VERIFY_WITH_TIMEOUT(shot && app.csv_data && !app.operation->busy(), 20'000);
            QCOMPARE(app.csv_data->encoding(), Encoding::eucjp);
        }
        {
            QByteArray damaged = "名前,山田,メモ\n";
            for (int row = 2; row <= 300; ++row)
                damaged += QByteArray::number(row) + ",山田" + QByteArray::number(row) +
                           (row == 291 ? ",メ\xA0モ\n" : ",メモ\n");
            KelvraApp app(prompts);
            open(app, prompts, write_file(dir, "export_utf8.csv", damaged));
            QTest::mouseClick(app.findChild<QPushButton*>("reopenReplacingButton"), Qt::LeftButton);
            QTRY_VERIFY(!app.operation->busy());
            QCOMPARE(app.csv_data->encoding(), Encoding::utf8_replace);
            app.findChild<QCheckBox*>("problemOnlyCheck")->setChecked(true);
            auto* scroll = app.findChild<QScrollArea*>("windowScroll");
            scroll->ensureWidgetVisible(app.findChild<QTableWidget*>("previewTable"));
            shoot("utf8_replaced_damaged_cell");
        }
    }

    // The data table at the row of a finding, opened from the rows dialog, with the tooltip of
    // the cell: the whole screen, into KELVRA_SHOTS_DIR as data_table_scale*.png. Skipped
    // without it.
    void data_table_screenshot() {
        const QString out = qEnvironmentVariable("KELVRA_SHOTS_DIR");
        if (out.isEmpty())
            QSKIP("KELVRA_SHOTS_DIR not set");
        QDir().mkpath(out);
        Taskbar taskbar;
        QVERIFY(taskbar.show(bottom_taskbar()));
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.setStyleSheet(main_style_sheet());
        open(app, prompts, write_file(dir, "顧客一覧.csv", customer_file(30000)), true);

        // In the rows of (C003, フリガナ), row 15,360, and "データ全体で表示".
        prompts.on_dialog = [](QDialog& dialog) {
            dialog.show();
            if (!framed(dialog))
                return 0;
            auto* jump = dialog.findChild<QLineEdit*>("rowsGoTo");
            jump->setText("15360");
            QTest::keyClick(jump, Qt::Key_Return);
            QTest::mouseClick(dialog.findChild<QAbstractButton*>("showInTableButton"),
                              Qt::LeftButton);
            return dialog.result();
        };
        app.open_issue_rows({Check::C003, 2});
        DataTableWindow* window = app.data_table_window();
        QVERIFY(window && window->isVisible());
        QVERIFY(framed(*window));
        QCOMPARE(window->current_cell(), (TableCell{15360, 2}));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::qWait(300);
        auto* table = window->findChild<QTableView*>("dataTable");
        const QPoint at = table->visualRect(table->currentIndex()).center();
        QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QTest::qWait(300);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            out + "/data_table_scale" + QString::number(run_scale()) + ".png"));
        qInfo("tooltip: %s", qPrintable(QToolTip::text()));
    }
};

int main(int argc, char** argv) {
    // The scale must be set before the application exists.
    if (run_scale() != 1.0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(run_scale()));
    X11Session session;
    const QString unavailable = session.start(screen_pixels());
    qputenv("QT_QPA_PLATFORM", unavailable.isEmpty() ? "xcb" : "offscreen");
    QApplication application(argc, argv);
    TstWindowManager test(unavailable);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_manager.moc"
