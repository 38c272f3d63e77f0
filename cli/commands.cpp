/*
 * Holds the constant table that ties each command name to the options it accepts, its usage text
 * and the function that runs it. commands() hands out the whole table, while find_command() picks
 * one row by name, and a caller then starts the command through the row's run pointer. The option
 * arrays, the table and its string literals all have static storage, so the spans, views and
 * pointers given out stay valid for the whole run. Everything is constexpr, so lookups share no
 * mutable state and need no set-up call.
 */
#include "cli/commands.h"

namespace kelvra::cli {

// Each command's run, defined in its own file (cli/NAME_command.cpp).
int run_inspect(CommandCall& call);
// The run functions are declared outside the unnamed namespace below: inside it they would get
// internal linkage and no longer name the functions that the command files define.
int run_extract(CommandCall& call);
int run_report(CommandCall& call);
int run_rows(CommandCall& call);

namespace {

// Each entry describes one option on its own, so a dependency between two cannot be expressed
// here: --rows is listed as optional, and run_inspect itself refuses it without --json.
constexpr CommandOption INSPECT_OPTIONS[] = {
    {Option::file, Shown::required},
    {Option::header_mode, Shown::optional},
    {Option::input_encoding, Shown::optional},
    {Option::delimiter, Shown::optional},
    {Option::ignore, Shown::repeatable},
    {Option::extra_checks, Shown::optional},
    {Option::json, Shown::optional},
    {Option::rows, Shown::optional},
    {Option::help, Shown::hidden},
};

// column and blank are each marked one_or_more, but run_extract asks only for one output column in
// total: "--blank NOTE" without any --column is enough, and giving neither is an error. There is
// no ignore entry, as findings do not decide what an extraction writes.
constexpr CommandOption EXTRACT_OPTIONS[] = {
    {Option::file, Shown::required},         {Option::output, Shown::required},
    {Option::header_mode, Shown::optional},  {Option::input_encoding, Shown::optional},
    {Option::delimiter, Shown::optional},    {Option::encoding, Shown::optional},
    {Option::extra_checks, Shown::optional}, {Option::fix, Shown::optional},
    {Option::line_end, Shown::optional},     {Option::changes, Shown::optional},
    {Option::column, Shown::one_or_more},    {Option::blank, Shown::one_or_more},
    {Option::help, Shown::hidden},
};

// Takes the same reading, ignore and extra-check options as inspect, but needs an output and
// offers no JSON. The two preview options appear in this list alone.
constexpr CommandOption REPORT_OPTIONS[] = {
    {Option::file, Shown::required},         {Option::output, Shown::required},
    {Option::header_mode, Shown::optional},  {Option::input_encoding, Shown::optional},
    {Option::delimiter, Shown::optional},    {Option::ignore, Shown::repeatable},
    {Option::extra_checks, Shown::optional}, {Option::preview_rows, Shown::optional},
    {Option::problem_only, Shown::optional}, {Option::help, Shown::hidden},
};

// issue is required because the command lists the rows of one result line. extra_checks stays
// available since an X001 to X007 issue has findings only when the read ran those checks.
constexpr CommandOption ROWS_OPTIONS[] = {
    {Option::file, Shown::required},        {Option::issue, Shown::required},
    {Option::header_mode, Shown::optional}, {Option::input_encoding, Shown::optional},
    {Option::delimiter, Shown::optional},   {Option::extra_checks, Shown::optional},
    {Option::json, Shown::optional},        {Option::help, Shown::hidden},
};

// A new command needs a declaration above, an option list and a row here. The descriptions are
// plain text that nothing checks against the option lists or the code: the exit statuses they
// quote repeat EXIT_CLEAN, EXIT_FINDINGS and EXIT_FAILURE_ (0, 1, 2) by hand, so a change to
// either side must be made in both.
constexpr CommandEntry COMMANDS[] = {
    {"inspect", INSPECT_OPTIONS,
     "  Prints the file's basic information, column structure and check results.\n"
     "  --ignore C003:2   ignore check C003 in column index 2 (0-based; C001 uses -1)\n"
     "  --extra-checks    also run X001-X007 (spreadsheet damage, invisible characters,\n"
     "                    mojibake) after the seven checks\n"
     "  --json            one JSON object instead of text; --rows adds every parsed row\n"
     "  Exit status: 0 nothing to check, 1 findings to check, 2 unreadable file or bad "
     "usage.\n",
     run_inspect},
    {"extract", EXTRACT_OPTIONS,
     "  Writes the chosen columns of FILE to OUT in the order given, as the extraction dialog\n"
     "  does: comma-separated, CR LF line ends, UTF-8 without byte-order mark (the default),\n"
     "  UTF-8 after the byte-order mark EF BB BF (for spreadsheet programs), or CP932.\n"
     "  --column 3    the source column of 0-based index 3, named by the header mode\n"
     "                (a column given twice is written twice)\n"
     "  --blank NAME  a column named NAME that is empty in every data record\n"
     "  --extra-checks  also run X001-X007 while reading (the output does not depend on them)\n"
     "  --fix RULE,...  repair the names and values written, in this order (all: every rule):\n"
     "                  mojibake   UTF-8 text read as CP932 turned back into its text\n"
     "                  invisible  U+00A0 to a space, other invisible characters removed\n"
     "                  kana       half-width katakana to full-width (ｶﾞ to ガ)\n"
     "                  marks      a separate sound mark joined to its letter\n"
     "                  alnum      full-width digits and Latin letters to ASCII\n"
     "                  cp932      characters outside CP932 to the CP932 character for them\n"
     "                  spaces     leading and trailing spaces (half- and full-width) removed\n"
     "                  One line per rule that changed something goes to stderr. The CP932\n"
     "                  check judges the repaired values.\n"
     "  --line-end lf   end records with LF instead of CR LF\n"
     "  --changes FILE  also write the change log: UTF-8 with byte-order mark, one record per\n"
     "                  changed value (行番号,列,項目名,規則,修正前,修正後); it is in place\n"
     "                  before OUT is written, and when it cannot be written OUT is untouched\n"
     "  OUT \"-\" is standard output. OUT is touched only once the file is complete, so a\n"
     "  refused or failed export leaves it as it was (see README: output files).\n"
     "  Exit status: 0 written, 1 CP932 cannot represent some character (the list on stderr,\n"
     "  OUT untouched), 2 unreadable file, bad usage or failed write.\n",
     run_extract},
    {"report", REPORT_OPTIONS,
     "  Writes the HTML analysis report of FILE to OUT, or to standard output for \"-o -\".\n"
     "  OUT is touched only once the report is complete (see README: output files).\n"
     "  --ignore C003:2    leave out check C003 in column index 2 (0-based; C001 uses -1)\n"
     "  --extra-checks     also run X001-X007 after the seven checks\n"
     "  --preview-rows N   rows of the data preview, 1 to 10 (default 10)\n"
     "  --problem-only     preview only rows with findings\n"
     "  Exit status: 0 written, 2 unreadable file, bad usage or failed write.\n",
     run_report},
    {"rows", ROWS_OPTIONS,
     "  Prints every row that the result line of the issue counts, in row order: tab-separated\n"
     "  text with a header line (行番号, 列, 値, 行の内容), as a spreadsheet pastes it.\n"
     "  --issue C003:2   check C003 in column index 2 (0-based; C001 uses -1)\n"
     "  --json           one JSON object instead of text\n"
     "  Exit status: 0 rows listed, 1 no such rows, 2 unreadable file or bad usage.\n",
     run_rows},
};
} // namespace

// The span takes its length from the array type, so a row added to the table is included with no
// count to update.
std::span<const CommandEntry> commands() noexcept {
    return COMMANDS;
}

// Compares whole names, case included: "extract" gives the second row, while "Extract", "ext" and
// an empty name give null. The pointer refers to the static table, so the caller does not free it.
const CommandEntry* find_command(std::string_view name) noexcept {
    // The loop variable must stay a reference: with a copy, the returned address would be that of
    // a local that ends with the loop.
    for (const CommandEntry& command : COMMANDS)
        if (command.name == name)
            return &command;
    return nullptr;
}

} // namespace kelvra::cli
