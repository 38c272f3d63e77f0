#pragma once

// What differs between the systems Kelvra runs on: files opened for reading, their size and
// kind, standard input, the system's error texts, the line end of reports and the standard
// streams. platform_posix.cpp and platform_windows.cpp implement it.
//
// Paths are one type on both systems, std::string: bytes used as given on POSIX, UTF-8 on
// Windows (turned into UTF-16 for the wide file APIs, so that names outside any code page
// open too).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::platform {

// How a system spells paths: bytes with "/" between folders, or UTF-8 with either slash, drive
// letters and roots such as "C:\".
enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle PATH_STYLE = PathStyle::windows;
using NativeHandle = void*;      // a HANDLE
using ErrorCode = unsigned long; // GetLastError()
inline constexpr std::string_view NATIVE_LINE_END = "\r\n";
// Both slashes separate folders; a drive's root keeps its backslash.
inline constexpr std::string_view PATH_SEPARATORS = "/\\";
#else
inline constexpr PathStyle PATH_STYLE = PathStyle::posix;
using NativeHandle = int; // a file descriptor
using ErrorCode = int;    // errno
inline constexpr std::string_view NATIVE_LINE_END = "\n";
inline constexpr std::string_view PATH_SEPARATORS = "/";
#endif

// The system's description of `code`, in UTF-8 ("No such file or directory", or the text of
// FormatMessageW in the user's language).
[[nodiscard]] std::string error_text(ErrorCode code);
// The system's code for memory it refused (ENOMEM, ERROR_NOT_ENOUGH_MEMORY).
[[nodiscard]] ErrorCode out_of_memory() noexcept;
// The code of a path that names a folder where a file is wanted (EISDIR, ERROR_ACCESS_DENIED:
// what Windows itself answers when a folder is opened as a file).
[[nodiscard]] ErrorCode is_a_folder() noexcept;

// A file open for reading, closed when destroyed. On Windows other programs may go on
// reading, writing and deleting it meanwhile, as Excel expects of a file it also has open.
class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`; returns 0 or the system's code.
    [[nodiscard]] ErrorCode open(const std::string& path) noexcept;
    // Standard input, read as bytes (never translated) and left open afterwards.
    void open_standard_input() noexcept;

    struct Status {
        bool regular = false; // a plain file on disk, whose size means something
        bool folder = false;
        std::uint64_t size = 0;
    };
    // Returns 0 or the system's code.
    [[nodiscard]] ErrorCode status(Status& out) const noexcept;

    // Reads up to `size` bytes into `buffer`; `got` is 0 at the end. Returns 0 or the code.
    [[nodiscard]] ErrorCode read(char* buffer, std::size_t size, std::size_t& got) noexcept;
    // Reads everything from the current position to the end into `bytes`.
    [[nodiscard]] ErrorCode read_to_end(std::string& bytes);

    [[nodiscard]] NativeHandle native() const noexcept { return handle_; }

  private:
#ifdef _WIN32
    NativeHandle handle_ = nullptr;
#else
    NativeHandle handle_ = -1;
#endif
    bool owned_ = false;
};

// The size of the regular file at `path`, false for anything else or what cannot be examined.
[[nodiscard]] bool regular_file_size(const std::string& path, std::uint64_t& size) noexcept;
// Whether `path` names a device, pipe or socket: a stream without a size.
[[nodiscard]] bool is_stream(const std::string& path) noexcept;
// Whether `path` is a regular file that tells no true size (empty, or on a system that makes
// its content up when it is read).
[[nodiscard]] bool is_unsized_regular(const std::string& path) noexcept;

// The program's arguments after its name, as paths and texts of this platform (UTF-8 on
// Windows, taken from the UTF-16 command line whatever the code page).
struct Arguments {
    std::vector<std::string> values; // empty when `not_unicode` is set
    // The first argument that is not valid UTF-16 (a surrogate without its pair, which Windows
    // allows on a command line and in file names), each such surrogate shown as "\udc00";
    // empty when there is none, and always on POSIX, whose arguments are bytes. UTF-8 cannot
    // spell it, and a replacement character would name another file: the caller refuses it.
    std::string not_unicode;
};
[[nodiscard]] Arguments arguments(int argc, char* argv[]);

// Standard input, output and error pass bytes untranslated; on Windows, text for a console
// reaches it as UTF-16 so that Japanese shows whatever the console's code page. Call before
// anything is read or written.
void prepare_standard_streams();

// Whether standard output is a terminal (a console on Windows), where text is read by a person
// rather than by a program.
[[nodiscard]] bool standard_output_is_terminal() noexcept;

#ifdef _WIN32
// UTF-8 to UTF-16 and back; invalid UTF-8 gives an empty string.
[[nodiscard]] std::wstring to_wide(std::string_view utf8);
[[nodiscard]] std::string from_wide(std::wstring_view wide);
// `utf8` as the wide file APIs take it: as given while the whole path is within the system's
// limit of MAX_PATH, else made absolute and prefixed with "\\?\" ("\\?\UNC\" for a share), so
// that a long path opens whether or not the machine has long paths enabled. Empty for invalid
// UTF-8, which no file's name is.
[[nodiscard]] std::wstring file_api_path(std::string_view utf8);
#endif

} // namespace kelvra::platform
