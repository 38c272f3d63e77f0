// Saving a file without ever leaving a half-written target: POSIX calls, no Qt.

#include "platform/save_file.h"

#include "platform/save_sink.h"

#include "platform/process_guards.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelvra {

namespace save_detail {

SaveResult failure(platform::ErrorCode code) {
    return {SaveResult::Kind::failed, code, std::generic_category().message(code)};
}

// Writes all of `bytes`; returns 0 or the errno that stopped it.
platform::ErrorCode write_all(platform::NativeHandle fd, std::string_view bytes) noexcept {
    constexpr std::size_t most_per_call = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), std::min(bytes.size(), most_per_call));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace save_detail

namespace {

using save_detail::build;
using save_detail::failure;
using save_detail::write_all;

// Owns one open descriptor.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    void reset() noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes the descriptor; returns the errno of a failed close (a late write error on some
    // file systems), else 0.
    [[nodiscard]] int close() noexcept {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

  private:
    int fd_ = -1;
};

// A folder open for the *at calls, so that names inside it are reached however long its own
// path is. The folder need not be readable.
int open_folder(int at, const std::string& path, Descriptor& out) {
    Descriptor fd(::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    out = std::move(fd);
    return 0;
}

// A temporary file that is removed again unless kept: either named (to be renamed over the
// target; a termination signal removes it too) or unnamed (only a descriptor, nothing to
// remove).
class TempFile {
  public:
    TempFile() = default;
    TempFile(Descriptor fd, Descriptor folder, std::string name, int registration) noexcept
        : fd_(std::move(fd)), folder_(std::move(folder)), name_(std::move(name)),
          registration_(registration) {}
    TempFile(TempFile&& other) noexcept
        : fd_(std::move(other.fd_)), folder_(std::move(other.folder_)),
          name_(std::exchange(other.name_, {})),
          registration_(std::exchange(other.registration_, -1)) {}
    TempFile& operator=(TempFile&& other) noexcept {
        discard();
        fd_ = std::move(other.fd_);
        folder_ = std::move(other.folder_);
        name_ = std::exchange(other.name_, {});
        registration_ = std::exchange(other.registration_, -1);
        return *this;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    [[nodiscard]] int folder() const noexcept { return folder_.get(); }
    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    // The file now lives on under another name, or has none: nothing to remove.
    void keep() noexcept {
        unregister_temporary_file(std::exchange(registration_, -1));
        name_.clear();
    }

  private:
    void discard() noexcept {
        fd_.reset();
        if (!name_.empty())
            ::unlinkat(folder_.get(), name_.c_str(), 0);
        keep();
        folder_.reset();
    }

    Descriptor fd_;
    Descriptor folder_;
    std::string name_;
    int registration_ = -1;
};

// Copies the whole content of `from` (read from its start) to `to` at its position; `size`
// receives the bytes copied. Returns 0 or the errno that stopped it.
int copy_content(int from, int to, off_t& size) {
    std::vector<char> buffer(std::size_t{1} << 20);
    off_t offset = 0;
    while (true) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        if (const int error =
                write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return error;
        offset += got;
    }
    size = offset;
    return 0;
}

// While alive, a write to a pipe or socket without reader fails with EPIPE in this thread
// instead of raising SIGPIPE, which would end the whole process.
class BrokenPipeIsAnError {
  public:
    BrokenPipeIsAnError() noexcept {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        already_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    BrokenPipeIsAnError(const BrokenPipeIsAnError&) = delete;
    BrokenPipeIsAnError& operator=(const BrokenPipeIsAnError&) = delete;
    ~BrokenPipeIsAnError() {
        const int saved_errno = errno;
        if (!already_pending_) {
            // Take back the signal our own writes raised, so unblocking does not deliver it.
            const timespec no_wait{};
            while (sigtimedwait(&pipe_, nullptr, &no_wait) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved_errno;
    }

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool already_pending_ = false;
};

// A path's folder (as given, "." when there is none) and its last name ("" after a final
// slash).
std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string temp_folder() {
    const char* const tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// A new, empty file with an unused hidden name in `folder`, created with `mode` (less the
// umask, or as the folder's default ACL says) and registered for removal by a termination
// signal. Returns 0 or the errno.
int create_named_temp(int folder, mode_t mode, TempFile& temp) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr std::string_view letters = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The registration needs a descriptor that lives as long as the file's name.
    Descriptor own_folder(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!own_folder.valid())
        return errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".kelvra-";
        for (int i = 0; i < 12; ++i)
            name += letters[random() % letters.size()];
        name += ".tmp";
        Descriptor fd;
        int registration = -1;
        int error = 0;
        {
            // A signal between creating and registering would leave the file behind.
            const TerminationHeld held;
            fd = Descriptor(
                ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            error = errno;
            if (fd.valid())
                registration = register_temporary_file(own_folder.get(), name);
        }
        if (fd.valid()) {
            temp = TempFile(std::move(fd), std::move(own_folder), std::move(name), registration);
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// A file without a name in `folder`: it vanishes with its descriptor, whatever happens.
int create_unnamed_temp(int folder, TempFile& temp) {
#ifdef O_TMPFILE
    Descriptor fd(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid()) {
        temp = TempFile(std::move(fd), {}, {}, -1);
        return 0;
    }
    // Older kernels and some file systems know no O_TMPFILE; any other error is final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
#endif
    if (const int error = create_named_temp(folder, 0600, temp))
        return error;
    ::unlinkat(temp.folder(), temp.name().c_str(), 0);
    temp.keep();
    return 0;
}

// Space for building content that will be copied: beside the target when its folder (`near`,
// or -1) allows, else in the temporary folder.
int create_staging(int near, TempFile& temp) {
    if (near >= 0 && create_unnamed_temp(near, temp) == 0)
        return 0;
    Descriptor folder;
    if (const int error = open_folder(AT_FDCWD, temp_folder(), folder))
        return error;
    return create_unnamed_temp(folder.get(), temp);
}

// Makes a durable rename; a folder that cannot be synced changes nothing for the user.
void sync_folder(int folder) {
    const Descriptor fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// What a path names once symbolic links are followed.
struct Target {
    enum class Kind { absent, regular, special };
    Kind kind = Kind::absent;
    Descriptor folder; // absent or regular: the folder that holds `name`
    std::string name;  // absent or regular: the final name, never a symbolic link
    std::string path;  // special: the path as given, opened through its links
    struct stat status {};
};

// The folder and name of `path`, reached from the folder `at`.
int locate(int at, const std::string& path, Target& target) {
    auto [folder, name] = split_path(path);
    if (name.empty())
        return EISDIR; // as open() says of a new name ending in a slash
    if (const int error = open_folder(at, folder, target.folder))
        return error;
    target.name = std::move(name);
    return 0;
}

// The file a symbolic link finally points to, one link at a time as the system would, but
// from folder descriptors: no path is ever joined, so a deep folder makes no name too long.
int follow_links(const std::string& given, Target& target) {
    if (const int error = locate(AT_FDCWD, given, target))
        return error;
    constexpr int most_links = 40; // Linux's own limit
    for (int hop = 0; hop <= most_links; ++hop) {
        struct stat status {};
        if (::fstatat(target.folder.get(), target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
            0) {
            if (errno != ENOENT)
                return errno;
            target.kind = Target::Kind::absent;
            return 0;
        }
        if (S_ISDIR(status.st_mode))
            return EISDIR;
        if (!S_ISLNK(status.st_mode)) {
            // Regular, unless it changed since it was examined: then opened as it is now.
            target.kind = S_ISREG(status.st_mode) ? Target::Kind::regular : Target::Kind::special;
            target.path = given;
            target.status = status;
            return 0;
        }
        std::string link(4096, '\0');
        const ssize_t length =
            ::readlinkat(target.folder.get(), target.name.c_str(), link.data(), link.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) == link.size())
            return ENAMETOOLONG;
        link.resize(static_cast<std::size_t>(length));
        const Descriptor from = std::move(target.folder);
        if (const int error = locate(link.starts_with('/') ? AT_FDCWD : from.get(), link, target))
            return error;
    }
    return ELOOP;
}

int examine(const std::string& given, Target& target) {
    struct stat status {};
    if (::lstat(given.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return errno;
        target.kind = Target::Kind::absent;
        return locate(AT_FDCWD, given, target);
    }
    if (S_ISLNK(status.st_mode)) {
        struct stat followed {};
        if (::stat(given.c_str(), &followed) == 0)
            status = followed;
        else if (errno != ENOENT)
            return errno; // a loop, a link through a file
    }
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        // A device, FIFO or socket is opened through the link.
        target.kind = Target::Kind::special;
        target.path = given;
        target.status = status;
        return 0;
    }
    // A regular file is replaced in its own folder, the name a dangling link points to created
    // there.
    return follow_links(given, target);
}

// The extended attributes that a replaced file keeps: its access ACL and the user's own.
struct Attribute {
    std::string name;
    std::string value;
};

constexpr const char* ACCESS_ACL = "system.posix_acl_access";

bool kept_attribute(std::string_view name) {
    return name == ACCESS_ACL || name.starts_with("user.");
}

// Reads the attributes of a file through a descriptor, or through a path when the file may
// not be opened for reading (listing them needs no permission on the file itself).
class AttributeSource {
  public:
    explicit AttributeSource(const Target& target) {
        fd_ = Descriptor(::openat(target.folder.get(), target.name.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd_.valid())
            path_ = "/proc/self/fd/" + std::to_string(target.folder.get()) + "/" + target.name;
    }
    ssize_t list(char* names, std::size_t size) const {
        return fd_.valid() ? ::flistxattr(fd_.get(), names, size)
                           : ::llistxattr(path_.c_str(), names, size);
    }
    ssize_t get(const char* name, char* value, std::size_t size) const {
        return fd_.valid() ? ::fgetxattr(fd_.get(), name, value, size)
                           : ::lgetxattr(path_.c_str(), name, value, size);
    }

  private:
    Descriptor fd_;
    std::string path_;
};

// Reads into `bytes` what `call(buffer, size)` gives, growing the buffer while it is too small.
template <typename Call> int read_sized(std::string& bytes, const Call& call) {
    while (true) {
        const ssize_t needed = call(nullptr, 0);
        if (needed < 0)
            return errno;
        bytes.resize(static_cast<std::size_t>(needed));
        const ssize_t got = call(bytes.data(), bytes.size());
        // With no room the call only tells the size again: more than none means it grew.
        if (got >= 0 && (needed > 0 || got == 0)) {
            bytes.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (got < 0 && errno != ERANGE) // ERANGE: it grew in between, ask again
            return errno;
    }
}

// The kept attributes of the target. Returns 0, or the errno that left unknown whether it has
// an ACL (ENOTSUP: the file system has none). A user attribute that cannot be read (they need
// read permission) is left out.
int read_kept_attributes(const Target& target, std::vector<Attribute>& out) {
    const AttributeSource source(target);
    std::string names;
    if (const int error = read_sized(
            names, [&](char* buffer, std::size_t size) { return source.list(buffer, size); }))
        return error;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        if (!kept_attribute(name))
            continue;
        Attribute attribute{name, {}};
        const int error = read_sized(attribute.value, [&](char* buffer, std::size_t size) {
            return source.get(name.c_str(), buffer, size);
        });
        if (error != 0 && error != ENODATA && name == ACCESS_ACL)
            return error;
        if (error == 0)
            out.push_back(std::move(attribute));
    }
    return 0;
}

// The permissions of the owning group's entry in an access ACL as Linux stores it (a 4-byte
// version 2, then 8-byte entries: tag, permissions, id; little-endian), 0 when it has none.
mode_t acl_group_entry(std::string_view acl) {
    const auto number = [&](std::size_t at, std::size_t bytes) {
        unsigned value = 0;
        for (std::size_t i = bytes; i-- > 0;)
            value = value << 8 | static_cast<unsigned char>(acl[at + i]);
        return value;
    };
    constexpr unsigned group_object_tag = 0x04;
    if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || number(0, 4) != 2)
        return 0;
    for (std::size_t at = 4; at < acl.size(); at += 8)
        if (number(at, 2) == group_object_tag)
            return number(at + 2, 2) & 07;
    return 0;
}

// Gives the new file the old one's owner, group, mode bits, ACL and user attributes, as far
// as the system allows, never wider than the old file's: where the old file has an ACL, its
// mode's group bits are the ACL's mask, which may grant more than the owning group's entry.
int take_over_attributes(int fd, const Target& target) {
    const struct stat& old = target.status;
    // The owner first: a change of owner clears the setuid and setgid bits, which fchmod then
    // sets again.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM)
            return errno;
        // Not allowed to give the file away: keep at least the group, when we belong to it.
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
            return errno;
    }
    mode_t mode = old.st_mode & 07777;
    std::vector<Attribute> attributes;
    const int read_error = read_kept_attributes(target, attributes);
    const auto acl = std::find_if(attributes.begin(), attributes.end(),
                                  [](const Attribute& a) { return a.name == ACCESS_ACL; });
    if (read_error != 0 && read_error != ENOTSUP) {
        mode &= ~mode_t{070}; // whether the group bits are a mask is unknown
        attributes.clear();
    } else if (acl != attributes.end()) {
        // Until the ACL is in place (should that fail), the group gets its own entry only.
        mode &= ~(((~acl_group_entry(acl->value)) & 07) << 3);
    } else if (read_error == 0) {
        // A default ACL of the folder gave the new file entries the old one did not have.
        ::fremovexattr(fd, ACCESS_ACL);
    }
    if (::fchmod(fd, mode) != 0 && errno != EPERM)
        return errno;
    for (const Attribute& attribute : attributes) // what cannot be copied narrows access
        ::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0);
    return 0;
}

int open_socket(const std::string& path, Descriptor& out) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::copy(path.begin(), path.end(), address.sun_path);
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return errno;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno;
    out = std::move(fd);
    return 0;
}

int open_special(const Target& target, Descriptor& out) {
    if (S_ISSOCK(target.status.st_mode))
        return open_socket(target.path, out);
    while (true) { // opening a FIFO waits for its reader, and a signal may cut that short
        Descriptor fd(::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (fd.valid()) {
            out = std::move(fd);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

// Copies the complete content over the file's own bytes and cuts what was longer. Termination
// signals wait until the file holds the whole new content: there is no way back from a half
// copy.
SaveResult copy_over(Descriptor& file, int content) {
    {
        const TerminationHeld held;
        off_t size = 0;
        if (const int error = copy_content(content, file.get(), size))
            return failure(error);
        if (::ftruncate(file.get(), size) != 0)
            return failure(errno);
    }
    if (::fsync(file.get()) != 0)
        return failure(errno);
    if (const int error = file.close())
        return failure(error);
    return {};
}

int open_in_place(const Target& target, Descriptor& out) {
    Descriptor fd(::openat(target.folder.get(), target.name.c_str(),
                           O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!fd.valid())
        return errno;
    out = std::move(fd);
    return 0;
}

// Every name of the file sees the new content; inode, owner, mode and attributes stay.
SaveResult save_in_place(const Target& target, const ContentProducer& produce) {
    // Opened first, so a file we may not write is refused before anything is built.
    Descriptor file;
    if (const int error = open_in_place(target, file))
        return failure(error);
    TempFile staging;
    if (const int error = create_staging(target.folder.get(), staging))
        return failure(error);
    if (auto ended = build(staging.fd(), produce))
        return *ended;
    return copy_over(file, staging.fd());
}

SaveResult replace(const Target& target, const ContentProducer& produce) {
    const bool exists = target.kind == Target::Kind::regular;
    TempFile temp;
    // The new content is no one else's business until it has the old file's attributes; a new
    // name is created as any new file there.
    if (const int error = create_named_temp(target.folder.get(), exists ? 0600 : 0666, temp)) {
        // A writable file in a folder that takes no new names is rewritten where it is.
        if (exists && (error == EACCES || error == EPERM || error == EROFS))
            return save_in_place(target, produce);
        return failure(error);
    }
    if (auto ended = build(temp.fd(), produce))
        return *ended;
    if (exists)
        if (const int error = take_over_attributes(temp.fd(), target))
            return failure(error);
    if (::fsync(temp.fd()) != 0)
        return failure(errno);
    if (::renameat(temp.folder(), temp.name().c_str(), target.folder.get(), target.name.c_str()) !=
        0) {
        const int error = errno;
        // A sticky folder lets only a file's owner replace it; the file may still be writable.
        if (exists && (error == EACCES || error == EPERM)) {
            Descriptor file;
            if (const int open_error = open_in_place(target, file))
                return failure(open_error);
            return copy_over(file, temp.fd());
        }
        return failure(error);
    }
    temp.keep();
    sync_folder(target.folder.get());
    return {};
}

SaveResult save_special(const Target& target, const ContentProducer& produce) {
    // Built first, so that a FIFO's reader or a device sees nothing of a refused content.
    TempFile staging;
    if (const int error = create_staging(-1, staging))
        return failure(error);
    if (auto ended = build(staging.fd(), produce))
        return *ended;
    const BrokenPipeIsAnError broken_pipe;
    Descriptor out;
    if (const int error = open_special(target, out))
        return failure(error);
    off_t size = 0;
    if (const int error = copy_content(staging.fd(), out.get(), size))
        return failure(error);
    if (const int error = out.close())
        return failure(error);
    return {};
}

// Whether `path` names this process's standard output: one of its own names, or the regular
// file that standard output writes to. Such a file is written at the descriptor's position,
// never replaced, so that what others wrote there before stays.
bool names_standard_output(const std::string& path) {
    if (path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1")
        return true;
    struct stat output {};
    struct stat named {};
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(STDOUT_FILENO, &output) == 0 &&
           S_ISREG(output.st_mode) && ::stat(path.c_str(), &named) == 0 &&
           named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

} // namespace

SaveResult save_file(const std::string& path, const ContentProducer& produce) {
    Target target;
    if (const int error = examine(path, target))
        return failure(error);
    switch (target.kind) {
    case Target::Kind::special:
        return save_special(target, produce);
    case Target::Kind::regular:
        if (target.status.st_nlink > 1)
            return save_in_place(target, produce);
        return replace(target, produce);
    case Target::Kind::absent:
        return replace(target, produce);
    }
    return failure(EINVAL);
}

SaveResult save_to_descriptor(int fd, const ContentProducer& produce) {
    TempFile staging;
    if (const int error = create_staging(-1, staging))
        return failure(error);
    if (auto ended = build(staging.fd(), produce))
        return *ended;
    const BrokenPipeIsAnError broken_pipe;
    off_t size = 0;
    if (const int error = copy_content(staging.fd(), fd, size))
        return failure(error);
    return {};
}

SaveResult save_output(const std::string& path, const ContentProducer& produce) {
    if (path == "-" || names_standard_output(path))
        return save_to_descriptor(STDOUT_FILENO, produce);
    return save_file(path, produce);
}

bool output_is_source(const std::string& output, const std::string& source) noexcept {
    struct stat written {};
    const bool to_standard_output = output == "-" || names_standard_output(output);
    if ((to_standard_output ? ::fstat(STDOUT_FILENO, &written)
                            : ::stat(output.c_str(), &written)) != 0) {
        // No file there yet, or none that the write can reach either (a missing or unreadable
        // folder, a loop, a name too long, a closed standard output): the write fails by
        // itself with the system's text. Anything else leaves unknown what would be written.
        const int error = errno;
        return error != ENOENT && error != ENOTDIR && error != ELOOP && error != ENAMETOOLONG &&
               error != EACCES && error != EBADF;
    }
    // A terminal, pipe or null device may be both: writing there destroys nothing read.
    if (!S_ISREG(written.st_mode) && !S_ISBLK(written.st_mode))
        return false;
    // A file on disk is written: unless the source is known to be another file, it may be the
    // source, and the write is refused.
    struct stat read {};
    if ((source == "-" ? ::fstat(STDIN_FILENO, &read) : ::stat(source.c_str(), &read)) != 0)
        return true;
    return written.st_dev == read.st_dev && written.st_ino == read.st_ino;
}

} // namespace kelvra
