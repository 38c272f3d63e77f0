// Reading a CSV file: the bytes from disk, the encoding, the decoded text, the delimiter and
// the rows, ending in a complete record or in the reason there is none.

#include "core/reader.h"

#include "core/cp932.h"
#include "core/mapped_file_guard.h"
#include "core/platform.h"
#include "core/utf16.h"
#include "core/utf8.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace kelvra {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Bytes asked of the file per read, and of the text per progress report.
constexpr std::size_t READ_BLOCK = std::size_t{4} << 20;
// First room for a file that reports no size; it doubles as the content arrives.
constexpr std::size_t UNSIZED_FIRST_ROOM = std::size_t{1} << 20;
// Input of one piece of the CP932 decoding (each piece goes to one core at a time).
constexpr std::size_t CP932_PIECE = std::size_t{8} << 20;

// Checks UTF-8 as it arrives piece by piece. Each round checks up to the last complete
// character; a sequence cut at the end of what has arrived is checked in the next round.
class Utf8Validation {
  public:
    // Checks what `data` holds up to `available`, all of it when `at_end`.
    void advance(const char* data, std::size_t available, bool at_end) noexcept {
        if (!valid_)
            return;
        const std::size_t until = at_end ? available : complete_end(data, available);
        if (until <= checked_)
            return;
        valid_ = is_valid_utf8(std::string_view(data + checked_, until - checked_));
        checked_ = until;
    }
    [[nodiscard]] bool valid() const noexcept { return valid_; }

  private:
    // The end of the last complete character among the first `available` bytes: before a
    // lead byte in the last three that still misses some of its continuation bytes.
    [[nodiscard]] std::size_t complete_end(const char* data, std::size_t available) const noexcept {
        for (std::size_t back = 1; back <= 3 && back <= available - checked_; ++back) {
            const auto byte = static_cast<unsigned char>(data[available - back]);
            if (byte < 0x80)
                break;
            if (byte >= 0xC0) {
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
                return back < length ? available - back : available;
            }
        }
        return available;
    }

    std::size_t checked_ = 0;
    bool valid_ = true;
};

// The progress hook over the first half of the total, counted in bytes of the source.
class ReadProgress {
  public:
    ReadProgress(const ReadOptions& options, std::uint64_t source_bytes) noexcept
        : hook_(options.progress ? &options.progress : nullptr), source_bytes_(source_bytes) {}

    // Reports `done` of the source's bytes; false when the hook asks to stop.
    [[nodiscard]] bool report(std::uint64_t done) const {
        return hook_ == nullptr || (*hook_)(std::min(done, source_bytes_), 2 * source_bytes_);
    }
    [[nodiscard]] std::uint64_t source_bytes() const noexcept { return source_bytes_; }

  private:
    const std::function<bool(std::uint64_t, std::uint64_t)>* hook_;
    std::uint64_t source_bytes_;
};

enum class Outcome { done, failed, cancelled };

// Runs `work(k)` for every piece k in [0, count) on every core, while the calling thread
// reports progress through `report` every few milliseconds. `work` returns false when its
// piece fails; then, as when `report` asks to stop, no further piece starts.
template <typename Work, typename Report>
Outcome run_pieces(std::size_t count, Work&& work, Report&& report) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    const auto run_one = [&]() -> bool {
        const std::size_t piece = next.fetch_add(1);
        if (piece >= count || stop.load())
            return false;
        if (!work(piece)) {
            failed.store(true);
            stop.store(true);
        }
        return true;
    };
    const auto outcome = [&](bool cancelled) {
        return failed.load() ? Outcome::failed : cancelled ? Outcome::cancelled : Outcome::done;
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = std::min(cores, count);
    std::mutex mutex;
    std::condition_variable finished_one;
    std::size_t finished = 0;
    std::vector<std::thread> workers;
    if (wanted > 1) {
        try {
            workers.reserve(wanted);
            for (std::size_t i = 0; i < wanted; ++i)
                workers.emplace_back([&] {
                    while (run_one()) {
                    }
                    const std::lock_guard lock(mutex);
                    ++finished;
                    finished_one.notify_one();
                });
        } catch (const std::exception&) {
            // Fewer threads than cores (or none): the calling thread works too, below.
        }
    }
    bool cancelled = false;
    if (workers.empty()) {
        while (run_one()) {
            if (!report()) {
                stop.store(true);
                cancelled = true;
            }
        }
        return outcome(cancelled);
    }
    std::unique_lock lock(mutex);
    while (finished < workers.size()) {
        finished_one.wait_for(lock, std::chrono::milliseconds(20));
        lock.unlock();
        if (!cancelled && !stop.load() && !report()) {
            stop.store(true);
            cancelled = true;
        }
        lock.lock();
    }
    lock.unlock();
    for (std::thread& worker : workers)
        worker.join();
    return outcome(cancelled);
}

// Decodes CP932 `bytes` into memory of its own, in pieces on every core: first the decoded
// length of each piece, then each piece into its place. When the bytes live in `source`, the
// pages of each decoded piece are given back at once, so the source and the text together
// cost little more than the larger of the two. A mapped source written to between the two
// passes may decode to other lengths: that fails as a changed file.
bool decode_cp932(const std::string& path, std::string_view bytes, PageRegion* source,
                  const ReadProgress& progress, DecodedText& out, ReadError& error) {
    std::vector<std::size_t> bounds{0};
    while (bounds.back() < bytes.size())
        bounds.push_back(cp932_split_point(bytes, bounds.back() + CP932_PIECE));
    const std::size_t pieces = bounds.size() - 1;
    // Two passes over the input, each counting a quarter of the source's bytes.
    const std::uint64_t half = progress.source_bytes() / 2;
    std::atomic<std::uint64_t> passed{0};
    const auto report = [&] { return progress.report(half + passed.load() / 4); };
    const auto piece_bytes = [&](std::size_t k) {
        return bytes.substr(bounds[k], bounds[k + 1] - bounds[k]);
    };

    std::vector<std::size_t> offsets(pieces + 1, 0);
    Outcome outcome = run_pieces(
        pieces,
        [&](std::size_t k) {
            const std::optional<std::size_t> size = cp932_decoded_size(piece_bytes(k));
            if (!size)
                return false;
            offsets[k + 1] = *size;
            passed.fetch_add(bounds[k + 1] - bounds[k]);
            return true;
        },
        report);
    if (outcome == Outcome::failed) {
        error = {ReadError::Kind::decoding, decoding_failure_text(bytes)};
        return false;
    }
    if (outcome == Outcome::cancelled) {
        error = {ReadError::Kind::cancelled, {}};
        return false;
    }
    for (std::size_t k = 0; k < pieces; ++k)
        offsets[k + 1] += offsets[k];

    PageRegion text = PageRegion::allocate(offsets[pieces]);
    const std::unique_ptr<std::atomic<bool>[]> decoded(new std::atomic<bool>[pieces]);
    for (std::size_t k = 0; k < pieces; ++k)
        decoded[k].store(false);
    outcome = run_pieces(
        pieces,
        [&](std::size_t k) {
            if (cp932_decode_valid(piece_bytes(k), text.data() + offsets[k],
                                   text.data() + offsets[k + 1]) == nullptr)
                return false;
            passed.fetch_add(bounds[k + 1] - bounds[k]);
            if (source != nullptr) {
                // A page shared with a neighbour goes once both pieces are decoded; when both
                // finish at once, each sees the other's mark (sequentially consistent order).
                decoded[k].store(true);
                const bool before = k == 0 || decoded[k - 1].load();
                const bool after = k + 1 == pieces || decoded[k + 1].load();
                const std::size_t page = PageRegion::page_size();
                const std::size_t from = before ? bounds[k] / page * page : bounds[k];
                const std::size_t to = after ? bounds[k + 1] + page - 1 : bounds[k + 1];
                source->release(from, to);
            }
            return true;
        },
        report);
    if (outcome == Outcome::failed) {
        error = changed_while_read_error(path);
        return false;
    }
    if (outcome == Outcome::cancelled) {
        error = {ReadError::Kind::cancelled, {}};
        return false;
    }
    out.guess = {Encoding::cp932, false};
    out.start = 0;
    out.text = TextBuffer::from_region(std::move(text), offsets[pieces]);
    return true;
}

// Whether `bytes` start with a UTF-32 mark; then `error` says so.
bool refused_as_utf32(std::string_view bytes, ReadError& error) {
    std::string failure = utf32_mark_failure(bytes);
    if (failure.empty())
        return false;
    error = {ReadError::Kind::decoding, std::move(failure)};
    return true;
}

// Decodes a whole file that starts with a UTF-16 byte-order mark of `order`; a code unit that
// does not decode fails the read.
bool decode_utf16(std::string_view bytes, Utf16Order order, DecodedText& out, ReadError& error) {
    std::string text;
    const std::size_t bad = utf16_to_utf8(bytes.substr(2), order, text);
    if (bad != std::string_view::npos) {
        error = {ReadError::Kind::decoding, utf16_failure_text(bytes, order, bad + 2)};
        return false;
    }
    out.guess = {order == Utf16Order::little_endian ? Encoding::utf16le : Encoding::utf16be, true};
    out.start = 0;
    out.text = TextBuffer::from_string(std::move(text));
    return true;
}

// The file's content, read into memory of the process or mapped, and whether it is UTF-8.
struct RawContent {
    PageRegion region;
    std::size_t size = 0;
    bool utf8 = true;
    [[nodiscard]] std::string_view bytes() const noexcept { return {region.data(), size}; }
};

// Reads the open file block by block straight into memory sized by fstat (growing where the
// file reports no size or grows), checking UTF-8 and reporting progress as blocks arrive.
// Reading counts as the first quarter of the progress.
bool read_blocks(platform::InputFile& file, std::size_t expected, const ReadOptions& options,
                 const std::string& path, RawContent& raw, ReadError& error) {
    const ReadProgress progress(options, expected);
    // One spare byte lets the read that finds the end need no more room.
    raw.region = PageRegion::allocate(expected > 0 ? expected + 1 : UNSIZED_FIRST_ROOM);
    Utf8Validation utf8;
    std::size_t filled = 0;
    for (;;) {
        if (filled == raw.region.length())
            raw.region.grow(2 * raw.region.length());
        const std::size_t wanted = std::min(READ_BLOCK, raw.region.length() - filled);
        std::size_t got = 0;
        if (const platform::ErrorCode code = file.read(raw.region.data() + filled, wanted, got)) {
            error = file_system_error(code, path);
            return false;
        }
        if (got == 0)
            break;
        filled += got;
        utf8.advance(raw.region.data(), filled, false);
        if (expected > 0 && !progress.report(filled / 2)) {
            error = {ReadError::Kind::cancelled, {}};
            return false;
        }
    }
    utf8.advance(raw.region.data(), filled, true);
    raw.size = filled;
    raw.utf8 = utf8.valid();
    return true;
}

// Where a piece of UTF-8 checking may start at or after `at`: not on a continuation byte, so
// no valid character spans two pieces and each piece is valid on its own exactly when the
// whole is (bytes skipped here end the piece before, which then sees them).
std::size_t utf8_piece_start(const char* data, std::size_t size, std::size_t at) noexcept {
    while (at < size && (static_cast<unsigned char>(data[at]) & 0xC0u) == 0x80u)
        ++at;
    return at;
}

// Maps the open regular file and checks UTF-8 through the mapping, in pieces on every core;
// checking counts as the first quarter of the progress. False when the file cannot be mapped.
bool map_blocks(platform::NativeHandle file, std::size_t size, const ReadOptions& options,
                RawContent& raw, ReadError& error) {
    raw.region = PageRegion::map_file(file, size);
    if (raw.region.data() == nullptr)
        return false;
    const char* const data = raw.region.data();
    const std::size_t pieces = (size + READ_BLOCK - 1) / READ_BLOCK;
    std::vector<std::size_t> starts(pieces + 1, size);
    starts[0] = 0;
    for (std::size_t k = 1; k < pieces; ++k)
        starts[k] = std::max(starts[k - 1], utf8_piece_start(data, size, k * READ_BLOCK));
    const ReadProgress progress(options, size);
    std::atomic<std::uint64_t> checked{0};
    const Outcome outcome = run_pieces(
        pieces,
        [&](std::size_t k) {
            const std::string_view piece(data + starts[k], starts[k + 1] - starts[k]);
            const bool valid = is_valid_utf8(piece);
            checked.fetch_add(piece.size());
            return valid;
        },
        [&] { return progress.report(checked.load() / 2); });
    if (outcome == Outcome::cancelled || !progress.report(size / 2)) {
        error = {ReadError::Kind::cancelled, {}};
        return false;
    }
    raw.size = size;
    raw.utf8 = outcome == Outcome::done;
    return true;
}

// The content of the file at `path`, mapped when `options` ask for it and the file allows.
bool load_content(const std::string& path, const ReadOptions& options, RawContent& raw,
                  ReadError& error) {
    platform::InputFile file;
    if (const platform::ErrorCode code = file.open(path)) {
        error = file_system_error(code, path);
        return false;
    }
    platform::InputFile::Status status;
    if (const platform::ErrorCode code = file.status(status)) {
        error = file_system_error(code, path);
        return false;
    }
    if (status.folder) {
        error = file_system_error(platform::is_a_folder(), path);
        return false;
    }
    const bool sized = status.regular && status.size > 0;
    const auto expected = sized ? static_cast<std::size_t>(status.size) : std::size_t{0};
    if (options.map_file && sized) {
        if (map_blocks(file.native(), expected, options, raw, error))
            return true;
        if (error.kind == ReadError::Kind::cancelled)
            return false;
        // A file system that cannot map the file is read like any other.
    }
    return read_blocks(file, expected, options, path, raw, error);
}

// Turns checked content into text: UTF-8 as it is (a leading mark skipped by `start`), CP932
// decoded, anything else the decoding failure. CP932 is done with a mapped source here: one
// written to meanwhile fails as changed, whatever the decoding made of it. UTF-8 stays mapped
// and is looked at again when the record is built.
bool decode_content(const std::string& path, RawContent raw, const ReadProgress& progress,
                    DecodedText& out, ReadError& error) {
    out.source_bytes = raw.size;
    if (refused_as_utf32(raw.bytes(), error))
        return false;
    // No UTF-8 starts with FF or FE, so a UTF-16 mark is never taken from a UTF-8 file.
    if (const std::optional<Utf16Order> order = utf16_order(raw.bytes())) {
        const bool decoded = decode_utf16(raw.bytes(), *order, out, error);
        if (raw.region.file_changed()) {
            out = {};
            error = changed_while_read_error(path);
            return false;
        }
        return decoded;
    }
    if (!raw.utf8) {
        // Looked for before the decoding gives the source's pages back.
        std::optional<DamagedUtf8> damaged = find_damaged_utf8(raw.bytes());
        const bool decoded = decode_cp932(path, raw.bytes(), &raw.region, progress, out, error);
        out.damaged_utf8 = std::move(damaged);
        if (raw.region.file_changed()) {
            out = {};
            error = changed_while_read_error(path);
            return false;
        }
        return decoded;
    }
    const bool bom = raw.bytes().starts_with(BOM);
    // The mark is itself valid UTF-8, so the rest is valid exactly when the whole is.
    out.guess = {Encoding::utf8, bom};
    out.start = bom ? BOM.size() : 0;
    out.text = TextBuffer::from_region(std::move(raw.region), raw.size);
    return true;
}

ReadResult failure(ReadError error) {
    return {nullptr, std::move(error)};
}

} // namespace

std::optional<EncodingGuess> detect_encoding_of(std::string_view bytes) {
    if (!utf32_mark_failure(bytes).empty())
        return std::nullopt;
    if (const std::optional<Utf16Order> order = utf16_order(bytes)) {
        std::string text;
        if (utf16_to_utf8(bytes.substr(2), *order, text) != std::string_view::npos)
            return std::nullopt;
        return EncodingGuess{
            *order == Utf16Order::little_endian ? Encoding::utf16le : Encoding::utf16be, true};
    }
    if (is_valid_utf8(bytes))
        return EncodingGuess{Encoding::utf8, bytes.starts_with(BOM)};
    if (cp932_decoded_size(bytes))
        return EncodingGuess{Encoding::cp932, false};
    return std::nullopt;
}

ReadError file_system_error(platform::ErrorCode code, const std::string& path) {
    std::string reason = platform::error_text(code);
    std::string text = reason + ": '" + path + "'";
    return {ReadError::Kind::file_system, std::move(text), std::move(reason)};
}

ReadError changed_while_read_error(const std::string& path) {
    return {ReadError::Kind::file_system,
            std::string(MAPPED_FILE_CHANGED_TEXT) + ": '" + path + "'",
            std::string(MAPPED_FILE_CHANGED_TEXT)};
}

std::string decoding_failure_text(std::string_view bytes) {
    constexpr std::string_view reason = "UTF-8 / CP932 のどちらでも読み込めませんでした";
    std::string text;
    if (bytes.size() == 1) {
        text = "'unknown' codec can't decode byte 0x" +
               hex_byte(static_cast<unsigned char>(bytes[0])) +
               " in position 0: " + std::string(reason);
    } else {
        // The failure names the first 32 bytes at most; an empty content never fails.
        const std::size_t end = std::min<std::size_t>(bytes.size(), 32);
        text = "'unknown' codec can't decode bytes in position 0-" +
               std::to_string(end == 0 ? 0 : end - 1) + ": " + std::string(reason);
    }
    // The first line names no place in the file; the second tells where each encoding broke.
    if (const std::string location = decoding_failure_location(bytes); !location.empty())
        text += "\n" + location;
    return text;
}

std::optional<EncodingGuess> detect_encoding(const std::string& path, ReadError& error) {
    try {
        RawContent raw;
        if (!load_content(path, {}, raw, error) || refused_as_utf32(raw.bytes(), error))
            return std::nullopt;
        if (const std::optional<Utf16Order> order = utf16_order(raw.bytes())) {
            DecodedText decoded;
            if (!decode_utf16(raw.bytes(), *order, decoded, error))
                return std::nullopt;
            return decoded.guess;
        }
        if (raw.utf8)
            return EncodingGuess{Encoding::utf8, raw.bytes().starts_with(BOM)};
        if (cp932_decoded_size(raw.bytes()))
            return EncodingGuess{Encoding::cp932, false};
        error = {ReadError::Kind::decoding, decoding_failure_text(raw.bytes())};
    } catch (const std::bad_alloc&) {
        error = out_of_memory_error(path);
    }
    return std::nullopt;
}

bool read_source(const std::string& path, const ReadOptions& options, DecodedText& out,
                 ReadError& error) {
    try {
        RawContent raw;
        if (!load_content(path, options, raw, error))
            return false;
        const ReadProgress progress(options, raw.size);
        if (!decode_content(path, std::move(raw), progress, out, error))
            return false;
        if (!progress.report(progress.source_bytes())) {
            out = {};
            error = {ReadError::Kind::cancelled, {}};
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // A file too large for memory is reported like any other failure to read it.
        out = {};
        error = out_of_memory_error(path);
        return false;
    }
}

ReadResult read_csv_bytes(const std::string& path, std::string bytes, const ReadOptions& options) {
    DecodedText decoded;
    ReadError error{ReadError::Kind::file_system, {}};
    try {
        decoded.source_bytes = bytes.size();
        if (refused_as_utf32(bytes, error))
            return failure(std::move(error));
        if (const std::optional<Utf16Order> order = utf16_order(bytes)) {
            if (!decode_utf16(bytes, *order, decoded, error))
                return failure(std::move(error));
        } else if (is_valid_utf8(bytes)) {
            const bool bom = std::string_view(bytes).starts_with(BOM);
            decoded.guess = {Encoding::utf8, bom};
            decoded.start = bom ? BOM.size() : 0;
            decoded.text = TextBuffer::from_string(std::move(bytes));
        } else {
            const ReadProgress progress({}, bytes.size());
            if (!decode_cp932(path, bytes, nullptr, progress, decoded, error))
                return failure(std::move(error));
            decoded.damaged_utf8 = find_damaged_utf8(bytes);
            std::string().swap(bytes);
        }
    } catch (const std::bad_alloc&) {
        return failure(out_of_memory_error(path));
    }
    ReadOptions parse_options;
    parse_options.extra_checks = options.extra_checks;
    return build_record(path, std::move(decoded), parse_options);
}

ReadResult read_csv(const std::string& path, const ReadOptions& options) {
    DecodedText decoded;
    ReadError error{ReadError::Kind::file_system, {}};
    if (!read_source(path, options, decoded, error))
        return failure(std::move(error));
    return build_record(path, std::move(decoded), options);
}

} // namespace kelvra
