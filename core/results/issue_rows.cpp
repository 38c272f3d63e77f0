/*
 * Turns a result's row numbers into cells and tab-separated text, and narrows the list by a search
 * string. Positions and row numbers are different things here: a position indexes the ascending
 * list of rows, and the row number found there looks up the record. filter_issue_rows returns
 * positions in the form append_issue_rows_tsv takes them. Both reuse one scratch string from row
 * to row, so a picked value has to be copied or tested before the next one is fetched.
 */
#include "results/issue_rows.h"

#include "results/attribution.h"
#include "results/facts.h"
#include "text/cp932.h"
#include "text/text.h"
#include "text/utf8.h"

#include <algorithm>

namespace kelvra {

IssueRowCells issue_row_cells(const CsvData& data, IssueKey key, std::size_t row_number,
                              std::string& scratch) {
    IssueRowCells cells;
    cells.row_number = row_number;
    cells.column = issue_column_text(key.column);
    cells.text = data.row_text(row_number);
    if (key.code == Check::C001) {
        const std::size_t fields = data.row(row_number).size();
        cells.value = fmt_number(static_cast<std::int64_t>(fields)) + " / " +
                      fmt_number(static_cast<std::int64_t>(data.column_count())) + " 列";
        return cells;
    }
    std::string_view value;
    bool is_last = false;
    // A negative column must not reach the cast, which would turn it into a huge index. When
    // pick_value returns false the cell stays empty.
    if (key.column >= 0 &&
        data.pick_value(row_number, static_cast<std::size_t>(key.column), scratch, value, is_last))
        cells.value = value;
    return cells;
}

void append_tsv_field(std::string& out, std::string_view field) {
    // Left unquoted, a tab would start another cell and a line break another row. For example, a"b
    // is written as "a""b".
    if (field.find_first_of("\t\n\r\"") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void append_issue_rows_tsv_header(std::string& out) {
    for (std::size_t k = 0; k < std::size(ISSUE_ROWS_HEADER); ++k) {
        if (k != 0)
            out.push_back('\t');
        out.append(ISSUE_ROWS_HEADER[k]);
    }
    out.push_back('\n');
}

void append_issue_row_tsv(std::string& out, const IssueRowCells& cells) {
    out.append(std::to_string(cells.row_number));
    out.push_back('\t');
    append_tsv_field(out, cells.column);
    out.push_back('\t');
    append_tsv_field(out, cells.value);
    out.push_back('\t');
    append_tsv_field(out, cells.text);
    out.push_back('\n');
}

void append_issue_rows_tsv(std::string& out, const CsvData& data, IssueKey key,
                           const RowNumbers& rows, std::span<const std::size_t> positions) {
    append_issue_rows_tsv_header(out);
    std::string scratch;
    // p is a position, not a row number: with rows 4, 9 and 12, position 1 writes row 9.
    for (const std::size_t p : positions)
        append_issue_row_tsv(out, issue_row_cells(data, key, rows[p], scratch));
}

std::string issue_rows_title(IssueKey key, std::string_view column_name) {
    std::string title = "該当行 — ";
    title.append(check_code(key.code)).append(" ").append(short_name(key.code));
    if (key.code != Check::C001)
        title.append("（").append(column_name).append("）");
    return title;
}

std::string jump_note(std::size_t wanted, std::size_t chosen) {
    if (wanted == chosen)
        return {};
    const auto number = [](std::size_t n) { return fmt_number(static_cast<std::int64_t>(n)); };
    return number(wanted) + " 行目は一覧にありません。" + (chosen > wanted ? "次の " : "最後の ") +
           number(chosen) + " 行目を選びました";
}

std::string shorten_middle(std::string_view text, std::size_t limit) {
    const std::size_t length = count_code_points(text);
    if (length <= limit)
        return std::string(text);
    // Without this exit, limit - 1 would wrap around to the largest size_t.
    if (limit == 0)
        return {};
    const std::size_t kept = limit - 1; // room for "…"
    // An odd remainder favours the start: for limit 6, kept is 5, head 3 and tail 2, so
    // "abcdefghij" becomes "abc…ij".
    const std::size_t head = kept - kept / 2;
    const std::size_t tail = kept / 2;
    // The lengths so far count code points, while substr cuts by bytes; converting both cut points
    // keeps multi-byte characters whole.
    const std::size_t head_bytes = utf8_prefix_bytes(text, head);
    const std::size_t tail_start = utf8_prefix_bytes(text, length - tail);
    std::string out(text.substr(0, head_bytes));
    out.append("…").append(text.substr(tail_start));
    return out;
}

std::vector<std::size_t> filter_issue_rows(const CsvData& data, IssueKey key,
                                           const RowNumbers& rows, std::string_view needle) {
    std::vector<std::size_t> kept;
    if (needle.empty()) {
        kept.resize(rows.size());
        for (std::size_t p = 0; p < rows.size(); ++p)
            kept[p] = p;
        return kept;
    }
    // The value is tested as well as the text: a quoted value's doubled quotes are single in
    // the value only.
    std::string scratch;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const std::size_t number = rows[p];
        // A match in the text settles the row without picking its value, and the continue keeps
        // the position from being added twice.
        if (data.row_text(number).find(needle) != std::string_view::npos) {
            kept.push_back(p);
            continue;
        }
        // The value shown for C001 is a pair of counts rather than a field of the row, so only the
        // text is searched.
        if (key.code == Check::C001)
            continue;
        std::string_view value;
        bool is_last = false;
        if (data.pick_value(number, static_cast<std::size_t>(key.column), scratch, value,
                            is_last) &&
            value.find(needle) != std::string_view::npos)
            kept.push_back(p);
    }
    return kept;
}

} // namespace kelvra
