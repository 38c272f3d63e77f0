#pragma once

// Splitting decoded text into rows and fields, one row at a time from a row start. A line
// boundary ends a row unless a quoted value is open; inside quotes it stays in the value as
// written. The same scan serves the first pass over a file (counts and checks) and the
// splitting of one row on demand, so both always agree.

#include "text/line_boundary.h"
#include "text/utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvra::detail {

// Bytes that may end a run of ordinary value bytes: the delimiter and the first byte of a
// line boundary. C2 and E2 start a boundary only as C2 85 and E2 80 A8 / E2 80 A9; the
// caller confirms every stop. The sixteen-byte search takes every control byte up to 0x1E,
// C2 and E2 as candidates, which holds every byte that starts a boundary.
static_assert([] {
    for (unsigned b = 0; b < 256; ++b) {
        if (starts_line_boundary(static_cast<unsigned char>(b)) && b > 0x1E && b != 0xC2 &&
            b != 0xE2)
            return false;
    }
    return true;
}());
class StopFinder {
  public:
    explicit StopFinder(unsigned char delimiter) noexcept : delimiter_(delimiter) {
        for (unsigned b = 0; b < 256; ++b)
            stops_[b] = starts_line_boundary(static_cast<unsigned char>(b));
        stops_[delimiter] = true;
    }

    // First position in [pos, size) holding a stop byte, or size.
    [[nodiscard]] std::size_t find(const unsigned char* data, std::size_t pos,
                                   std::size_t size) const noexcept {
#if defined(__SSE2__)
        // Sixteen bytes at a time; control bytes up to 0x1E are taken as candidates whole.
        const __m128i delimiter = _mm_set1_epi8(static_cast<char>(delimiter_));
        const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
        const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
        const __m128i control = _mm_set1_epi8(0x1E);
        while (pos + 16 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, delimiter), _mm_cmpeq_epi8(v, c2)),
                _mm_or_si128(_mm_cmpeq_epi8(v, e2), _mm_cmpeq_epi8(_mm_min_epu8(v, control), v)));
            int mask = _mm_movemask_epi8(hits);
            while (mask != 0) {
                const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctz(mask));
                if (stops_[data[at]])
                    return at;
                mask &= mask - 1; // another control byte
            }
            pos += 16;
        }
#endif
        while (pos < size && !stops_[data[pos]])
            ++pos;
        return pos;
    }

  private:
    unsigned char delimiter_;
    std::array<bool, 256> stops_{};
};

// Splits rows. Holds no text: every call names the text, so a record may move its text.
//
// A sink receives, for each field of the row in order, field(index, value, from_scratch,
// is_last) and at the row's end end_row(field_count). `value` is a slice of the text, or
// (from_scratch) the tail of sink.scratch() from where it stood when the field began, for the
// values whose text changed: doubled quotes made single, text after a closing quote appended.
// A sink may also take quote_left_open(index, position of the quote) for a quoted value that
// the end of the text closes.
class RowScanner {
  public:
    static constexpr std::size_t FAILED = static_cast<std::size_t>(-1);
    static constexpr std::size_t ROW_ENDED = FAILED - 1;

    RowScanner(char delimiter, std::size_t field_limit) noexcept
        : delimiter_(static_cast<unsigned char>(delimiter)), stops_(delimiter_),
          field_limit_(field_limit), byte_budget_(4 * field_limit) {}

    [[nodiscard]] char delimiter() const noexcept { return static_cast<char>(delimiter_); }

    // Parses the row starting at `pos` (< text size). Returns the position after the row's
    // line boundary (the next row's start, or the text's size), or FAILED when a value holds
    // more characters than the field limit.
    template <class Sink>
    std::size_t row(std::string_view text, std::size_t pos, Sink& sink) const {
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t size = text.size();
        if (const std::size_t empty_line = line_boundary_length(data, pos, size)) {
            sink.end_row(0);
            return pos + empty_line;
        }
        for (std::size_t index = 0;; ++index) {
            const bool ok = pos < size && data[pos] == '"'
                                ? quoted_field(data, size, pos, index, sink)
                                : plain_field(data, size, pos, index, sink);
            if (!ok)
                return FAILED;
            if (pos == size || data[pos] != delimiter_) {
                sink.end_row(index + 1);
                return pos == size ? pos : pos + line_boundary_length(data, pos, size);
            }
            ++pos;
        }
    }

    // Parses the values of one row from `pos`, where its value `index` starts, up to value
    // `stop` (> index), which is not parsed. Returns where value `stop` starts, ROW_ENDED when
    // the row has no such value, or FAILED. The sink receives field() calls only.
    template <class Sink>
    std::size_t values(std::string_view text, std::size_t pos, std::size_t index, std::size_t stop,
                       Sink& sink) const {
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t size = text.size();
        if (index == 0 && line_boundary_length(data, pos, size) != 0)
            return ROW_ENDED; // an empty line
        for (;; ++index) {
            const bool ok = pos < size && data[pos] == '"'
                                ? quoted_field(data, size, pos, index, sink)
                                : plain_field(data, size, pos, index, sink);
            if (!ok)
                return FAILED;
            if (pos == size || data[pos] != delimiter_)
                return ROW_ENDED;
            ++pos;
            if (index + 1 == stop)
                return pos;
        }
    }

    // The first position after a line boundary at or after `pos`, or the text's size: where a
    // row starts if `pos` is not inside a quoted value.
    [[nodiscard]] std::size_t next_line_start(std::string_view text,
                                              std::size_t pos) const noexcept {
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t size = text.size();
        for (;;) {
            pos = stops_.find(data, pos, size);
            if (pos == size)
                return size;
            if (const std::size_t length = line_boundary_length(data, pos, size))
                return pos + length;
            ++pos;
        }
    }

  private:
    // First position at or after `pos` holding the delimiter or a line boundary, or the end.
    [[nodiscard]] std::size_t field_end(const unsigned char* data, std::size_t size,
                                        std::size_t pos) const noexcept {
        for (;;) {
            pos = stops_.find(data, pos, size);
            if (pos == size || data[pos] == delimiter_ ||
                line_boundary_length(data, pos, size) != 0)
                return pos;
            ++pos;
        }
    }

    [[nodiscard]] bool within_limit(std::string_view value) const noexcept {
        // A code point takes at least one byte, so only long values need counting, and at most
        // four, so a value of more bytes is over the limit whatever it holds. That bound also
        // holds for text that is no longer valid UTF-8 (a mapped file changed after its check),
        // and a row relies on it to pack a value's length.
        return value.size() <= field_limit_ ||
               (value.size() <= byte_budget_ && count_code_points(value) <= field_limit_);
    }

    // An unquoted value: everything up to the next delimiter, line boundary or the end.
    template <class Sink>
    bool plain_field(const unsigned char* data, std::size_t size, std::size_t& pos,
                     std::size_t index, Sink& sink) const {
        const std::size_t end = field_end(data, size, pos);
        const std::string_view value(reinterpret_cast<const char*>(data + pos), end - pos);
        if (!within_limit(value))
            return false;
        pos = end;
        sink.field(index, value, false, last_at(data, size, end));
        return true;
    }

    [[nodiscard]] bool last_at(const unsigned char* data, std::size_t size,
                               std::size_t end) const noexcept {
        return end == size || data[end] != delimiter_;
    }

    // A value that starts with a double quote; `pos` ends on the delimiter, line boundary or
    // end that follows it. The value is a slice of the text unless it held a doubled quote or
    // text follows the closing quote; then it is assembled in the sink's scratch.
    template <class Sink>
    bool quoted_field(const unsigned char* data, std::size_t size, std::size_t& pos,
                      std::size_t index, Sink& sink) const {
        std::string& scratch = sink.scratch();
        const std::size_t mark = scratch.size();
        const std::size_t opening = pos;
        std::size_t piece = pos + 1; // start of the value's current unchanged piece
        bool changed = false;
        const auto as_text = [&](std::size_t from, std::size_t to) {
            return std::string_view(reinterpret_cast<const char*>(data + from), to - from);
        };
        for (;;) {
            // Stop looking once the value is certainly over the limit (more than four bytes
            // per allowed character): an unclosed quote never scans the rest of a large text.
            const std::size_t assembled = scratch.size() - mark;
            if (assembled > byte_budget_)
                return false;
            const std::size_t window = std::min(size - piece, byte_budget_ - assembled + 1);
            const void* found = std::memchr(data + piece, '"', window);
            if (found == nullptr) {
                if (piece + window < size)
                    return false;
                pos = size; // the text ends inside the quotes
                // A sink that keeps reading notices learns where that quote opened.
                if constexpr (requires { sink.quote_left_open(index, opening); })
                    sink.quote_left_open(index, opening);
                if (!changed)
                    return deliver(as_text(piece, size), false, index, true, sink);
                scratch.append(as_text(piece, size));
                return deliver(std::string_view(scratch).substr(mark), true, index, true, sink);
            }
            const std::size_t at =
                static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data);
            if (at + 1 < size && data[at + 1] == '"') { // a pair stands for one quote
                scratch.append(as_text(piece, at + 1));
                changed = true;
                piece = at + 2;
                continue;
            }
            // Closing quote: whatever follows up to the field's end is appended as is.
            const std::size_t after = at + 1;
            const std::size_t end = field_end(data, size, after);
            pos = end;
            const bool last = last_at(data, size, end);
            if (end == after && !changed)
                return deliver(as_text(piece, at), false, index, last, sink);
            scratch.append(as_text(piece, at));
            scratch.append(as_text(after, end));
            return deliver(std::string_view(scratch).substr(mark), true, index, last, sink);
        }
    }

    template <class Sink>
    bool deliver(std::string_view value, bool from_scratch, std::size_t index, bool last,
                 Sink& sink) const {
        if (!within_limit(value))
            return false;
        sink.field(index, value, from_scratch, last);
        return true;
    }

    unsigned char delimiter_;
    StopFinder stops_;
    std::size_t field_limit_;
    std::size_t byte_budget_;
};

} // namespace kelvra::detail
