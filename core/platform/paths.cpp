/*
 * Splits and joins paths purely as text, at the separators of the platform, and passes questions
 * about the file itself to the platform layer. The text functions never check that a path exists.
 */
#include "platform/paths.h"

#include "platform/platform.h"

namespace kelvra {

std::string file_name(std::string_view path) {
    const auto slash = path.find_last_of(platform::PATH_SEPARATORS);
    // A path ending in a separator gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Expects a bare name: in "a.b/data" the folder's dot would be taken and give "a".
std::string file_stem(std::string_view name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string parent_folder(std::string_view path) {
    const auto slash = path.find_last_of(platform::PATH_SEPARATORS);
    if (slash == std::string_view::npos)
        return {};
    // The root keeps its separator: "/" (and "C:\" on Windows, "C:" alone being the current
    // folder of drive C).
    const bool root = slash == 0 || (platform::PATH_STYLE == platform::PathStyle::windows &&
                                     slash == 2 && path[1] == ':');
    return std::string(root ? path.substr(0, slash + 1) : path.substr(0, slash));
}

std::string path_beside(std::string_view path, std::string_view name) {
    std::string folder = parent_folder(path);
    if (folder.empty())
        return std::string(name);
    // A root folder already ends in its separator, so "/a.csv" and "b.csv" give "/b.csv", not
    // "//b.csv".
    if (folder.back() != '/')
        folder += '/';
    return folder.append(name);
}

std::optional<std::uint64_t> current_file_size(const std::string& path) {
    std::uint64_t size = 0;
    // A folder or device gives nullopt too, while an empty regular file gives 0.
    if (!platform::regular_file_size(path, size))
        return std::nullopt;
    return size;
}

bool is_special_file(const std::string& path) {
    return platform::is_stream(path);
}

bool is_sizeless_file(const std::string& path) {
    return platform::is_unsized_regular(path);
}

} // namespace kelvra
