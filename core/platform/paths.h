#pragma once

// Paths as this system spells them, and what a path names, without opening it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// The last component of a path.
[[nodiscard]] std::string file_name(std::string_view path);
// A file name without its extension: up to the last dot unless that dot is the first or the
// last character ("a.b.csv" gives "a.b", ".csv" and "data" stay whole).
[[nodiscard]] std::string file_stem(std::string_view name);
// The folder part of a path ("" when it has none).
[[nodiscard]] std::string parent_folder(std::string_view path);
// The path of the file `name` in the folder of `path` (`name` alone when `path` has none).
[[nodiscard]] std::string path_beside(std::string_view path, std::string_view name);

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
