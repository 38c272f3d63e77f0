/*
 * Writes the listed rows as a four-field CSV file in a chosen encoding. The export first scans the
 * rows' text for characters CP932 lacks, then gives save_output a callback that streams the
 * records into a sink; the in-memory variant runs the same writer over a string. `positions` holds
 * indices into `rows`, and `rows` yields the row numbers asked of the data, so part of a list can
 * be written, in the order given. The default name and path come from the source path and the key
 * alone.
 */
#include "extract/issue_rows_export.h"

#include "extract/cp932_precheck.h"
#include "platform/paths.h"
#include "platform/save_file.h"
#include "text/cp932.h"
#include "text/text.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace kelvra {

namespace {

// What the refusal names: the four fields of the list, of which only the row's text can hold
// a character outside CP932 (the value is part of it).
std::array<ExtractionItem, 4> list_items() {
    std::array<ExtractionItem, 4> items;
    for (std::size_t k = 0; k < items.size(); ++k)
        items[k] = ExtractionItem::blank(std::string(ISSUE_ROWS_HEADER[k]));
    return items;
}
// Index of the row's text in list_items, by which a refusal names the field; it has to follow the
// order of ISSUE_ROWS_HEADER.
constexpr std::size_t TEXT_ITEM = 3;

} // namespace

WriteStatus write_issue_rows_csv(const CsvData& data, IssueKey key, const RowNumbers& rows,
                                 std::span<const std::size_t> positions, OutputEncoding encoding,
                                 ByteSink& sink, const ProgressHook& progress) {
    CsvRecordWriter writer(encoding, sink);
    writer.record(ISSUE_ROWS_HEADER);
    constexpr std::size_t RECORDS_PER_REPORT = 4096;
    const std::uint64_t total = positions.size();
    std::string scratch;
    for (std::size_t i = 0; i < positions.size() && writer.ok(); ++i) {
        // Asked before records 0, 4096, 8192 and so on, so a hook can stop the write before the
        // first data record; an empty list goes straight to the closing report.
        if (i % RECORDS_PER_REPORT == 0 && progress && !progress(i, total))
            return WriteStatus::cancelled;
        IssueRowCells cells = issue_row_cells(data, key, rows[positions[i]], scratch);
        // The refusal check reads only the rows' text, so a column dash that CP932 lacks would
        // pass it and fail in the writer.
        if (encoding == OutputEncoding::cp932 && key.column < 0)
            cells.column = "―";
        const std::string number = std::to_string(cells.row_number);
        const std::array<std::string_view, 4> fields{number, cells.column, cells.value, cells.text};
        writer.record(fields);
    }
    const WriteStatus status = writer.finish();
    // The closing report can still cancel, although the records have gone to the writer by then.
    if (status == WriteStatus::written && progress && !progress(total, total))
        return WriteStatus::cancelled;
    return status;
}

std::string issue_rows_csv_bytes(const CsvData& data, IssueKey key, const RowNumbers& rows,
                                 std::span<const std::size_t> positions, OutputEncoding encoding,
                                 WriteStatus* status) {
    std::string out;
    StringSink sink(out);
    const WriteStatus result = write_issue_rows_csv(data, key, rows, positions, encoding, sink);
    if (status != nullptr)
        *status = result;
    // A stopped write may have left part of the file in `out`.
    if (result != WriteStatus::written)
        out.clear();
    return out;
}

std::string issue_rows_cp932_refusal(const CsvData& data, const RowNumbers& rows,
                                     std::span<const std::size_t> positions) {
    std::vector<Cp932Failure> failures;
    for (const std::size_t p : positions) {
        const std::size_t number = rows[p];
        const std::string_view text = data.row_text(number);
        std::size_t pos = 0;
        // Repeats are sought only from here on, within one row: 😀 twice in row 12 gives one
        // failure, and once more in row 15 gives another.
        const std::size_t row_begin = failures.size();
        while (pos < text.size()) {
            const char32_t cp = next_code_point(text, pos);
            if (cp932_representable(cp))
                continue;
            const bool repeat = std::any_of(
                failures.begin() + static_cast<std::ptrdiff_t>(row_begin), failures.end(),
                [cp](const Cp932Failure& f) { return f.character == cp; });
            if (!repeat)
                failures.push_back({number, TEXT_ITEM, cp});
        }
    }
    if (failures.empty())
        return {};
    return cp932_refusal_message(failures, list_items());
}

ExportResult export_issue_rows(const CsvData& data, IssueKey key, const RowNumbers& rows,
                               std::span<const std::size_t> positions, OutputEncoding encoding,
                               const std::string& path, const ProgressHook& progress) {
    try {
        // The refusal is decided before the target is touched, as in the extraction.
        if (encoding == OutputEncoding::cp932) {
            const std::string refusal = issue_rows_cp932_refusal(data, rows, positions);
            if (!refusal.empty())
                return {ExportResult::Kind::refused, refusal};
        }
        // The callback can only answer true or false, so this flag keeps a cancel apart from other
        // unfinished writes.
        bool cancelled = false;
        const SaveResult result = save_output(path, [&](ByteSink& sink) {
            const WriteStatus status =
                write_issue_rows_csv(data, key, rows, positions, encoding, sink, progress);
            cancelled = status == WriteStatus::cancelled;
            return status == WriteStatus::written;
        });
        // Tested before the result kind, since an abandoned save would otherwise be reported as a
        // failure.
        if (cancelled)
            return {ExportResult::Kind::cancelled, {}};
        switch (result.kind) {
        case SaveResult::Kind::saved:
            return {};
        case SaveResult::Kind::failed:
            return {ExportResult::Kind::failed, result.text};
        case SaveResult::Kind::abandoned:
            break;
        }
        return {ExportResult::Kind::failed, "CP932に変換できない文字があります。"};
    } catch (const std::bad_alloc&) {
        return {ExportResult::Kind::failed, std::strerror(ENOMEM)};
    }
}

std::string default_issue_rows_name(std::string_view source_path, IssueKey key) {
    std::string name = file_stem(file_name(source_path)) + "_該当行_";
    name.append(check_code(key.code));
    // key.column is 0-based, so 2 gives 列3; a negative one adds nothing to the name.
    if (key.column >= 0)
        name.append("_列").append(std::to_string(key.column + 1));
    return name + ".csv";
}

std::string default_issue_rows_path(std::string_view source_path, IssueKey key) {
    const std::string folder = parent_folder(source_path);
    const std::string name = default_issue_rows_name(source_path, key);
    // Joining an empty folder with a slash would turn a relative name into one at the root.
    if (folder.empty())
        return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

} // namespace kelvra
