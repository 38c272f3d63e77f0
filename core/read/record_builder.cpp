// Building the record from decoded text: the delimiter, the split into rows, the counts and the
// findings, in one pass over the text shared by the hardware threads.
//
// The text is cut into chunks. Each thread but the first starts at the first line start of its
// chunk, a guess: a quoted value may hold line breaks, so that place may lie inside a value.
// The parse from a row start is deterministic, so the guess is checked at the merge: the true
// parse of the chunks before ends at some row start; if the chunk also found that row start,
// both parses agree from there and the chunk's rows before it are dropped; if not, the true
// parse goes on row by row until it meets a row start that a later chunk found. The result is
// that of one thread in every respect.

#include "read/record_builder.h"

#include "read/sniffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kelvra {

namespace {

using detail::RowScanner;

// a * b / c without overflow (file sizes times file sizes).
std::uint64_t scaled(std::uint64_t a, std::uint64_t b, std::uint64_t c) noexcept {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>(static_cast<Wide>(a) * b / std::max<std::uint64_t>(c, 1));
}

// Workers publish their progress and look for a cancel this often (bytes of text).
constexpr std::size_t TICK_BYTES = std::size_t{1} << 20;
// The progress hook is called about this often.
constexpr std::size_t PROGRESS_BYTES = std::size_t{4} << 20;

ReadResult failure(ReadError error) {
    return {nullptr, std::move(error)};
}

ReadError field_too_long() {
    return {ReadError::Kind::field_too_long,
            "field larger than field limit (" + std::to_string(FIELD_LIMIT) + ")"};
}

constexpr std::size_t NO_LENGTH = static_cast<std::size_t>(-1);

template <class Pick>
void merge_lengths(std::vector<std::size_t>& into, const std::vector<std::size_t>& from,
                   std::size_t none, Pick pick) {
    if (from.size() > into.size())
        into.resize(from.size(), none);
    for (std::size_t c = 0; c < from.size(); ++c)
        into[c] = pick(into[c], from[c]);
}

// Counts of consecutive rows that add up over parts of the text: non-empty values per column,
// rows per value check and column, and rows per kind of line end.
struct PassCounts {
    ColumnCounts non_empty;
    std::array<ColumnCounts, VALUE_CHECK_COUNT> by_check;
    LineEndCounts record_ends{};
    // With the extra checks, per column: data values that are not ASCII digits only, and data
    // values of digits that start with 0. X002 needs a column of the first at 0 and the second
    // above.
    ColumnCounts not_digits;
    ColumnCounts zero_led;
    // Per column, the longest of those digit values starting with 0 and the shortest of the
    // others. A maximum cannot be taken back: once rows are, the lengths are read again.
    std::vector<std::size_t> longest_zero_led;
    std::vector<std::size_t> shortest_other;
    bool lengths_exact = true;

    void add(const PassCounts& other, bool subtract) {
        non_empty.add(other.non_empty, subtract);
        not_digits.add(other.not_digits, subtract);
        zero_led.add(other.zero_led, subtract);
        for (std::size_t k = 0; k < VALUE_CHECK_COUNT; ++k)
            by_check[k].add(other.by_check[k], subtract);
        for (std::size_t k = 0; k < LINE_END_KINDS; ++k)
            record_ends[k] = subtract ? record_ends[k] - other.record_ends[k]
                                      : record_ends[k] + other.record_ends[k];
        if (subtract) {
            lengths_exact &= other.longest_zero_led.empty() && other.shortest_other.empty();
            return;
        }
        lengths_exact &= other.lengths_exact;
        merge_lengths(longest_zero_led, other.longest_zero_led, 0,
                      [](std::size_t a, std::size_t b) { return std::max(a, b); });
        merge_lengths(shortest_other, other.shortest_other, NO_LENGTH,
                      [](std::size_t a, std::size_t b) { return std::min(a, b); });
    }
};

// A quoted value that the end of the text closed: in the pass's row `row` (0-based), value
// `index`, its quote at `at` in the text.
struct OpenQuote {
    std::size_t row;
    std::size_t index;
    std::size_t at;
};

// A run of consecutive rows with the same number of fields.
struct FieldCountRun {
    std::size_t fields;
    std::size_t rows;
};

// Everything the pass learns about consecutive rows; the sink of the row scanner. C001 is
// left out: it needs the widest row of the whole file, known only at the end.
class RowsPass {
  public:
    // `holds_first_row`: the pass starts at the file's first row, which is not a data row.
    RowsPass(bool test_cp932, bool extra_checks, bool holds_first_row)
        : test_cp932_(test_cp932), extra_checks_(extra_checks), holds_first_row_(holds_first_row) {}

    std::string& scratch() noexcept { return scratch_; }

    void field(std::size_t index, std::string_view value, bool from_scratch, bool last) {
        if (!value.empty()) {
            counts.non_empty.increment(index);
            const unsigned bits = value_check_bits(value, test_cp932_, last);
            if (extra_checks_) [[unlikely]]
                extra_field(index, value, bits);
            else if (bits != 0)
                record(index, bits, 0);
        }
        if (from_scratch)
            scratch_.clear();
    }

    void quote_left_open(std::size_t index, std::size_t at) { open_quote = {rows, index, at}; }

    // The row that starts at `start` ended where the next one starts, at `next`: its start is
    // kept and its line end counted. A row that the end of the text took inside its quotes
    // has no line end of its own.
    void row_done(const char* text, std::size_t start, std::size_t next) {
        starts.push_back(start);
        const char last = text[next - 1];
        if (last == '\n') {
            const bool crlf = next - start >= 2 && text[next - 2] == '\r';
            if (!open_quote)
                ++counts.record_ends[static_cast<std::size_t>(crlf ? LineEnd::crlf : LineEnd::lf)];
        } else if (last == '\r' && !open_quote) {
            ++counts.record_ends[static_cast<std::size_t>(LineEnd::cr)];
        }
    }

    void end_row(std::size_t fields) {
        if (runs.empty() || runs.back().fields != fields)
            runs.push_back({fields, 1});
        else
            ++runs.back().rows;
        if (findings.size() != row_findings_start_) {
            finding_rows.push_back(rows);
            finding_ends.push_back(findings.size());
            row_findings_start_ = findings.size();
        }
        ++rows;
    }

    // Takes over the rows of `other` from its row `drop` on; `dropped` are the counts of the
    // rows before.
    void append(RowsPass&& other, std::size_t drop, const PassCounts& dropped) {
        const auto first = static_cast<std::size_t>(
            std::lower_bound(other.finding_rows.begin(), other.finding_rows.end(), drop) -
            other.finding_rows.begin());
        const std::size_t findings_from = first == 0 ? 0 : other.finding_ends[first - 1];
        for (std::size_t j = first; j < other.finding_rows.size(); ++j) {
            finding_rows.push_back(rows + other.finding_rows[j] - drop);
            finding_ends.push_back(findings.size() + other.finding_ends[j] - findings_from);
        }
        const std::size_t findings_to = other.finding_ends.empty() ? 0 : other.finding_ends.back();
        if (findings_to > findings_from)
            findings.insert(findings.end(),
                            other.findings.begin() + static_cast<std::ptrdiff_t>(findings_from),
                            other.findings.begin() + static_cast<std::ptrdiff_t>(findings_to));
        row_findings_start_ = findings.size();

        std::size_t skip = drop;
        for (const FieldCountRun& run : other.runs) {
            const std::size_t gone = std::min(skip, run.rows);
            skip -= gone;
            if (gone == run.rows)
                continue;
            if (!runs.empty() && runs.back().fields == run.fields)
                runs.back().rows += run.rows - gone;
            else
                runs.push_back({run.fields, run.rows - gone});
        }

        if (other.open_quote && other.open_quote->row >= drop)
            open_quote = {rows + other.open_quote->row - drop, other.open_quote->index,
                          other.open_quote->at};
        other.starts.drop_front(drop);
        starts.append(std::move(other.starts));
        counts.add(other.counts, false);
        counts.add(dropped, true);
        rows += other.rows - drop;
    }

    RowStarts starts;
    std::vector<FieldCountRun> runs;
    PassCounts counts;
    std::size_t rows = 0;
    // Rows (0-based, of this pass) with findings, and where each one's findings end.
    std::vector<std::size_t> finding_rows;
    std::vector<std::size_t> finding_ends;
    std::vector<Finding> findings;
    std::optional<OpenQuote> open_quote;

  private:
    void record(std::size_t index, unsigned bits, std::uint8_t invisible) {
        const bool alt_reason = (bits & ALT_REASON_BIT) != 0;
        // The set bits in code order: bit n is the check with enum value n.
        for (unsigned rest = bits & ~ALT_REASON_BIT; rest != 0; rest &= rest - 1) {
            const auto check = static_cast<Check>(std::countr_zero(rest));
            findings.push_back({check, alt_reason && !check_info(check).alt_reason.empty(),
                                check == Check::X005 ? invisible : std::uint8_t{0}});
            counts.by_check[value_check_index(check)].increment(index);
        }
    }

    // Kept out of field(), which stays as small as it was without the extra checks.
    [[gnu::noinline]] void extra_field(std::size_t index, std::string_view value, unsigned bits) {
        std::uint8_t invisible = 0;
        bits |= extra_value_check_bits(value, invisible);
        if (bits != 0)
            record(index, bits, invisible);
        // Row 1 is counted apart (lost_leading_zeros): it is a data value only in the
        // header modes that do not take it for the columns' names.
        if (holds_first_row_ && rows == 0)
            return;
        if (!is_ascii_digits(value)) {
            counts.not_digits.increment(index);
            return;
        }
        auto& lengths = value.front() == '0' ? counts.longest_zero_led : counts.shortest_other;
        if (index >= lengths.size())
            lengths.resize(index + 1, value.front() == '0' ? 0 : NO_LENGTH);
        if (value.front() == '0') {
            counts.zero_led.increment(index);
            lengths[index] = std::max(lengths[index], value.size());
        } else {
            lengths[index] = std::min(lengths[index], value.size());
        }
    }

    bool test_cp932_;
    bool extra_checks_;
    bool holds_first_row_;
    std::string scratch_;
    std::size_t row_findings_start_ = 0;
};

// Where a scan of rows stopped: at `pos`, the start of the first row it did not take.
struct ScanEnd {
    std::size_t pos;
    bool failed = false;    // the row at `pos` holds a value over the limit
    bool cancelled = false; // `tick` asked to stop
};

// Scans the rows that start before `stop`; `tick(pos)` is called about every TICK_BYTES and
// stops the scan by returning false.
template <class Tick>
ScanEnd scan_rows(const RowScanner& scanner, std::string_view text, std::size_t pos,
                  std::size_t stop, RowsPass& pass, Tick&& tick) {
    std::size_t next_tick = pos + TICK_BYTES;
    while (pos < stop) {
        const std::size_t next = scanner.row(text, pos, pass);
        if (next == RowScanner::FAILED)
            return {pos, true, false};
        pass.row_done(text.data(), pos, next);
        pos = next;
        if (pos >= next_tick) {
            if (!tick(pos))
                return {pos, false, true};
            next_tick = pos + TICK_BYTES;
        }
    }
    return {pos};
}

// One chunk's speculative scan.
struct Chunk {
    Chunk(bool test_cp932, bool extra_checks, bool first) : pass(test_cp932, extra_checks, first) {}
    std::size_t begin = 0; // the guessed first row start
    RowsPass pass;
    ScanEnd end{0};
    std::atomic<std::size_t> done{0}; // bytes scanned so far
    bool out_of_memory = false;
};

// Reports the pass's progress to the hook, from the coordinating thread only.
class Progress {
  public:
    Progress(const ReadOptions& options, std::uint64_t source_bytes, std::size_t text_bytes)
        : hook_(options.progress), source_bytes_(source_bytes), text_bytes_(text_bytes) {}

    // False when the hook asks to stop.
    bool report(std::size_t text_done) {
        if (!hook_ || text_done < next_)
            return true;
        next_ = text_done + PROGRESS_BYTES;
        return hook_(source_bytes_ +
                         scaled(std::min(text_done, text_bytes_), source_bytes_, text_bytes_),
                     2 * source_bytes_);
    }

  private:
    const std::function<bool(std::uint64_t, std::uint64_t)>& hook_;
    std::uint64_t source_bytes_;
    std::size_t text_bytes_;
    std::size_t next_ = PROGRESS_BYTES;
};

// The one row check: a field count unlike the widest row's, known once the whole file is read.
constexpr Check WIDEST_ROW_CHECK = Check::C001;
static_assert(is_row_check(WIDEST_ROW_CHECK));

// The number of fields of the widest row: the record's number of columns.
std::size_t widest_row(const RowsPass& pass) noexcept {
    std::size_t widest = 0;
    for (const FieldCountRun& run : pass.runs)
        widest = std::max(widest, run.fields);
    return widest;
}

// Hands the non-empty values of the wanted columns of each row to `on_value(column, value)`.
template <class OnValue> class WantedValues {
  public:
    WantedValues(const std::vector<bool>& wanted, OnValue on_value)
        : wanted_(wanted), on_value_(std::move(on_value)) {}
    std::string& scratch() noexcept { return scratch_; }
    void field(std::size_t index, std::string_view value, bool from_scratch, bool) {
        if (index < wanted_.size() && wanted_[index] && !value.empty())
            on_value_(index, value);
        if (from_scratch)
            scratch_.clear();
    }
    void end_row(std::size_t) {}

  private:
    const std::vector<bool>& wanted_;
    OnValue on_value_;
    std::string scratch_;
};

// Calls on_value(row index, column, value) for the non-empty values of the wanted columns of
// every data row (all rows but the first).
template <class OnValue>
void for_data_values(std::string_view text, const RowScanner& scanner, const RowStarts& starts,
                     const std::vector<bool>& wanted, OnValue on_value) {
    std::size_t row = 0;
    WantedValues sink(
        wanted, [&](std::size_t column, std::string_view value) { on_value(row, column, value); });
    for (row = 1; row < starts.size(); ++row)
        (void)scanner.row(text, starts[row], sink);
}

// The (row, column) places where X002 holds, with the readings of row 1 (FirstRow) under which
// each holds: two bits per row for each column that can hold it, row after row, so that a file
// where every row holds it costs two bits a row until the findings are laid out.
class ColumnHits {
  public:
    ColumnHits() = default;
    // For `rows` rows and the ascending `columns`.
    ColumnHits(std::size_t rows, std::vector<std::size_t> columns)
        : columns_(std::move(columns)), bits_((rows * columns_.size() * 2 + 63) / 64, 0) {
        for (auto& counts : counts_)
            counts.assign(columns_.size(), 0);
    }

    // Marks column `columns()[k]` of row `row` with `detail` (reading bits, not 0); each place
    // once.
    void set(std::size_t row, std::size_t k, std::uint8_t detail) noexcept {
        const std::size_t bit = (row * columns_.size() + k) * 2;
        bits_[bit / 64] |= std::uint64_t{detail} << (bit % 64);
        for (std::size_t r = 0; r < FIRST_ROW_READINGS; ++r)
            counts_[r][k] += (detail >> r) & 1u;
    }

    [[nodiscard]] const std::vector<std::size_t>& columns() const noexcept { return columns_; }
    // The rows marked in column `columns()[k]` under `reading`.
    [[nodiscard]] std::size_t count(FirstRow reading, std::size_t k) const noexcept {
        return counts_[static_cast<std::size_t>(reading)][k];
    }

    // Reads the marked rows in order: at() is the next one (NONE past the last) and take()
    // hands the detail of each of its marks, column by column, to `on_mark` and returns their
    // number, moving on to the row after it.
    class Cursor {
      public:
        explicit Cursor(const ColumnHits& hits) noexcept : hits_(hits) { seek(0); }
        [[nodiscard]] std::size_t at() const noexcept { return row_; }
        template <typename OnMark> std::size_t take(OnMark&& on_mark) {
            const std::size_t width = hits_.columns_.size();
            std::size_t marks = 0;
            for (std::size_t k = 0; k < width; ++k) {
                if (const std::uint8_t detail = hits_.detail((row_ * width + k) * 2)) {
                    on_mark(detail);
                    ++marks;
                }
            }
            seek((row_ + 1) * width * 2);
            return marks;
        }

      private:
        // The row of the first mark at or after bit `from`.
        void seek(std::size_t from) noexcept {
            row_ = NONE;
            const auto& bits = hits_.bits_;
            for (std::size_t word = from / 64; word < bits.size(); ++word) {
                std::uint64_t set = bits[word];
                if (word == from / 64)
                    set &= ~std::uint64_t{0} << (from % 64);
                if (set != 0) {
                    row_ = (word * 64 + static_cast<std::size_t>(std::countr_zero(set))) /
                           (hits_.columns_.size() * 2);
                    return;
                }
            }
        }
        const ColumnHits& hits_;
        std::size_t row_ = NONE;
    };

    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  private:
    [[nodiscard]] std::uint8_t detail(std::size_t bit) const noexcept {
        return static_cast<std::uint8_t>(bits_[bit / 64] >> (bit % 64) & 3u);
    }
    std::vector<std::size_t> columns_;
    std::array<std::vector<std::size_t>, FIRST_ROW_READINGS> counts_;
    std::vector<std::uint64_t> bits_;
};

// What decides X002 in one column: whether every data value is ASCII digits, and the longest
// of them that starts with 0 and the shortest of the others.
struct ColumnDigits {
    bool digits_only = true;
    std::size_t longest_zero_led = 0;
    std::size_t shortest_other = NO_LENGTH;

    void add(std::string_view value) {
        if (!is_ascii_digits(value))
            digits_only = false;
        else if (value.front() == '0')
            longest_zero_led = std::max(longest_zero_led, value.size());
        else
            shortest_other = std::min(shortest_other, value.size());
    }
    // The threshold of X002 in the column: 0 where no value falls short.
    [[nodiscard]] std::size_t threshold() const noexcept {
        return digits_only && shortest_other < longest_zero_led ? longest_zero_led : 0;
    }
};

// X002, once the whole file is read: in a column whose data values are all ASCII digits, the
// values not starting with 0 that are shorter than the longest one that does. Row 1 is a data
// value only where it does not name the columns, so X002 is settled for both readings of it
// (FirstRow): the pass counted the rows after it, and row 1 is read once more. The pass knows
// each column's longest and shortest values unless it took rows back (then the columns are read
// once for them); the columns where a value falls short are read again for the places, whose
// detail says under which readings each holds. `zero_led_lengths` receives each column's
// threshold under each reading (left empty when no column has one).
ColumnHits
lost_leading_zeros(std::string_view text, const RowScanner& scanner, const RowsPass& pass,
                   std::array<std::vector<std::size_t>, FIRST_ROW_READINGS>& zero_led_lengths) {
    const PassCounts& counts = pass.counts;
    const std::size_t columns = widest_row(pass);
    if (pass.starts.size() == 0)
        return {};
    Row first;
    first.clear(text.data());
    (void)scanner.row(text, pass.starts[0], first);
    const auto zero_led_in_first = [&](std::size_t c) {
        return c < first.size() && is_ascii_digits(first[c]) && first[c].front() == '0';
    };
    // A column can hold X002 only with its data values all digits, one of them starting with 0.
    std::vector<ColumnDigits> names(columns);
    std::vector<bool> wanted(columns, false);
    bool any = false;
    for (std::size_t c = 0; c < columns; ++c) {
        names[c].digits_only = c >= counts.not_digits.size() || counts.not_digits[c] == 0;
        wanted[c] =
            names[c].digits_only &&
            ((c < counts.zero_led.size() && counts.zero_led[c] != 0) || zero_led_in_first(c));
        any |= wanted[c];
    }
    if (!any)
        return {};
    if (counts.lengths_exact) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (c < counts.longest_zero_led.size())
                names[c].longest_zero_led = counts.longest_zero_led[c];
            if (c < counts.shortest_other.size())
                names[c].shortest_other = counts.shortest_other[c];
        }
    } else {
        for_data_values(text, scanner, pass.starts, wanted,
                        [&](std::size_t, std::size_t column, std::string_view value) {
                            names[column].add(value);
                        });
    }
    std::vector<ColumnDigits> data = names;
    for (std::size_t c = 0; c < first.size() && c < columns; ++c) {
        if (!first[c].empty())
            data[c].add(first[c]);
    }

    std::vector<std::size_t> names_lengths(columns, 0);
    std::vector<std::size_t> data_lengths(columns, 0);
    std::vector<std::size_t> hit_columns;
    std::vector<std::size_t> slot(columns, 0); // each hit column's place in hit_columns
    for (std::size_t c = 0; c < columns; ++c) {
        names_lengths[c] = names[c].threshold();
        data_lengths[c] = data[c].threshold();
        wanted[c] = names_lengths[c] != 0 || data_lengths[c] != 0;
        if (wanted[c]) {
            slot[c] = hit_columns.size();
            hit_columns.push_back(c);
        }
    }
    if (hit_columns.empty())
        return {};
    const auto detail_of = [&](std::size_t column, std::string_view value, bool is_first) {
        std::uint8_t detail = 0;
        if (!is_first && lost_leading_zero(value, names_lengths[column]))
            detail |= reading_bit(FirstRow::names);
        if (lost_leading_zero(value, data_lengths[column]))
            detail |= reading_bit(FirstRow::data);
        return detail;
    };
    ColumnHits hits(pass.starts.size(), std::move(hit_columns));
    for (std::size_t c = 0; c < first.size() && c < columns; ++c) {
        if (wanted[c] && !first[c].empty()) {
            if (const std::uint8_t detail = detail_of(c, first[c], true))
                hits.set(0, slot[c], detail);
        }
    }
    for_data_values(text, scanner, pass.starts, wanted,
                    [&](std::size_t row, std::size_t column, std::string_view value) {
                        if (const std::uint8_t detail = detail_of(column, value, false))
                            hits.set(row, slot[column], detail);
                    });
    zero_led_lengths[static_cast<std::size_t>(FirstRow::names)] = std::move(names_lengths);
    zero_led_lengths[static_cast<std::size_t>(FirstRow::data)] = std::move(data_lengths);
    return hits;
}

// The record's findings and tally from the whole pass: the row check settled against the
// widest row, and `lost_zeros` (X002) after each row's other findings. The tables are counted
// before they are filled, so each is allocated once at its final size. With the extra checks,
// the tally is made for both readings of row 1; only X002's lines differ.
void finish(RowsPass& pass, const ColumnHits& lost_zeros, RecordBody& body) {
    const std::size_t widest = widest_row(pass);
    body.column_non_empty = std::move(pass.counts.non_empty);
    // A row parsed on a false footing at a chunk's start may have had more fields than any
    // true row; its counts were taken back, and so is its length.
    body.column_non_empty.resize(widest);

    // Calls on_row(row, mismatch, findings of the pass, cursor at the row's X002 marks or null)
    // for every row with findings, in order; on_row takes the marks.
    const auto for_each_row = [&](auto on_row) {
        std::size_t j = 0; // next row of the pass with findings
        ColumnHits::Cursor zeros(lost_zeros);
        const auto visit = [&](std::size_t row, bool mismatch) {
            std::span<const Finding> found;
            if (j < pass.finding_rows.size() && pass.finding_rows[j] == row) {
                const std::size_t from = j == 0 ? 0 : pass.finding_ends[j - 1];
                found = std::span(pass.findings).subspan(from, pass.finding_ends[j] - from);
                ++j;
            }
            on_row(row, mismatch, found, zeros.at() == row ? &zeros : nullptr);
        };
        std::size_t row = 0;
        for (const FieldCountRun& run : pass.runs) {
            const std::size_t end = row + run.rows;
            if (run.fields == widest) {
                for (;;) {
                    const std::size_t next_found =
                        j < pass.finding_rows.size() ? pass.finding_rows[j] : ColumnHits::NONE;
                    const std::size_t next = std::min(next_found, zeros.at());
                    if (next >= end)
                        break;
                    visit(next, false);
                }
            } else {
                for (std::size_t r = row; r < end; ++r)
                    visit(r, true);
            }
            row = end;
        }
    };

    for (const FieldCountRun& run : pass.runs)
        body.mismatch_count += run.fields == widest ? 0 : run.rows;
    std::size_t rows = 0;
    std::size_t findings = 0;
    for_each_row(
        [&](std::size_t, bool mismatch, std::span<const Finding> found, ColumnHits::Cursor* zeros) {
            ++rows;
            findings += (mismatch ? 1 : 0) + found.size() + (zeros ? zeros->take([](auto) {}) : 0);
        });
    body.issue_row_numbers.reserve(rows);
    body.finding_starts.reserve(rows + 1);
    body.findings.reserve(findings);
    body.finding_starts.push_back(0);
    for_each_row([&](std::size_t row, bool mismatch, std::span<const Finding> found,
                     ColumnHits::Cursor* zeros) {
        body.issue_row_numbers.push_back(row + 1);
        if (mismatch)
            body.findings.push_back({WIDEST_ROW_CHECK});
        body.findings.insert(body.findings.end(), found.begin(), found.end());
        if (zeros) {
            zeros->take([&](std::uint8_t detail) {
                body.findings.push_back({Check::X002, false, detail});
            });
        }
        body.finding_starts.push_back(body.findings.size());
    });

    const auto make_tally = [&](std::vector<IssueCount>& tally, FirstRow reading) {
        if (body.mismatch_count != 0)
            tally.push_back({{WIDEST_ROW_CHECK, WHOLE_ROW_COLUMN}, body.mismatch_count});
        for (std::size_t k = 0; k < VALUE_CHECK_COUNT; ++k) {
            const auto& counts = pass.counts.by_check[k];
            for (std::size_t c = 0; c < counts.size(); ++c) {
                if (counts[c] != 0)
                    tally.push_back({{value_check(k), static_cast<std::int64_t>(c)}, counts[c]});
            }
            // The pass counts no X002: it is settled afterwards, and its columns come in order.
            if (value_check(k) == Check::X002) {
                for (std::size_t h = 0; h < lost_zeros.columns().size(); ++h) {
                    if (const std::size_t count = lost_zeros.count(reading, h))
                        tally.push_back(
                            {{Check::X002, static_cast<std::int64_t>(lost_zeros.columns()[h])},
                             count});
                }
            }
        }
    };
    make_tally(body.tally, FirstRow::names);
    if (body.extra_checks)
        make_tally(body.tally_first_row_data, FirstRow::data);
    body.row_starts = std::move(pass.starts);
}

// Scans the text from `start` in chunks on `threads` threads and merges the chunks into the
// result of one scan. Throws std::bad_alloc when memory runs out.
bool scan_text(std::string_view text, std::size_t start, const RowScanner& scanner, bool test_cp932,
               bool extra_checks, Progress& progress, const BuildOptions& build, RowsPass& result,
               ReadError& error) {
    const std::size_t size = text.size();
    const std::size_t length = size - start;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = build.threads != 0 ? build.threads : hardware;
    const std::size_t chunk_count = std::clamp<std::size_t>(
        length / std::max<std::size_t>(build.min_chunk_bytes, 1), 1, threads);
    std::vector<std::size_t> bounds(chunk_count + 1);
    for (std::size_t k = 0; k <= chunk_count; ++k)
        bounds[k] = start + scaled(length, k, chunk_count);

    std::vector<std::unique_ptr<Chunk>> chunks;
    for (std::size_t k = 0; k < chunk_count; ++k)
        chunks.push_back(std::make_unique<Chunk>(test_cp932, extra_checks, k == 0));
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t finished = 0;

    const auto run_chunk = [&](Chunk& chunk, std::size_t k) {
        try {
            chunk.begin = k == 0 ? start : scanner.next_line_start(text, bounds[k]);
            chunk.end = scan_rows(
                scanner, text, chunk.begin, bounds[k + 1], chunk.pass, [&](std::size_t pos) {
                    chunk.done.store(pos - chunk.begin, std::memory_order_relaxed);
                    return !cancel.load(std::memory_order_relaxed);
                });
        } catch (const std::bad_alloc&) {
            chunk.out_of_memory = true;
            cancel = true;
        }
        chunk.done.store(bounds[k + 1] - bounds[k], std::memory_order_relaxed);
    };
    const auto text_done = [&] {
        std::size_t done = 0;
        for (const auto& chunk : chunks)
            done += chunk->done.load(std::memory_order_relaxed);
        return done;
    };

    std::vector<std::jthread> workers;
    for (std::size_t k = 1; k < chunk_count; ++k) {
        workers.emplace_back([&, k] {
            run_chunk(*chunks[k], k);
            const std::lock_guard lock(mutex);
            ++finished;
            changed.notify_one();
        });
    }
    // The first chunk's parse is the true one; this thread runs it and reports progress.
    Chunk& first = *chunks[0];
    first.begin = start;
    first.end = scan_rows(scanner, text, start, bounds[1], first.pass, [&](std::size_t pos) {
        first.done.store(pos - start, std::memory_order_relaxed);
        return progress.report(text_done());
    });
    first.done.store(bounds[1] - start, std::memory_order_relaxed);
    bool cancelled = first.end.cancelled;
    if (cancelled || first.end.failed)
        cancel = true;
    {
        std::unique_lock lock(mutex);
        while (finished != workers.size()) {
            changed.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            if (!cancel && !progress.report(text_done())) {
                cancelled = true;
                cancel = true;
            }
            lock.lock();
        }
    }
    workers.clear();
    for (const auto& chunk : chunks) {
        if (chunk->out_of_memory)
            throw std::bad_alloc();
    }
    if (cancelled) {
        error = {ReadError::Kind::cancelled, {}};
        return false;
    }

    // The merge. `pos` is where the true parse stands: always a true row start.
    result = std::move(first.pass);
    std::size_t pos = first.end.pos;
    bool failed = first.end.failed;
    // The true parse of one row into the result; false when it fails.
    const auto true_row = [&] {
        const std::size_t next = scanner.row(text, pos, result);
        if (next == RowScanner::FAILED)
            return false;
        result.row_done(text.data(), pos, next);
        pos = next;
        return true;
    };
    for (std::size_t k = 1; k < chunk_count && !failed; ++k) {
        Chunk& chunk = *chunks[k];
        const RowStarts& starts = chunk.pass.starts;
        std::size_t i = 0; // the chunk's first row start not before pos
        bool met = false;
        while (!failed && pos < chunk.end.pos) {
            while (i < starts.size() && starts[i] < pos)
                ++i;
            if (i < starts.size() && starts[i] == pos) {
                met = true;
                break;
            }
            failed = !true_row();
        }
        if (!met)
            continue; // the true parse passed the whole chunk by
        // The rows from the guessed start up to pos were parsed by the chunk on a false
        // footing or already by the true parse: scan them again to take their counts back.
        PassCounts dropped;
        if (i != 0) {
            RowsPass prefix(test_cp932, extra_checks, false);
            (void)scan_rows(scanner, text, chunk.begin, pos, prefix,
                            [](std::size_t) { return true; });
            dropped = std::move(prefix.counts);
        }
        result.append(std::move(chunk.pass), i, dropped);
        pos = chunk.end.pos;
        failed = chunk.end.failed;
    }
    while (!failed && pos < size)
        failed = !true_row();
    if (failed) {
        error = field_too_long();
        return false;
    }
    return true;
}

// The notice for a quote that the end of `text` closed, or none when the quote opened on the
// last line: then no line of the file went into the value.
std::optional<UnclosedQuote> unclosed_quote(std::string_view text, const OpenQuote& open) {
    const std::size_t line = line_of(text, open.at);
    const std::size_t ends = count_line_ends(text);
    const bool ends_with_line_end = text.ends_with('\n') || text.ends_with('\r');
    const std::size_t last_line = ends + (ends_with_line_end ? 0 : 1);
    if (last_line <= line)
        return std::nullopt;
    return UnclosedQuote{open.row + 1, open.index + 1, line, last_line - line + 1};
}

// The record's body from the text: the whole pass, merged and finished. The text itself is
// left to the caller.
bool make_body(std::string_view text, std::size_t start, char delimiter, Encoding encoding,
               const ReadOptions& options, std::uint64_t source_bytes, const BuildOptions& build,
               RecordBody& body, ReadError& error) {
    const RowScanner scanner(delimiter, FIELD_LIMIT);
    const bool test_cp932 = may_hold_non_cp932(encoding);
    Progress progress(options, source_bytes, text.size() - start);
    RowsPass pass(test_cp932, options.extra_checks, true);
    if (!scan_text(text, start, scanner, test_cp932, options.extra_checks, progress, build, pass,
                   error))
        return false;
    body.notices.record_ends = pass.counts.record_ends;
    if (pass.open_quote)
        body.notices.unclosed_quote = unclosed_quote(text, *pass.open_quote);
    ColumnHits lost_zeros;
    if (options.extra_checks) {
        body.extra_checks = true;
        lost_zeros = lost_leading_zeros(text, scanner, pass, body.zero_led_lengths);
    }
    finish(pass, lost_zeros, body);
    return true;
}

} // namespace

ReadResult build_record(const std::string& path, DecodedText decoded, const ReadOptions& options,
                        const BuildOptions& build) {
    try {
        const std::string_view text = decoded.text.view();
        const char chosen = build.delimiter != '\0' ? build.delimiter : options.choice.delimiter;
        const char delimiter =
            chosen != '\0' ? chosen : detect_delimiter(text.substr(decoded.start));
        RecordBody body;
        ReadError error{ReadError::Kind::file_system, {}};
        const bool made = make_body(text, decoded.start, delimiter, decoded.guess.encoding, options,
                                    decoded.source_bytes, build, body, error);
        // Text still mapped from a file that another program wrote to since may have been
        // any mixture of its contents while it was split, counted and checked.
        if (decoded.text.source_changed())
            return failure(changed_while_read_error(path));
        if (!made)
            return failure(std::move(error));
        body.notices.damaged_utf8 = decoded.damaged_utf8;
        body.encoding_chosen = options.choice.encoding_chosen();
        body.delimiter_chosen = options.choice.delimiter_chosen();
        body.text = std::move(decoded.text);
        // Const only through the pointer: the record's one owner may take it by value.
        std::shared_ptr<const CsvData> data = std::make_shared<CsvData>(
            path, decoded.guess.encoding, delimiter, decoded.guess.had_bom, std::move(body));
        const std::uint64_t total = 2 * decoded.source_bytes;
        if (options.progress && !options.progress(total, total))
            return failure({ReadError::Kind::cancelled, {}});
        return {std::move(data), {}, decoded.source_bytes};
    } catch (const std::bad_alloc&) {
        return failure(out_of_memory_error(path));
    }
}

ReadResult build_record(const std::string& path, DecodedText decoded, const ReadOptions& options) {
    return build_record(path, std::move(decoded), options, BuildOptions{});
}

ReadError out_of_memory_error(const std::string& path) {
    return file_system_error(platform::out_of_memory(), path);
}

} // namespace kelvra
