// The steps of a load, timed one at a time, to show where the time of `load` goes. Each
// scenario prepares the earlier steps' results untimed, so their memory figures are not those
// of a real load.
#include "bench/scenario.h"
#include "read/reader.h"
#include "read/sniffer.h"
#include "tests/support/records.h"
#include "text/cp932.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

using kelvra::bench::Context;
using kelvra::bench::Scenario;

// The buffer is sized from the file system before the read, so a file that yields fewer bytes than
// that is an error rather than a short string. An empty file gives an empty string.
std::string read_bytes(const std::string& path) {
    // The pointer closes the file on every way out, the throws below included, and does not call
    // fclose when fopen gave null.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::string bytes(std::filesystem::file_size(path), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

kelvra::EncodingGuess guess_of(std::string_view bytes) {
    const auto guess = kelvra::detect_encoding_of(bytes);
    if (!guess)
        throw std::runtime_error("neither UTF-8 nor CP932");
    return *guess;
}

// The decoded text and where its content starts (after a byte-order mark).
struct Decoded {
    std::string text;
    // 3 for UTF-8 with a byte-order mark, otherwise 0. The mark itself stays in `text` until
    // build() erases it.
    std::size_t start = 0;
    kelvra::EncodingGuess guess;
};

// Takes the bytes by value so that UTF-8 input can be moved into the result without a copy; only
// CP932 needs a second buffer.
Decoded decode(std::string bytes) {
    Decoded decoded;
    // The guess reads `bytes`, so it has to come before the move below.
    decoded.guess = guess_of(bytes);
    if (decoded.guess.encoding == kelvra::Encoding::cp932) {
        if (!kelvra::cp932_decode(bytes, decoded.text))
            throw std::runtime_error("CP932 decoding failed");
    } else {
        decoded.start = decoded.guess.had_bom ? 3 : 0;
        decoded.text = std::move(bytes);
    }
    return decoded;
}

// The record of the decoded text on `threads` threads (0: one per hardware thread).
std::shared_ptr<const kelvra::CsvData> build(Decoded decoded, unsigned threads) {
    const kelvra::Encoding encoding = decoded.guess.encoding;
    // Without a mark this erases nothing; with one, the remaining text shifts down by 3 bytes in
    // place.
    decoded.text.erase(0, decoded.start);
    // Detected in a statement of its own because the call below moves the text away, and the order
    // in which arguments are evaluated is not fixed.
    const char delimiter = kelvra::detect_delimiter(decoded.text);
    const kelvra::ReadResult result = kelvra::record_from_text(
        "phase.csv", std::move(decoded.text), encoding, delimiter, {.threads = threads});
    if (!result.ok())
        throw std::runtime_error(result.error.text);
    return result.data;
}

void run_read(Context& context) {
    std::string bytes;
    // `bytes` is declared outside the lambda so that freeing the buffer is not timed.
    context.measure([&] { bytes = read_bytes(context.file()); });
}

void run_detect_encoding(Context& context) {
    const std::string bytes = read_bytes(context.file());
    context.measure([&] { (void)guess_of(bytes); });
}

void run_decode_cp932(Context& context) {
    const std::string bytes = read_bytes(context.file());
    std::string text;
    context.measure([&] {
        if (!kelvra::cp932_decode(bytes, text))
            throw std::runtime_error("not CP932");
    });
}

void run_delimiter(Context& context) {
    const Decoded decoded = decode(read_bytes(context.file()));
    context.measure([&] { (void)kelvra::detect_delimiter(decoded.text); });
}

// Splitting, counting and checking in one pass: on every hardware thread, or on one.
void run_build(Context& context, unsigned threads) {
    Decoded decoded = decode(read_bytes(context.file()));
    std::shared_ptr<const kelvra::CsvData> data;
    // The work consumes `decoded`, so each prepared text serves one build. The time covers build()
    // as a whole: erasing a mark and detecting the delimiter count too, besides the record itself.
    context.measure([&] { data = build(std::move(decoded), threads); });
    // The division drops the fraction: a record of 132,600,000 bytes is noted as 132.
    context.note("rows=" + std::to_string(data->row_count()) +
                 " record_MB=" + std::to_string(data->memory_bytes() / 1000000));
}

const Scenario read{
    "phase-read", "reading the whole file into memory", run_read, {{"utf8-1m"}, {"cp932-1m"}}};
const Scenario detect{"phase-encoding",
                      "detect_encoding_of on the bytes (UTF-8 validation, CP932 when it fails)",
                      run_detect_encoding,
                      {{"utf8-1m"}, {"cp932-1m"}}};
// Planned on the CP932 corpus alone, since the run throws when the bytes do not decode as CP932.
const Scenario decode_cp932{
    "phase-cp932-decode", "cp932_decode of the whole file", run_decode_cp932, {{"cp932-1m"}}};
const Scenario delimiter{
    "phase-delimiter", "detect_delimiter on the decoded text", run_delimiter, {{"utf8-1m"}}};
const Scenario build_all{"phase-build",
                         "the record from decoded text: rows, counts and checks, every thread",
                         [](Context& context) { run_build(context, 0); },
                         {{"utf8-1m"}, {"cp932-1m"}, {"wide-1000col"}}};
// Same files as phase-build, so the two lines side by side show what the extra threads gain.
const Scenario build_one{"phase-build-1",
                         "the record from decoded text on one thread",
                         [](Context& context) { run_build(context, 1); },
                         {{"utf8-1m"}, {"cp932-1m"}, {"wide-1000col"}}};

} // namespace
