/*
 * Traces recorded findings back to the columns, cells and bytes they concern by running the value
 * predicates again on the text of the row. Questions about keys, rows and marks begin with the
 * recorded findings, filtered by header mode, and read a row only where a column has to be found.
 * Those reads go through value_checks, whose bits decide the rows of a key, the fields of a row,
 * the reasons of a cell and the ranges to highlight. The object holds a reference to the record,
 * which must outlive it, and a fixed mode, so its methods can be called in whatever order suits
 * the caller.
 */
#include "results/attribution.h"

#include "text/cp932.h"
#include "text/utf8.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace kelvra {

namespace {

void prefetch(const char* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address; // only a hint
#endif
}

// A finding counts only where it also holds under `mode`, so a row whose X002 belongs to the other
// reading of row 1 is passed over.
bool has_code(std::span<const Finding> findings, Check code, HeaderMode mode) noexcept {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const Finding& f) { return f.code == code && finding_holds(f, mode); });
}

// Whether `code` has an active key in any column.
bool code_active(const std::set<IssueKey>& active, Check code) {
    // The smallest possible column makes the search land on the first key of `code`, or on a later
    // check's key if it has none. With keys {C002, 3} and {C004, 1}, asking for C003 lands on
    // C004's key, and the comparison of codes below turns that into false.
    const auto it = active.lower_bound({code, std::numeric_limits<std::int64_t>::min()});
    return it != active.end() && it->code == code;
}

// The checks of a bit set (check_bit), in check order.
template <class Visit> void for_each_check(std::uint32_t bits, Visit visit) {
    // Each step clears the lowest set bit, so 0b1010 visits check 1, then check 3. This relies on
    // a check's bit position being its enumerator value. ALT_REASON_BIT is masked out first
    // because it qualifies C004 and is no check; left in, it would be cast to a Check.
    for (std::uint32_t rest = bits & ~ALT_REASON_BIT; rest != 0; rest &= rest - 1)
        visit(static_cast<Check>(std::countr_zero(rest)));
}

// Judges one character at a time, so it serves only the checks whose ranges come from the
// character scan in triggering_ranges. A check that falls to the default marks no character there.
bool is_triggering(Check code, char32_t cp, bool outside_cp932_variant) noexcept {
    switch (code) {
    case Check::C002:
        return (cp >= U'0' && cp <= U'9') || (cp >= 0xFF10 && cp <= 0xFF19);
    case Check::C003:
        return cp >= 0xFF61 && cp <= 0xFF9F;
    case Check::C004:
        // C004 has two reasons and a value is highlighted for one of them: either its replacement
        // characters, or the characters that CP932 lacks.
        return outside_cp932_variant ? !cp932_representable(cp) : cp == 0xFFFD;
    case Check::X005:
        return std::ranges::find(INVISIBLE_CHARACTERS, cp) != INVISIBLE_CHARACTERS.end();
    case Check::X007:
        // UTF-8 kana begin with the bytes E3 81, E3 82 or E3 83, and these pairs read as CP932
        // give exactly the three kanji tested here.
        return cp == 0xFFFD || cp == U'縺' || cp == U'繧' || cp == U'繝';
    default:
        return false;
    }
}

// Compares with the last range only, so callers must add ranges from left to right. Adding {0, 1}
// and then {1, 2} leaves the single range {0, 2}; adding {3, 4} after that starts a new one.
void add_range(std::vector<ByteRange>& ranges, std::size_t begin, std::size_t end) {
    if (!ranges.empty() && ranges.back().end == begin)
        ranges.back().end = end;
    else
        ranges.push_back({begin, end});
}

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

// Where the run of spaces (U+0020, U+3000) at the end of `value` starts.
std::size_t trailing_spaces_start(std::string_view value) noexcept {
    // The two kinds of space may alternate, so both are tried again after each step. For "ab", a
    // U+0020 and a U+3000, `begin` goes from 6 to 3 (the wide space takes three bytes) and then to
    // 2. A value of nothing but spaces ends at 0, where the empty head matches neither.
    std::size_t begin = value.size();
    for (;;) {
        const std::string_view head = value.substr(0, begin);
        if (head.ends_with(' '))
            begin -= 1;
        else if (head.ends_with(IDEOGRAPHIC_SPACE))
            begin -= IDEOGRAPHIC_SPACE.size();
        else
            return begin;
    }
}

// Where the run of spaces (U+0020, U+3000) at the start of `value` ends.
std::size_t leading_spaces_end(std::string_view value) noexcept {
    // Only whole matched spaces are added, so `end` never passes value.size() and substr cannot
    // throw out of this noexcept function. A value of nothing but spaces gives value.size().
    std::size_t end = 0;
    for (;;) {
        const std::string_view tail = value.substr(end);
        if (tail.starts_with(' '))
            end += 1;
        else if (tail.starts_with(IDEOGRAPHIC_SPACE))
            end += IDEOGRAPHIC_SPACE.size();
        else
            return end;
    }
}

} // namespace

std::string reasons_text(const CellReasons& reasons) {
    std::string text;
    // The separator goes before a line and not after it, so the text never ends in a newline.
    const auto add_line = [&](std::string_view line) {
        if (!text.empty())
            text.push_back('\n');
        text.append(line);
    };
    for (const Finding& finding : reasons.own)
        add_line(reason_text(finding));
    if (reasons.other.empty())
        return text;
    // This newline ends the last own line, and the one that add_line puts before the next reason
    // makes the empty line. Without own reasons the text is still empty, and the others start at
    // the top.
    if (!text.empty())
        text.push_back('\n'); // an empty line between the cell's own reasons and the others
    for (const Finding& finding : reasons.other)
        add_line(reason_text(finding));
    add_line(OTHER_COLUMN_NOTE);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Keys and their rows

RowNumbers Attribution::rows_for(IssueKey key) const {
    RowNumbers rows;
    if (!valid_issue_column(key.code, key.column))
        return rows;
    const auto& numbers = data_.issue_row_numbers();
    // The recorded findings settle a row check without reading a row. The header mode needs no
    // test either, since finding_holds can refuse X002 only, which is a value check.
    if (is_row_check(key.code)) {
        // A row check is recorded first in a row's findings.
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const auto findings = data_.findings_at(i);
            if (!findings.empty() && findings.front().code == key.code)
                rows.push_back(numbers[i]);
        }
        return rows;
    }

    // Where `code` has a line for one column only, every row with a finding of it counts for
    // that column, and no row needs reading.
    std::size_t columns = 0;
    bool has_key = false;
    // Counts the columns that share the code and looks for the key itself. If C002 has lines for
    // columns 1 and 4, a recorded C002 does not tell which of them it came from, so the rows must
    // be read; with a line for column 4 alone, the finding is proof enough.
    for (const IssueCount& line : tally()) {
        if (line.key.code == key.code) {
            ++columns;
            has_key |= line.key == key;
        }
    }
    if (!has_key)
        return rows;
    if (columns == 1) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (has_code(data_.findings_at(i), key.code, mode_))
                rows.push_back(numbers[i]);
        }
        return rows;
    }

    // Several columns share the code: each row with the code is read up to the key's column
    // and its value tested again, as the record's pass tested it.
    const auto column = static_cast<std::size_t>(key.column);
    // The rows lie scattered over the text; fetching a batch ahead lets the memory system
    // bring them in side by side.
    constexpr std::size_t AHEAD = 16;
    std::string scratch;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The last AHEAD rows have nothing left to fetch ahead, and without this test the index
        // would run past the end of `numbers`.
        if (i + AHEAD < numbers.size())
            prefetch(data_.row_address(numbers[i + AHEAD]));
        // The recorded findings rule out most of the work cheaply: a row without the code is never
        // picked apart.
        if (!has_code(data_.findings_at(i), key.code, mode_))
            continue;
        std::string_view value;
        bool is_last = false;
        if (!data_.pick_value(numbers[i], column, scratch, value, is_last) || value.empty())
            continue;
        // Asking for this one check avoids the CP932 look-up unless the key is C004's. The result
        // is masked all the same, because value_checks may also return bits that were not asked
        // for.
        if ((value_checks(value, numbers[i], column, is_last, nullptr, check_bit(key.code)) &
             check_bit(key.code)) != 0)
            rows.push_back(numbers[i]);
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// One row

bool Attribution::has_findings_at(std::size_t i) const noexcept {
    // Being listed among the rows with findings is not enough: a row whose only finding is an X002
    // for the other reading of row 1 has none under this mode.
    const auto findings = data_.findings_at(i);
    return std::any_of(findings.begin(), findings.end(),
                       [&](const Finding& f) { return finding_holds(f, mode_); });
}

RowFindings Attribution::row_findings_at(std::size_t i) const noexcept {
    RowFindings row;
    for (const Finding& finding : data_.findings_at(i)) {
        // Several fields can record the same check, and only the first finding supplies the row's
        // reason. Findings C002, C007, C002 give the order {C002, C007} and a count of 2. Dropping
        // repeats also keeps `count` within `order`, which has room for each check once.
        if (!finding_holds(finding, mode_) || row.has(finding.code))
            continue;
        row.checks |= check_bit(finding.code);
        row.first[check_index(finding.code)] = finding;
        row.order[row.count++] = finding.code;
    }
    return row;
}

RowFindings Attribution::row_findings(std::size_t row_number) const noexcept {
    const auto& numbers = data_.issue_row_numbers();
    // Needs the row numbers in ascending order. The search stops at the first number not below
    // `row_number`, so equality has to be tested: with rows 3, 7 and 9, asking for 7 gives index
    // 1, while asking for 8 lands on 9 and gives no findings.
    const auto it = std::lower_bound(numbers.begin(), numbers.end(), row_number);
    if (it == numbers.end() || *it != row_number)
        return {};
    return row_findings_at(static_cast<std::size_t>(it - numbers.begin()));
}

void Attribution::append_field_hits(std::size_t i, Row& row, std::vector<FieldHit>& out) const {
    // Each field adds at most one finding per check, so the row's findings other than its row
    // checks are exactly the set bits of its fields: once they are all placed, the rest of the
    // row holds none.
    std::size_t unplaced = 0;
    std::uint32_t row_checks = 0; // the value checks with findings in this row
    for (const Finding& finding : data_.findings_at(i)) {
        if (is_row_check(finding.code) || !finding_holds(finding, mode_))
            continue;
        // Counts findings, not distinct checks. With C002 in two fields and C007 in one,
        // `unplaced` starts at 3; a first field with both checks brings it to 1, and the field
        // with the other C002 ends the scan.
        ++unplaced;
        row_checks |= check_bit(finding.code);
    }
    if (unplaced == 0)
        return; // only row checks: no field to scan
    const std::size_t number = data_.issue_row_numbers()[i];
    data_.read_row(number, row);
    const std::size_t fields = row.size();
    for (std::size_t c = 0; c < fields && unplaced != 0; ++c) {
        const std::string_view value = row[c];
        if (value.empty())
            continue;
        // The final mask does more than drop unrecorded checks: it also removes ALT_REASON_BIT,
        // which popcount would otherwise count as a placed finding.
        const std::uint32_t checks =
            value_checks(value, number, c, c + 1 == fields, nullptr, row_checks) & row_checks;
        if (checks == 0)
            continue;
        out.push_back({static_cast<std::uint32_t>(c), checks});
        // The subtraction is capped because `unplaced` is unsigned: going below zero would wrap to
        // a huge number and the scan would no longer stop early.
        unplaced -= std::min<std::size_t>(unplaced, std::popcount(checks));
    }
}

std::vector<std::int64_t> Attribution::columns_for(std::size_t row_number, Check code) const {
    std::vector<std::int64_t> columns;
    if (is_row_check(code))
        return {WHOLE_ROW_COLUMN};
    // Row numbers start at 1, so 0 is outside the record just as a number beyond the last row is.
    // The row check has already returned by then, since its answer does not depend on the row.
    if (row_number < 1 || row_number > data_.row_count())
        return columns;
    const Row row = data_.row(row_number);
    const std::size_t fields = row.size();
    for (std::size_t c = 0; c < fields; ++c) {
        const std::string_view value = row[c];
        if (!value.empty() &&
            (value_checks(value, row_number, c, c + 1 == fields) & check_bit(code)) != 0)
            columns.push_back(static_cast<std::int64_t>(c));
    }
    return columns;
}

// ---------------------------------------------------------------------------------------------
// One value

unsigned Attribution::value_checks(std::string_view value, std::size_t row_number,
                                   std::size_t column, bool is_last, std::uint8_t* invisible,
                                   std::uint32_t wanted) const noexcept {
    // The look-up of every character in the CP932 table is needed only where C004 is asked for.
    const bool test_cp932 = data_.tests_cp932() && (wanted & check_bit(Check::C004)) != 0;
    // `wanted` only saves the costly look-up and does not narrow the result, so callers that need
    // particular checks mask what they get.
    unsigned bits = value_check_bits(value, test_cp932, is_last);
    // Returning here leaves `*invisible` untouched, so a caller that reads it must set it
    // beforehand, as cell_reasons does.
    if (!data_.extra_checks())
        return bits;
    std::uint8_t character = 0;
    bits |= extra_value_check_bits(value, character);
    if (invisible != nullptr)
        *invisible = character;
    // X002 tests the column's data values: row 1 is one of them only where it is data.
    const FirstRow reading = first_row_reading(mode_);
    // A first row that is not read as data is left out, while rows from 2 on are always tested.
    // The zero-led length is asked for under the same reading, so the value and the column's
    // yardstick agree on whether row 1 belongs to the data.
    if ((row_number >= 2 || reading == FirstRow::data) &&
        lost_leading_zero(value, data_.zero_led_length(column, reading)))
        bits |= check_bit(Check::X002);
    return bits;
}

std::vector<ByteRange> Attribution::triggering_ranges(std::string_view value,
                                                      std::size_t row_number, std::size_t column,
                                                      bool is_last, Check code) const {
    std::vector<ByteRange> ranges;
    // The check must hold for the value before anything is located. The cases below depend on
    // this: X004 can take the first byte, and C007 can expect a space at the end, without testing
    // again.
    if (is_row_check(code) || value.empty() ||
        (value_checks(value, row_number, column, is_last) & check_bit(code)) == 0)
        return ranges;

    switch (code) {
    case Check::C007:
        // For "ab" followed by two ordinary spaces this gives {2, 4}.
        ranges.push_back({trailing_spaces_start(value), value.size()});
        return ranges;
    case Check::X006:
        ranges.push_back({0, leading_spaces_end(value)});
        return ranges;
    case Check::X004:
        ranges.push_back({0, 1}); // "=", "+", "-" or "@"
        return ranges;
    case Check::X001:
    case Check::X002:
    case Check::X003:
        ranges.push_back({0, value.size()});
        return ranges;
    case Check::C006:
        for (std::size_t pos = value.find("??"); pos != std::string_view::npos;
             pos = value.find("??", pos)) {
            std::size_t end = pos;
            while (end < value.size() && value[end] == '?')
                ++end;
            ranges.push_back({pos, end});
            pos = end;
        }
        return ranges;
    default:
        break;
    }

    // A replacement character anywhere in the value selects the first variant, and characters
    // outside CP932 are then not highlighted. They are looked for only when no U+FFFD is present.
    const bool outside_cp932_variant =
        code == Check::C004 && value.find("\uFFFD") == std::string_view::npos;
    std::size_t previous = 0; // start of the character before the current one
    std::size_t pos = 0;
    // next_code_point moves `pos` past the character it decodes, so `begin` and `pos` enclose
    // exactly that character's bytes.
    while (pos < value.size()) {
        const std::size_t begin = pos;
        const char32_t cp = next_code_point(value, pos);
        if (code == Check::C005) {
            // U+3099 and U+309A are the combining voiced and semi-voiced sound marks. The range
            // starts at the character before, so か (three bytes) with U+3099 (three bytes) gives
            // {0, 6}. A mark at the very start of the value has no base and stands alone.
            if (cp == 0x3099 || cp == 0x309A)
                add_range(ranges, begin == 0 ? 0 : previous, pos);
        } else if (is_triggering(code, cp, outside_cp932_variant)) {
            add_range(ranges, begin, pos);
        }
        previous = begin;
    }
    return ranges;
}

// ---------------------------------------------------------------------------------------------
// Marks

bool Attribution::row_is_active(std::size_t row_number, const std::set<IssueKey>& active) const {
    if (active.empty())
        return false;
    const RowFindings row = row_findings(row_number);
    std::uint32_t wanted = 0; // the row's value checks with an active key somewhere
    bool found = false;
    // Row checks are settled from the findings alone. A value check with an active key somewhere
    // is only a candidate, because the key may be for a column where this row's value does not
    // make it hold.
    for_each_check(row.checks, [&](Check code) {
        if (is_row_check(code))
            found |= active.contains({code, WHOLE_ROW_COLUMN});
        else if (code_active(active, code))
            wanted |= check_bit(code);
    });
    if (found || wanted == 0)
        return found;
    // Only now is the row read: to find the columns of its checks.
    Row fields;
    data_.read_row(row_number, fields);
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const std::string_view value = fields[c];
        if (value.empty())
            continue;
        // Passing `wanted` keeps the CP932 look-up out unless an active C004 is in question, and
        // the mask keeps other checks from matching keys.
        const unsigned bits =
            value_checks(value, row_number, c, c + 1 == fields.size(), nullptr, wanted) & wanted;
        bool hit = false;
        for_each_check(bits, [&](Check code) {
            hit |= active.contains({code, static_cast<std::int64_t>(c)});
        });
        if (hit)
            return true;
    }
    // Reached when the checks hold only in columns without an active key. With C002 found in
    // column 5 and its only active key for column 2, the row is not active, although cell_marked
    // is true for its cell in column 2.
    return false;
}

std::vector<Finding> Attribution::row_mark(const RowFindings& row,
                                           const std::set<IssueKey>& active) const {
    std::vector<Finding> mark;
    for (std::size_t k = 0; k < row.count; ++k) {
        const Check code = row.order[k];
        // Row checks are keyed under WHOLE_ROW_COLUMN, so their findings appear here and never
        // among the reasons of a cell.
        if (is_row_check(code) && active.contains({code, WHOLE_ROW_COLUMN}))
            mark.push_back(row.first_of(code));
    }
    return mark;
}

bool Attribution::cell_marked(const RowFindings& row, std::size_t column,
                              const std::set<IssueKey>& active) {
    bool marked = false;
    for_each_check(row.checks, [&](Check code) {
        marked |= !is_row_check(code) && active.contains({code, static_cast<std::int64_t>(column)});
    });
    return marked;
}

CellReasons Attribution::cell_reasons(std::size_t row_number, std::size_t column,
                                      const std::set<IssueKey>& active) const {
    const RowFindings row = row_findings(row_number);
    // Tested from the findings first, so that an unmarked cell costs no reading of its row.
    if (!cell_marked(row, column, active))
        return {};
    std::string scratch;
    std::string_view value;
    bool is_last = false;
    // A row too short for this column can still be marked there by another column's finding. The
    // empty value then gives no reasons of its own, and the active ones are listed under `other`.
    if (!data_.pick_value(row_number, column, scratch, value, is_last))
        value = {};
    return cell_reasons(row, value, row_number, column, is_last, active);
}

CellReasons Attribution::cell_reasons(const RowFindings& row, std::string_view value,
                                      std::size_t row_number, std::size_t column, bool is_last,
                                      const std::set<IssueKey>& active) const {
    CellReasons reasons;
    const auto key_active = [&](Check code) {
        return active.contains({code, static_cast<std::int64_t>(column)});
    };
    std::uint8_t invisible = 0;
    const unsigned own =
        value.empty() ? 0 : value_checks(value, row_number, column, is_last, &invisible);
    // The cell's own value decides the variant of its reasons (C004's, X005's character).
    for_each_check(own & row.checks, [&](Check code) {
        if (!key_active(code))
            return;
        reasons.own.push_back({code, code == Check::C004 && (own & ALT_REASON_BIT) != 0,
                               code == Check::X005 ? invisible : std::uint8_t{0}});
    });
    // Lists the checks that mark this cell through its column although its own value does not make
    // them hold. If C002 is active in column 2 and the row has it only in column 5, a cell "abc"
    // in column 2 gets it here, while "12" gets it under `own`. Testing `own` keeps a check from
    // being listed twice.
    for (std::size_t k = 0; k < row.count; ++k) {
        const Check code = row.order[k];
        if (!is_row_check(code) && (own & check_bit(code)) == 0 && key_active(code))
            reasons.other.push_back(row.first_of(code));
    }
    return reasons;
}

std::optional<MarkPosition>
Attribution::next_mark(MarkPosition from, const std::set<IssueKey>& active, bool forward) const {
    if (active.empty())
        return std::nullopt;
    // The active columns of each check, ascending (the set is ordered by check, then column).
    PerCheck<std::vector<std::int64_t>> columns;
    // Grouping the keys by check once lets each row be answered with binary searches in the lists
    // of its own checks.
    for (const IssueKey& key : active)
        columns[check_index(key.code)].push_back(key.column);

    // The first mark of a row after `after` (or the last before it), among the marks of its
    // checks.
    const auto mark_in = [&](const RowFindings& row, std::int64_t after) {
        // Both searches are strict, so the starting mark is never returned again. With active
        // columns 1, 4 and 7 and `after` 4, going forward gives 7 and going back gives 1. Across
        // the row's checks the nearest candidate wins.
        std::optional<std::int64_t> best;
        for_each_check(row.checks, [&](Check code) {
            const auto& list = columns[check_index(code)];
            if (forward) {
                const auto it = std::upper_bound(list.begin(), list.end(), after);
                if (it != list.end() && (!best || *it < *best))
                    best = *it;
            } else {
                const auto it = std::lower_bound(list.begin(), list.end(), after);
                if (it != list.begin() && (!best || *(it - 1) > *best))
                    best = *(it - 1);
            }
        });
        return best;
    };

    const auto& numbers = data_.issue_row_numbers();
    const auto first = std::lower_bound(numbers.begin(), numbers.end(), from.row);
    // One below WHOLE_ROW_COLUMN, because the forward search looks for columns greater than its
    // start and would otherwise skip the row's own mark.
    constexpr std::int64_t BEFORE_ALL = WHOLE_ROW_COLUMN - 1;
    constexpr std::int64_t AFTER_ALL = std::numeric_limits<std::int64_t>::max();
    if (forward) {
        for (auto it = first; it != numbers.end(); ++it) {
            const RowFindings row = row_findings_at(static_cast<std::size_t>(it - numbers.begin()));
            // The starting column limits the search in the starting row only; a later row is
            // searched from before its own mark.
            if (const auto column = mark_in(row, *it == from.row ? from.column : BEFORE_ALL))
                return MarkPosition{*it, *column};
        }
        return std::nullopt;
    }
    // The loop steps back before it looks, so the start is one past the first row to examine. With
    // rows 3, 7 and 9, starting from row 7 begins at 9 and examines 7 first, for the marks left of
    // from.column. Starting from row 8, which has no findings, also begins at 9 and examines 7,
    // now in full.
    auto it = first != numbers.end() && *first == from.row ? first + 1 : first;
    while (it != numbers.begin()) {
        --it;
        const RowFindings row = row_findings_at(static_cast<std::size_t>(it - numbers.begin()));
        if (const auto column = mark_in(row, *it == from.row ? from.column : AFTER_ALL))
            return MarkPosition{*it, *column};
    }
    return std::nullopt;
}

} // namespace kelvra
