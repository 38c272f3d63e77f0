#include "extract/csv_writer.h"

#include "read/reader.h"
#include "read/sniffer.h"
#include "text/cp932.h"
#include "text/line_boundary.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace kelvra {

namespace {

// Bytes gathered before they go to the sink (and through the encoder for CP932).
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20;

// A column index that no row reaches: a blank item reads the empty text through it.
constexpr std::size_t NO_COLUMN = std::numeric_limits<std::size_t>::max();

// ASCII bytes that put a value in quotes: the comma, the double quote and the ASCII line
// boundaries (CR, LF, VT, FF and the separators FS, GS, RS). Written bare, a boundary would
// end the record when the file is read back.
constexpr std::array<bool, 256> make_quote_table() {
    std::array<bool, 256> table{};
    for (unsigned b = 0; b < 0x80; ++b)
        table[b] = b == ',' || b == '"' || is_line_boundary(static_cast<char32_t>(b));
    return table;
}
constexpr std::array<bool, 256> NEEDS_QUOTES = make_quote_table();
// has_special_byte below finds them as control bytes up to 0x1E, commas and double quotes.
static_assert([] {
    for (unsigned b = 0x1F; b < 256; ++b) {
        if (NEEDS_QUOTES[b] && b != ',' && b != '"')
            return false;
    }
    return true;
}());

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

[[nodiscard]] constexpr std::uint64_t has_zero_byte(std::uint64_t v) noexcept {
    return (v - ONES) & ~v & HIGHS;
}

// Whether one of the eight bytes of `word` may be an ASCII byte of NEEDS_QUOTES: a comma, a
// double quote or a control byte up to 0x1E (tab and NUL among them, which callers pass on).
[[nodiscard]] constexpr bool has_special_byte(std::uint64_t word) noexcept {
    const std::uint64_t below_1f = (word - ONES * 0x1F) & ~word & HIGHS;
    return (has_zero_byte(word ^ (ONES * ',')) | has_zero_byte(word ^ (ONES * '"')) | below_1f) !=
           0;
}

// Whether the value needs quotes because of the character starting at `p`: an ASCII byte of
// NEEDS_QUOTES, or the line boundaries outside ASCII: U+0085 (C2 85), U+2028 and U+2029
// (E2 80 A8/A9).
[[nodiscard]] bool needs_quotes_at(const unsigned char* p, const unsigned char* end) noexcept {
    if (*p < 0x80)
        return NEEDS_QUOTES[*p];
    return line_boundary_length(p, 0, static_cast<std::size_t>(end - p)) != 0;
}

// Copies `value` to `out` while it needs no quotes; returns false, having copied part of it,
// at the first character that asks for quotes.
[[nodiscard]] bool copy_bare(std::string_view value, char* out) noexcept {
    const auto* const begin = reinterpret_cast<const unsigned char*>(value.data());
    const auto* const end = begin + value.size();
    const auto* in = begin;
    for (; end - in >= 8; in += 8, out += 8) {
        std::uint64_t word;
        std::memcpy(&word, in, 8);
        if (has_special_byte(word) || has_zero_byte(word ^ (ONES * 0xC2)) ||
            has_zero_byte(word ^ (ONES * 0xE2))) {
            for (const auto* p = in; p < in + 8; ++p) {
                if (needs_quotes_at(p, end))
                    return false;
            }
        }
        std::memcpy(out, &word, 8);
    }
    for (; in < end; ++in, ++out) {
        if (needs_quotes_at(in, end))
            return false;
        *out = static_cast<char>(*in);
    }
    return true;
}

enum class Stop { done, needs_quotes, not_encodable };

// Encodes the UTF-8 `value` as CP932 at `out`, moving `out` past what was written. Bare, it
// stops at the first byte that asks for quotes; quoted, it doubles double quotes. No character
// takes more bytes in CP932 than in UTF-8. The line boundaries outside ASCII (U+0085, U+2028,
// U+2029) have no CP932 code and stop the encoding like any such character.
[[nodiscard]] Stop encode_cp932(std::string_view value, bool quoted, char*& out) noexcept {
    std::size_t pos = 0;
    const std::size_t size = value.size();
    while (pos < size) {
        if (size - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, value.data() + pos, 8);
            if ((word & HIGHS) == 0 && !has_special_byte(word)) {
                std::memcpy(out, &word, 8);
                pos += 8;
                out += 8;
                continue;
            }
        }
        const auto b0 = static_cast<unsigned char>(value[pos]);
        if (b0 < 0x80) {
            if (NEEDS_QUOTES[b0]) {
                if (!quoted)
                    return Stop::needs_quotes;
                if (b0 == '"')
                    *out++ = '"';
            }
            *out++ = static_cast<char>(b0);
            ++pos;
            continue;
        }
        // A run of non-ASCII characters (most of a Japanese value) without the ASCII test.
        do {
            const int code = cp932_encode_char(next_code_point(value, pos));
            if (code < 0)
                return Stop::not_encodable;
            if (code > 0xFF)
                *out++ = static_cast<char>(code >> 8);
            *out++ = static_cast<char>(code & 0xFF);
        } while (pos < size && static_cast<unsigned char>(value[pos]) >= 0x80);
    }
    return Stop::done;
}

// Whether the file's first value must be quoted although it holds nothing that asks for
// quotes. The delimiter of a file is judged from its first DELIMITER_SAMPLE_CHARS characters;
// a bare first value that fills them leaves no comma in them, and a tab, semicolon or pipe
// among them would be taken for the delimiter. Quoted, the sample ends inside the quotes and
// counts no candidate at all, which gives the comma.
[[nodiscard]] bool hides_the_comma(std::string_view value) noexcept {
    if (value.size() < DELIMITER_SAMPLE_CHARS || count_code_points(value) < DELIMITER_SAMPLE_CHARS)
        return false;
    const std::string_view sample =
        value.substr(0, utf8_prefix_bytes(value, DELIMITER_SAMPLE_CHARS));
    return sample.find_first_of("\t;|") != std::string_view::npos;
}

} // namespace

namespace detail {

// Collects records in the output encoding and hands them to the sink chunk by chunk.
class RecordWriter {
  public:
    RecordWriter(OutputEncoding encoding, ByteSink& sink,
                 OutputLineEnd line_end = OutputLineEnd::crlf)
        : cp932_(encoding == OutputEncoding::cp932),
          line_end_(line_end == OutputLineEnd::lf ? "\n" : "\r\n"), sink_(sink) {
        buffer_.resize(CHUNK_BYTES + CHUNK_BYTES / 4);
        if (encoding == OutputEncoding::utf8_bom)
            put("\xEF\xBB\xBF");
    }

    [[nodiscard]] WriteStatus status() const noexcept { return status_; }
    [[nodiscard]] bool ok() const noexcept { return status_ == WriteStatus::written; }

    // One record whose fields are produced by field(i) for i in [0, count). `first` is the
    // file's first record.
    template <typename Field> void record(std::size_t count, Field&& field, bool first = false) {
        const auto quoted = [first](std::size_t i, std::string_view value) {
            return first && i == 0 && hides_the_comma(value);
        };
        if (count == 1) {
            // A lone empty field would otherwise be an empty line, which reads as no record.
            const std::string_view only = field(0);
            if (only.empty())
                put("\"\"");
            else
                put_field(only, quoted(0, only));
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0)
                    put(",");
                const std::string_view value = field(i);
                put_field(value, quoted(i, value));
            }
        }
        put(line_end_);
        if (used_ >= CHUNK_BYTES)
            flush();
    }

    // Sends what is left; returns the final status.
    WriteStatus finish() {
        flush();
        return status_;
    }

  private:
    void put(std::string_view bytes) {
        char* const out = room(bytes.size());
        std::memcpy(out, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    void put_field(std::string_view value, bool quoted = false) {
        if (!ok())
            return;
        // Room for the quoted form, so that a value found to need quotes is written in place.
        char* const start = room(2 * value.size() + 2);
        if (cp932_) {
            put_cp932_field(value, quoted, start);
            return;
        }
        if (!quoted && copy_bare(value, start)) {
            used_ += value.size();
            return;
        }
        char* out = start;
        *out++ = '"';
        for (const char c : value) {
            if (c == '"')
                *out++ = '"';
            *out++ = c;
        }
        *out++ = '"';
        used_ += static_cast<std::size_t>(out - start);
    }

    void put_cp932_field(std::string_view value, bool quoted, char* const start) {
        char* out = start;
        Stop stop = quoted ? Stop::needs_quotes : encode_cp932(value, false, out);
        if (stop == Stop::needs_quotes) {
            out = start;
            *out++ = '"';
            stop = encode_cp932(value, true, out);
            *out++ = '"';
        }
        if (stop == Stop::not_encodable) {
            status_ = WriteStatus::not_encodable;
            return;
        }
        used_ += static_cast<std::size_t>(out - start);
    }

    // Where `size` more bytes can be written; flushes a full chunk first.
    char* room(std::size_t size) {
        if (used_ + size > buffer_.size()) {
            flush();
            if (size > buffer_.size())
                buffer_.resize(size);
        }
        return buffer_.data() + used_;
    }

    void flush() {
        if (used_ == 0)
            return;
        const std::string_view chunk(buffer_.data(), used_);
        used_ = 0;
        if (ok() && !sink_.write(chunk))
            status_ = WriteStatus::sink_failed;
    }

  private:
    bool cp932_; // UTF-8 is copied as it is
    std::string_view line_end_;
    ByteSink& sink_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    WriteStatus status_ = WriteStatus::written;
};

} // namespace detail

namespace {

using detail::RecordWriter;

} // namespace

CsvRecordWriter::CsvRecordWriter(OutputEncoding encoding, ByteSink& sink)
    : writer_(std::make_unique<RecordWriter>(encoding, sink)) {}

CsvRecordWriter::~CsvRecordWriter() = default;

void CsvRecordWriter::record(std::span<const std::string_view> fields) {
    writer_->record(
        fields.size(), [&](std::size_t i) { return fields[i]; }, first_);
    first_ = false;
}

bool CsvRecordWriter::ok() const noexcept {
    return writer_->ok();
}

WriteStatus CsvRecordWriter::finish() {
    return writer_->finish();
}

namespace {

// The change log as it is written: gathered in memory and handed to its sink chunk by chunk.
class ChangeLogWriter {
  public:
    explicit ChangeLogWriter(ByteSink* sink) : sink_(sink) {
        if (sink_ != nullptr)
            append_change_log_header(buffer_);
    }

    [[nodiscard]] bool wanted() const noexcept { return sink_ != nullptr; }
    [[nodiscard]] bool ok() const noexcept { return ok_; }

    void add(const ChangeLogEntry& entry) {
        append_change_log_record(buffer_, entry);
        if (buffer_.size() >= CHUNK_BYTES)
            flush();
    }

    bool finish() {
        flush();
        return ok_;
    }

  private:
    void flush() {
        if (ok_ && !buffer_.empty() && !sink_->write(buffer_))
            ok_ = false;
        buffer_.clear();
    }

    ByteSink* sink_;
    std::string buffer_;
    bool ok_ = true;
};

// The source rows an extraction writes, and the progress hook's view of them.
struct RowRange {
    std::size_t first;
    std::uint64_t total;
};

RowRange data_rows(const CsvData& data, HeaderMode mode) {
    const std::size_t first =
        std::min<std::size_t>(mode == HeaderMode::header ? 2 : 1, data.row_count() + 1);
    return {first, data.row_count() + 1 - first};
}

std::vector<std::size_t> source_columns(std::span<const ExtractionItem> items) {
    std::vector<std::size_t> columns;
    columns.reserve(items.size());
    for (const ExtractionItem& item : items)
        columns.push_back(item.is_original() ? item.column : NO_COLUMN);
    return columns;
}

// A few thousand records are a few hundred kilobytes at most: a stop is felt at once.
constexpr std::size_t RECORDS_PER_REPORT = 4096;

// The extraction with repairs: every name and value through the rules, counted and logged.
WriteStatus write_repaired(const CsvData& data, std::span<const ExtractionItem> items,
                           HeaderMode mode, RecordWriter& writer, const ProgressHook& progress,
                           RepairRules rules, RepairCounts& counts, ChangeLogWriter& log) {
    RepairScratch scratch;
    const auto repaired = [&](std::string_view value, std::optional<std::size_t> row_number,
                              std::size_t item) {
        const RepairResult result = repair_value(value, rules, scratch);
        counts.add(result);
        if (result.changed() && log.wanted()) {
            const ExtractionItem& chosen = items[item];
            log.add(
                {row_number,
                 chosen.is_original() ? std::optional<std::size_t>(chosen.column) : std::nullopt,
                 chosen.name, result.changed_by, value, result.text});
        }
        return result.text;
    };
    writer.record(
        items.size(), [&](std::size_t i) { return repaired(items[i].name, std::nullopt, i); },
        true);

    const std::vector<std::size_t> columns = source_columns(items);
    const auto [first, total] = data_rows(data, mode);
    Row row;
    for (std::size_t number = first; number <= data.row_count() && writer.ok() && log.ok();
         ++number) {
        const std::size_t done = number - first;
        if (done % RECORDS_PER_REPORT == 0 && progress && !progress(done, total))
            return WriteStatus::cancelled;
        data.read_row(number, row);
        writer.record(columns.size(), [&](std::size_t i) {
            return repaired(row.value_or_empty(columns[i]), number, i);
        });
    }
    WriteStatus status = writer.finish();
    if (!log.finish() && status == WriteStatus::written)
        status = WriteStatus::sink_failed;
    if (status == WriteStatus::written && progress && !progress(total, total))
        return WriteStatus::cancelled;
    return status;
}

} // namespace

WriteStatus write_extraction(const CsvData& data, std::span<const ExtractionItem> items,
                             HeaderMode mode, OutputEncoding encoding, ByteSink& sink,
                             const ProgressHook& progress, const ExtractionOptions& options,
                             RepairCounts* counts, ByteSink* change_log) {
    RecordWriter writer(encoding, sink, options.line_end);
    if (!options.repairs.empty()) {
        RepairCounts own;
        ChangeLogWriter log(change_log);
        const WriteStatus status = write_repaired(data, items, mode, writer, progress,
                                                  options.repairs, counts ? *counts : own, log);
        return status;
    }
    // No rule, no change: the log is its header alone.
    if (change_log != nullptr) {
        ChangeLogWriter log(change_log);
        if (!log.finish())
            return WriteStatus::sink_failed;
    }

    writer.record(
        items.size(), [&](std::size_t i) { return std::string_view(items[i].name); }, true);
    const std::vector<std::size_t> columns = source_columns(items);
    const auto [first, total] = data_rows(data, mode);
    Row row;
    for (std::size_t number = first; number <= data.row_count() && writer.ok(); ++number) {
        const std::size_t done = number - first;
        if (done % RECORDS_PER_REPORT == 0 && progress && !progress(done, total))
            return WriteStatus::cancelled;
        data.read_row(number, row);
        writer.record(columns.size(),
                      [&](std::size_t i) { return row.value_or_empty(columns[i]); });
    }
    const WriteStatus status = writer.finish();
    if (status == WriteStatus::written && progress && !progress(total, total))
        return WriteStatus::cancelled;
    return status;
}

std::string extraction_bytes(const CsvData& data, std::span<const ExtractionItem> items,
                             HeaderMode mode, OutputEncoding encoding, WriteStatus* status,
                             const ExtractionOptions& options) {
    std::string out;
    StringSink sink(out);
    const WriteStatus result = write_extraction(data, items, mode, encoding, sink, {}, options);
    if (status != nullptr)
        *status = result;
    if (result != WriteStatus::written)
        out.clear();
    return out;
}

} // namespace kelvra
