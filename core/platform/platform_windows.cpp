// The platform layer on Windows: wide (UTF-16) APIs under UTF-8 paths, GetLastError and
// FormatMessageW, and a console that is written in UTF-16.

#include "platform/platform.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <streambuf>

namespace kelvra::platform {

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), length);
    return wide;
}

std::string from_wide(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

std::wstring file_api_path(std::string_view utf8) {
    std::wstring wide = to_wide(utf8);
    if (wide.empty() || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\"))
        return wide;
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // Paths within the limit (folders have 12 characters less than files) go as given, so
    // that nothing changes for them: "NUL" stays the device, a relative name stays relative.
    if (needed == 0 || needed < MAX_PATH - 12)
        return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return wide;
    full.resize(length);
    // "\\?\" passes the path to the file system as it is: absolute, with backslashes and
    // without "." or "..", as GetFullPathNameW made it. A share keeps its own form.
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string error_text(ErrorCode code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return "Error " + std::to_string(code);
    std::wstring_view text(buffer, length);
    // The system ends its texts with a line break, which the caller's line has already.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    std::string utf8 = from_wide(text);
    ::LocalFree(buffer);
    return utf8;
}

ErrorCode out_of_memory() noexcept {
    return ERROR_NOT_ENOUGH_MEMORY;
}

ErrorCode is_a_folder() noexcept {
    return ERROR_ACCESS_DENIED;
}

namespace {

// A path for the wide APIs; false when the UTF-8 is invalid (no file can have that name).
bool wide_path(const std::string& path, std::wstring& out) {
    out = file_api_path(path);
    return !out.empty() || path.empty();
}

// Opens `path` for `access`; others may read, write and delete it meanwhile.
HANDLE open_shared(const std::string& path, DWORD access, ErrorCode& error) {
    std::wstring wide;
    if (!wide_path(path, wide)) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    return handle;
}

} // namespace

InputFile::~InputFile() {
    if (owned_ && handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle_);
}

ErrorCode InputFile::open(const std::string& path) noexcept {
    ErrorCode error = 0;
    const HANDLE handle = open_shared(path, GENERIC_READ, error);
    if (handle == INVALID_HANDLE_VALUE)
        return error;
    handle_ = handle;
    owned_ = true;
    return 0;
}

void InputFile::open_standard_input() noexcept {
    handle_ = ::GetStdHandle(STD_INPUT_HANDLE);
    owned_ = false;
}

ErrorCode InputFile::status(Status& out) const noexcept {
    out = {};
    if (::GetFileType(handle_) != FILE_TYPE_DISK)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_, &info))
        return ::GetLastError();
    out.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.regular = !out.folder;
    out.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    return 0;
}

ErrorCode InputFile::read(char* buffer, std::size_t size, std::size_t& got) noexcept {
    got = 0;
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
    DWORD count = 0;
    if (!::ReadFile(handle_, buffer, asked, &count, nullptr)) {
        const DWORD error = ::GetLastError();
        // The writing end of a pipe closed: that is the end of its content.
        return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : error;
    }
    got = count;
    return 0;
}

bool regular_file_size(const std::string& path, std::uint64_t& size) noexcept {
    std::wstring wide;
    if (!wide_path(path, wide))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || is_stream(path))
        return false;
    size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    return true;
}

bool is_stream(const std::string& path) noexcept {
    ErrorCode error = 0;
    // No access asked: only what kind of file it is.
    const HANDLE handle = open_shared(path, 0, error);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool is_unsized_regular(const std::string& path) noexcept {
    std::uint64_t size = 0;
    return regular_file_size(path, size) && size == 0;
}

namespace {

// `wide` with each surrogate that has no partner shown as "\udc00", the rest in UTF-8; empty
// when every surrogate has its partner.
std::string lone_surrogates_shown(std::wstring_view wide) {
    std::string shown;
    bool lone_seen = false;
    std::size_t run = 0; // the start of the units not yet shown
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t unit = wide[i];
        if (unit < 0xD800 || unit > 0xDFFF)
            continue;
        if (unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        constexpr char HEX[] = "0123456789abcdef";
        shown += from_wide(wide.substr(run, i - run));
        shown += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            shown += HEX[(unit >> shift) & 0xF];
        run = i + 1;
        lone_seen = true;
    }
    if (!lone_seen)
        return {};
    return shown + from_wide(wide.substr(run));
}

} // namespace

Arguments arguments(int, char*[]) {
    int count = 0;
    wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    Arguments out;
    if (wide == nullptr)
        return out;
    for (int i = 1; i < count && out.not_unicode.empty(); ++i) {
        out.not_unicode = lone_surrogates_shown(wide[i]);
        out.values.push_back(from_wide(wide[i]));
    }
    if (!out.not_unicode.empty())
        out.values.clear();
    ::LocalFree(wide);
    return out;
}

namespace {

// A stream buffer that shows UTF-8 on a console as characters, through WriteConsoleW, so that
// Japanese reads right whatever the console's code page. A character cut between two flushes
// waits for its remaining bytes.
class ConsoleBuffer final : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

  protected:
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            pending_.push_back(traits_type::to_char_type(ch));
        if (pending_.size() >= 4096)
            flush_complete();
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        pending_.append(bytes, static_cast<std::size_t>(count));
        if (pending_.size() >= 4096)
            flush_complete();
        return count;
    }
    int sync() override {
        flush_complete();
        return 0;
    }

  private:
    // Writes the bytes up to the last complete character.
    void flush_complete() {
        std::size_t end = pending_.size();
        for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const auto byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
            if (byte < 0x80)
                break;
            if (byte >= 0xC0) {
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
                if (back < length)
                    end = pending_.size() - back;
                break;
            }
        }
        if (end == 0)
            return;
        // Invalid bytes become U+FFFD rather than stopping the output.
        const int length =
            ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(end), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(end), wide.data(),
                              length);
        const wchar_t* next = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
            if (!::WriteConsoleW(console_, next, chunk, &written, nullptr) || written == 0)
                break;
            next += written;
            left -= written;
        }
        pending_.erase(0, end);
    }

    HANDLE console_;
    std::string pending_;
};

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

} // namespace

void prepare_standard_streams() {
    // Bytes pass as they are: "\n" stays "\n", as the files and pipes on Linux get it.
    ::_setmode(_fileno(stdin), _O_BINARY);
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
    // The buffers live as long as the process: the streams flush into them at its end.
    if (const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE); is_console(out))
        std::cout.rdbuf(new ConsoleBuffer(out));
    if (const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE); is_console(err))
        std::cerr.rdbuf(new ConsoleBuffer(err));
}

bool standard_output_is_terminal() noexcept {
    return is_console(::GetStdHandle(STD_OUTPUT_HANDLE));
}

} // namespace kelvra::platform
