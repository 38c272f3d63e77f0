// The platform layer on POSIX systems: descriptors, errno and strerror; paths are bytes.

#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kelvra::platform {

std::string error_text(ErrorCode code) {
    return std::strerror(code);
}

ErrorCode out_of_memory() noexcept {
    return ENOMEM;
}

ErrorCode is_a_folder() noexcept {
    return EISDIR;
}

InputFile::~InputFile() {
    // Standard input is not owned, so it stays open here.
    if (owned_ && handle_ >= 0)
        ::close(handle_);
}

ErrorCode InputFile::open(const std::string& path) noexcept {
    // O_CLOEXEC keeps the descriptor from programs started later. A folder opens without error
    // too; status() tells it apart.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    handle_ = fd;
    owned_ = true;
    return 0;
}

void InputFile::open_standard_input() noexcept {
    handle_ = STDIN_FILENO;
    owned_ = false;
}

ErrorCode InputFile::status(Status& out) const noexcept {
    struct stat status {};
    if (::fstat(handle_, &status) != 0)
        return errno;
    out.regular = S_ISREG(status.st_mode);
    out.folder = S_ISDIR(status.st_mode);
    // A negative size would turn into a huge unsigned number, so it becomes 0.
    out.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    return 0;
}

ErrorCode InputFile::read(char* buffer, std::size_t size, std::size_t& got) noexcept {
    for (;;) {
        // May return fewer bytes than asked, which is not the end: only a count of 0 is. A caller
        // must therefore not pass `size` 0, and read_to_end() grows its buffer before it could.
        const ssize_t count = ::read(handle_, buffer, size);
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return 0;
        }
        // A signal that arrives before any byte was read is no failure, so the read is tried
        // again.
        if (errno != EINTR)
            return errno;
    }
}

bool regular_file_size(const std::string& path, std::uint64_t& size) noexcept {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts as one. `size` is left alone
    // on failure.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool is_stream(const std::string& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
           S_ISSOCK(info.st_mode);
}

bool is_unsized_regular(const std::string& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Size 0 settles it without asking for the file system, whose type matters only for files that
    // claim some content.
    if (info.st_size == 0)
        return true;
    struct statfs system {};
    // When the file system cannot be examined, the size reported by stat is taken as true.
    if (::statfs(path.c_str(), &system) != 0)
        return false;
    switch (system.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

Arguments arguments(int argc, char* argv[]) {
    Arguments out;
    // argc may be 0, and argv + 1 would then lie past the end of the range. With argc 3, two
    // values are copied.
    if (argc > 1)
        out.values.assign(argv + 1, argv + argc);
    return out;
}

// POSIX streams have no text mode that changes bytes, so there is nothing to switch.
void prepare_standard_streams() {}

bool standard_output_is_terminal() noexcept {
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace kelvra::platform
