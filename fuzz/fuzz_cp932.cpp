// CP932 codec fuzzer. What holds for every input:
// - decoding succeeds only into valid UTF-8 whose every character the encoder accepts;
// - encoding a decoded text gives a file of the same length that decodes to the same text,
//   with every code kept except where the code page has several codes for one character
//   (lead bytes 0x87, 0xED, 0xEE, 0xFA-0xFC), which the encoder's preference may change, and
//   never a code with a lead byte from 0xFA to 0xFC;
// - encoding valid UTF-8 succeeds exactly when every character is representable, and on
//   failure leaves the encoding of the text before the first refused character.

#include "fuzz_check.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace kelvra;

namespace {

// Splits valid CP932 bytes into the codes that cp932_encode_char returns.
std::vector<unsigned> codes_of(std::string_view bytes) {
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (lead && i + 1 < bytes.size()) {
            codes.push_back(b << 8 | static_cast<unsigned char>(bytes[i + 1]));
            ++i;
        } else
            codes.push_back(b);
    }
    return codes;
}

bool has_duplicate_codes(unsigned code) {
    const unsigned lead = code >> 8;
    return lead == 0x87 || lead == 0xED || lead == 0xEE || (lead >= 0xFA && lead <= 0xFC);
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> cps;
    for (std::size_t pos = 0; pos < text.size();)
        cps.push_back(next_code_point(text, pos));
    return cps;
}

void check_decoded_round_trip(std::string_view bytes) {
    std::string text;
    if (!cp932_decode(bytes, text))
        return;
    FUZZ_CHECK(is_valid_utf8(text));
    const auto cps = code_points(text);
    for (const char32_t cp : cps) {
        const int code = cp932_encode_char(cp);
        FUZZ_CHECK(code >= 0);
        FUZZ_CHECK(cp932_decode_code(static_cast<unsigned>(code)) == static_cast<int>(cp));
    }
    std::string encoded;
    FUZZ_CHECK(cp932_encode(text, encoded));
    FUZZ_CHECK(encoded.size() == bytes.size());
    std::string again;
    FUZZ_CHECK(cp932_decode(encoded, again));
    FUZZ_CHECK(again == text);

    const auto original = codes_of(bytes);
    const auto written = codes_of(encoded);
    FUZZ_CHECK(original.size() == written.size() && written.size() == cps.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        FUZZ_CHECK(cp932_decode_code(written[i]) == cp932_decode_code(original[i]));
        FUZZ_CHECK(has_duplicate_codes(original[i]) || written[i] == original[i]);
        FUZZ_CHECK(!((written[i] >> 8) >= 0xFA && (written[i] >> 8) <= 0xFC));
    }
}

void check_encoding(std::string_view text) {
    if (!is_valid_utf8(text))
        return;
    std::string out;
    const bool ok = cp932_encode(text, out);
    std::string expected;
    bool all_representable = true;
    for (const char32_t cp : code_points(text)) {
        const int code = cp932_encode_char(cp);
        if (code < 0) {
            all_representable = false;
            break;
        }
        if (code > 0xFF)
            expected.push_back(static_cast<char>(code >> 8));
        expected.push_back(static_cast<char>(code & 0xFF));
    }
    FUZZ_CHECK(ok == all_representable);
    FUZZ_CHECK(out == expected);
    if (!ok)
        return;
    std::string back;
    FUZZ_CHECK(cp932_decode(out, back));
    // Only the six characters of the JIS standard mapping come back as their counterparts.
    const auto before = code_points(text);
    const auto after = code_points(back);
    FUZZ_CHECK(before.size() == after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const char32_t cp = before[i];
        const bool substitute = cp == 0x301C || cp == 0x2016 || cp == 0x2212 || cp == 0x00A2 ||
                                cp == 0x00A3 || cp == 0x00AC;
        FUZZ_CHECK(substitute ? after[i] != cp : after[i] == cp);
    }
}

// A code point built from the input's first three bytes: the encoder's answer for it agrees
// with the decoder's table.
void check_single_code_point(std::string_view bytes) {
    if (bytes.size() < 3)
        return;
    const char32_t cp =
        (static_cast<unsigned char>(bytes[0]) << 16 | static_cast<unsigned char>(bytes[1]) << 8 |
         static_cast<unsigned char>(bytes[2])) %
        0x110000;
    const int code = cp932_encode_char(cp);
    if (cp >= 0xD800 && cp <= 0xDFFF)
        FUZZ_CHECK(code < 0);
    if (code < 0)
        return;
    const std::int32_t back = cp932_decode_code(static_cast<unsigned>(code));
    FUZZ_CHECK(back >= 0);
    FUZZ_CHECK(static_cast<char32_t>(back) == cp || cp932_encode_char(back) == code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_decoded_round_trip(bytes);
    check_encoding(bytes);
    check_single_code_point(bytes);
    return 0;
}
