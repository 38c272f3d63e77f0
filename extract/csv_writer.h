#pragma once

#include "extract/extraction_item.h"
#include "extract/output_encoding.h"
#include "platform/byte_sink.h"
#include "progress.h"
#include "read/csv_data.h"
#include "repair/repair.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kelvra {

enum class WriteStatus {
    written,
    sink_failed,   // the sink refused a chunk
    not_encodable, // a character has no CP932 code (never after a passing pre-check)
    cancelled,     // the progress hook asked to stop
};

// What an extraction does besides copying the chosen columns.
struct ExtractionOptions {
    // Applied to every name and value written, before quoting and encoding.
    RepairRules repairs;
    OutputLineEnd line_end = OutputLineEnd::crlf;
};

namespace detail {
class RecordWriter;
}

// Writes records of any fields by the rules of the extraction file below (quoting, CR LF,
// encodings, chunks of about a mebibyte), for other lists written as CSV.
class CsvRecordWriter {
  public:
    CsvRecordWriter(OutputEncoding encoding, ByteSink& sink);
    ~CsvRecordWriter();
    CsvRecordWriter(const CsvRecordWriter&) = delete;
    CsvRecordWriter& operator=(const CsvRecordWriter&) = delete;

    // One record; the first one written is the file's first.
    void record(std::span<const std::string_view> fields);
    // Whether everything so far was taken and could be encoded.
    [[nodiscard]] bool ok() const noexcept;
    // Sends what is left; returns the final status.
    [[nodiscard]] WriteStatus finish();

  private:
    std::unique_ptr<detail::RecordWriter> writer_;
    bool first_ = true;
};

// Writes the extraction file of `items` to `sink`, in chunks of about a mebibyte, over the
// rows of `data`: comma-separated, CR LF after every record, a field quoted only when it holds
// a comma, a double quote or one of the reader's line boundaries (CR, LF, U+000B, U+000C,
// U+001C to U+001E, U+0085, U+2028, U+2029), and the file's first field also when it fills the
// delimiter sample (DELIMITER_SAMPLE_CHARS characters) and a tab, semicolon or pipe lies
// there; inner double quotes doubled, a record of one empty field written as "". Record 1
// holds the items' names; then one record per source row from row 2 in mode header, from
// row 1 otherwise. A row shorter than an item's column and every blank item give empty
// fields. The bytes are UTF-8 without byte-order mark, the same after EF BB BF, or CP932.
//
// `progress`, when given, counts the data records written out of all of them; it is told
// before the first, every few thousand records and once more when everything went to the sink,
// and returning false stops the write there.
//
// `options` may repair the names and values on the way (repair_value on each, before quoting
// and encoding) and end records with LF. With repairs, `counts` (when given) receives what
// each rule changed, names included, and `change_log` (when given) the change log: its header
// and one record per changed value, names first, then row by row in item order. Without
// repairs the bytes are exactly those of the plain extraction and the change log is its header.
[[nodiscard]] WriteStatus
write_extraction(const CsvData& data, std::span<const ExtractionItem> items, HeaderMode mode,
                 OutputEncoding encoding, ByteSink& sink, const ProgressHook& progress = {},
                 const ExtractionOptions& options = {}, RepairCounts* counts = nullptr,
                 ByteSink* change_log = nullptr);

// The whole extraction file in memory; empty with `status` set when it cannot be encoded.
[[nodiscard]] std::string extraction_bytes(const CsvData& data,
                                           std::span<const ExtractionItem> items, HeaderMode mode,
                                           OutputEncoding encoding, WriteStatus* status = nullptr,
                                           const ExtractionOptions& options = {});

} // namespace kelvra
