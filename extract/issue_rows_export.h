#pragma once

// The list of a result line's rows written as a CSV file: the extraction's writer, encodings
// and CP932 refusal over the cells of the list.

#include "extract/csv_writer.h"
#include "extract/export.h"
#include "extract/output_encoding.h"
#include "platform/byte_sink.h"
#include "results/issue_rows.h"

#include <span>
#include <string>

namespace kelvra {

// Writes the header record (行番号, 列, 値, 行の内容) and one record per listed row at
// `positions` in `rows`, with the cells of the copy: the row number in plain digits, the
// column, the value and the row's text. CP932 has no code for the dash of C001's column
// (U+2014); there the file holds CP932's own dash (0x815C, read back as U+2015).
[[nodiscard]] WriteStatus write_issue_rows_csv(const CsvData& data, IssueKey key,
                                               const RowNumbers& rows,
                                               std::span<const std::size_t> positions,
                                               OutputEncoding encoding, ByteSink& sink,
                                               const ProgressHook& progress = {});

// The whole file in memory; empty with `status` set when it cannot be encoded.
[[nodiscard]] std::string issue_rows_csv_bytes(const CsvData& data, IssueKey key,
                                               const RowNumbers& rows,
                                               std::span<const std::size_t> positions,
                                               OutputEncoding encoding,
                                               WriteStatus* status = nullptr);

// The text of a CP932 refusal, as the extraction words it: every character of the listed
// rows' text that CP932 cannot represent, by row ("[12行目 / 行の内容]"). Empty when a CP932
// file can be written.
[[nodiscard]] std::string issue_rows_cp932_refusal(const CsvData& data, const RowNumbers& rows,
                                                   std::span<const std::size_t> positions);

// Writes the file to `path` through save_output: nothing is touched unless the content is
// complete, and a CP932 refusal touches nothing.
[[nodiscard]] ExportResult export_issue_rows(const CsvData& data, IssueKey key,
                                             const RowNumbers& rows,
                                             std::span<const std::size_t> positions,
                                             OutputEncoding encoding, const std::string& path,
                                             const ProgressHook& progress = {});

// The proposed name: the source file's stem, "_該当行_", the code and, but for C001, "_列"
// and the 1-based column number: "data_該当行_C003_列3.csv".
[[nodiscard]] std::string default_issue_rows_name(std::string_view source_path, IssueKey key);
[[nodiscard]] std::string default_issue_rows_path(std::string_view source_path, IssueKey key);

} // namespace kelvra
