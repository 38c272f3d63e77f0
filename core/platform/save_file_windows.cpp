// Saving a file on Windows without ever leaving a half-written target: the content is built
// in a temporary file beside the target and swapped in at once by ReplaceFileW, which keeps
// the old file's attributes and security, or MoveFileExW for a new name.

#include "platform/save_file.h"

#include "platform/save_sink.h"

#include "platform/platform.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra {

namespace save_detail {

using platform::ErrorCode;

SaveResult failure(ErrorCode code) {
    return {SaveResult::Kind::failed, static_cast<int>(code), platform::error_text(code)};
}

// Writes all of `bytes`; returns 0 or the code that stopped it.
ErrorCode write_all(platform::NativeHandle handle, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), DWORD{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return ::GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

} // namespace save_detail

namespace {

using save_detail::build;
using save_detail::failure;
using save_detail::write_all;

using platform::ErrorCode;

// Owns one open handle.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        reset();
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    [[nodiscard]] HANDLE get() const noexcept { return handle_; }
    [[nodiscard]] bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    void reset() noexcept {
        if (valid())
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Marks the file of `handle` to be removed when its last handle closes, or takes the mark
// back. Returns 0 or the code.
ErrorCode set_delete_on_close(HANDLE handle, bool remove) noexcept {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition)
               ? 0
               : ::GetLastError();
}

// A temporary file, removed again unless kept. Until its content is complete the system
// itself removes it when the handle closes, so that a process ended by Ctrl-C, by the console
// window closing or from the Task Manager leaves none behind.
class TempFile {
  public:
    TempFile() = default;
    TempFile(Handle handle, std::wstring path) noexcept
        : handle_(std::move(handle)), path_(std::move(path)) {}
    TempFile(TempFile&&) noexcept = default;
    TempFile& operator=(TempFile&& other) noexcept {
        discard();
        handle_ = std::move(other.handle_);
        path_ = std::exchange(other.path_, {});
        return *this;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    [[nodiscard]] HANDLE handle() const noexcept { return handle_.get(); }
    [[nodiscard]] const std::wstring& path() const noexcept { return path_; }
    // Closes the handle so that the file can be moved, the file staying this time; returns 0
    // or the code of a failed flush.
    [[nodiscard]] ErrorCode flush_and_close() noexcept {
        ErrorCode error = ::FlushFileBuffers(handle_.get()) ? 0 : ::GetLastError();
        if (error == 0)
            error = set_delete_on_close(handle_.get(), false);
        handle_.reset();
        return error;
    }
    // The file now lives on under the target's name.
    void keep() noexcept { path_.clear(); }

  private:
    void discard() noexcept {
        handle_.reset();
        if (!path_.empty())
            ::DeleteFileW(path_.c_str());
        path_.clear();
    }

    Handle handle_;
    std::wstring path_;
};

// The folder of `full` (an absolute path), with its final separator.
std::wstring folder_of(const std::wstring& full) {
    const std::size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".\\") : full.substr(0, slash + 1);
}

// A new, empty file with an unused name in `folder`. Returns 0 or the code.
ErrorCode create_named_temp(const std::wstring& folder, TempFile& temp) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr std::wstring_view letters = L"0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring path = folder + L".kelvra-";
        for (int i = 0; i < 12; ++i)
            path += letters[random() % letters.size()];
        path += L".tmp";
        Handle handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle.valid()) {
            // A file system without the mark still saves; only an ended process may then
            // leave the file.
            (void)set_delete_on_close(handle.get(), true);
            temp = TempFile(std::move(handle), std::move(path));
            return 0;
        }
        if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS)
            return error;
    }
    return ERROR_FILE_EXISTS;
}

// Space for content that is copied afterwards (to a device, a pipe, standard output): a file
// in the user's temporary folder that the system removes when it is closed.
ErrorCode create_staging(Handle& staging) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return ::GetLastError() != 0 ? ::GetLastError() : ERROR_PATH_NOT_FOUND;
    wchar_t path[MAX_PATH + 1];
    if (::GetTempFileNameW(folder, L"kvr", 0, path) == 0)
        return ::GetLastError();
    Handle handle(::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(path);
        return error;
    }
    staging = std::move(handle);
    return 0;
}

// Copies the whole staged content, from its start, to `out`.
ErrorCode copy_staged(HANDLE staging, HANDLE out) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(staging, start, nullptr, FILE_BEGIN))
        return ::GetLastError();
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(staging, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return ::GetLastError();
        if (got == 0)
            return 0;
        if (const ErrorCode error = write_all(out, std::string_view(buffer.data(), got)))
            return error;
    }
}

// Builds the content completely, then writes it to `out` (a device, pipe or console), so
// that a refused content reaches none of it.
SaveResult save_streamed(HANDLE out, const ContentProducer& produce) {
    Handle staging;
    if (const ErrorCode error = create_staging(staging))
        return failure(error);
    if (auto ended = build(staging.get(), produce))
        return *ended;
    if (const ErrorCode error = copy_staged(staging.get(), out))
        return failure(error);
    return {};
}

// `attributes` are those of the file being replaced, 0 for a new name.
SaveResult replace(const std::wstring& target, DWORD attributes, const ContentProducer& produce) {
    const bool exists = attributes != 0;
    wchar_t* name_part = nullptr;
    const DWORD needed = ::GetFullPathNameW(target.c_str(), 0, nullptr, &name_part);
    if (needed == 0)
        return failure(::GetLastError());
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(target.c_str(), needed, full.data(), &name_part);
    if (length == 0 || length >= needed)
        return failure(length == 0 ? ::GetLastError() : ERROR_BUFFER_OVERFLOW);
    full.resize(length);

    TempFile temp;
    if (const ErrorCode error = create_named_temp(folder_of(full), temp))
        return failure(error);
    if (auto ended = build(temp.handle(), produce))
        return *ended;
    if (const ErrorCode error = temp.flush_and_close())
        return failure(error);
    if (exists) {
        // ReplaceFileW gives the new file the old one's attributes, security, creation time
        // and streams. The attributes are set beforehand too, for implementations that keep
        // only the rest.
        constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((attributes & kept) != 0)
            ::SetFileAttributesW(temp.path().c_str(), attributes & kept);
        if (::ReplaceFileW(full.c_str(), temp.path().c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            temp.keep();
            return {};
        }
        const DWORD error = ::GetLastError();
        // Without a backup name this code means the old file is already gone: the new one
        // must take its name now.
        if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            return failure(error);
    }
    if (!::MoveFileExW(temp.path().c_str(), full.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failure(::GetLastError());
    temp.keep();
    return {};
}

// What the system tells of the file behind an open handle, to tell two files apart.
struct FileIdentity {
    bool disk = false; // a file on disk; a console, pipe or device is none
    // Its 128-bit id and volume (0 where the volume is not told, as for the standard handles
    // Wine makes of a Linux shell's files).
    bool id_known = false;
    FILE_ID_INFO id{};
    // The older form: the volume's 32-bit serial and the 64-bit index.
    bool info_known = false;
    BY_HANDLE_FILE_INFORMATION info{};
};

FileIdentity identity_of(HANDLE handle) {
    FileIdentity out;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return out;
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(handle);
    // An unknown type with an error is a handle that does not work: the write fails by itself.
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ||
        (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR))
        return out;
    out.disk = true;
    out.id_known = ::GetFileInformationByHandleEx(handle, FileIdInfo, &out.id, sizeof out.id);
    out.info_known = ::GetFileInformationByHandle(handle, &out.info);
    return out;
}

enum class Sameness { different, same, unknown };

// Whether two handles are the same file, compared by the most exact identity both tell.
Sameness same_file(HANDLE a, HANDLE b) {
    const FileIdentity first = identity_of(a);
    const FileIdentity second = identity_of(b);
    if (!first.disk || !second.disk)
        return Sameness::different;
    if (first.id_known && second.id_known) {
        // An id is unique on its volume and one file has one id: two ids are two files.
        if (std::memcmp(&first.id.FileId, &second.id.FileId, sizeof first.id.FileId) != 0)
            return Sameness::different;
        if (first.id.VolumeSerialNumber != 0 && second.id.VolumeSerialNumber != 0)
            return first.id.VolumeSerialNumber == second.id.VolumeSerialNumber
                       ? Sameness::same
                       : Sameness::different;
    }
    if (first.info_known && second.info_known)
        return first.info.dwVolumeSerialNumber == second.info.dwVolumeSerialNumber &&
                       first.info.nFileIndexHigh == second.info.nFileIndexHigh &&
                       first.info.nFileIndexLow == second.info.nFileIndexLow
                   ? Sameness::same
                   : Sameness::different;
    return Sameness::unknown;
}

// Opens `path` only to look at it (no access to its content); `error` is 0 or the code.
Handle open_to_examine(const std::string& path, ErrorCode& error) {
    const std::wstring wide = platform::file_api_path(path);
    if (wide.empty()) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return {};
    }
    Handle handle(::CreateFileW(wide.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    error = handle.valid() ? 0 : ::GetLastError();
    return handle;
}

bool names_standard_output(const std::string& path) {
    ErrorCode error = 0;
    const Handle named = open_to_examine(path, error);
    return named.valid() &&
           same_file(named.get(), ::GetStdHandle(STD_OUTPUT_HANDLE)) == Sameness::same;
}

// Whether a failure to open `path` to examine it means that no write reaches it either: no
// such file yet, or a name the system refuses to open at all.
bool unreachable(ErrorCode error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NO_UNICODE_TRANSLATION:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}

} // namespace

SaveResult save_file(const std::string& path, const ContentProducer& produce) {
    const std::wstring target = platform::file_api_path(path);
    if (target.empty())
        return failure(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION);
    // Asking for write access refuses, before anything is built, a read-only file, a folder
    // and a file another program holds without sharing writes; nothing is written through it.
    Handle existing(::CreateFileW(target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing.valid()) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            return failure(error);
        return replace(target, 0, produce);
    }
    // NUL, a console, a pipe: written directly once the content is complete.
    if (::GetFileType(existing.get()) != FILE_TYPE_DISK)
        return save_streamed(existing.get(), produce);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(existing.get(), &info))
        return failure(::GetLastError());
    // Windows itself refuses write access to a folder and to a read-only file; said here too
    // for file systems and emulations that let an administrator through.
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return failure(ERROR_ACCESS_DENIED);
    existing.reset();
    return replace(target, info.dwFileAttributes, produce);
}

SaveResult save_to_descriptor(int fd, const ContentProducer& produce) {
    const auto out = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (out == INVALID_HANDLE_VALUE)
        return failure(ERROR_INVALID_HANDLE);
    return save_streamed(out, produce);
}

SaveResult save_output(const std::string& path, const ContentProducer& produce) {
    if (path == "-" || names_standard_output(path))
        return save_to_descriptor(1, produce);
    return save_file(path, produce);
}

bool output_is_source(const std::string& output, const std::string& source) noexcept {
    try {
        ErrorCode error = 0;
        const Handle written = output == "-" ? Handle() : open_to_examine(output, error);
        if (output != "-" && !written.valid())
            return !unreachable(error);
        const HANDLE output_handle =
            output == "-" ? ::GetStdHandle(STD_OUTPUT_HANDLE) : written.get();
        // Devices and pipes may be both: writing there destroys nothing read.
        if (!identity_of(output_handle).disk)
            return false;
        // A file on disk is written: unless the source is known to be another file (Wine tells
        // no volume for the files a Linux shell hands over), the write is refused.
        const Handle read = source == "-" ? Handle() : open_to_examine(source, error);
        const HANDLE source_handle = source == "-" ? ::GetStdHandle(STD_INPUT_HANDLE) : read.get();
        if (source != "-" && !read.valid())
            return true;
        return same_file(output_handle, source_handle) != Sameness::different;
    } catch (...) {
        return true;
    }
}

} // namespace kelvra
