/*
 * Lists the rows in which one issue key holds, as tab-separated text or as JSON. run_rows reads
 * the arguments and makes sure there is exactly one usable key, then hands over to list_rows under
 * run_guarded. list_rows loads the input, has Attribution find the row numbers and passes them to
 * one of the two writers. Both writers build each row's cells with issue_row_cells, and the stream
 * is judged once, after the writer returns.
 */
#include "cli/commands.h"
#include "cli/input.h"
#include "cli/json_writer.h"
#include "cli/options.h"
#include "cli/terminal_text.h"
#include "platform/platform.h"
#include "results/attribution.h"
#include "results/facts.h"
#include "results/issue_rows.h"

#include <cerrno>
#include <ostream>

namespace kelvra::cli {

namespace {

// The key is empty until --issue has parsed; list_rows dereferences it without a test, so run_rows
// must refuse a run without one.
struct RowsOptions {
    CommonOptions common;
    std::optional<IssueKey> key;
    bool json = false;
};

// How often the text goes to the stream: a list of a million rows never lies whole in memory.
constexpr std::size_t FLUSH_BYTES = std::size_t{1} << 20;

void write_text(const CsvData& data, IssueKey key, const RowNumbers& rows, std::ostream& out) {
    // On a terminal, a value's control characters are shown, not obeyed; into a pipe or a file
    // the text is exactly the window's copy.
    const bool terminal = platform::standard_output_is_terminal();
    std::string text;
    // The header goes in before the loop, so a key without rows still prints it.
    append_issue_rows_tsv_header(text);
    std::string scratch;
    // The loop also stops once the stream has failed, which spares building the remaining rows of
    // a long list; list_rows reports the failure.
    for (std::size_t p = 0; p < rows.size() && out; ++p) {
        IssueRowCells cells = issue_row_cells(data, key, rows[p], scratch);
        std::string shown_text;
        if (terminal) {
            cells.value = terminal_text(cells.value);
            // cells.text is set from shown_text, which is declared outside this block so that the
            // escaped text still exists when the row is appended.
            shown_text = terminal_text(cells.text);
            cells.text = shown_text;
        }
        append_issue_row_tsv(text, cells);
        // The size is tested after a whole row is appended, so the buffer can pass the limit by up
        // to one row. clear() then empties it for the next batch.
        if (text.size() >= FLUSH_BYTES) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

void write_json(const CsvData& data, IssueKey key, const RowsOptions& options,
                const RowNumbers& rows, std::ostream& stream) {
    JsonWriter out(stream);
    out.raw('{');
    out.key("path");
    out.string_lossy(options.common.file);
    out.raw(',');
    out.key("code");
    out.string(check_code(key.code));
    out.raw(',');
    out.key("column");
    out.number(key.column);
    out.raw(',');
    out.key("column_name");
    // Column -1 stands for the whole row and must not reach the cast below, which would turn it
    // into a huge index.
    if (key.column < 0)
        out.string(issue_column_text(key.column));
    else
        out.string(
            column_name(data, static_cast<std::size_t>(key.column), options.common.header_mode));
    out.raw(',');
    out.key("count");
    out.number(static_cast<std::uint64_t>(rows.size()));
    out.raw(",\n");
    out.key("rows");
    out.raw('[');
    std::string scratch;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const IssueRowCells cells = issue_row_cells(data, key, rows[p], scratch);
        // The separator is written before each object, so no comma follows the last one. With no
        // rows the array closes at once as [].
        out.raw(p == 0 ? "\n{" : ",\n{");
        out.key("row");
        out.number(static_cast<std::uint64_t>(cells.row_number));
        out.raw(',');
        // C001 concerns the row as a whole, so its objects also carry the row's number of fields.
        if (key.code == Check::C001) {
            out.key("fields");
            out.number(static_cast<std::uint64_t>(data.row(cells.row_number).size()));
            out.raw(',');
        }
        out.key("value");
        out.string(cells.value);
        out.raw(',');
        out.key("text");
        out.string(cells.text);
        out.raw('}');
    }
    out.raw("]}\n");
}

int list_rows(const RowsOptions& options, std::ostream& out, std::ostream& err) {
    const LoadedInput input = load_or_report(options.common.file, err, options.common.extra_checks,
                                             options.common.choice);
    if (!input.data)
        return EXIT_FAILURE_;
    const CsvData& data = *input.data;
    const IssueKey key = *options.key;
    const RowNumbers rows = Attribution(data, options.common.header_mode).rows_for(key);
    // Cleared after loading and searching, so that an error number left by either is not reported
    // as the cause of a failed write.
    errno = 0;
    if (options.json)
        write_json(data, key, options, rows, out);
    else
        write_text(data, key, rows, out);
    if (output_failed(out, err))
        return EXIT_FAILURE_;
    return rows.empty() ? EXIT_FINDINGS : EXIT_CLEAN;
}

} // namespace

int run_rows(CommandCall& call) {
    RowsOptions options;
    const auto ended = call.read_arguments(
        [&](const Argument& argument) {
            if (argument.option == Option::json) {
                options.json = true;
            } else if (argument.option == Option::issue) {
                // The parse result is assigned inside the condition, so a key that parsed makes
                // any later --issue an error, even one that repeats the same key.
                if (options.key)
                    call.fail("only one --issue CODE:COLUMN is taken");
                else if (!(options.key = parse_issue_key(argument.value)))
                    call.fail(bad_issue_key_text("--issue", argument.value));
            }
        },
        [&] {
            // If an --issue was given but did not parse, the key is empty here too; fail then
            // keeps the earlier, more exact text.
            if (!options.key)
                call.fail("--issue CODE:COLUMN is missing");
            else if (const auto text = key_needs_extra_checks("--issue", *options.key,
                                                              call.common().extra_checks))
                call.fail(*text);
        });
    if (ended)
        return *ended;
    options.common = call.common();
    return run_guarded(options.common.file, call.err,
                       [&] { return list_rows(options, call.out, call.err); });
}

} // namespace kelvra::cli
