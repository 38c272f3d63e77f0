// Reading a CSV file: the bytes from disk, the encoding, the decoded text, the delimiter and
// the rows, ending in a complete record or in the reason there is none.

#include "read/reader.h"

#include "platform/mapped_file_guard.h"
#include "platform/platform.h"
#include "read/record_builder.h"
#include "text/cp932.h"
#include "text/eucjp.h"
#include "text/text.h"
#include "text/utf16.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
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
// Input of one piece of a decoding in pieces (each piece goes to one core at a time).
constexpr std::size_t DECODE_PIECE = std::size_t{8} << 20;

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

// A byte decoder that is sized first, then decodes into place, in pieces cut at its split
// points: CP932, EUC-JP and UTF-8 with replacement.
struct PieceCodec {
    Encoding encoding;
    std::optional<std::size_t> (*decoded_size)(std::string_view) noexcept;
    char* (*decode_valid)(std::string_view, char*, char*) noexcept;
    std::size_t (*split_point)(std::string_view, std::size_t) noexcept;
};
constexpr PieceCodec CP932_CODEC{Encoding::cp932, cp932_decoded_size, cp932_decode_valid,
                                 cp932_split_point};
constexpr PieceCodec EUCJP_CODEC{Encoding::eucjp, eucjp_decoded_size, eucjp_decode_valid,
                                 eucjp_split_point};
constexpr PieceCodec UTF8_REPLACE_CODEC{Encoding::utf8_replace, utf8_replace_decoded_size,
                                        utf8_replace_decode_valid, utf8_replace_split_point};

// Decodes `bytes` with `codec` into memory of its own, in pieces on every core: first the
// decoded length of each piece, then each piece into its place. When the bytes live in
// `source`, the pages of each decoded piece are given back at once, so the source and the text
// together cost little more than the larger of the two. Bytes the codec does not define fail
// with `undecodable()`. A mapped source written to between the two passes may decode to other
// lengths: that fails as a changed file.
template <class Undecodable>
bool decode_in_pieces(const PieceCodec& codec, const std::string& path, std::string_view bytes,
                      PageRegion* source, const ReadProgress& progress, DecodedText& out,
                      ReadError& error, Undecodable&& undecodable) {
    std::vector<std::size_t> bounds{0};
    while (bounds.back() < bytes.size())
        bounds.push_back(codec.split_point(bytes, bounds.back() + DECODE_PIECE));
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
            const std::optional<std::size_t> size = codec.decoded_size(piece_bytes(k));
            if (!size)
                return false;
            offsets[k + 1] = *size;
            passed.fetch_add(bounds[k + 1] - bounds[k]);
            return true;
        },
        report);
    if (outcome == Outcome::failed) {
        error = undecodable();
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
            if (codec.decode_valid(piece_bytes(k), text.data() + offsets[k],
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
    // Only UTF-8 with replacement keeps a leading mark (as U+FEFF bytes), skipped by `start`.
    const bool bom = codec.encoding == Encoding::utf8_replace && bytes.starts_with(BOM);
    out.guess = {codec.encoding, bom};
    out.start = bom ? BOM.size() : 0;
    out.text = TextBuffer::from_region(std::move(text), offsets[pieces]);
    return true;
}

// The failure of detection on `bytes`, with the hint to choose EUC-JP where that reads them.
ReadError detection_failure(std::string_view bytes) {
    ReadError error{ReadError::Kind::decoding, decoding_failure_text(bytes)};
    if (eucjp_readable(bytes)) {
        error.text += '\n';
        error.text += EUCJP_HINT_TEXT;
        error.readable_as_eucjp = true;
    }
    return error;
}

// The failure of a chosen encoding, whose first line is `first_line`, at `offset` of `bytes`:
// a second line tells the line and the byte.
ReadError chosen_failure(std::string first_line, std::string_view bytes, std::size_t offset) {
    // Appended piece by piece: a chain of + gives MinGW's g++ 12 a false -Wrestrict.
    first_line += '\n';
    first_line += fmt_number(static_cast<std::int64_t>(line_of(bytes, offset)));
    first_line += " 行目（0x";
    first_line += hex_byte(static_cast<unsigned char>(bytes[offset]));
    first_line += "）で読めなくなりました。";
    return {ReadError::Kind::decoding, std::move(first_line)};
}

// "'cp932' codec can't decode byte 0x81 in position 9: CP932 として読み込めませんでした".
std::string strict_failure_line(std::string_view codec, std::string_view label,
                                std::string_view bytes, std::size_t offset) {
    std::string line = "'";
    line += codec;
    line += "' codec can't decode byte 0x";
    line += hex_byte(static_cast<unsigned char>(bytes[offset]));
    line += " in position ";
    line += std::to_string(offset);
    line += ": ";
    line += label;
    line += " として読み込めませんでした";
    return line;
}

// What becomes of content that carries no UTF-16 to decode, read as `chosen` says.
enum class ByteText { as_utf8, decoded, failed };

// Decodes `bytes` (`valid_utf8`: whether they are valid UTF-8) into `out` as `chosen` says,
// unless they are taken as UTF-8 as they are (as_utf8: the caller keeps them as the text).
// Detection reads what is not UTF-8 as CP932 and notes where UTF-8 broke.
ByteText decode_bytes(const std::string& path, std::string_view bytes, bool valid_utf8,
                      InputEncoding chosen, PageRegion* source, const ReadProgress& progress,
                      DecodedText& out, ReadError& error) {
    const auto decoded = [&](const PieceCodec& codec, auto&& undecodable) {
        return decode_in_pieces(codec, path, bytes, source, progress, out, error, undecodable)
                   ? ByteText::decoded
                   : ByteText::failed;
    };
    switch (chosen) {
    case InputEncoding::automatic: {
        if (valid_utf8)
            return ByteText::as_utf8;
        // Looked for before the decoding gives the source's pages back.
        std::optional<DamagedUtf8> damaged = find_damaged_utf8(bytes);
        const ByteText result = decoded(CP932_CODEC, [&] { return detection_failure(bytes); });
        out.damaged_utf8 = std::move(damaged);
        return result;
    }
    case InputEncoding::utf8:
        if (valid_utf8)
            return ByteText::as_utf8;
        {
            const std::size_t offset = utf8_invalid_offset(bytes);
            error =
                chosen_failure(strict_failure_line("utf-8", "UTF-8", bytes, offset), bytes, offset);
        }
        return ByteText::failed;
    case InputEncoding::utf8_replace:
        if (valid_utf8)
            return ByteText::as_utf8;
        return decoded(UTF8_REPLACE_CODEC, [] { return ReadError{ReadError::Kind::decoding, {}}; });
    case InputEncoding::cp932:
        return decoded(CP932_CODEC, [&] {
            const std::size_t offset = cp932_invalid_offset(bytes);
            return chosen_failure(strict_failure_line("cp932", "CP932", bytes, offset), bytes,
                                  offset);
        });
    case InputEncoding::eucjp:
        return decoded(EUCJP_CODEC, [&] {
            const std::size_t offset = eucjp_invalid_offset(bytes);
            return chosen_failure(eucjp_failure_text(bytes, offset), bytes, offset);
        });
    case InputEncoding::utf16le:
    case InputEncoding::utf16be:
        break;
    }
    // UTF-16 is decoded as it is read, never here.
    error = {ReadError::Kind::decoding, {}};
    return ByteText::failed;
}

// The order of a chosen UTF-16, nullopt for any other choice.
std::optional<Utf16Order> chosen_utf16(InputEncoding chosen) noexcept {
    if (chosen == InputEncoding::utf16le)
        return Utf16Order::little_endian;
    if (chosen == InputEncoding::utf16be)
        return Utf16Order::big_endian;
    return std::nullopt;
}

// Whether `bytes` start with a UTF-32 mark; then `error` says so.
bool refused_as_utf32(std::string_view bytes, ReadError& error) {
    std::string failure = utf32_mark_failure(bytes);
    if (failure.empty())
        return false;
    error = {ReadError::Kind::decoding, std::move(failure)};
    return true;
}

// Decodes UTF-16 that arrives piece by piece into memory of its own that grows with the text:
// the text costs what its UTF-8 twin would, whatever the worst case of three bytes for two.
class Utf16Text {
  public:
    // `order` is the mark's (or the chosen one's); `mark` the bytes of the mark before the
    // text (MARK, or 0 for UTF-16 chosen without one); `expected` is the size of the whole
    // source when it is known (0 otherwise): the text decoded so far, scaled to it, tells how
    // much room the rest needs.
    Utf16Text(Utf16Order order, std::size_t mark, std::uint64_t expected) noexcept
        : order_(order), mark_(mark), expected_(expected) {}

    // Decodes `bytes`, those that follow the ones read before, the mark not among them
    // (`at_end`: the last of the source). `read` receives how many it took: all of them but up
    // to three of a character that the bytes after them complete, which the next call must be
    // given again. False, with the decoding failure in `error`, at a code unit that does not
    // decode.
    [[nodiscard]] bool add(std::string_view bytes, bool at_end, std::size_t& read,
                           ReadError& error) {
        make_room(utf16_utf8_room(bytes.size()));
        const Utf16Step step = utf16_decode(bytes, order_, at_end, text_.data() + size_);
        size_ += step.written;
        read = step.read;
        const std::uint64_t offset = mark_ + consumed_ + step.read;
        consumed_ += step.read;
        if (!step.failed)
            return true;
        const bool lone = step.read + 1 == bytes.size();
        error = {
            ReadError::Kind::decoding,
            utf16_failure_text(order_, offset,
                               lone ? std::optional(static_cast<unsigned char>(bytes[step.read]))
                                    : std::nullopt)};
        return false;
    }

    // Bytes of the source decoded so far, the mark included.
    [[nodiscard]] std::uint64_t source_bytes() const noexcept { return mark_ + consumed_; }

    // Hands the whole text over to `out`.
    void finish(DecodedText& out) && {
        out.guess = {order_ == Utf16Order::little_endian ? Encoding::utf16le : Encoding::utf16be,
                     mark_ != 0};
        out.start = 0;
        out.source_bytes = source_bytes();
        out.text = TextBuffer::from_region(std::move(text_), size_);
    }

    static constexpr std::size_t MARK = 2;

  private:
    // Room for `more` bytes after the text. The region grows to the text scaled to the whole
    // source where its size is known, else by half; by an eighth at least, so that a system
    // where growing copies the region does it a few times only. Pages past the text are never
    // touched and cost no memory.
    void make_room(std::size_t more) {
        const std::size_t needed = size_ + more;
        if (needed <= text_.length())
            return;
        std::size_t wanted = std::max(needed, text_.length() + text_.length() / 8);
        if (expected_ > mark_ + consumed_ && consumed_ > 0) {
            const double share = static_cast<double>(expected_ - mark_) / consumed_;
            wanted = std::max(wanted, static_cast<std::size_t>(size_ * share) + more);
        } else if (expected_ == 0) {
            wanted = std::max(wanted, text_.length() + text_.length() / 2);
        }
        text_.grow(wanted);
    }

    Utf16Order order_;
    std::size_t mark_;
    std::uint64_t expected_;
    std::uint64_t consumed_ = 0; // bytes decoded, after the mark
    PageRegion text_;
    std::size_t size_ = 0;
};

// Decodes a whole source in memory, `bytes`, UTF-16 of `order` after a mark of `mark` bytes,
// in pieces; a code unit that does not decode fails the read.
bool decode_utf16(std::string_view bytes, Utf16Order order, std::size_t mark, DecodedText& out,
                  ReadError& error) {
    Utf16Text text(order, mark, bytes.size());
    for (std::size_t at = mark;;) {
        const std::string_view piece = bytes.substr(at, READ_BLOCK);
        const bool last = at + piece.size() == bytes.size();
        std::size_t read = 0;
        if (!text.add(piece, last, read, error))
            return false;
        at += read;
        if (last)
            break;
    }
    std::move(text).finish(out);
    return true;
}

// The file's content, read into memory of the process or mapped, and whether it is UTF-8; or,
// for a file with a UTF-16 mark, decoded as it was read (then `decoded` holds the text, and
// `size` the source's).
struct RawContent {
    PageRegion region;
    std::size_t size = 0;
    bool utf8 = true;
    std::optional<DecodedText> decoded;
    [[nodiscard]] std::string_view bytes() const noexcept { return {region.data(), size}; }
};

// The first bytes of a file, read before the rest: enough for any byte-order mark.
struct Head {
    static constexpr std::size_t SIZE = 4;
    std::array<char, SIZE> bytes{};
    std::size_t size = 0;
    [[nodiscard]] std::string_view view() const noexcept { return {bytes.data(), size}; }
};

// Reads the head of the open file: its first Head::SIZE bytes, or all of a smaller one.
bool read_head(platform::InputFile& file, const std::string& path, Head& head, ReadError& error) {
    while (head.size < Head::SIZE) {
        std::size_t got = 0;
        if (const platform::ErrorCode code =
                file.read(head.bytes.data() + head.size, Head::SIZE - head.size, got)) {
            error = file_system_error(code, path);
            return false;
        }
        if (got == 0)
            break;
        head.size += got;
    }
    return true;
}

// Reads the rest of the open file after its head, which starts with a UTF-16 mark of `order`
// of `mark` bytes (0 for UTF-16 chosen without one), block by block, and decodes each block as
// it arrives: the source costs one block, and the text grows with itself. Reading and decoding
// count as the first half of the progress.
bool read_utf16(platform::InputFile& file, const Head& head, Utf16Order order, std::size_t mark,
                std::size_t expected, const ReadOptions& options, const std::string& path,
                RawContent& raw, ReadError& error) {
    const ReadProgress progress(options, expected);
    Utf16Text text(order, mark, expected);
    // Bytes of a character cut at the end of a block stay at the start for the next one.
    std::vector<char> block(READ_BLOCK + Head::SIZE);
    std::size_t held = head.size - mark;
    std::memcpy(block.data(), head.bytes.data() + mark, held);
    for (bool at_end = false; !at_end;) {
        std::size_t got = 0;
        if (const platform::ErrorCode code = file.read(block.data() + held, READ_BLOCK, got)) {
            error = file_system_error(code, path);
            return false;
        }
        at_end = got == 0;
        held += got;
        std::size_t read = 0;
        if (!text.add({block.data(), held}, at_end, read, error))
            return false;
        held -= read;
        std::memmove(block.data(), block.data() + read, held);
        if (expected > 0 && !progress.report(text.source_bytes())) {
            error = {ReadError::Kind::cancelled, {}};
            return false;
        }
    }
    raw.size = text.source_bytes();
    std::move(text).finish(raw.decoded.emplace());
    return true;
}

// Reads the open file block by block straight into memory sized by fstat (growing where the
// file reports no size or grows), checking UTF-8 and reporting progress as blocks arrive.
// Reading counts as the first quarter of the progress.
bool read_blocks(platform::InputFile& file, const Head& head, std::size_t expected,
                 const ReadOptions& options, const std::string& path, RawContent& raw,
                 ReadError& error) {
    const ReadProgress progress(options, expected);
    // One spare byte lets the read that finds the end need no more room.
    raw.region = PageRegion::allocate(
        std::max(expected > 0 ? expected + 1 : UNSIZED_FIRST_ROOM, head.size + 1));
    Utf8Validation utf8;
    std::memcpy(raw.region.data(), head.bytes.data(), head.size);
    std::size_t filled = head.size;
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

// The content of the open file, `expected` bytes when its size is known (0 otherwise): mapped
// when `options` ask for it and the file allows, decoded as it is read when it starts with a
// UTF-16 mark.
bool load_opened(platform::InputFile& file, std::size_t expected, const ReadOptions& options,
                 const std::string& path, RawContent& raw, ReadError& error) {
    Head head;
    if (!read_head(file, path, head, error))
        return false;
    if (const std::optional<Utf16Order> order = chosen_utf16(options.choice.encoding)) {
        // A mark of the chosen order is skipped; any other bytes are text.
        const std::size_t mark = utf16_order(head.view()) == order ? Utf16Text::MARK : 0;
        return read_utf16(file, head, *order, mark, expected, options, path, raw, error);
    }
    if (!options.choice.encoding_chosen()) {
        if (refused_as_utf32(head.view(), error))
            return false;
        // No UTF-8 starts with FF or FE, so a UTF-16 mark is never taken from a UTF-8 file.
        if (const std::optional<Utf16Order> order = utf16_order(head.view()))
            return read_utf16(file, head, *order, Utf16Text::MARK, expected, options, path, raw,
                              error);
    }
    if (options.map_file && expected > 0) {
        if (map_blocks(file.native(), expected, options, raw, error))
            return true;
        if (error.kind == ReadError::Kind::cancelled)
            return false;
        // A file system that cannot map the file is read like any other.
    }
    return read_blocks(file, head, expected, options, path, raw, error);
}

// The content of the file at `path`, as load_opened gives it.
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
    return load_opened(file, sized ? static_cast<std::size_t>(status.size) : 0, options, path, raw,
                       error);
}

// Turns checked content into text as `chosen` says: UTF-16 decoded already, UTF-8 as it is (a
// leading mark skipped by `start`), anything else decoded (decode_bytes) or the decoding
// failure. Decoding is done with a mapped source here: one written to meanwhile fails as
// changed, whatever the decoding made of it. UTF-8 stays mapped and is looked at again when
// the record is built.
bool decode_content(const std::string& path, RawContent raw, InputEncoding chosen,
                    const ReadProgress& progress, DecodedText& out, ReadError& error) {
    if (raw.decoded) {
        out = std::move(*raw.decoded);
        return true;
    }
    out.source_bytes = raw.size;
    const ByteText result =
        decode_bytes(path, raw.bytes(), raw.utf8, chosen, &raw.region, progress, out, error);
    if (result != ByteText::as_utf8) {
        if (raw.region.file_changed()) {
            out = {};
            error = changed_while_read_error(path);
            return false;
        }
        return result == ByteText::decoded;
    }
    const bool bom = raw.bytes().starts_with(BOM);
    // The mark is itself valid UTF-8, so the rest is valid exactly when the whole is.
    out.guess = {chosen == InputEncoding::utf8_replace ? Encoding::utf8_replace : Encoding::utf8,
                 bom};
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
        if (utf16_first_invalid(bytes.substr(Utf16Text::MARK), *order) != std::string_view::npos)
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

namespace {

// read_source for a file opened already: `load` fills the content.
template <class Load>
bool read_loaded(const std::string& path, const ReadOptions& options, Load&& load, DecodedText& out,
                 ReadError& error) {
    try {
        RawContent raw;
        if (!load(raw))
            return false;
        const ReadProgress progress(options, raw.size);
        if (!decode_content(path, std::move(raw), options.choice.encoding, progress, out, error))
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

} // namespace

bool read_source(const std::string& path, const ReadOptions& options, DecodedText& out,
                 ReadError& error) {
    return read_loaded(
        path, options, [&](RawContent& raw) { return load_content(path, options, raw, error); },
        out, error);
}

ReadResult read_csv_stream(const std::string& path, platform::InputFile& input,
                           const ReadOptions& options) {
    ReadOptions streamed = options;
    streamed.map_file = false;
    DecodedText decoded;
    ReadError error{ReadError::Kind::file_system, {}};
    if (!read_loaded(
            path, streamed,
            [&](RawContent& raw) { return load_opened(input, 0, streamed, path, raw, error); },
            decoded, error))
        return failure(std::move(error));
    return build_record(path, std::move(decoded), options);
}

ReadResult read_csv_bytes(const std::string& path, std::string bytes, const ReadOptions& options) {
    DecodedText decoded;
    ReadError error{ReadError::Kind::file_system, {}};
    try {
        decoded.source_bytes = bytes.size();
        const InputEncoding chosen = options.choice.encoding;
        const std::optional<Utf16Order> chosen_order = chosen_utf16(chosen);
        if (!options.choice.encoding_chosen() && refused_as_utf32(bytes, error))
            return failure(std::move(error));
        if (chosen_order) {
            const std::size_t mark = utf16_order(bytes) == chosen_order ? Utf16Text::MARK : 0;
            if (!decode_utf16(bytes, *chosen_order, mark, decoded, error))
                return failure(std::move(error));
        } else if (const std::optional<Utf16Order> order =
                       options.choice.encoding_chosen() ? std::nullopt : utf16_order(bytes)) {
            if (!decode_utf16(bytes, *order, Utf16Text::MARK, decoded, error))
                return failure(std::move(error));
        } else {
            const ReadProgress progress({}, bytes.size());
            const ByteText result = decode_bytes(path, bytes, is_valid_utf8(bytes), chosen, nullptr,
                                                 progress, decoded, error);
            if (result == ByteText::failed)
                return failure(std::move(error));
            if (result == ByteText::as_utf8) {
                const bool bom = std::string_view(bytes).starts_with(BOM);
                decoded.guess = {chosen == InputEncoding::utf8_replace ? Encoding::utf8_replace
                                                                       : Encoding::utf8,
                                 bom};
                decoded.start = bom ? BOM.size() : 0;
                decoded.text = TextBuffer::from_string(std::move(bytes));
            } else {
                std::string().swap(bytes);
            }
        }
    } catch (const std::bad_alloc&) {
        return failure(out_of_memory_error(path));
    }
    ReadOptions parse_options;
    parse_options.extra_checks = options.extra_checks;
    parse_options.choice = options.choice;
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
