/*
 * Reads one CSV file, gathers its facts and tallied findings, and writes them as text or as one
 * JSON object. Control runs from run_inspect, which takes and checks the arguments, to inspect,
 * which loads the file, builds one Inspection and hands it to write_text or write_json. Both
 * writers use the same tally and ignore set, so they mark the same lines as ignored. The JSON
 * parts share one JsonWriter and a rule for commas: each part writes no comma before or after
 * itself, and write_json puts them between parts. The exit status follows from the lines not
 * ignored, unless reading or writing fails.
 */
#include "checks/checks.h"
#include "cli/commands.h"
#include "cli/input.h"
#include "cli/json_writer.h"
#include "cli/options.h"
#include "cli/terminal_text.h"
#include "platform/paths.h"
#include "read/csv_data.h"
#include "results/attribution.h"
#include "results/facts.h"
#include "results/result_lines.h"
#include "text/text.h"

#include <cerrno>
#include <ostream>

namespace kelvra::cli {

namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

struct InspectOptions {
    // Filled from the call only after the arguments have been read; the two flags below are set
    // while they are being read.
    CommonOptions common;
    bool json = false;
    bool rows = false;
};

// Everything both outputs show, gathered once after the read.
struct Inspection {
    // Borrowed, like options: the record is owned by the LoadedInput in inspect(), which must
    // outlive this object.
    const CsvData& data;
    const InspectOptions& options;
    std::uint64_t file_size;
    // Holds ignored lines too; with three lines of which one is ignored, its size is 3 and
    // active_lines is 2.
    std::vector<IssueCount> tally;
    std::size_t active_lines; // tally lines whose key is not ignored

    // The key is a check together with a column, so ignoring C003:2 leaves C003 in column 3
    // active.
    [[nodiscard]] bool ignored(const IssueKey& key) const {
        return options.common.ignored.contains(key);
    }
};

void write_text(const Inspection& inspection, JsonWriter& out) {
    const CsvData& data = inspection.data;
    const auto line = [&out](std::string_view label, std::string_view value) {
        out.raw(label);
        out.raw("：");
        out.raw(value);
        out.raw('\n');
    };

    out.raw("基本情報：\n");
    // Names and values come from outside: shown so that they cannot drive the terminal.
    for (const Fact& fact : basic_facts(data, inspection.file_size))
        line(fact.label, fact.from_file ? terminal_text(fact.value) : fact.value);
    out.raw('\n');
    // A file without notices gets neither the title nor the blank line that closes the block.
    if (const std::vector<Notice> notices = reading_notices(data); !notices.empty()) {
        out.raw(READING_NOTICES_TITLE);
        out.raw("：\n");
        for (const Notice& notice : notices) {
            out.raw(notice.text);
            out.raw('\n');
        }
        out.raw('\n');
    }
    line(HEADER_MODE_TITLE, header_mode_label(inspection.options.common.header_mode));
    out.raw('\n');

    out.raw("項目構成：\n");
    out.raw("項目順\t配列番号\t項目名\tデータあり\t空欄\n");
    for (std::size_t c = 0; c < data.column_count(); ++c) {
        const auto cells = structure_row(data, c, inspection.options.common.header_mode);
        out.raw(cells[0] + '\t' + cells[1] + '\t');
        // The name is the cell that comes from the file; a raw line feed in it would break the
        // table row.
        out.raw(terminal_text(cells[2]));
        out.raw('\t' + cells[3] + '\t' + cells[4] + '\n');
    }
    out.raw('\n');

    out.raw("解析結果\n");
    out.raw(summary_line(inspection.tally.size(), inspection.active_lines, data.row_count()).text);
    out.raw('\n');
    // Ignored lines are still printed, with a note at the end: --ignore changes the marking and
    // the exit status, not the list.
    for (const IssueCount& issue : inspection.tally) {
        out.raw(result_line_text(issue));
        if (inspection.ignored(issue.key)) {
            out.raw(IDEOGRAPHIC_SPACE);
            out.raw("このエラーは無視");
        }
        out.raw('\n');
    }
}

// Gives counts the same 64-bit type as file_size, whatever integer type std::size_t is on the
// platform.
std::uint64_t size(std::size_t n) {
    return static_cast<std::uint64_t>(n);
}

// `,"name":` between the members of an object.
void next_key(JsonWriter& out, std::string_view name) {
    // An object's first member must call out.key directly, since a comma straight after the brace
    // would be invalid JSON.
    out.raw(',');
    out.key(name);
}

// Opens the object of a list's element: each on a line of its own.
void open_element(JsonWriter& out, bool& first) {
    // Each list starts with its own flag set to true, and the caller writes the closing brace. Two
    // elements come out as "[", "{...}," and "{...}]" on three lines; an empty list stays "[]".
    out.raw(first ? "\n{" : ",\n{");
    first = false;
}

// "path" to "header_mode": the file and how it was read.
void write_basic_members(const Inspection& inspection, JsonWriter& out) {
    const CsvData& data = inspection.data;
    // The delimiter is a single char, so it gets a terminator here to be passed on as a string.
    const char delimiter[] = {data.delimiter(), '\0'};
    out.key("path");
    // File names may hold bytes that are not valid UTF-8, which is why the path and file name go
    // through string_lossy and not string.
    out.string_lossy(inspection.options.common.file);
    next_key(out, "file_name");
    out.string_lossy(file_name(data.path()));
    next_key(out, "file_size");
    out.number(inspection.file_size);
    next_key(out, "encoding");
    out.string(encoding_label(data.encoding()));
    next_key(out, "encoding_name");
    out.string(encoding_display_name(data.encoding(), data.had_bom()));
    next_key(out, "had_bom");
    out.boolean(data.had_bom());
    // Only in a read where something was chosen: a detected read's JSON stays as it was.
    const bool chosen = data.encoding_chosen() || data.delimiter_chosen();
    // Choosing either one brings in both members: with only an encoding chosen, encoding_chosen is
    // true and delimiter_chosen is written as false.
    if (chosen) {
        next_key(out, "encoding_chosen");
        out.boolean(data.encoding_chosen());
    }
    next_key(out, "delimiter");
    out.string(delimiter);
    next_key(out, "delimiter_name");
    out.string(delimiter_display_name(data.delimiter()));
    if (chosen) {
        next_key(out, "delimiter_chosen");
        out.boolean(data.delimiter_chosen());
    }
    next_key(out, "row_count");
    out.number(size(data.row_count()));
    next_key(out, "data_row_count");
    out.number(size(data.data_row_count()));
    next_key(out, "column_count");
    out.number(size(data.column_count()));
    next_key(out, "header_mode");
    out.string(header_mode_name(inspection.options.common.header_mode));
}

void write_notices(const CsvData& data, JsonWriter& out) {
    out.key("notices");
    out.raw('[');
    bool first = true;
    for (const Notice& notice : reading_notices(data)) {
        open_element(out, first);
        out.key("kind");
        out.string(notice.kind);
        next_key(out, "text");
        out.string(notice.text);
        // The numbers become members of the notice's own object, next to kind and text, so their
        // names must differ from those two.
        for (const auto& [name, value] : notice.numbers) {
            next_key(out, name);
            out.number(value);
        }
        out.raw('}');
    }
    out.raw(']');
}

void write_columns(const Inspection& inspection, JsonWriter& out) {
    const CsvData& data = inspection.data;
    out.key("columns");
    out.raw('[');
    bool first = true;
    // The index written is 0-based, the same numbering that --ignore takes.
    for (std::size_t c = 0; c < data.column_count(); ++c) {
        open_element(out, first);
        out.key("index");
        out.number(size(c));
        next_key(out, "name");
        out.string(column_name(data, c, inspection.options.common.header_mode));
        next_key(out, "non_empty");
        out.number(size(data.column_non_empty()[c]));
        next_key(out, "blank");
        out.number(size(data.column_blank(c)));
        out.raw('}');
    }
    out.raw(']');
}

// Every finding that holds in the header mode, in row order.
void write_findings(const Inspection& inspection, JsonWriter& out) {
    const CsvData& data = inspection.data;
    out.key("findings");
    out.raw('[');
    bool first = true;
    const auto& numbers = data.issue_row_numbers();
    const HeaderMode mode = inspection.options.common.header_mode;
    // i is a position in the list of rows with findings, not a row number: if rows 4 and 9 have
    // findings, i = 1 stands for row 9.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        for (const Finding& finding : data.findings_at(i)) {
            // Filtering comes before open_element, so a skipped finding leaves no stray comma. The
            // ignore set is not consulted: ignored findings are listed here too.
            if (!finding_holds(finding, mode))
                continue;
            open_element(out, first);
            out.key("row");
            out.number(size(numbers[i]));
            next_key(out, "code");
            out.string(check_code(finding.code));
            next_key(out, "reason");
            out.string(reason_text(finding));
            out.raw('}');
        }
    }
    out.raw(']');
}

// The result lines: one per issue key, with whether --ignore names it.
void write_issues(const Inspection& inspection, JsonWriter& out) {
    out.key("issues");
    out.raw('[');
    bool first = true;
    for (const IssueCount& issue : inspection.tally) {
        open_element(out, first);
        out.key("code");
        out.string(check_code(issue.key.code));
        next_key(out, "column");
        // Passed without size(), because C001 uses column -1, which a conversion to an unsigned
        // type would turn into a huge number.
        out.number(issue.key.column);
        next_key(out, "count");
        out.number(size(issue.count));
        next_key(out, "ignored");
        out.boolean(inspection.ignored(issue.key));
        out.raw('}');
    }
    out.raw(']');
}

// --rows: every parsed row as a list of its values.
void write_rows(const CsvData& data, JsonWriter& out) {
    out.key("rows");
    out.raw('[');
    Row row;
    // Rows are numbered from 1, so the last one is row_count() itself, and number == 1 marks the
    // first element in place of a flag.
    for (std::size_t number = 1; number <= data.row_count(); ++number) {
        data.read_row(number, row);
        out.raw(number == 1 ? "\n[" : ",\n[");
        // Bounded by the row's own length and not by column_count(), so this loop neither pads nor
        // cuts a row of another length.
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c != 0)
                out.raw(',');
            out.string(row[c]);
        }
        out.raw(']');
    }
    out.raw(']');
}

void write_json(const Inspection& inspection, JsonWriter& out) {
    out.raw('{');
    write_basic_members(inspection, out);
    out.raw(",\n");
    write_notices(inspection.data, out);
    out.raw(",\n");
    write_columns(inspection, out);
    out.raw(",\n");
    out.key("mismatch_count");
    out.number(size(inspection.data.mismatch_count()));
    out.raw(",\n");
    write_findings(inspection, out);
    out.raw(",\n");
    write_issues(inspection, out);
    // The separator is inside the condition, so that leaving out the rows leaves no trailing comma
    // before the closing brace.
    if (inspection.options.rows) {
        out.raw(",\n");
        write_rows(inspection.data, out);
    }
    out.raw("}\n");
}

// The inspection of FILE once the arguments are known.
int inspect(const InspectOptions& options, std::ostream& out, std::ostream& err) {
    const LoadedInput input = load_or_report(options.common.file, err, options.common.extra_checks,
                                             options.common.choice);
    const auto& data = input.data;
    // load_or_report has already written the failure's line, so nothing is printed here.
    if (!data)
        return EXIT_FAILURE_;
    // The size shown is the one the file system reports now, after the read; standard input
    // and special files have only the bytes read.
    const auto file_size =
        input.streamed_size ? input.streamed_size : current_file_size(data->path());
    // Without a size the run fails before any output is written, even though the read itself
    // succeeded.
    if (!file_size) {
        print_failure(err, options.common.file, "ファイルサイズを取得できませんでした");
        return EXIT_FAILURE_;
    }

    // active_lines starts as 0 and is set by the next statement, which counts from the tally
    // stored here.
    Inspection inspection{*data, options, *file_size,
                          Attribution(*data, options.common.header_mode).tally(), 0};
    inspection.active_lines = active_issue_count(inspection.tally, options.common.ignored);

    // Successful library calls do not clear errno, so a value left by the read could otherwise be
    // mistaken for one from the output.
    errno = 0;
    {
        // The block ends the writer's life before output_failed runs, so that whatever the writer
        // does on destruction is covered by that check.
        JsonWriter writer(out);
        if (options.json)
            write_json(inspection, writer);
        else
            write_text(inspection, writer);
    }
    if (output_failed(out, err))
        return EXIT_FAILURE_;
    // With three result lines that are all ignored the status is 0; one line left active makes it
    // 1.
    return inspection.active_lines == 0 ? EXIT_CLEAN : EXIT_FINDINGS;
}

} // namespace

int run_inspect(CommandCall& call) {
    InspectOptions options;
    const auto ended = call.read_arguments(
        [&](const Argument& argument) {
            // Only the two flags of this command are handled here; the options shared with other
            // commands arrive through call.common() below.
            if (argument.option == Option::json)
                options.json = true;
            else if (argument.option == Option::rows)
                options.rows = true;
        },
        [&] {
            // Checked after all the arguments and not when --rows is met, because --json may come
            // later on the command line.
            if (options.rows && !options.json)
                call.fail("--rows needs --json");
        });
    // A value means that the run ends with the arguments, and it is the exit status to return; the
    // file is not opened then.
    if (ended)
        return *ended;
    options.common = call.common();
    return run_guarded(options.common.file, call.err,
                       [&] { return inspect(options, call.out, call.err); });
}

} // namespace kelvra::cli
