#pragma once

// Decoding as the reader does it with a byte decoder (CP932, EUC-JP, UTF-8 with replacement):
// cut at split points, each piece sized, then decoded into its place in one buffer. For the
// codec tests.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::testing {

template <typename DecodedSize, typename DecodeValid, typename SplitPoint>
std::optional<std::string> decode_in_pieces(std::string_view bytes, std::size_t piece,
                                            DecodedSize decoded_size, DecodeValid decode_valid,
                                            SplitPoint split_point) {
    std::vector<std::size_t> bounds{0};
    while (bounds.back() < bytes.size())
        bounds.push_back(split_point(bytes, bounds.back() + piece));
    std::vector<std::size_t> offsets{0};
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::optional<std::size_t> size =
            decoded_size(bytes.substr(bounds[k], bounds[k + 1] - bounds[k]));
        if (!size)
            return std::nullopt;
        offsets.push_back(offsets.back() + *size);
    }
    std::string text(offsets.back(), '\0');
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        char* const begin = text.data() + offsets[k];
        char* const end = text.data() + offsets[k + 1];
        if (decode_valid(bytes.substr(bounds[k], bounds[k + 1] - bounds[k]), begin, end) != end)
            return std::nullopt;
    }
    return text;
}

// Decodes `changed` into room sized for `sized`, as when a mapped file is written to between
// the two passes, with guard bytes on both sides of the room. Returns whether the decoder kept
// to its room and, when it reported success, produced `expected`.
template <typename DecodedSize, typename DecodeValid>
bool decodes_within_room(std::string_view sized, std::string_view changed,
                         const std::optional<std::string>& expected, DecodedSize decoded_size,
                         DecodeValid decode_valid) {
    constexpr std::size_t GUARD = 32;
    const std::optional<std::size_t> size = decoded_size(sized);
    if (!size)
        return true;
    std::string room(GUARD + *size + GUARD, '\x5A');
    char* const begin = room.data() + GUARD;
    char* const end = begin + *size;
    const char* const result = decode_valid(changed, begin, end);
    const std::string guard(GUARD, '\x5A');
    const bool guards_kept =
        room.compare(0, GUARD, guard) == 0 && room.compare(GUARD + *size, GUARD, guard) == 0;
    const bool right = result == nullptr ||
                       (result == end && expected && std::string_view(begin, *size) == *expected);
    return guards_kept && right;
}

} // namespace kelvra::testing
