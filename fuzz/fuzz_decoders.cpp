// Fuzzer of the decoders a reader may be told to use: EUC-JP and UTF-8 with replacement. Each
// is compared with a plain second decoder written here, one sequence at a time:
// - EUC-JP fails exactly where the plain decoder fails, at the same offset, and otherwise gives
//   the same text, whole and in pieces cut at its split points; the bytes before a failure
//   decode;
// - UTF-8 with replacement gives valid UTF-8, the input itself when it was valid, and the same
//   text as the plain decoder, whole and in pieces.

#include "fuzz_check.h"
#include "tests/core/decode_in_pieces.h"
#include "text/eucjp.h"
#include "text/utf8.h"

#include <cstdint>
#include <optional>
#include <string>

using namespace kelvra;

namespace {

struct PlainResult {
    std::string text;
    std::size_t failed_at = std::string_view::npos;
};

// EUC-JP through eucjp_decode_code: a byte below 0x80 alone, 0x8F with two more bytes, any
// other byte with one more.
PlainResult plain_eucjp(std::string_view bytes) {
    PlainResult result;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = b < 0x80 ? 1 : b == 0x8F ? 3 : 2;
        std::uint32_t code = 0;
        for (std::size_t k = 0; k < length && i + k < bytes.size(); ++k)
            code = code << 8 | static_cast<unsigned char>(bytes[i + k]);
        const std::int32_t cp = i + length <= bytes.size() ? eucjp_decode_code(code) : -1;
        if (cp < 0) {
            result.failed_at = i;
            return result;
        }
        append_utf8(result.text, static_cast<char32_t>(cp));
        i += length;
    }
    return result;
}

// UTF-8 by the rule of the Unicode standard's table of well-formed byte sequences, each
// maximal ill-formed subsequence replaced by U+FFFD.
std::string plain_replace(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t needed = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b < 0x80) {
            text.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF)
            needed = 1;
        else if (b >= 0xE0 && b <= 0xEF)
            needed = 2;
        else if (b >= 0xF0 && b <= 0xF4)
            needed = 3;
        if (b == 0xE0)
            low = 0xA0;
        if (b == 0xED)
            high = 0x9F;
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F;
        std::size_t matched = 1;
        while (matched <= needed && i + matched < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + matched]);
            const bool in_range =
                matched == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!in_range)
                break;
            ++matched;
        }
        if (needed != 0 && matched == needed + 1)
            text.append(bytes.substr(i, matched));
        else
            text.append("\xEF\xBF\xBD");
        i += matched;
    }
    return text;
}

void check_eucjp(std::string_view bytes, std::size_t piece) {
    const PlainResult plain = plain_eucjp(bytes);
    const std::size_t offset = eucjp_invalid_offset(bytes);
    FUZZ_CHECK(offset == plain.failed_at);
    FUZZ_CHECK(eucjp_readable(bytes) == (offset == std::string_view::npos));
    FUZZ_CHECK(eucjp_decoded_size(bytes).has_value() == (offset == std::string_view::npos));
    std::string text;
    const bool ok = eucjp_decode(bytes, text);
    FUZZ_CHECK(ok == (offset == std::string_view::npos));
    const auto in_pieces = testing::decode_in_pieces(bytes, piece, eucjp_decoded_size,
                                                     eucjp_decode_valid, eucjp_split_point);
    if (!ok) {
        FUZZ_CHECK(text.empty() && !in_pieces);
        FUZZ_CHECK(eucjp_readable(bytes.substr(0, offset)));
        return;
    }
    FUZZ_CHECK(text == plain.text);
    FUZZ_CHECK(is_valid_utf8(text));
    FUZZ_CHECK(in_pieces == text);
}

void check_replace(std::string_view bytes, std::size_t piece) {
    const std::string text = utf8_for_display(bytes);
    FUZZ_CHECK(text == plain_replace(bytes));
    FUZZ_CHECK(is_valid_utf8(text));
    FUZZ_CHECK(!is_valid_utf8(bytes) || text == bytes);
    FUZZ_CHECK(utf8_replace_decoded_size(bytes) == text.size());
    const auto in_pieces =
        testing::decode_in_pieces(bytes, piece, utf8_replace_decoded_size,
                                  utf8_replace_decode_valid, utf8_replace_split_point);
    FUZZ_CHECK(in_pieces == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Pieces of 1 to 64 bytes, chosen by the last byte, so that cuts fall everywhere.
    const std::size_t piece = size == 0 ? 1 : data[size - 1] % 64 + 1;
    check_eucjp(bytes, piece);
    check_replace(bytes, piece);
    return 0;
}
