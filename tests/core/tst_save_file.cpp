// save_file against every kind of target: what is written where, what the target is
// afterwards (kind, mode, owner, inode), and that a producer that gives up or throws leaves
// the folder exactly as it was, without a temporary file.
#include "core/save_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvra;
using namespace std::string_literals;

namespace {

// Bytes that no text conversion would keep: a NUL, an invalid UTF-8 byte, CR LF.
const std::string CONTENT = "ID,\xe5\x90\x8d\xe5\x89\x8d\r\n1,\0\xff\r\n"s;
// Longer than CONTENT, so a rewrite in place must also cut the file.
const std::string OLD = "the old content, longer than the new one, must not survive in part\n";

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

QByteArray as_bytes(const std::string& bytes) {
    return QByteArray::fromStdString(bytes);
}

std::string read_bytes(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return "<cannot open: " + std::generic_category().message(errno) + ">";
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

void write_bytes(const std::string& path, const std::string& bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fchmod(fd, mode) != 0 || ::close(fd) != 0)
        qFatal("cannot write %s", path.c_str());
}

void must(int status, const char* what) {
    if (status != 0)
        qFatal("%s: %s", what, std::generic_category().message(errno).c_str());
}

// What a test can see of one directory entry without following a symbolic link.
struct Entry {
    mode_t mode = 0; // kind and permission bits
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    std::string bytes; // a regular file's content, a link's target

    bool operator==(const Entry&) const = default;
};

std::optional<Entry> entry(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    Entry e{status.st_mode, status.st_uid, status.st_gid, status.st_ino, status.st_nlink, {}};
    if (S_ISREG(status.st_mode)) {
        e.bytes = read_bytes(path);
    } else if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        e.bytes.assign(target, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    }
    return e;
}

// Every entry below `folder`, by path relative to it.
std::map<std::string, Entry> snapshot(const std::string& folder, const std::string& prefix = {}) {
    std::map<std::string, Entry> entries;
    DIR* const dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return entries;
    while (const dirent* const item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        const std::optional<Entry> e = entry(path);
        entries[prefix + name] = *e;
        if (S_ISDIR(e->mode))
            entries.merge(snapshot(path, prefix + name + "/"));
    }
    ::closedir(dir);
    return entries;
}

const char* describe(const std::map<std::string, Entry>& entries) {
    static std::string text;
    text.clear();
    for (const auto& [name, e] : entries)
        text += name + " (" + std::to_string(e.mode) + ") ";
    return text.c_str();
}

// How a producer behaves.
enum class Producer { completes, gives_up, throws };

bool produce(Producer producer, ByteSink& sink) {
    if (producer == Producer::completes)
        return sink.write(CONTENT.substr(0, 5)) && sink.write(CONTENT.substr(5));
    if (!sink.write("partial"))
        return false;
    if (producer == Producer::throws)
        throw std::runtime_error("the producer failed");
    return false;
}

// The outcome of one save as plain numbers, so that it can cross a process boundary.
struct Outcome {
    int kind = -1; // SaveResult::Kind, or 3 when the producer's exception came through
    int error = 0;
};

Outcome save(const std::string& path, Producer producer) {
    try {
        const SaveResult result =
            save_file(path, [producer](ByteSink& sink) { return produce(producer, sink); });
        return {static_cast<int>(result.kind), result.error};
    } catch (const std::runtime_error&) {
        return {3, 0};
    }
}

// The same save in a child process that runs as nobody, whom permissions bind.
Outcome save_as_nobody(const std::string& path, Producer producer) {
    int channel[2];
    must(::pipe(channel), "pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        Outcome outcome{-2, 0};
        if (::setgroups(0, nullptr) == 0 && ::setgid(NOGROUP) == 0 && ::setuid(NOBODY) == 0)
            outcome = save(path, producer);
        [[maybe_unused]] const ssize_t sent = ::write(channel[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(channel[1]);
    Outcome outcome;
    [[maybe_unused]] const ssize_t got = ::read(channel[0], &outcome, sizeof outcome);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return outcome;
}

// Reads what arrives through a FIFO or a socket while the save runs.
class Listener {
  public:
    Listener(const std::string& path, mode_t kind) {
        if (S_ISFIFO(kind)) {
            thread_ = std::thread([this, path] { received_ = read_bytes_blocking(path); });
        } else if (S_ISSOCK(kind)) {
            thread_ = std::thread([this, path] {
                const int client = ::accept(server_of(path), nullptr, nullptr);
                received_ = drain(client);
                ::close(client);
            });
        }
    }
    // What arrived; waits for the writer to finish.
    std::string received() {
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

    // The listening sockets of the socket rows, by path.
    static std::map<std::string, int>& servers() {
        static std::map<std::string, int> listening;
        return listening;
    }

  private:
    static int server_of(const std::string& path) { return servers().at(path); }
    static std::string drain(int fd) {
        std::string bytes;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    }
    static std::string read_bytes_blocking(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::string bytes = drain(fd);
        ::close(fd);
        return bytes;
    }

    std::thread thread_;
    std::string received_;
};

void listen_at(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    must(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), "bind");
    must(::listen(fd, 1), "listen");
    Listener::servers()[path] = fd;
}

// A memory device (null 3, full 7). Root gets a node of its own in the case folder, so that
// a fault here cannot replace the system's /dev/null; others cannot replace that one anyway.
std::string device(const char* name, unsigned minor) {
    if (::geteuid() != 0)
        return "/dev/"s + name;
    must(::mknod(name, S_IFCHR | 0666, makedev(1, minor)), "mknod");
    return name;
}

// Each builds one kind of target in an empty folder (the current directory) and returns the
// path handed to save_file.
std::string new_name() {
    return "out.csv";
}
std::string existing(mode_t mode) {
    write_bytes("out.csv", OLD, mode);
    return "out.csv";
}
std::string other_owner() {
    existing(0640);
    must(::chown("out.csv", NOBODY, NOGROUP), "chown");
    return "out.csv";
}
std::string hard_link() {
    write_bytes("a.csv", OLD, 0640);
    must(::link("a.csv", "b.csv"), "link");
    return "a.csv";
}
std::string symbolic_link() {
    write_bytes("real.csv", OLD, 0600);
    must(::symlink("real.csv", "link.csv"), "symlink");
    return "link.csv";
}
std::string link_to_hard_link() {
    must(::mkdir("sub", 0755), "mkdir");
    write_bytes("sub/a.csv", OLD, 0644);
    must(::link("sub/a.csv", "b.csv"), "link");
    must(::symlink("sub/a.csv", "link.csv"), "symlink");
    return "link.csv";
}
std::string dangling_link() {
    must(::mkdir("sub", 0755), "mkdir");
    must(::symlink("sub/new.csv", "link.csv"), "symlink");
    return "link.csv";
}
std::string link_loop() {
    must(::symlink("loop.csv", "loop.csv"), "symlink");
    return "loop.csv";
}
std::string file_as_folder() {
    write_bytes("file.csv", OLD, 0644);
    return "file.csv/out.csv";
}
std::string folder() {
    must(::mkdir("sub", 0755), "mkdir");
    return "sub";
}
std::string link_to_null() {
    must(::symlink(device("null", 3).c_str(), "link"), "symlink");
    return "link";
}
std::string fifo() {
    must(::mkfifo("pipe", 0600), "mkfifo");
    return "pipe";
}
std::string socket() {
    listen_at("sock");
    return "sock";
}
// A file nobody may write, in a folder nobody may not write.
std::string writable_in_read_only_folder() {
    must(::mkdir("ro", 0755), "mkdir");
    write_bytes("ro/out.csv", OLD, 0644);
    must(::chown("ro/out.csv", NOBODY, NOGROUP), "chown");
    must(::chmod("ro", 0555), "chmod");
    return "ro/out.csv";
}
std::string new_name_in_read_only_folder() {
    must(::mkdir("ro", 0555), "mkdir");
    return "ro/out.csv";
}
// 日.csv and 月.csv in Shift_JIS, as unzip leaves them: through UTF-8 both become one name.
std::string non_utf8_names() {
    write_bytes("\x93\xfa.csv", OLD, 0644);
    return "\x8c\x8e.csv";
}

constexpr mode_t NEW_FILE = 01000000; // the mode a new file gets here (0666 less the umask)

enum Flags : unsigned {
    NONE = 0,
    NOBODY_OWNS = 1, // the written file belongs to nobody, else to the test's own user
    IN_PLACE = 2,    // the written file keeps its inode
    AS_NOBODY = 4,   // the save runs as nobody, whom permissions bind
};

struct TargetCase {
    const char* name;
    std::function<std::string()> prepare;
    int error;                        // 0: saved; else the errno of the failure
    std::vector<std::string> written; // entries that must hold CONTENT afterwards
    mode_t kind_after;                // the given path's kind afterwards (lstat), 0: none
    mode_t mode = 0;                  // permission bits of the written file(s)
    unsigned flags = NONE;

    [[nodiscard]] bool needs_root() const { return (flags & (NOBODY_OWNS | AS_NOBODY)) != 0; }
};

// clang-format off
const std::vector<TargetCase>& target_cases() {
    static const std::vector<TargetCase> cases = {
        {"new name", new_name, 0, {"out.csv"}, S_IFREG, NEW_FILE},
        {"regular file", [] { return existing(0640); }, 0, {"out.csv"}, S_IFREG, 0640},
        {"read-only file 0444", [] { return existing(0444); }, 0, {"out.csv"}, S_IFREG, 0444},
        {"setgid file", [] { return existing(02750); }, 0, {"out.csv"}, S_IFREG, 02750},
        {"file of another owner", other_owner, 0, {"out.csv"}, S_IFREG, 0640, NOBODY_OWNS},
        {"hard link", hard_link, 0, {"a.csv", "b.csv"}, S_IFREG, 0640, IN_PLACE},
        {"symbolic link", symbolic_link, 0, {"real.csv"}, S_IFLNK, 0600},
        {"symbolic link to a hard link", link_to_hard_link, 0, {"sub/a.csv", "b.csv"}, S_IFLNK,
         0644, IN_PLACE},
        {"dangling symbolic link", dangling_link, 0, {"sub/new.csv"}, S_IFLNK, NEW_FILE},
        {"symbolic link loop", link_loop, ELOOP, {}, S_IFLNK},
        {"missing folder", [] { return "missing/out.csv"s; }, ENOENT, {}, 0},
        {"a file as folder", file_as_folder, ENOTDIR, {}, 0},
        {"folder", folder, EISDIR, {}, S_IFDIR},
        {"null device", [] { return device("null", 3); }, 0, {}, S_IFCHR},
        {"full device", [] { return device("full", 7); }, ENOSPC, {}, S_IFCHR},
        {"symbolic link to the null device", link_to_null, 0, {}, S_IFLNK},
        {"FIFO", fifo, 0, {}, S_IFIFO},
        {"socket", socket, 0, {}, S_IFSOCK},
        {"writable file in a read-only folder", writable_in_read_only_folder, 0, {"ro/out.csv"},
         S_IFREG, 0644, NOBODY_OWNS | IN_PLACE | AS_NOBODY},
        {"new name in a read-only folder", new_name_in_read_only_folder, EACCES, {}, 0, 0,
         AS_NOBODY},
        {"non-UTF-8 name beside a similar one", non_utf8_names, 0, {"\x8c\x8e.csv"}, S_IFREG,
         NEW_FILE},
    };
    return cases;
}
// clang-format on

} // namespace

class TstSaveFile : public QObject {
    Q_OBJECT

    QTemporaryDir base;
    mode_t new_file_mode = 0;
    std::string start_folder;

  private slots:
    void initTestCase() {
        QVERIFY(base.isValid());
        // Nobody must reach the case folders.
        must(::chmod(base.path().toLocal8Bit().constData(), 0755), "chmod");
        const mode_t mask = ::umask(0);
        ::umask(mask);
        new_file_mode = 0666 & ~mask;
        char here[4096];
        QVERIFY(::getcwd(here, sizeof here) != nullptr);
        start_folder = here;
    }
    void cleanup() {
        // What QTemporaryDir cannot remove: a read-only folder, names that are not UTF-8.
        ::chmod("ro", 0755);
        ::unlink("\x93\xfa.csv");
        ::unlink("\x8c\x8e.csv");
        must(::chdir(start_folder.c_str()), "chdir");
    }

    void target_kinds_data() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < target_cases().size(); ++i)
            QTest::newRow(target_cases()[i].name) << static_cast<int>(i);
    }
    void target_kinds() {
        QFETCH(int, index);
        const TargetCase& c = target_cases()[static_cast<std::size_t>(index)];
        if (c.needs_root() && ::geteuid() != 0)
            QSKIP("needs root to give files to nobody");

        const std::string folder = base.filePath(QString::number(index)).toStdString();
        must(::mkdir(folder.c_str(), 0755), "mkdir");
        must(::chdir(folder.c_str()), "chdir");
        const std::string path = c.prepare();
        const auto run = [&](Producer producer) {
            return (c.flags & AS_NOBODY) ? save_as_nobody(path, producer) : save(path, producer);
        };
        const auto before = snapshot(".");
        const std::optional<Entry> device_before = entry(path);

        // A producer that gives up or throws changes nothing, wherever the path leads.
        const Outcome gave_up = run(Producer::gives_up);
        QCOMPARE(gave_up.kind,
                 static_cast<int>(c.error == 0 || c.error == ENOSPC ? SaveResult::Kind::abandoned
                                                                    : SaveResult::Kind::failed));
        QCOMPARE(run(Producer::throws).kind, gave_up.kind == 1 ? 1 : 3);
        QVERIFY2(snapshot(".") == before, describe(snapshot(".")));
        QVERIFY(entry(path) == device_before);

        Listener listener(path, device_before ? device_before->mode : 0);
        const Outcome outcome = run(Producer::completes);
        if (c.error == 0) {
            QCOMPARE(outcome.kind, static_cast<int>(SaveResult::Kind::saved));
        } else {
            QCOMPARE(outcome.kind, static_cast<int>(SaveResult::Kind::failed));
            QCOMPARE(std::generic_category().message(outcome.error),
                     std::generic_category().message(c.error));
        }
        if (S_ISFIFO(c.kind_after) || S_ISSOCK(c.kind_after))
            QCOMPARE(as_bytes(listener.received()), as_bytes(CONTENT));

        const std::optional<Entry> given = entry(path);
        QCOMPARE(given ? given->mode & S_IFMT : 0, c.kind_after);
        auto after = snapshot(".");
        for (const std::string& name : c.written) {
            QVERIFY2(after.contains(name), name.c_str());
            const Entry written = after.at(name);
            QCOMPARE(as_bytes(written.bytes), as_bytes(CONTENT));
            QCOMPARE(written.mode & 07777, c.mode == NEW_FILE ? new_file_mode : c.mode);
            QCOMPARE(written.uid, (c.flags & NOBODY_OWNS) ? NOBODY : ::geteuid());
            QCOMPARE(written.gid, (c.flags & NOBODY_OWNS) ? NOGROUP : ::getegid());
            if (before.contains(name))
                QCOMPARE(written.inode == before.at(name).inode, (c.flags & IN_PLACE) != 0);
            after.erase(name);
        }
        // Nothing else changed or appeared: no temporary file, the links themselves intact.
        auto others = before;
        for (const std::string& name : c.written)
            others.erase(name);
        if (c.flags & IN_PLACE) // the other names of the file show its new content
            for (auto& [name, e] : after)
                if (before.contains(name) && before.at(name).inode == e.inode)
                    others[name] = e;
        QVERIFY2(after == others, describe(after));
        if (S_ISCHR(c.kind_after))
            QVERIFY(entry(path) == device_before);
    }

    void same_file_follows_links_data() {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("itself") << QByteArray("src.csv") << QByteArray("src.csv") << true;
        QTest::newRow("another spelling")
            << QByteArray("./src.csv") << QByteArray("src.csv") << true;
        QTest::newRow("symbolic link") << QByteArray("link.csv") << QByteArray("src.csv") << true;
        QTest::newRow("hard link") << QByteArray("hard.csv") << QByteArray("src.csv") << true;
        QTest::newRow("other file") << QByteArray("other.csv") << QByteArray("src.csv") << false;
        QTest::newRow("missing") << QByteArray("missing.csv") << QByteArray("src.csv") << false;
    }
    void same_file_follows_links() {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        const std::string folder = base.filePath("same").toStdString();
        if (::access(folder.c_str(), F_OK) != 0) {
            must(::mkdir(folder.c_str(), 0755), "mkdir");
            must(::chdir(folder.c_str()), "chdir");
            write_bytes("src.csv", OLD, 0644);
            write_bytes("other.csv", OLD, 0644);
            must(::symlink("src.csv", "link.csv"), "symlink");
            must(::link("src.csv", "hard.csv"), "link");
        }
        must(::chdir(folder.c_str()), "chdir");
        QCOMPARE(same_file(a.toStdString(), b.toStdString()), same);
    }

    void writes_to_an_open_descriptor() {
        const std::string path = base.filePath("descriptor").toStdString();
        write_bytes(path, "head:", 0644);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        QVERIFY(fd >= 0);
        const auto write_content = [](ByteSink& sink) { return sink.write(CONTENT); };
        QVERIFY(save_to_descriptor(fd, write_content).saved());
        const auto give_up = [](ByteSink& sink) {
            (void)sink.write("x");
            return false;
        };
        QCOMPARE(save_to_descriptor(fd, give_up).kind, SaveResult::Kind::abandoned);
        ::close(fd);
        QCOMPARE(as_bytes(read_bytes(path)), as_bytes("head:" + CONTENT));

        // A pipe whose reader is gone is a failure, not the end of the process.
        int channel[2];
        QCOMPARE(::pipe(channel), 0);
        ::close(channel[0]);
        const SaveResult broken = save_to_descriptor(channel[1], write_content);
        ::close(channel[1]);
        QCOMPARE(broken.kind, SaveResult::Kind::failed);
        QCOMPARE(broken.text, std::string("Broken pipe"));
    }
};

QTEST_GUILESS_MAIN(TstSaveFile)
#include "tst_save_file.moc"
