// CP932 decode and encode throughput on a few MB of Japanese text.
#include "text/cp932.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t TEXT_BYTES = 4 * 1024 * 1024;

// Kana and kanji only: every character a double-byte code.
std::string japanese_cp932() {
    std::string text;
    unsigned code = 0x82A0;
    while (text.size() < TEXT_BYTES) {
        // The counter also runs through values that stand for no character; these are skipped, so
        // the text holds decodable pairs alone. Each pair is stored lead byte first, 0x82A0 as
        // 0x82 then 0xA0.
        if (kelvra::cp932_decode_code(code) > 0) {
            text.push_back(static_cast<char>(code >> 8));
            text.push_back(static_cast<char>(code & 0xFF));
        }
        // Starts over after the last code of the range until the text is long enough.
        code = code >= 0x9FFC ? 0x82A0 : code + 1;
    }
    return text;
}

// Records of a typical Japanese business file: ASCII numbers and dates, kanji names and
// addresses, half-width katakana readings.
std::string csv_cp932() {
    std::string utf8;
    // The size is checked between records, so the last one is complete. It is measured in UTF-8;
    // the CP932 result is shorter, as a kanji takes two bytes there instead of three.
    for (int i = 0; utf8.size() < TEXT_BYTES; ++i)
        utf8 += std::to_string(100000 + i) +
                ",山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ,東京都千代田区丸の内１－２－３,03-1234-5678,2024/04/01,"
                "お届け先：本社総務部　担当　①②③\r\n";
    std::string text;
    if (!kelvra::cp932_encode(utf8, text))
        return {};
    return text;
}

void run_decode(benchmark::State& state, const std::string& cp932) {
    std::string out;
    for (auto _ : state) {
        // Clearing normally keeps the capacity, so later passes need not pay for growing the
        // string again.
        out.clear();
        if (!kelvra::cp932_decode(cp932, out))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts input bytes: CP932 here, UTF-8 in run_encode. The same kanji counts as two
    // bytes here and three there, so the two rates are not directly comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cp932.size()));
}

void run_encode(benchmark::State& state, const std::string& cp932) {
    std::string utf8;
    // The UTF-8 input is prepared before the timed loop and adds nothing to the measurement.
    if (!kelvra::cp932_decode(cp932, utf8))
        state.SkipWithError("decode failed");
    std::string out;
    for (auto _ : state) {
        out.clear();
        if (!kelvra::cp932_encode(utf8, out))
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8.size()));
}

void bm_cp932_decode_japanese(benchmark::State& state) {
    // Static, because the library may call a benchmark function several times while choosing the
    // iteration count; the text is built once, outside the timed loop.
    static const std::string text = japanese_cp932();
    run_decode(state, text);
}
void bm_cp932_decode_csv(benchmark::State& state) {
    static const std::string text = csv_cp932();
    run_decode(state, text);
}
void bm_cp932_encode_japanese(benchmark::State& state) {
    static const std::string text = japanese_cp932();
    run_encode(state, text);
}
void bm_cp932_encode_csv(benchmark::State& state) {
    static const std::string text = csv_cp932();
    run_encode(state, text);
}
void bm_cp932_representable(benchmark::State& state) {
    for (auto _ : state) {
        int count = 0;
        // One pass asks about all 65536 values below 0x10000, surrogates included. Summing the
        // answers gives DoNotOptimize a result that depends on each call.
        for (char32_t cp = 0; cp < 0x10000; ++cp)
            count += kelvra::cp932_representable(cp);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 0x10000);
}

} // namespace

BENCHMARK(bm_cp932_decode_japanese)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_cp932_decode_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_cp932_encode_japanese)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_cp932_encode_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_cp932_representable)->Unit(benchmark::kMicrosecond);
