#pragma once

#include "checks/checks.h"
#include "read/csv_data.h"
#include "read/read_choice.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace kelvra::cli {

// What several commands read from their arguments besides their own options.
struct CommonOptions {
    std::string file; // FILE exactly as given
    HeaderMode header_mode = HeaderMode::header;
    std::set<IssueKey> ignored; // from every --ignore CODE:COLUMN
    bool extra_checks = false;  // --extra-checks: X001 to X007 after the seven
    ReadChoice choice;          // --input-encoding and --delimiter
};

// "C003:2" names the issue key (C003, 2); C001 takes only column -1 ("C001:-1"), the other
// codes a column index of 0 or more. Anything else gives nullopt.
[[nodiscard]] std::optional<IssueKey> parse_issue_key(std::string_view text);

// The keys that CODE:COLUMN takes, from the check catalogue: "(C002:0 ... C007:N, X001:0 ...
// X007:N with --extra-checks, or C001:-1)".
[[nodiscard]] std::string issue_key_forms();
// "--ignore takes CODE:COLUMN (...), not 'TEXT'": the usage error of a key that does not parse.
[[nodiscard]] std::string bad_issue_key_text(std::string_view option, std::string_view text);
// "--ignore X001:0 needs --extra-checks": the usage error of an extra check's key in a run
// without them, which could find nothing for it. nullopt when `key` is not an extra check's or
// the extra checks run.
[[nodiscard]] std::optional<std::string> key_needs_extra_checks(std::string_view option,
                                                                IssueKey key, bool extra_checks);

// Every option of the commands, in one table (options.cpp) that both the walk over the
// arguments and the usage texts read, so that what is taken and what is shown cannot differ.
enum class Option {
    file,           // FILE, the one positional argument
    output,         // -o OUT, --output OUT
    header_mode,    // --header-mode header|duplicate|data
    ignore,         // --ignore CODE:COLUMN
    json,           // --json
    rows,           // --rows
    encoding,       // --encoding utf-8|utf-8-bom|cp932
    column,         // --column INDEX
    blank,          // --blank NAME
    preview_rows,   // --preview-rows N
    problem_only,   // --problem-only
    issue,          // --issue CODE:COLUMN
    extra_checks,   // --extra-checks
    fix,            // --fix RULE[,RULE...]
    line_end,       // --line-end crlf|lf
    changes,        // --changes FILE
    input_encoding, // --input-encoding auto|utf-8|...
    delimiter,      // --delimiter auto|comma|tab|semicolon|pipe|CHAR
    help,           // --help, -h
};

// One word of an option that takes a word from a fixed list, and the enumerator it stands for.
struct Choice {
    std::string_view word;
    int value;
};

struct OptionEntry {
    Option option;
    std::string_view name;  // "--output"; "FILE" for the positional argument
    std::string_view alias; // "-o"; empty when there is none
    // The value's name in the usage ("OUT"); empty for a flag and for a word from `choices`.
    std::string_view value;
    std::span<const Choice> choices;
};

// How a command's synopsis shows one of its options.
enum class Shown {
    required,    // FILE
    optional,    // [--json]
    repeatable,  // [--ignore CODE:COLUMN]...
    one_or_more, // with the next ones shown so: (--column INDEX | --blank NAME)...
    hidden,      // --help: taken, not listed
};

struct CommandOption {
    Option option;
    Shown shown;
};

struct CommandEntry; // cli/commands.h

[[nodiscard]] const OptionEntry& option_entry(Option option) noexcept;

// "FILE -o OUT [--header-mode header|duplicate|data] ...": the command's arguments.
[[nodiscard]] std::string synopsis(const CommandEntry& command);
// "usage: kelvra-cli extract " and the synopsis, then the description.
[[nodiscard]] std::string command_usage(const CommandEntry& command);
// Every command's synopsis under "usage: kelvra-cli COMMAND ...".
[[nodiscard]] std::string top_level_usage();

// One argument as the walk understood it: the option and its value (the FILE itself, an
// option's value as given, empty for a flag). For an option with choices, `choice` is the
// chosen word's value.
struct Argument {
    Option option;
    std::string value;
    int choice = 0;

    template <typename Enum> [[nodiscard]] Enum chosen() const noexcept {
        return static_cast<Enum>(choice);
    }
};

// Walks a command's arguments once, against the command's own options in the table (see
// CommandCall, which every command reads its arguments with). Options take their value as the next
// argument or after "=" ("--header-mode=data"); "--" makes every later argument positional, so a
// FILE may begin with "-". An option the command does not take, a missing value, a word outside an
// option's choices, a second or empty FILE and a second or empty OUT are errors; the first error
// ends the walk and is kept in error().
class ArgumentReader {
  public:
    ArgumentReader(std::span<const std::string> args, const CommandEntry& command) noexcept
        : args_(args), command_(command) {}

    // The next argument; nullopt at the end and after an error.
    [[nodiscard]] std::optional<Argument> next();
    [[nodiscard]] const std::optional<std::string>& error() const noexcept { return error_; }

    // Takes FILE, --header-mode, --ignore, --extra-checks, --input-encoding and --delimiter
    // into `options`; false for any other argument.
    bool common(const Argument& argument, CommonOptions& options);
    // Records an error when no FILE was given, or when an --ignore names an extra check and
    // --extra-checks is missing.
    void require_file(const CommonOptions& options);
    // Records `text` as the error unless there is one already.
    void fail(std::string text);

  private:
    [[nodiscard]] bool is_positional(const std::string& arg) const noexcept;
    [[nodiscard]] std::optional<Argument> positional(const std::string& arg);
    [[nodiscard]] std::optional<Argument> named(const OptionEntry& known, std::string_view spelling,
                                                std::string value);

    std::span<const std::string> args_;
    const CommandEntry& command_;
    std::size_t next_ = 0;
    bool options_ended_ = false; // "--" seen
    std::string file_;           // the FILE taken; never empty once taken
    bool output_seen_ = false;
    std::optional<std::string> error_;
};

// One run of a command: its arguments, the common options read from them, and the streams.
// Every command reads its arguments through read_arguments, in one walk:
//
//     if (const auto ended = call.read_arguments(
//             [&](const Argument& argument) { ...the command's own options... },
//             [&] { ...checks across them, call.fail(...)... }))
//         return *ended;
class CommandCall {
  public:
    CommandCall(const CommandEntry& command, std::span<const std::string> args, std::ostream& out,
                std::ostream& err) noexcept
        : command(command), out(out), err(err), reader_(args, command) {}

    // Walks the arguments. --help writes the command's usage and ends the run with EXIT_CLEAN;
    // FILE, --header-mode, --ignore and --extra-checks go into common(); every other option
    // goes to `take`. After the walk, FILE is required (and --extra-checks for an extra check's
    // --ignore), then `check` runs. Returns the exit status when the run ends here (usage shown,
    // or bad usage reported with usage_error); nullopt when the command goes on.
    [[nodiscard]] std::optional<int>
    read_arguments(const std::function<void(const Argument&)>& take,
                   const std::function<void()>& check = {});
    // Records `text` as the usage error unless there is one already.
    void fail(std::string text) { reader_.fail(std::move(text)); }
    [[nodiscard]] const CommonOptions& common() const noexcept { return common_; }

    const CommandEntry& command;
    std::ostream& out;
    std::ostream& err;

  private:
    ArgumentReader reader_;
    CommonOptions common_;
};

// Writes `text` to `out` line by line, as every usage text is written: the stream hands a piece
// of a kilobyte or more to the system at once, and a failure there (a full disk) would lose its
// cause before the final flush reports it.
void write_by_line(std::ostream& out, std::string_view text);

// Writes "kelvra-cli COMMAND: TEXT" and the command's usage to `err`; returns EXIT_FAILURE_.
// Control characters in TEXT (it may quote arguments) are escaped as inspect shows them.
int usage_error(std::ostream& err, const CommandEntry& command, std::string_view text);

// Writes a failure, "kelvra-cli: PATH: TEXT", to `err`: one line, or one per line of TEXT,
// each with the prefix. PATH is shown as inspect shows a file name: control characters and
// bytes that are not UTF-8 as escapes, so that a hostile name cannot drive the terminal.
// Standard input and output are "-".
void print_failure(std::ostream& err, std::string_view path, std::string_view text);

// Whether writing to standard output `out` failed (a full disk, a closed pipe); then the
// failure's line is written to `err`. Clear errno before the writes it judges: the stream keeps
// no error of its own, so the system's last one is the cause.
[[nodiscard]] bool output_failed(std::ostream& out, std::ostream& err);

// Runs a command's work on FILE after its arguments were read. When the system refuses memory
// anywhere in it (tally, report, pre-check, refusal text), the command fails like an
// unreadable FILE, with the system's out-of-memory text and EXIT_FAILURE_, instead of
// aborting.
int run_guarded(const std::string& path, std::ostream& err, const std::function<int()>& work);

} // namespace kelvra::cli
