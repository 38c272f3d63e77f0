#include "results/issue_rows.h"

#include "results/facts.h"
#include "results/record_checks.h"
#include "text/cp932.h"
#include "text/text.h"
#include "text/utf8.h"

#include <algorithm>

namespace kelvra {

void RowNumbers::push_back(std::size_t number) {
    const auto wide = static_cast<std::uint64_t>(number);
    const std::uint64_t high = wide >> 32;
    if (blocks_.empty() || blocks_.back().high != high)
        blocks_.push_back({high, size_});
    low_.push_back(static_cast<std::uint32_t>(wide));
    ++size_;
}

std::size_t RowNumbers::lower_bound(std::size_t number) const noexcept {
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle] < number)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

namespace {

void prefetch(const char* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address; // only a hint
#endif
}

bool has_code(std::span<const Finding> findings, Check code) noexcept {
    return std::any_of(findings.begin(), findings.end(),
                       [code](const Finding& f) { return f.code == code; });
}

// Whether `code` has a tally line for one column only: then every row with a finding of
// `code` counts for that column, and no row needs reading.
bool single_column(const CsvData& data, IssueKey key) {
    std::size_t columns = 0;
    bool has_key = false;
    for (const IssueCount& line : tally_issues(data)) {
        if (line.key.code != key.code)
            continue;
        ++columns;
        has_key |= line.key == key;
    }
    return has_key && columns == 1;
}

} // namespace

RowNumbers rows_for_issue(const CsvData& data, IssueKey key) {
    RowNumbers rows;
    const auto& numbers = data.issue_row_numbers();
    if (key.code == Check::C001) {
        if (key.column != -1)
            return rows;
        // C001 is recorded first in a row's findings.
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const auto findings = data.findings_at(i);
            if (!findings.empty() && findings.front().code == Check::C001)
                rows.push_back(numbers[i]);
        }
        return rows;
    }
    if (key.column < 0)
        return rows;
    if (single_column(data, key)) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (has_code(data.findings_at(i), key.code))
                rows.push_back(numbers[i]);
        }
        return rows;
    }

    // Several columns share the code: each row with the code is read up to the key's column
    // and its value tested again, as the record's pass tested it.
    const auto column = static_cast<std::size_t>(key.column);
    const bool test_cp932 = data.encoding() == Encoding::utf8;
    // The rows lie scattered over the text; fetching a batch ahead lets the memory system
    // bring them in side by side.
    constexpr std::size_t AHEAD = 16;
    std::string scratch;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i + AHEAD < numbers.size())
            prefetch(data.row_address(numbers[i + AHEAD]));
        if (!has_code(data.findings_at(i), key.code))
            continue;
        std::string_view value;
        bool is_last = false;
        if (!data.pick_value(numbers[i], column, scratch, value, is_last) || value.empty())
            continue;
        if ((record_value_check_bits(data, value, numbers[i], column, is_last, test_cp932) &
             check_bit(key.code)) != 0)
            rows.push_back(numbers[i]);
    }
    return rows;
}

namespace {

bool is_triggering(Check code, char32_t cp, bool outside_cp932_variant) noexcept {
    switch (code) {
    case Check::C002:
        return (cp >= U'0' && cp <= U'9') || (cp >= 0xFF10 && cp <= 0xFF19);
    case Check::C003:
        return cp >= 0xFF61 && cp <= 0xFF9F;
    case Check::C004:
        return outside_cp932_variant ? !cp932_representable(cp) : cp == 0xFFFD;
    case Check::X005:
        return std::ranges::find(INVISIBLE_CHARACTERS, cp) != INVISIBLE_CHARACTERS.end();
    case Check::X007:
        return cp == 0xFFFD || cp == U'縺' || cp == U'繧' || cp == U'繝';
    default:
        return false;
    }
}

void add_range(std::vector<ByteRange>& ranges, std::size_t begin, std::size_t end) {
    if (!ranges.empty() && ranges.back().end == begin)
        ranges.back().end = end;
    else
        ranges.push_back({begin, end});
}

} // namespace

std::vector<ByteRange> triggering_ranges(std::string_view value, Check code, bool test_cp932) {
    std::vector<ByteRange> ranges;
    if (code == Check::C001 || value.empty())
        return ranges;
    const bool last_field = code == Check::C007;
    unsigned holding = value_check_bits(value, test_cp932, last_field);
    if (is_extra_check(code)) {
        std::uint8_t invisible = 0;
        holding |= extra_value_check_bits(value, invisible);
    }
    if ((holding & check_bit(code)) == 0)
        return ranges;

    if (code == Check::C007) {
        std::size_t begin = value.size();
        for (;;) {
            const std::string_view head = value.substr(0, begin);
            if (head.ends_with(' '))
                begin -= 1;
            else if (head.ends_with("\u3000"))
                begin -= 3;
            else
                break;
        }
        ranges.push_back({begin, value.size()});
        return ranges;
    }
    if (code == Check::C006) {
        for (std::size_t pos = value.find("??"); pos != std::string_view::npos;
             pos = value.find("??", pos)) {
            std::size_t end = pos;
            while (end < value.size() && value[end] == '?')
                ++end;
            ranges.push_back({pos, end});
            pos = end;
        }
        return ranges;
    }

    const bool outside_cp932_variant =
        code == Check::C004 && value.find("\uFFFD") == std::string_view::npos;
    std::size_t previous = 0; // start of the character before the current one
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t begin = pos;
        const char32_t cp = next_code_point(value, pos);
        if (code == Check::C005) {
            if (cp == 0x3099 || cp == 0x309A)
                add_range(ranges, begin == 0 ? 0 : previous, pos);
        } else if (is_triggering(code, cp, outside_cp932_variant)) {
            add_range(ranges, begin, pos);
        }
        previous = begin;
    }
    return ranges;
}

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
    if (key.column >= 0 &&
        data.pick_value(row_number, static_cast<std::size_t>(key.column), scratch, value, is_last))
        cells.value = value;
    return cells;
}

void append_tsv_field(std::string& out, std::string_view field) {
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

std::string shorten_middle(std::string_view text, std::size_t limit) {
    const std::size_t length = count_code_points(text);
    if (length <= limit)
        return std::string(text);
    if (limit == 0)
        return {};
    const std::size_t kept = limit - 1; // room for "…"
    const std::size_t head = kept - kept / 2;
    const std::size_t tail = kept / 2;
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
        if (data.row_text(number).find(needle) != std::string_view::npos) {
            kept.push_back(p);
            continue;
        }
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
