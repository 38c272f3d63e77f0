#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/options.h"
#include "cli/terminal_text.h"
#include "core/issue_rows.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <unistd.h>

namespace kelvra::cli {

namespace {

constexpr std::string_view USAGE =
    "usage: kelvra-cli rows FILE --issue CODE:COLUMN [--header-mode header|duplicate|data]"
    " [--json]\n"
    "  Prints every row that the result line of the issue counts, in row order: tab-separated\n"
    "  text with a header line (行番号, 列, 値, 行の内容), as a spreadsheet pastes it.\n"
    "  --issue C003:2   check C003 in column index 2 (0-based; C001 uses -1)\n"
    "  --json           one JSON object instead of text\n"
    "  Exit status: 0 rows listed, 1 no such rows, 2 unreadable file or bad usage.\n";

struct RowsOptions {
    std::string file;
    HeaderMode header_mode = HeaderMode::header;
    std::optional<IssueKey> key;
    bool json = false;
};

// How often the text goes to the stream: a list of a million rows never lies whole in memory.
constexpr std::size_t FLUSH_BYTES = std::size_t{1} << 20;

void write_text(const CsvData& data, IssueKey key, const RowNumbers& rows, std::ostream& out) {
    // On a terminal, a value's control characters are shown, not obeyed; into a pipe or a file
    // the text is exactly the window's copy.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    std::string text;
    append_issue_rows_tsv_header(text);
    std::string scratch;
    for (std::size_t p = 0; p < rows.size() && out; ++p) {
        IssueRowCells cells = issue_row_cells(data, key, rows[p], scratch);
        std::string shown_text;
        if (terminal) {
            cells.value = terminal_text(cells.value);
            shown_text = terminal_text(cells.text);
            cells.text = shown_text;
        }
        append_issue_row_tsv(text, cells);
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
    out.string_lossy(options.file);
    out.raw(',');
    out.key("code");
    out.string(check_code(key.code));
    out.raw(',');
    out.key("column");
    out.number(key.column);
    out.raw(',');
    out.key("column_name");
    if (key.column < 0)
        out.string(issue_column_text(key.column));
    else
        out.string(column_name(data, static_cast<std::size_t>(key.column), options.header_mode));
    out.raw(',');
    out.key("count");
    out.number(static_cast<std::uint64_t>(rows.size()));
    out.raw(",\n");
    out.key("rows");
    out.raw('[');
    std::string scratch;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const IssueRowCells cells = issue_row_cells(data, key, rows[p], scratch);
        out.raw(p == 0 ? "\n{" : ",\n{");
        out.key("row");
        out.number(static_cast<std::uint64_t>(cells.row_number));
        out.raw(',');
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
    const LoadedInput input = load_or_report(options.file, err);
    if (!input.data)
        return EXIT_FAILURE_;
    const CsvData& data = *input.data;
    const IssueKey key = *options.key;
    const RowNumbers rows = rows_for_issue(data, key);
    errno = 0;
    if (options.json)
        write_json(data, key, options, rows, out);
    else
        write_text(data, key, rows, out);
    if (!out) {
        // The stream keeps no error of its own: the system's is the last one set.
        print_failure(err, "-", std::strerror(errno != 0 ? errno : EIO));
        return EXIT_FAILURE_;
    }
    return rows.empty() ? EXIT_FINDINGS : EXIT_CLEAN;
}

} // namespace

int run_rows(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    RowsOptions options;
    ArgumentReader reader(args);
    while (!reader.at_end()) {
        if (reader.header_mode(options.header_mode) || reader.positional(options.file) ||
            reader.flag("--json", options.json))
            continue;
        std::string issue;
        if (reader.option("--issue", issue)) {
            if (reader.error())
                continue;
            if (options.key)
                reader.fail("only one --issue CODE:COLUMN is taken");
            else if (!(options.key = parse_issue_key(issue)))
                reader.fail("--issue takes CODE:COLUMN (C002:0 ... C007:N, or C001:-1), not '" +
                            issue + "'");
            continue;
        }
        if (reader.help()) {
            out << USAGE;
            return EXIT_CLEAN;
        }
        reader.reject();
    }
    reader.require_file(options.file);
    if (!options.key)
        reader.fail("--issue CODE:COLUMN is missing");
    if (reader.error())
        return usage_error(err, "rows", *reader.error(), USAGE);

    return run_guarded(options.file, err, [&] { return list_rows(options, out, err); });
}

} // namespace kelvra::cli
