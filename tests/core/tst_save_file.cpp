// save_file against every kind of target: what is written where, what the target is
// afterwards (kind, mode, owner, inode), and that a producer that gives up or throws leaves
// the folder exactly as it was, without a temporary file.
#include "platform/mapped_file_guard.h"
#include "platform/process_guards.h"
#include "platform/save_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kelvra;
using namespace std::string_literals;

// What the saves under test ask of the system, seen through this binary's own definitions of
// a few C library calls, which come before the library's: the mode a temporary file is created
// with (the window before it gets its final mode is otherwise invisible), an ACL the file
// system refuses, and a signal that arrives in the middle of a copy.
namespace spy {
std::atomic<int> temporary_mode{-1};         // open()'s mode for the last ".kelvra-" name
std::atomic<bool> refuse_acl{false};         // fsetxattr refuses the access ACL
std::atomic<int> signal_after_next_write{0}; // raised right after the next write()
} // namespace spy

template <typename Function> Function* next_definition(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// The mode argument of open() and openat(), recorded when they create a temporary file.
mode_t creation_mode(const char* path, int flags, va_list arguments) {
    if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE)
        return 0;
    const auto mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    if ((flags & O_CREAT) != 0 && std::strstr(path, ".kelvra-") != nullptr)
        spy::temporary_mode.store(static_cast<int>(mode));
    return mode;
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = creation_mode(path, flags, arguments);
    va_end(arguments);
    static auto* const real = next_definition<int(int, const char*, int, ...)>("openat");
    return real(folder, path, flags, mode);
}

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = creation_mode(path, flags, arguments);
    va_end(arguments);
    static auto* const real = next_definition<int(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size,
                         int flags) noexcept {
    if (spy::refuse_acl.load() && std::strcmp(name, "system.posix_acl_access") == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static auto* const real =
        next_definition<int(int, const char*, const void*, size_t, int)>("fsetxattr");
    return real(fd, name, value, size, flags);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    static auto* const real = next_definition<ssize_t(int, const void*, size_t)>("write");
    const ssize_t written = real(fd, bytes, size);
    if (const int signal = spy::signal_after_next_write.exchange(0))
        ::raise(signal);
    return written;
}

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

mode_t umask_now() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Runs `work` in a child process; returns how the child ended (waitpid's status).
int in_child(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// An access or default ACL as Linux stores it: version 2, then (tag, permissions, id) entries.
enum AclTag : unsigned {
    USER_OBJ = 0x01,
    USER = 0x02,
    GROUP_OBJ = 0x04,
    MASK = 0x10,
    OTHER = 0x20
};
std::string acl(std::initializer_list<std::array<unsigned, 3>> entries) {
    std::string bytes;
    const auto number = [&](unsigned value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    number(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        number(tag, 2);
        number(permissions, 2);
        number(id, 4);
    }
    return bytes;
}
constexpr unsigned NO_ID = 0xFFFFFFFF;
constexpr char ACCESS_ACL[] = "system.posix_acl_access";

std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0)
        return "<" + std::generic_category().message(errno) + ">";
    value.resize(static_cast<std::size_t>(size));
    return value;
}

mode_t permissions(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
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
        new_file_mode = 0666 & ~umask_now();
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
        spy::temporary_mode.store(-1);
        const Outcome outcome = run(Producer::completes);
        // No moment where the new content is open to more users than the target will be.
        const int created = spy::temporary_mode.load();
        const mode_t final_mode = c.mode == NEW_FILE ? new_file_mode : c.mode;
        if (created >= 0 && !c.written.empty()) {
            const mode_t effective = static_cast<mode_t>(created) & ~umask_now();
            QVERIFY2((effective & ~final_mode & 077) == 0,
                     qPrintable(QString::number(effective, 8)));
        }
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
        QTest::newRow("a device that is both (nothing read is lost)")
            << QByteArray("/dev/null") << QByteArray("/dev/null") << false;
        // A file on disk is written only when the source is known to be another one.
        QTest::newRow("a source that cannot be examined")
            << QByteArray("other.csv") << QByteArray("vanished.csv") << true;
        QTest::newRow("a folder that does not exist")
            << QByteArray("no/such.csv") << QByteArray("src.csv") << false;
        QTest::newRow("a path through a file")
            << QByteArray("src.csv/x.csv") << QByteArray("src.csv") << false;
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
        QCOMPARE(output_is_source(a.toStdString(), b.toStdString()), same);
    }

    // A replaced file keeps its ACL and user attributes; whatever of them cannot be copied
    // leaves access narrower, never wider. The group bits of a file with an ACL are its mask
    // (here rw-), which grants the owning group more than its own entry (r--).
    void replacing_keeps_acl_and_attributes_data() {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("ACL and user attribute") << "kept";
        QTest::newRow("ACL refused by the new file") << "refused";
        QTest::newRow("no ACL, in a folder with a default ACL") << "default";
    }
    void replacing_keeps_acl_and_attributes() {
        QFETCH(QString, case_name);
        const std::string folder = base.filePath("acl-" + case_name).toStdString();
        must(::mkdir(folder.c_str(), 0755), "mkdir");
        must(::chdir(folder.c_str()), "chdir");
        write_bytes("out.csv", OLD, 0640);
        const std::string access = acl({{USER_OBJ, 6, NO_ID},
                                        {USER, 6, NOBODY},
                                        {GROUP_OBJ, 4, NO_ID},
                                        {MASK, 6, NO_ID},
                                        {OTHER, 0, NO_ID}});
        const bool with_acl = case_name != "default";
        if (::setxattr("out.csv", "user.origin", "mail", 4, 0) != 0 ||
            (with_acl && ::setxattr("out.csv", ACCESS_ACL, access.data(), access.size(), 0) != 0))
            QSKIP("this file system keeps no ACL or user attributes");
        if (!with_acl)
            must(::setxattr(".", "system.posix_acl_default", access.data(), access.size(), 0),
                 "setxattr");
        const std::string acl_before = attribute("out.csv", ACCESS_ACL);
        const mode_t mode_before = permissions("out.csv");
        QCOMPARE(mode_before, mode_t{with_acl ? 0660u : 0640u});

        spy::refuse_acl.store(case_name == "refused");
        const Outcome outcome = save("out.csv", Producer::completes);
        spy::refuse_acl.store(false);
        QCOMPARE(outcome.kind, static_cast<int>(SaveResult::Kind::saved));
        QCOMPARE(as_bytes(read_bytes("out.csv")), as_bytes(CONTENT));
        QCOMPARE(as_bytes(attribute("out.csv", "user.origin")), QByteArray("mail"));
        if (case_name == "kept") {
            QCOMPARE(as_bytes(attribute("out.csv", ACCESS_ACL)), as_bytes(acl_before));
            QCOMPARE(permissions("out.csv"), mode_before);
        } else {
            // No entry for nobody, and the group has what its own entry gave, not the mask.
            QCOMPARE(as_bytes(attribute("out.csv", ACCESS_ACL)),
                     as_bytes("<" + std::generic_category().message(ENODATA) + ">"));
            QCOMPARE(permissions("out.csv"), mode_t{0640});
        }
    }

    // A termination signal while the content is built removes the temporary file, and the
    // process then ends as the signal says.
    void termination_leaves_no_temporary_file_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void termination_leaves_no_temporary_file() {
        QFETCH(int, signal);
        const std::string folder = base.filePath("signal-" + QString::number(signal)).toStdString();
        must(::mkdir(folder.c_str(), 0755), "mkdir");
        must(::chdir(folder.c_str()), "chdir");
        existing(0640);
        const auto before = snapshot(".");
        const int status = in_child([signal] {
            remove_temporary_files_on_termination();
            (void)save_file("out.csv", [signal](ByteSink& sink) {
                const bool written = sink.write("partial");
                ::raise(signal);
                return written && sink.write("rest");
            });
        });
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signal);
        QVERIFY2(snapshot(".") == before, describe(snapshot(".")));
    }

    // The guard of a mapped source ends the process when the source loses pages while the
    // content is built from it: the temporary file goes too.
    void lost_mapped_page_leaves_no_temporary_file() {
        const std::string folder = base.filePath("mapped").toStdString();
        must(::mkdir(folder.c_str(), 0755), "mkdir");
        must(::chdir(folder.c_str()), "chdir");
        existing(0640);
        constexpr std::size_t size = 1 << 16;
        write_bytes("source.csv", std::string(size, 'a'), 0644);
        auto before = snapshot(".");
        const int status = in_child([] {
            ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO); // the guard's message
            install_mapped_file_guard("kelvra-cli", "source.csv", 7);
            const int fd = ::open("source.csv", O_RDONLY);
            const auto* const mapped =
                static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
            (void)save_file("out.csv", [mapped](ByteSink& sink) {
                const bool written = sink.write("partial");
                must(::truncate("source.csv", 0), "truncate");
                const volatile char last = mapped[size - 1]; // SIGBUS
                return written && sink.write(std::string(1, last));
            });
        });
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 7);
        auto after = snapshot(".");
        before.erase("source.csv");
        after.erase("source.csv");
        QVERIFY2(after == before, describe(after));
    }

    // The copy over a file with other links cannot be undone halfway: a termination signal that
    // arrives during it waits until every name sees the whole new content.
    void copy_over_linked_file_completes_before_a_signal_data() {
        QTest::addColumn<bool>("cleanup_handler");
        QTest::newRow("kelvra-cli's cleanup handler") << true;
        QTest::newRow("default action") << false;
    }
    void copy_over_linked_file_completes_before_a_signal() {
        QFETCH(bool, cleanup_handler);
        const std::string folder =
            base.filePath(cleanup_handler ? "held-handler" : "held-default").toStdString();
        must(::mkdir(folder.c_str(), 0755), "mkdir");
        must(::chdir(folder.c_str()), "chdir");
        const std::string old(std::size_t{3} << 20, 'o');
        const std::string fresh(std::size_t{3} << 20, 'n');
        write_bytes("a.csv", old, 0640);
        must(::link("a.csv", "b.csv"), "link");
        const int status = in_child([&] {
            if (cleanup_handler)
                remove_temporary_files_on_termination();
            else
                ::signal(SIGTERM, SIG_DFL);
            (void)save_file("a.csv", [&](ByteSink& sink) {
                const bool written = sink.write(fresh);
                // The next write is the first of the copy over the file's bytes.
                spy::signal_after_next_write.store(SIGTERM);
                return written;
            });
        });
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGTERM);
        const std::string after = read_bytes("b.csv");
        QCOMPARE(after.size(), fresh.size());
        QVERIFY2(after == fresh, "the file holds part of the old content");
    }

    // Links are followed from folder descriptors: in a folder whose absolute path is longer
    // than the system's limit (4,096 bytes), a link works like a plain name.
    void links_in_a_deep_folder() {
        const std::string folder = base.filePath("deep").toStdString();
        must(::mkdir(folder.c_str(), 0755), "mkdir");
        must(::chdir(folder.c_str()), "chdir");
        const std::string level(200, 'd');
        constexpr int depth = 25; // 5,025 bytes below the base folder
        for (int i = 0; i < depth; ++i) {
            must(::mkdir(level.c_str(), 0755), "mkdir");
            must(::chdir(level.c_str()), "chdir");
        }
        write_bytes("real.csv", OLD, 0640);
        must(::symlink("real.csv", "link.csv"), "symlink");
        must(::mkdir("sub", 0755), "mkdir");
        must(::symlink("sub/new.csv", "dangling.csv"), "symlink");

        const Outcome to_existing = save("link.csv", Producer::completes);
        const Outcome to_new = save("dangling.csv", Producer::completes);
        const std::string real = read_bytes("real.csv");
        const std::string created = read_bytes("sub/new.csv");
        struct stat link {};
        const bool still_a_link = ::lstat("link.csv", &link) == 0 && S_ISLNK(link.st_mode);

        for (const char* name : {"real.csv", "link.csv", "dangling.csv", "sub/new.csv"})
            ::unlink(name);
        ::rmdir("sub");
        for (int i = 0; i < depth; ++i) {
            must(::chdir(".."), "chdir");
            must(::rmdir(level.c_str()), "rmdir");
        }
        QCOMPARE(std::generic_category().message(to_existing.error),
                 std::generic_category().message(0));
        QCOMPARE(to_existing.kind, static_cast<int>(SaveResult::Kind::saved));
        QCOMPARE(as_bytes(real), as_bytes(CONTENT));
        QVERIFY(still_a_link);
        QCOMPARE(to_new.kind, static_cast<int>(SaveResult::Kind::saved));
        QCOMPARE(as_bytes(created), as_bytes(CONTENT));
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
