// The main window under a real window manager: an X server in memory (Xvfb) with a screen of
// 1366 x 768, openbox as the window manager and a taskbar that reserves an edge of the screen.
// Offscreen, a window has no frame and no title bar; here the window manager adds them, and
// the whole window must still lie within the area the taskbar leaves.
#include "app/kelvra_app.h"
#include "scripted_prompts.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace kelvra;

namespace {

constexpr QSize SCREEN(1366, 768);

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
    QString start() {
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
            std::to_string(SCREEN.width()) + "x" + std::to_string(SCREEN.height()) + "x24";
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

} // namespace

class TstWindowManager : public QObject {
    Q_OBJECT

  public:
    explicit TstWindowManager(QString unavailable_) : unavailable(std::move(unavailable_)) {}

  private:
    QString unavailable;

  private slots:
    void initTestCase() {
        if (!unavailable.isEmpty())
            QSKIP(qPrintable("no window manager to test with: " + unavailable));
        QApplication::setPalette(light_palette());
    }

    // A taskbar, as desktops have one: a dock window that reserves an edge of the screen.
    void window_fits_the_available_area_data() {
        QTest::addColumn<QRect>("taskbar");
        QTest::addColumn<QString>("strut"); // left, right, top, bottom
        QTest::addColumn<QRect>("available");
        QTest::newRow("taskbar at the bottom")
            << QRect(0, 728, 1366, 40) << "0, 0, 0, 40" << QRect(0, 0, 1366, 728);
        QTest::newRow("panel at the top")
            << QRect(0, 0, 1366, 30) << "0, 0, 30, 0" << QRect(0, 30, 1366, 738);
    }
    void window_fits_the_available_area() {
        QFETCH(QRect, taskbar);
        QFETCH(QString, strut);
        QFETCH(QRect, available);
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->geometry(), QRect(QPoint(0, 0), SCREEN));

        QWidget bar;
        bar.setWindowFlag(Qt::FramelessWindowHint);
        bar.setStyleSheet("background: #3c3c3c;");
        bar.setGeometry(taskbar);
        bar.winId(); // the X window, not yet mapped: its type counts only from the start
        QVERIFY(set_property(bar, "_NET_WM_WINDOW_TYPE", "32a", "_NET_WM_WINDOW_TYPE_DOCK"));
        QVERIFY(set_property(bar, "_NET_WM_STRUT", "32c", strut));
        bar.show();
        QTRY_COMPARE_WITH_TIMEOUT(screen->availableGeometry(), available, 10'000);

        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QWindow* window = app.windowHandle();
        // The window manager has framed the window: a title bar above it.
        QTRY_VERIFY_WITH_TIMEOUT(window->frameMargins().top() > 0, 10'000);
        const auto where = [&] {
            const QRect frame = window->frameGeometry();
            return QString("frame %1,%2 %3x%4 in %5,%6 %7x%8")
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height())
                .arg(available.x())
                .arg(available.y())
                .arg(available.width())
                .arg(available.height());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(window->frameGeometry()), qPrintable(where()),
                                  10'000);

        // The content is taller than the screen: its scroll bar is whole on screen, both
        // arrows included.
        auto* content = app.findChild<QScrollArea*>("windowScroll");
        QVERIFY(content);
        QScrollBar* scroll_bar = content->verticalScrollBar();
        QTRY_VERIFY(scroll_bar->isVisible());
        const QRect bar_on_screen(scroll_bar->mapToGlobal(QPoint(0, 0)), scroll_bar->size());
        QVERIFY2(available.contains(bar_on_screen), qPrintable(where()));

        const QString shot =
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QString("window_manager_%1.png")
                              .arg(QString(QTest::currentDataTag()).replace(' ', '_')));
        QVERIFY(screen->grabWindow(0).save(shot));
        qInfo("screen with the window: %s", qPrintable(shot));
    }
};

int main(int argc, char** argv) {
    X11Session session;
    const QString unavailable = session.start();
    qputenv("QT_QPA_PLATFORM", unavailable.isEmpty() ? "xcb" : "offscreen");
    QApplication application(argc, argv);
    TstWindowManager test(unavailable);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_manager.moc"
