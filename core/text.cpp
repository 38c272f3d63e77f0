/*
 * Turns numbers, setting values, paths and padded text into strings for display, and asks the
 * system what kind of file a path names. The path helpers are purely textual: they split at the
 * last slash or dot and never touch the disk. The file queries call stat afresh each time and keep
 * no state, so an answer holds only for that moment. Failure comes back as nullopt or false, not
 * as an exception.
 */
#include "core/text.h"

#include "core/utf8.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace kelvra {

// Digits come out lowest first, with the sign last, and the buffer is reversed on return: -1234567
// is built as "765,432,1-" and becomes "-1,234,567".
std::string fmt_number(std::int64_t value) {
    const bool negative = value < 0;
    // Work on the unsigned magnitude so that the most negative value has one too.
    std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                       : static_cast<std::uint64_t>(value);
    std::string digits;
    int in_group = 0;
    do {
        // Tested before a digit is added, so a comma appears only when another digit follows: 123
        // gets none.
        if (in_group == 3) {
            digits.push_back(',');
            in_group = 0;
        }
        digits.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++in_group;
    } while (magnitude != 0);
    if (negative)
        digits.push_back('-');
    return {digits.rbegin(), digits.rend()};
}

std::string_view encoding_display_name(Encoding encoding) noexcept {
    switch (encoding) {
    case Encoding::cp932:
        return "日本語（Windows / CP932）";
    case Encoding::utf16le:
        return "Unicode（UTF-16 LE・BOM付き）";
    case Encoding::utf16be:
        return "Unicode（UTF-16 BE・BOM付き）";
    default:
        return "Unicode（UTF-8）";
    }
}

std::string_view delimiter_display_name(char delimiter) noexcept {
    switch (delimiter) {
    case '\t':
        return "タブ (Tab)";
    case ';':
        return "セミコロン (;)";
    case '|':
        return "パイプ (|)";
    default:
        return "カンマ (,)";
    }
}

std::string file_name(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string file_stem(std::string_view name) {
    const auto dot = name.find_last_of('.');
    // A leading or a final dot starts no extension: ".profile" and "a." stay whole, while
    // "a.tar.gz" gives "a.tar".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string parent_folder(std::string_view path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return {};
    // The root keeps its slash, so "/a" gives "/" and not an empty string, which stands for a path
    // without a slash.
    return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

namespace {

bool is_white_space(char32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

} // namespace

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0; // end of the last non-white code point
    std::size_t pos = 0;
    bool seen = false;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // Moves `pos` past the character, so `start` must be saved first.
        const char32_t cp = next_code_point(text, pos);
        if (!is_white_space(cp)) {
            if (!seen) {
                begin = start;
                seen = true;
            }
            // Moves only past non-white characters, so inner spaces stay and trailing ones are
            // dropped.
            end = pos;
        }
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::optional<std::uint64_t> current_file_size(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file yields the target's size.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool is_special_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
           S_ISSOCK(info.st_mode);
}

bool is_sizeless_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // An ordinary empty file also ends here, whatever its file system.
    if (info.st_size == 0)
        return true;
    struct statfs system {};
    if (::statfs(path.c_str(), &system) != 0)
        return false;
    // These kernel file systems generate content on reading, so even a nonzero st_size does not
    // tell its length.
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

} // namespace kelvra
