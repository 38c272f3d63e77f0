#pragma once

#include "core/checks.h"
#include "core/csv_data.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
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
};

// "C003:2" names the issue key (C003, 2); C001 takes only column -1 ("C001:-1"), the other
// codes a column index of 0 or more. Anything else gives nullopt.
[[nodiscard]] std::optional<IssueKey> parse_issue_key(std::string_view text);

// Walks a command's arguments once. The command asks, argument by argument, whether it is one
// of its options (common(), flag(), option()) and calls reject() when none matched:
//
//     ArgumentReader reader(args);
//     while (!reader.at_end()) {
//         if (reader.common(options) || reader.flag("--json", json))
//             continue;
//         reader.reject();
//     }
//     reader.require_file(options);
//     if (reader.error())
//         return usage_error(err, "inspect", *reader.error(), USAGE);
//
// The first error stops the walk (at_end() turns true) and is kept in error().
// Options take their value as the next argument or after "=" ("--header-mode=data"); "--"
// makes every later argument positional, so a FILE may begin with "-".
class ArgumentReader {
  public:
    explicit ArgumentReader(std::span<const std::string> args) noexcept : args_(args) {}

    [[nodiscard]] bool at_end() const noexcept { return error_ || next_ >= args_.size(); }
    [[nodiscard]] const std::optional<std::string>& error() const noexcept { return error_; }

    // True, moving on, when the current argument is the flag `name`; sets `value` to true.
    bool flag(std::string_view name, bool& value);
    // True, moving on, when the current argument is the option `name`; stores its value. A
    // missing value is an error (and still counts as matched).
    bool option(std::string_view name, std::string& value);
    // True, moving on, when the current argument is --header-mode, --ignore, --extra-checks or
    // the FILE. A bad
    // mode, a malformed issue key or a second FILE is an error.
    bool common(CommonOptions& options);
    // True, moving on, when the current argument is --header-mode (the commands without
    // --ignore use this and positional() instead of common()).
    bool header_mode(HeaderMode& mode);
    // True, moving on, when the current argument is positional (the FILE); a second one is an
    // error.
    bool positional(std::string& file);
    // True, moving on, when the current argument is -o or --output (OUT); an empty or second
    // OUT is an error.
    bool output(std::string& out);
    // True, moving on, when the current argument is --help or -h.
    bool help();
    // Records that the current argument is not understood.
    void reject();
    // Records an error when no FILE was given.
    void require_file(const CommonOptions& options);
    void require_file(const std::string& file);
    // Records `text` as the error unless there is one already.
    void fail(std::string text);

  private:
    [[nodiscard]] bool is_positional() const noexcept;

    std::span<const std::string> args_;
    std::size_t next_ = 0;
    bool options_ended_ = false; // "--" seen
    std::optional<std::string> error_;
};

// Writes "kelvra-cli COMMAND: TEXT" and the command's usage to `err`; returns EXIT_FAILURE_.
// Control characters in TEXT (it may quote arguments) are escaped as inspect shows them.
int usage_error(std::ostream& err, std::string_view command, std::string_view text,
                std::string_view usage);

// Writes the one line of a failure, "kelvra-cli: PATH: TEXT", to `err`. PATH is shown as
// inspect shows a file name: control characters and bytes that are not UTF-8 as escapes, so
// that a hostile name cannot drive the terminal. Standard input and output are "-".
void print_failure(std::ostream& err, std::string_view path, std::string_view text);

// A FILE read and analysed.
struct LoadedInput {
    std::shared_ptr<const CsvData> data; // null when the read failed
    // For standard input, special files (pipes, devices, sockets) and the files of /proc or
    // /sys, which have no size of their own: the bytes read. nullopt for a regular file, whose
    // size is asked for when shown.
    std::optional<std::uint64_t> streamed_size;
};

// Reads and analyses `path`: "-" is standard input (the record's path is then "-"), and a
// pipe, device, socket or file of unknown size is read to its end. `extra_checks` runs X001 to
// X007 after the seven. On failure writes the
// failure's line (print_failure) to `err` and returns no record; nothing is written anywhere
// else.
[[nodiscard]] LoadedInput load_or_report(const std::string& path, std::ostream& err,
                                         bool extra_checks = false);

// Runs a command's work on FILE after its arguments were read. When the system refuses memory
// anywhere in it (tally, report, pre-check, refusal text), the command fails like an
// unreadable FILE, with the system's out-of-memory text and EXIT_FAILURE_, instead of
// aborting.
int run_guarded(const std::string& path, std::ostream& err, const std::function<int()>& work);

} // namespace kelvra::cli
