// Saving a file without ever leaving a half-written target: POSIX calls, no Qt.

#include "core/save_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvra {

namespace {

SaveResult failure(int code) {
    return {SaveResult::Kind::failed, code, std::generic_category().message(code)};
}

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

// A temporary file that is removed again unless kept: either named (to be renamed over the
// target) or unnamed (only a descriptor, nothing to remove).
class TempFile {
  public:
    TempFile() = default;
    TempFile(Descriptor fd, std::string name) noexcept
        : fd_(std::move(fd)), name_(std::move(name)) {}
    TempFile(TempFile&& other) noexcept
        : fd_(std::move(other.fd_)), name_(std::exchange(other.name_, {})) {}
    TempFile& operator=(TempFile&& other) noexcept {
        discard();
        fd_ = std::move(other.fd_);
        name_ = std::exchange(other.name_, {});
        return *this;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    // The file now lives on under another name: nothing to remove.
    void keep() noexcept { name_.clear(); }

  private:
    void discard() noexcept {
        fd_.reset();
        if (!name_.empty())
            ::unlink(name_.c_str());
        name_.clear();
    }

    Descriptor fd_;
    std::string name_;
};

// Writes all of `bytes`; returns 0 or the errno that stopped it.
int write_all(int fd, std::string_view bytes) noexcept {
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

// Writes the producer's chunks to a descriptor and keeps the first error.
class DescriptorSink final : public ByteSink {
  public:
    explicit DescriptorSink(int fd) noexcept : fd_(fd) {}

    bool write(std::string_view bytes) override {
        if (error_ == 0)
            error_ = write_all(fd_, bytes);
        return error_ == 0;
    }
    [[nodiscard]] int error() const noexcept { return error_; }

  private:
    int fd_;
    int error_ = 0;
};

// Runs the producer into `fd`. Returns how the save ends when the content is not complete,
// nullopt when it is.
std::optional<SaveResult> build(int fd, const ContentProducer& produce) {
    DescriptorSink sink(fd);
    const bool complete = produce(sink);
    if (sink.error() != 0)
        return failure(sink.error());
    if (!complete)
        return SaveResult{SaveResult::Kind::abandoned, 0, {}};
    return std::nullopt;
}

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

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string temp_folder() {
    const char* const tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// A new, empty file with an unused hidden name in `folder`, created with the mode a new file
// gets there (0666 less the umask, or the folder's default ACL). Returns 0 or the errno.
int create_named_temp(const std::string& folder, TempFile& temp) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr std::string_view letters = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/.kelvra-";
        for (int i = 0; i < 12; ++i)
            name += letters[random() % letters.size()];
        name += ".tmp";
        Descriptor fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.valid()) {
            temp = TempFile(std::move(fd), std::move(name));
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// A file without a name in `folder`: it vanishes with its descriptor, whatever happens.
int create_unnamed_temp(const std::string& folder, TempFile& temp) {
#ifdef O_TMPFILE
    Descriptor fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid()) {
        temp = TempFile(std::move(fd), {});
        return 0;
    }
    // Older kernels and some file systems know no O_TMPFILE; any other error is final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
#endif
    if (const int error = create_named_temp(folder, temp))
        return error;
    ::unlink(temp.name().c_str());
    temp.keep();
    return 0;
}

// Space for building content that will be copied: beside the target when the folder allows,
// else in the temporary folder.
int create_staging(const std::string& near, TempFile& temp) {
    if (!near.empty() && create_unnamed_temp(near, temp) == 0)
        return 0;
    return create_unnamed_temp(temp_folder(), temp);
}

// Makes a durable rename; a folder that cannot be synced changes nothing for the user.
void sync_folder(const std::string& folder) {
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// Gives the new file the old one's owner, group and mode bits, as far as the system allows.
int take_over_attributes(int fd, const struct stat& old) {
    // The owner first: a change of owner clears the setuid and setgid bits, which fchmod then
    // sets again.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM)
            return errno;
        // Not allowed to give the file away: keep at least the group, when we belong to it.
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
            return errno;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0 && errno != EPERM)
        return errno;
    return 0;
}

// What a path names once symbolic links are followed.
struct Target {
    enum class Kind { absent, regular, special };
    Kind kind = Kind::absent;
    std::string path; // the final name for a regular or absent file, the given path otherwise
    struct stat status {};
};

int classify(std::string path, const struct stat& status, Target& target) {
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    target = {S_ISREG(status.st_mode) ? Target::Kind::regular : Target::Kind::special,
              std::move(path), status};
    return 0;
}

// The name a dangling link finally points to, one link at a time as the system would.
int follow_dangling_link(std::string path, Target& target) {
    constexpr int most_links = 40; // Linux's own limit
    for (int hop = 0; hop <= most_links; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT)
                return errno;
            target = {Target::Kind::absent, std::move(path), {}};
            return 0;
        }
        if (!S_ISLNK(status.st_mode))
            return classify(std::move(path), status, target);
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) == link.size())
            return ENAMETOOLONG;
        link.resize(static_cast<std::size_t>(length));
        path = link.starts_with('/') ? link : folder_of(path) + "/" + link;
    }
    return ELOOP;
}

int examine(const std::string& given, Target& target) {
    struct stat status {};
    if (::lstat(given.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return errno;
        if (!given.empty() && given.back() == '/')
            return EISDIR; // as open() says of a new name ending in a slash
        target = {Target::Kind::absent, given, {}};
        return 0;
    }
    if (!S_ISLNK(status.st_mode))
        return classify(given, status, target);
    if (::stat(given.c_str(), &status) != 0)
        return errno == ENOENT ? follow_dangling_link(given, target) : errno;
    if (!S_ISREG(status.st_mode))
        return classify(given, status, target); // a device is opened through the link
    // A regular file behind the link is replaced in its own folder.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(given.c_str(), nullptr),
                                                           &std::free);
    if (!real)
        return errno;
    return classify(real.get(), status, target);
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

// Copies the complete content over the file's own bytes and cuts what was longer.
SaveResult copy_over(Descriptor& file, int content) {
    off_t size = 0;
    if (const int error = copy_content(content, file.get(), size))
        return failure(error);
    if (::ftruncate(file.get(), size) != 0 || ::fsync(file.get()) != 0)
        return failure(errno);
    if (const int error = file.close())
        return failure(error);
    return {};
}

int open_in_place(const Target& target, Descriptor& out) {
    Descriptor fd(::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return errno;
    out = std::move(fd);
    return 0;
}

// Every name of the file sees the new content; inode, owner and mode stay.
SaveResult save_in_place(const Target& target, const ContentProducer& produce) {
    // Opened first, so a file we may not write is refused before anything is built.
    Descriptor file;
    if (const int error = open_in_place(target, file))
        return failure(error);
    TempFile staging;
    if (const int error = create_staging(folder_of(target.path), staging))
        return failure(error);
    if (auto ended = build(staging.fd(), produce))
        return *ended;
    return copy_over(file, staging.fd());
}

SaveResult replace(const Target& target, const ContentProducer& produce) {
    const bool exists = target.kind == Target::Kind::regular;
    const std::string folder = folder_of(target.path);
    TempFile temp;
    if (const int error = create_named_temp(folder, temp)) {
        // A writable file in a folder that takes no new names is rewritten where it is.
        if (exists && (error == EACCES || error == EPERM || error == EROFS))
            return save_in_place(target, produce);
        return failure(error);
    }
    // The new content is no one else's business until it has the old file's mode.
    if (exists && ::fchmod(temp.fd(), 0600) != 0)
        return failure(errno);
    if (auto ended = build(temp.fd(), produce))
        return *ended;
    if (exists)
        if (const int error = take_over_attributes(temp.fd(), target.status))
            return failure(error);
    if (::fsync(temp.fd()) != 0)
        return failure(errno);
    if (::rename(temp.name().c_str(), target.path.c_str()) != 0) {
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
    sync_folder(folder);
    return {};
}

SaveResult save_special(const Target& target, const ContentProducer& produce) {
    // Built first, so that a FIFO's reader or a device sees nothing of a refused content.
    TempFile staging;
    if (const int error = create_staging({}, staging))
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
    if (const int error = create_staging({}, staging))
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
    return path == "-" ? save_to_descriptor(STDOUT_FILENO, produce) : save_file(path, produce);
}

bool same_file(const std::string& a, const std::string& b) noexcept {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace kelvra
