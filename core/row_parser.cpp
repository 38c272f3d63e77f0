// Splitting decoded text into lines and parsing the lines into rows, in one pass over the
// UTF-8 bytes. A line boundary ends a row unless a quoted value is open, in which case the
// boundary is dropped and the value continues on the next line.

#include "core/reader.h"
#include "core/utf8.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvra {

namespace {

// Bytes that may end a run of ordinary value bytes: the delimiter or the quote (`special`),
// and the first byte of a line boundary. C2 and E2 start a boundary only as C2 85 (U+0085)
// and E2 80 A8 / E2 80 A9 (U+2028, U+2029); the caller confirms every stop.
class StopFinder {
  public:
    explicit StopFinder(unsigned char special) noexcept : special_(special) {
        for (const unsigned char b : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2})
            stops_[b] = true;
        stops_[special] = true;
    }

    // First position in [pos, size) holding a stop byte, or size.
    [[nodiscard]] std::size_t find(const unsigned char* data, std::size_t pos,
                                   std::size_t size) const noexcept {
#if defined(__SSE2__)
        // Sixteen bytes at a time; control bytes up to 0x1E are taken as candidates whole.
        const __m128i special = _mm_set1_epi8(static_cast<char>(special_));
        const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
        const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
        const __m128i control = _mm_set1_epi8(0x1E);
        while (pos + 16 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, special), _mm_cmpeq_epi8(v, c2)),
                _mm_or_si128(_mm_cmpeq_epi8(v, e2), _mm_cmpeq_epi8(_mm_min_epu8(v, control), v)));
            const int mask = _mm_movemask_epi8(hits);
            if (mask != 0) {
                const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctz(mask));
                if (stops_[data[at]])
                    return at;
                pos = at + 1; // another control byte
                continue;
            }
            pos += 16;
        }
#endif
        while (pos < size && !stops_[data[pos]])
            ++pos;
        return pos;
    }

  private:
    unsigned char special_;
    std::array<bool, 256> stops_{};
};

// Fields can be no more than the delimiters and line boundaries plus one; counting the common
// boundary bytes lets the field table be allocated once. Rare boundaries (U+2028 ...) may
// still make it grow.
struct SizeBound {
    std::size_t fields = 1;
    std::size_t rows = 1;
};

SizeBound size_bound(std::string_view text, std::size_t start, char delimiter) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t delimiters = 0;
    std::size_t line_ends = 0;
    std::size_t i = start;
#if defined(__SSE2__)
    const __m128i delim = _mm_set1_epi8(delimiter);
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        // Byte counters overflow after 255 steps; add them up before that.
        __m128i delim_count = zero;
        __m128i end_count = zero;
        for (int step = 0; step < 255 && i + 16 <= size; ++step, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            delim_count = _mm_sub_epi8(delim_count, _mm_cmpeq_epi8(v, delim));
            end_count =
                _mm_sub_epi8(end_count, _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        }
        const auto sum = [&](__m128i counts) {
            const __m128i pairs = _mm_sad_epu8(counts, zero);
            return static_cast<std::size_t>(_mm_cvtsi128_si32(pairs)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(pairs, 8)));
        };
        delimiters += sum(delim_count);
        line_ends += sum(end_count);
    }
#endif
    const auto delim_byte = static_cast<unsigned char>(delimiter);
    for (; i < size; ++i) {
        delimiters += data[i] == delim_byte;
        line_ends += (data[i] == '\n') | (data[i] == '\r');
    }
    return {delimiters + line_ends + 1, line_ends + 1};
}

class RowParser {
  public:
    RowParser(std::string_view text, char delimiter, Rows::Builder& builder)
        : data_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()),
          delimiter_(static_cast<unsigned char>(delimiter)),
          plain_stops_(static_cast<unsigned char>(delimiter)), quoted_stops_('"'),
          builder_(builder) {}

    // Parses from `pos` to the end; false when a value exceeds the field limit.
    bool run(std::size_t pos) {
        while (pos < size_) {
            const std::size_t empty_line = boundary_length(pos);
            if (empty_line != 0) {
                builder_.end_row();
                pos += empty_line;
                continue;
            }
            if (!parse_row(pos))
                return false;
        }
        return true;
    }

  private:
    // Parses the fields of one row starting at `pos` and moves `pos` past the row's end.
    bool parse_row(std::size_t& pos) {
        for (;;) {
            const bool ok = pos < size_ && data_[pos] == '"' ? quoted_field(pos) : plain_field(pos);
            if (!ok)
                return false;
            if (pos == size_)
                break;
            if (data_[pos] == delimiter_) {
                ++pos;
                continue;
            }
            pos += boundary_length(pos);
            break;
        }
        builder_.end_row();
        return true;
    }

    // An unquoted value: everything up to the next delimiter, line boundary or the end.
    bool plain_field(std::size_t& pos) {
        const std::size_t end = field_end(pos);
        if (!add_text(pos, end))
            return false;
        pos = end;
        return true;
    }

    // A value that starts with a double quote. `pos` ends on the delimiter, line boundary or
    // end that follows it.
    bool quoted_field(std::size_t& pos) {
        std::size_t piece = pos + 1; // start of the value's current unchanged piece
        std::size_t at = piece;
        bool changed = false;
        scratch_.clear();
        for (;;) {
            at = quoted_stops_.find(data_, at, size_);
            if (at == size_) { // the text ends inside the quotes
                pos = size_;
                return changed ? add_side(piece, size_) : add_text(piece, size_);
            }
            if (data_[at] == '"') {
                if (at + 1 < size_ && data_[at + 1] == '"') { // a pair stands for one quote
                    if (!append_scratch(piece, at + 1))
                        return false;
                    changed = true;
                    at += 2;
                    piece = at;
                    continue;
                }
                // Closing quote: whatever follows up to the field's end is appended as is.
                const std::size_t after = at + 1;
                const std::size_t end = field_end(after);
                pos = end;
                if (end == after)
                    return changed ? add_side(piece, at) : add_text(piece, at);
                return append_scratch(piece, at) && add_side(after, end);
            }
            const std::size_t boundary = boundary_length(at);
            if (boundary == 0) {
                ++at;
                continue;
            }
            // A line boundary inside quotes is dropped; the value goes on after it.
            if (!append_scratch(piece, at))
                return false;
            changed = true;
            at += boundary;
            piece = at;
        }
    }

    // First position at or after `pos` holding the delimiter or a line boundary, or the end.
    [[nodiscard]] std::size_t field_end(std::size_t pos) const noexcept {
        for (;;) {
            pos = plain_stops_.find(data_, pos, size_);
            if (pos == size_ || data_[pos] == delimiter_ || boundary_length(pos) != 0)
                return pos;
            ++pos;
        }
    }

    // Length in bytes of the line boundary at `pos` (CR LF is one), or 0.
    [[nodiscard]] std::size_t boundary_length(std::size_t pos) const noexcept {
        switch (data_[pos]) {
        case 0x0D:
            return pos + 1 < size_ && data_[pos + 1] == 0x0A ? 2 : 1;
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x1C:
        case 0x1D:
        case 0x1E:
            return 1;
        case 0xC2:
            return pos + 1 < size_ && data_[pos + 1] == 0x85 ? 2 : 0;
        case 0xE2:
            return pos + 2 < size_ && data_[pos + 1] == 0x80 &&
                           (data_[pos + 2] == 0xA8 || data_[pos + 2] == 0xA9)
                       ? 3
                       : 0;
        default:
            return 0;
        }
    }

    // Appends text[from, to) to the value being assembled. False once the value is certainly
    // over the limit (more than four bytes per allowed character), so that an unclosed quote
    // never gathers the rest of a large file before failing.
    bool append_scratch(std::size_t from, std::size_t to) {
        if (scratch_.size() + (to - from) > 4 * FIELD_LIMIT)
            return false;
        scratch_.append(reinterpret_cast<const char*>(data_ + from), to - from);
        return true;
    }

    [[nodiscard]] static bool within_limit(std::string_view value) noexcept {
        // A code point takes at least one byte, so only long values need counting.
        return value.size() <= FIELD_LIMIT || count_code_points(value) <= FIELD_LIMIT;
    }

    bool add_text(std::size_t from, std::size_t to) {
        const std::string_view value(reinterpret_cast<const char*>(data_ + from), to - from);
        if (!within_limit(value))
            return false;
        builder_.add_text_field(from, static_cast<std::uint32_t>(value.size()));
        return true;
    }

    // The value is the scratch buffer followed by text[from, to).
    bool add_side(std::size_t from, std::size_t to) {
        if (!append_scratch(from, to) || !within_limit(scratch_))
            return false;
        builder_.add_side_field(scratch_);
        return true;
    }

    const unsigned char* data_;
    std::size_t size_;
    unsigned char delimiter_;
    StopFinder plain_stops_;
    StopFinder quoted_stops_;
    Rows::Builder& builder_;
    std::string scratch_;
};

} // namespace

bool parse_rows(std::string text, std::size_t start, char delimiter, Rows& out, ReadError& error) {
    const SizeBound bound = size_bound(text, start, delimiter);
    Rows::Builder builder(std::move(text));
    builder.reserve_fields(bound.fields);
    builder.reserve_rows(bound.rows);
    RowParser parser(builder.text(), delimiter, builder);
    if (!parser.run(start)) {
        error = {ReadError::Kind::field_too_long,
                 "field larger than field limit (" + std::to_string(FIELD_LIMIT) + ")"};
        return false;
    }
    out = std::move(builder).finish();
    return true;
}

} // namespace kelvra
