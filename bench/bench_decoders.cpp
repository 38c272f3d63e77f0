// The decoders the reader can choose, side by side in one run: EUC-JP against CP932 on the
// same characters, and UTF-8 with replacement against the strict UTF-8 check.
#include "text/cp932.h"
#include "text/eucjp.h"
#include "text/utf8.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace {

constexpr std::size_t TEXT_BYTES = 4 * 1024 * 1024;

// Kana and kanji only: every character a double-byte code.
std::string japanese_cp932() {
    std::string text;
    unsigned code = 0x82A0;
    while (text.size() < TEXT_BYTES) {
        // Values that decode to nothing are skipped, so the later conversion to EUC-JP meets valid
        // pairs.
        if (kelvra::cp932_decode_code(code) > 0) {
            text.push_back(static_cast<char>(code >> 8));
            text.push_back(static_cast<char>(code & 0xFF));
        }
        code = code >= 0x9FFC ? 0x82A0 : code + 1;
    }
    return text;
}

// Records of a typical Japanese business file: ASCII numbers and dates, kanji names and
// addresses, half-width katakana readings, NEC special characters.
std::string csv_cp932() {
    std::string utf8;
    // Whole records are added until the UTF-8 text reaches the size, so the CP932 text made from
    // it ends with a full record but is shorter.
    for (int i = 0; utf8.size() < TEXT_BYTES; ++i)
        utf8 += std::to_string(100000 + i) +
                ",山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ,東京都千代田区丸の内１－２－３,03-1234-5678,2024/04/01,"
                "お届け先：本社総務部　担当　①②③\r\n";
    std::string text;
    if (!kelvra::cp932_encode(utf8, text))
        return {};
    return text;
}

// The same characters in EUC-JP: pairs moved from Shift_JIS's layout to the JIS rows and
// cells, half-width katakana after 0x8E.
std::string eucjp_of(const std::string& cp932) {
    std::string euc;
    // Walks the text by character: one byte for ASCII and half-width katakana, two for the rest.
    // The input must not end in the middle of a pair, since the trail byte is read without a
    // bounds check.
    for (std::size_t i = 0; i < cp932.size(); ++i) {
        const auto b = static_cast<unsigned char>(cp932[i]);
        if (b < 0x80) {
            euc.push_back(static_cast<char>(b));
        } else if (b >= 0xA1 && b <= 0xDF) {
            euc.push_back('\x8E');
            euc.push_back(static_cast<char>(b));
        } else {
            const auto trail = static_cast<unsigned char>(cp932[++i]);
            // Each lead byte covers two JIS rows, and this is the first of them. Leads resume at
            // 0xE0 after 0x9F, hence the second offset: 0x9F gives 30 and 0xE0 gives 31 before
            // doubling.
            unsigned row = (b <= 0x9F ? b - 0x81 : b - 0xC1) * 2 + 1;
            // Trail bytes leave out 0x7F, so those above it move down by one: 0x7E gives cell 63
            // and 0x80 gives cell 64.
            unsigned cell = trail - 0x40 + 1 - (trail > 0x7F);
            // Trails from 0x9F on belong to the second row. For 0x82A0 the row goes from 3 to 4
            // and the cell is 2, which gives 0xA4 0xA2.
            if (trail >= 0x9F) {
                ++row;
                cell = trail - 0x9F + 1;
            }
            euc.push_back(static_cast<char>(0xA0 + row));
            euc.push_back(static_cast<char>(0xA0 + cell));
        }
    }
    return euc;
}

// UTF-8 text of the CSV records with one damaged byte every `spacing` bytes (none for 0).
std::string damaged_utf8(std::size_t spacing) {
    std::string text;
    if (!kelvra::cp932_decode(csv_cp932(), text))
        return {};
    // With spacing 1000 the bytes at 1000, 2000 and so on are overwritten. The test for 0 also
    // keeps the loop from standing still. 0xFF occurs nowhere in valid UTF-8, so each hit is a
    // fault, and one inside a multi-byte character breaks the rest of that character too.
    for (std::size_t at = spacing; spacing != 0 && at < text.size(); at += spacing)
        text[at] = '\xFF';
    return text;
}

// The decoder is a callable that takes the bytes and the output string and returns whether it
// succeeded. Checks that write no output fit the same shape by ignoring the string.
template <typename Decode>
void run(benchmark::State& state, const std::string& bytes, Decode decode) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        if (!decode(bytes, out))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

bool replace(std::string_view bytes, std::string& out) {
    // Two passes over the input: the first finds the output size, the second writes into the
    // string's own storage, which must have that size already. Both passes and the zero filling
    // done by resize are part of the measured time.
    const std::optional<std::size_t> size = kelvra::utf8_replace_decoded_size(bytes);
    out.resize(*size);
    return kelvra::utf8_replace_decode_valid(bytes, out.data(), out.data() + out.size()) != nullptr;
}

bool validate(std::string_view bytes, std::string&) {
    return kelvra::is_valid_utf8(bytes);
}

void bm_cp932_decode_japanese(benchmark::State& state) {
    static const std::string text = japanese_cp932();
    run(state, text, kelvra::cp932_decode);
}
void bm_eucjp_decode_japanese(benchmark::State& state) {
    // Made from the same text as the CP932 benchmark. Its characters take two bytes in both
    // encodings, so the byte rates compare directly.
    static const std::string text = eucjp_of(japanese_cp932());
    run(state, text, kelvra::eucjp_decode);
}
void bm_cp932_decode_csv(benchmark::State& state) {
    static const std::string text = csv_cp932();
    run(state, text, kelvra::cp932_decode);
}
void bm_eucjp_decode_csv(benchmark::State& state) {
    // Here the EUC-JP text is longer than its CP932 source, because each half-width katakana grows
    // from one byte to two.
    static const std::string text = eucjp_of(csv_cp932());
    run(state, text, kelvra::eucjp_decode);
}
void bm_eucjp_readable_csv(benchmark::State& state) {
    static const std::string text = eucjp_of(csv_cp932());
    run(state, text,
        [](std::string_view bytes, std::string&) { return kelvra::eucjp_readable(bytes); });
}
void bm_utf8_validate_csv(benchmark::State& state) {
    // The undamaged text, the same as in bm_utf8_replace_csv, so the difference between the two is
    // the cost of sizing and writing the output.
    static const std::string text = damaged_utf8(0);
    run(state, text, validate);
}
void bm_utf8_replace_csv(benchmark::State& state) {
    static const std::string text = damaged_utf8(0);
    run(state, text, replace);
}
void bm_utf8_replace_csv_one_fault_per_kb(benchmark::State& state) {
    static const std::string text = damaged_utf8(1000);
    run(state, text, replace);
}
void bm_utf8_replace_cp932_bytes(benchmark::State& state) {
    // CP932 bytes read as UTF-8: the Japanese parts are mostly malformed, so replacement runs far
    // more often than with one fault per 1000 bytes.
    static const std::string text = csv_cp932();
    run(state, text, replace);
}

} // namespace

BENCHMARK(bm_cp932_decode_japanese)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_eucjp_decode_japanese)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_cp932_decode_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_eucjp_decode_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_eucjp_readable_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_utf8_validate_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_utf8_replace_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_utf8_replace_csv_one_fault_per_kb)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_utf8_replace_cp932_bytes)->Unit(benchmark::kMillisecond);
