#pragma once

#include "read/csv_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// An integer with "," between groups of three digits: 1000000 gives "1,000,000".
[[nodiscard]] std::string fmt_number(std::int64_t value);

// "Unicode（UTF-8）", "日本語（Windows / CP932）", "Unicode（UTF-16 LE・BOM付き）" or
// "Unicode（UTF-16 BE・BOM付き）".
[[nodiscard]] std::string_view encoding_display_name(Encoding encoding) noexcept;
// "カンマ (,)", "タブ (Tab)", "セミコロン (;)" or "パイプ (|)".
[[nodiscard]] std::string_view delimiter_display_name(char delimiter) noexcept;

// The last component of a path.
[[nodiscard]] std::string file_name(std::string_view path);
// A file name without its extension: up to the last dot unless that dot is the first or the
// last character ("a.b.csv" gives "a.b", ".csv" and "data" stay whole).
[[nodiscard]] std::string file_stem(std::string_view name);
// The folder part of a path ("" when it has none).
[[nodiscard]] std::string parent_folder(std::string_view path);

// `text` without leading and trailing white space: the 25 White_Space code points and the
// separators U+001C-U+001F. Zero-width characters are kept. Input must be valid UTF-8.
[[nodiscard]] std::string trim_white_space(std::string_view text);

// The file's current size in bytes, or nullopt when the file system cannot tell.
[[nodiscard]] std::optional<std::uint64_t> current_file_size(const std::string& path);

// Whether `path` names a FIFO, a character or block device or a socket (symbolic links
// followed): something whose reading may block or never end and whose size says nothing of
// its content. False for regular files and folders, and when the path cannot be examined (the
// read then tells why). Only looks at the entry; never opens it.
[[nodiscard]] bool is_special_file(const std::string& path);

// Whether `path` is a regular file whose size the system does not know: the files of /proc,
// /sys and the like report 0 or a page whatever they hold, so only a read to the end tells.
// True for an empty regular file too (reading it to its end costs nothing). False when the
// path cannot be examined.
[[nodiscard]] bool is_sizeless_file(const std::string& path);

} // namespace kelvra
