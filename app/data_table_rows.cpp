/*
 * Works out which rows a table lists, finds cells in them and builds the text of a copy. TableRows
 * maps positions to row numbers, either as one run from first_ or through a list. A search has two
 * stages: search_rows() collects the rows with a match, and next_match() then steps through the
 * cells of those rows only. The scans in active_rows() and search_rows() pause every
 * PROGRESS_EVERY rows, so that a hook can follow and stop them.
 */
#include "app/data_table_rows.h"

#include "results/issue_rows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>

namespace kelvra {

namespace {

// How many rows pass between two progress reports.
constexpr std::size_t PROGRESS_EVERY = 8192;

// The listed rows from `begin` to `end` (positions) with a match, appended to `found` in order,
// a step of rows at a time: after each, `done` counts the step and `keep_going` decides.
template <class KeepGoing>
void search_part(const CsvData& data, const TableRows& rows, const SearchQuery& query,
                 std::size_t begin, std::size_t end, RowNumbers& found,
                 std::atomic<std::size_t>& done, KeepGoing keep_going) {
    Row row;
    for (std::size_t step = begin; step < end; step += PROGRESS_EVERY) {
        // The stop is looked at once per step, so a part of 10000 rows asks twice, before its rows
        // 0 and 8192, and counts 8192 and then 1808 as done.
        if (!keep_going())
            return;
        const std::size_t step_end = std::min(end, step + PROGRESS_EVERY);
        for (std::size_t position = step; position < step_end; ++position) {
            const std::size_t number = rows[position];
            if (row_matches(data, number, query, row))
                found.push_back(number);
        }
        done.fetch_add(step_end - step, std::memory_order_relaxed);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The listed rows

TableRows TableRows::all(const CsvData& data, HeaderMode mode) {
    TableRows rows;
    rows.first_ = first_table_row(mode);
    // The test guards the unsigned subtraction, which would wrap for an empty record. Five rows in
    // header mode give 5 - 2 + 1 = 4 listed rows, and a header alone gives none.
    rows.count_ = data.row_count() >= rows.first_ ? data.row_count() - rows.first_ + 1 : 0;
    return rows;
}

TableRows TableRows::listed(RowNumbers list) {
    TableRows rows;
    rows.list_ = std::move(list);
    return rows;
}

std::size_t TableRows::position_at_or_after(std::size_t number) const noexcept {
    if (list_)
        return list_->lower_bound(number);
    // With first_ 2 and count_ 4 the rows are 2 to 5: row 4 gives position 2, row 1 gives 0, and
    // row 9 is held to 4, which is size().
    if (number <= first_)
        return 0;
    return std::min(number - first_, count_);
}

std::optional<std::size_t> TableRows::position_of(std::size_t number) const noexcept {
    const std::size_t position = position_at_or_after(number);
    if (position < size() && (*this)[position] == number)
        return position;
    return std::nullopt;
}

std::optional<RowNumbers> active_rows(const Attribution& attribution,
                                      const std::set<IssueKey>& active,
                                      const ProgressHook& progress) {
    const auto& numbers = attribution.record().issue_row_numbers();
    const std::size_t first = first_table_row(attribution.header_mode());
    RowNumbers rows;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The hook runs at i = 0, 8192, 16384 and so on; a record without issue rows never calls
        // it.
        if (progress && i % PROGRESS_EVERY == 0 && !progress(i, numbers.size()))
            return std::nullopt;
        const std::size_t number = numbers[i];
        if (number >= first && attribution.row_is_active(number, active))
            rows.push_back(number);
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Problems

std::optional<MarkPosition> next_problem(const Attribution& attribution,
                                         const std::set<IssueKey>& active, const TableRows& rows,
                                         MarkPosition from, bool forward) {
    MarkPosition position = from;
    for (;;) {
        // Each pass goes on from the mark it just refused, so the search moves one way and ends at
        // the first listed mark or when next_mark() has none left.
        const std::optional<MarkPosition> mark = attribution.next_mark(position, active, forward);
        if (!mark || rows.position_of(mark->row))
            return mark;
        // A mark in a row the table does not list (the header row, or a row that the filter
        // left out because its own values are not active): past that whole row.
        position = {mark->row, forward ? AFTER_ROW_MARKS : BEFORE_ROW_MARKS};
    }
}

// ---------------------------------------------------------------------------------------------
// Search

bool row_matches(const CsvData& data, std::size_t number, const SearchQuery& query, Row& row) {
    if (query.needle.empty())
        return false;
    const std::string_view text = data.row_text(number);
    // A value is its piece of the row's text, unless quotes were taken out of it: without a
    // quote in the row, a row whose text lacks the needle has no value that holds it.
    if (text.find(query.needle) == std::string_view::npos &&
        text.find('"') == std::string_view::npos)
        return false;
    // The raw text only rules rows out; the parsed values decide. The needle a"b is not in the raw
    // field "a""b", yet it is in that field's value, and a hit in the raw text may also span two
    // fields.
    data.read_row(number, row);
    if (query.column)
        return *query.column < row.size() &&
               row[*query.column].find(query.needle) != std::string_view::npos;
    return std::any_of(row.begin(), row.end(), [&](std::string_view value) {
        return value.find(query.needle) != std::string_view::npos;
    });
}

std::optional<RowNumbers> search_rows(const CsvData& data, const TableRows& rows,
                                      const SearchQuery& query, const ProgressHook& progress) {
    if (query.needle.empty())
        return RowNumbers{};
    const std::size_t total = rows.size();
    const std::size_t middle = total / 2;
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> helper_done{false};
    // The second half on a thread of its own; this thread takes the first and reports.
    RowNumbers second;
    // An exception that left the thread function would end the program. It is kept here instead,
    // stop ends the first half early, and this thread throws it again after the join.
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            search_part(data, rows, query, middle, total, second, done,
                        [&] { return !stop.load(std::memory_order_relaxed); });
        } catch (...) {
            failure = std::current_exception();
            stop = true;
        }
        helper_done = true;
    });
    RowNumbers found;
    try {
        // Only this thread calls progress, so the search never enters the hook from two threads at
        // once; the helper just adds to done.
        search_part(data, rows, query, 0, middle, found, done, [&] {
            if (progress && !progress(done.load(std::memory_order_relaxed), total))
                stop = true;
            return !stop.load(std::memory_order_relaxed);
        });
        // The second half may take longer: its progress is reported, and a stop asked for,
        // until it has ended.
        while (!helper_done.load() && !stop.load()) {
            if (progress && !progress(done.load(std::memory_order_relaxed), total))
                stop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (...) {
        // Destroying a std::thread that was not joined ends the program, so the helper is told to
        // stop and joined before the exception goes on.
        stop = true;
        helper.join();
        throw;
    }
    helper.join();
    if (failure)
        std::rethrow_exception(failure);
    if (stop || (progress && !progress(total, total)))
        return std::nullopt;
    // Every position of the second half lies after those of the first, so appending keeps the
    // table order. second is read only after the join, when the helper no longer writes to it.
    found.append(std::move(second));
    return found;
}

std::optional<TableCell> next_match(const CsvData& data, const RowNumbers& found,
                                    const SearchQuery& query, TableCell from, bool forward) {
    Row row;
    // The matching columns of a found row, in the direction of the search, beyond `after` in
    // the row of `from`.
    const auto match_in = [&](std::size_t number,
                              std::optional<std::size_t> after) -> std::optional<std::size_t> {
        data.read_row(number, row);
        const auto holds = [&](std::size_t c) {
            return (!query.column || *query.column == c) &&
                   row[c].find(query.needle) != std::string_view::npos;
        };
        const std::size_t fields = row.size();
        if (forward) {
            for (std::size_t c = after ? *after + 1 : 0; c < fields; ++c) {
                if (holds(c))
                    return c;
            }
        } else {
            // The test lowers c before the body runs, so the first column tried is the one below
            // the start: 3 gives 2, 1, 0. min() brings a start beyond the end of a shorter row
            // back to its last field.
            for (std::size_t c = after ? std::min(*after, fields) : fields; c-- > 0;) {
                if (holds(c))
                    return c;
            }
        }
        return std::nullopt;
    };
    if (query.needle.empty() || found.empty())
        return std::nullopt;
    // The index of the first found row at or after from.row. With found rows 3, 8 and 12, a start
    // in row 8 gives 1, and the search goes on to 12 or back to 3; a start in row 9 gives 2, so
    // forward takes 12 and backward takes 8.
    std::size_t i = found.lower_bound(from.row);
    if (i < found.size() && found[i] == from.row) {
        if (const auto column = match_in(from.row, from.column))
            return TableCell{from.row, *column};
        if (forward)
            ++i;
    }
    if (forward) {
        for (; i < found.size(); ++i) {
            if (const auto column = match_in(found[i], std::nullopt))
                return TableCell{found[i], *column};
        }
        return std::nullopt;
    }
    while (i-- > 0) {
        if (const auto column = match_in(found[i], std::nullopt))
            return TableCell{found[i], *column};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Copy

std::string table_copy_text(const CsvData& data, HeaderMode mode, const TableRows& rows,
                            std::span<const CellBlock> blocks) {
    std::string text;
    const std::size_t column_count = data.column_count();
    if (blocks.empty() || column_count == 0)
        return text;
    const bool whole_rows = std::all_of(blocks.begin(), blocks.end(), [&](const CellBlock& b) {
        return b.left == 0 && b.right + 1 >= column_count;
    });
    // The columns that have a selected cell, ascending.
    std::vector<std::size_t> columns;
    for (const CellBlock& block : blocks) {
        for (std::size_t c = block.left; c <= block.right && c < column_count; ++c)
            columns.push_back(c);
    }
    // Blocks may share columns: 1 to 2 and 2 to 4 give 1, 2, 2, 3, 4. The repeat must go, or the
    // column would be written twice in each line.
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    // The positions of the rows with a selected cell, ascending.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const CellBlock& block : blocks)
        spans.emplace_back(block.top, std::min(block.bottom, rows.size() - 1));
    std::sort(spans.begin(), spans.end());

    if (whole_rows) {
        append_tsv_field(text, "行番号");
        for (const std::size_t c : columns) {
            text.push_back('\t');
            append_tsv_field(text, column_name(data, c, mode));
        }
        text.push_back('\n');
    }
    Row row;
    std::size_t next = 0; // the first position not yet written
    for (const auto& [top, bottom] : spans) {
        // Blocks may also share rows, and next keeps those from being written twice: after
        // positions 0 to 4, a span of 2 to 6 starts at 5. This relies on the spans being sorted by
        // top.
        for (std::size_t position = std::max(top, next); position <= bottom; ++position) {
            const std::size_t number = rows[position];
            data.read_row(number, row);
            bool first = true;
            if (whole_rows) {
                text.append(std::to_string(number));
                first = false;
            }
            for (const std::size_t c : columns) {
                if (!first)
                    text.push_back('\t');
                first = false;
                // The columns are gathered over all blocks, so a line can hold a column that only
                // another block selects. With the cells at position 0, column 0 and position 2,
                // column 3 selected, the first line is the value of column 0, a tab and an empty
                // field.
                const bool selected =
                    whole_rows ||
                    std::any_of(blocks.begin(), blocks.end(), [&](const CellBlock& b) {
                        return b.top <= position && position <= b.bottom && b.left <= c &&
                               c <= b.right;
                    });
                if (selected)
                    append_tsv_field(text, row.value_or_empty(c));
            }
            text.push_back('\n');
        }
        // A span that ends inside an earlier one must not pull next back, hence max().
        next = std::max(next, bottom + 1);
    }
    return text;
}

} // namespace kelvra
