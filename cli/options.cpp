/*
 * Reads a command's arguments and builds its usage and error texts, both from the same option
 * table. CommandCall::read_arguments() drives the parse: ArgumentReader::next() matches each
 * argument against the options the command lists, common() stores those shared between commands,
 * and the others go to the command's own callback. Checks that depend on several options wait
 * until all arguments are read. A bad argument throws nothing: fail() keeps the first message in
 * error_, which stops next() and is finally printed by usage_error(). The functions at the end
 * write help and failures and turn them into exit statuses.
 */
#include "cli/options.h"

#include "cli/commands.h"
#include "cli/terminal_text.h"
#include "extract/output_encoding.h"
#include "read/reader.h"
#include "text/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <ostream>

namespace kelvra::cli {

// Parses CODE:COLUMN, such as C002:3, into its check and column. The result is empty when the
// colon is missing, the code is unknown, the number is malformed or the column does not suit that
// check; callers make the message with bad_issue_key_text().
std::optional<IssueKey> parse_issue_key(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    Check code{};
    if (!parse_check_code(text.substr(0, colon), code))
        return std::nullopt;
    const std::string_view column_text = text.substr(colon + 1);
    std::int64_t column = 0;
    const char* const end = column_text.data() + column_text.size();
    const auto [stop, failure] = std::from_chars(column_text.data(), end, column);
    // The whole rest must be the number: "3x" stops before the end, and a value too large for 64
    // bits reports a failure. A minus sign is accepted, which the row checks need for -1, but a
    // plus sign or a leading space is not.
    if (column_text.empty() || failure != std::errc{} || stop != end)
        return std::nullopt;
    if (!valid_issue_column(code, column))
        return std::nullopt;
    return IssueKey{code, column};
}

namespace {

// "C002" ... "C007" or "X001" ... "X007": the first and last value check of a group.
std::pair<std::string_view, std::string_view> value_check_codes(CheckGroup group) {
    std::string_view first;
    std::string_view last;
    for (const CheckInfo& info : CHECK_CATALOGUE) {
        if (info.group != group || info.scope != CheckScope::value)
            continue;
        // The first match sets first once, while last moves on with each match, so the pair
        // follows the order of the catalogue. The texts show it as a range, which reads correctly
        // only while a group's value checks stand there in code order. A group without value
        // checks gives two empty views.
        if (first.empty())
            first = info.code;
        last = info.code;
    }
    return {first, last};
}

// "C001": the row checks, which take the column -1.
std::string row_check_codes() {
    std::string codes;
    for (const CheckInfo& info : CHECK_CATALOGUE) {
        if (info.scope == CheckScope::row)
            codes += (codes.empty() ? "" : ", ") + std::string(info.code);
    }
    return codes;
}

// "  CODE: C001 (COLUMN -1), C002-C007, X001-X007 (with --extra-checks)": the line of the usage
// of a command that takes issue keys.
std::string issue_codes_line() {
    const auto [standard_first, standard_last] = value_check_codes(CheckGroup::standard);
    const auto [extra_first, extra_last] = value_check_codes(CheckGroup::extra);
    return "  CODE: " + row_check_codes() + " (COLUMN -1), " + std::string(standard_first) + '-' +
           std::string(standard_last) + ", " + std::string(extra_first) + '-' +
           std::string(extra_last) + " (with --extra-checks)\n";
}

} // namespace

// The forms a key can take, for error messages: "(C002:0 ... C007:N, X001:0 ... X007:N with
// --extra-checks, or C001:-1)" when the catalogue holds those codes. Being built from the
// catalogue, it follows a new check without an edit here.
std::string issue_key_forms() {
    const auto [standard_first, standard_last] = value_check_codes(CheckGroup::standard);
    const auto [extra_first, extra_last] = value_check_codes(CheckGroup::extra);
    // Appended piece by piece: a chain of + here sets off a false -Wrestrict in MinGW's g++ 12.
    std::string forms = "(";
    for (const std::string_view piece :
         {standard_first, std::string_view(":0 ... "), standard_last, std::string_view(":N, "),
          extra_first, std::string_view(":0 ... "), extra_last,
          std::string_view(":N with --extra-checks, or ")})
        forms += piece;
    forms += row_check_codes();
    forms += ":-1)";
    return forms;
}

std::string bad_issue_key_text(std::string_view option, std::string_view text) {
    return std::string(option) + " takes CODE:COLUMN " + issue_key_forms() + ", not '" +
           std::string(text) + "'";
}

// Returns the error text for a well-formed key whose check is switched off, such as "--ignore
// X003:2 needs --extra-checks", or nothing when the key can be used. Ask only after all arguments
// are read, since --extra-checks may come after the key.
std::optional<std::string> key_needs_extra_checks(std::string_view option, IssueKey key,
                                                  bool extra_checks) {
    if (extra_checks || !is_extra_check(key.code))
        return std::nullopt;
    return std::string(option) + ' ' + std::string(check_code(key.code)) + ':' +
           std::to_string(key.column) + " needs --extra-checks";
}

namespace {

constexpr Choice HEADER_MODES[] = {
    {"header", static_cast<int>(HeaderMode::header)},
    {"duplicate", static_cast<int>(HeaderMode::duplicate)},
    {"data", static_cast<int>(HeaderMode::data)},
};

constexpr Choice ENCODINGS[] = {
    {"utf-8", static_cast<int>(OutputEncoding::utf8)},
    {"utf-8-bom", static_cast<int>(OutputEncoding::utf8_bom)},
    {"cp932", static_cast<int>(OutputEncoding::cp932)},
};

// The words of --input-encoding, from the one list of the choices.
constexpr auto INPUT_ENCODING_CHOICES = [] {
    // Sized and filled from INPUT_ENCODINGS, so an encoding added there is accepted here too. The
    // help text in READING_LINES is written by hand and has to be extended separately.
    std::array<Choice, INPUT_ENCODINGS.size()> choices{};
    for (std::size_t i = 0; i < INPUT_ENCODINGS.size(); ++i)
        choices[i] = {INPUT_ENCODINGS[i].name, static_cast<int>(INPUT_ENCODINGS[i].value)};
    return choices;
}();

constexpr Choice LINE_ENDS[] = {
    {"crlf", static_cast<int>(OutputLineEnd::crlf)},
    {"lf", static_cast<int>(OutputLineEnd::lf)},
};

// In the order of Option, so that option_entry() can index it.
constexpr OptionEntry OPTIONS[] = {
    {Option::file, "FILE", "", "", {}},
    {Option::output, "--output", "-o", "OUT", {}},
    {Option::header_mode, "--header-mode", "", "", HEADER_MODES},
    {Option::ignore, "--ignore", "", "CODE:COLUMN", {}},
    {Option::json, "--json", "", "", {}},
    {Option::rows, "--rows", "", "", {}},
    {Option::encoding, "--encoding", "", "", ENCODINGS},
    {Option::column, "--column", "", "INDEX", {}},
    {Option::blank, "--blank", "", "NAME", {}},
    {Option::preview_rows, "--preview-rows", "", "N", {}},
    {Option::problem_only, "--problem-only", "", "", {}},
    {Option::issue, "--issue", "", "CODE:COLUMN", {}},
    {Option::extra_checks, "--extra-checks", "", "", {}},
    {Option::fix, "--fix", "", "RULE[,RULE...]", {}},
    {Option::line_end, "--line-end", "", "", LINE_ENDS},
    {Option::changes, "--changes", "", "FILE", {}},
    {Option::input_encoding, "--input-encoding", "", "", INPUT_ENCODING_CHOICES},
    {Option::delimiter, "--delimiter", "", "auto|comma|tab|semicolon|pipe|CHAR", {}},
    {Option::help, "--help", "-h", "", {}},
};

// Checks at compile time that each row stands at the index of its enumerator. The loop alone would
// still pass if rows were missing at the end, so the count is compared as well; that relies on
// help staying the last enumerator of Option.
constexpr bool options_in_order() {
    for (std::size_t i = 0; i < std::size(OPTIONS); ++i)
        if (static_cast<std::size_t>(OPTIONS[i].option) != i)
            return false;
    return std::size(OPTIONS) == static_cast<std::size_t>(Option::help) + 1;
}
static_assert(options_in_order());

// "-o OUT", "--header-mode header|duplicate|data", "--json", "FILE".
std::string shown_option(const OptionEntry& known) {
    // The short spelling wins where there is one, so the usage shows -o OUT, not --output OUT.
    std::string text(known.alias.empty() ? known.name : known.alias);
    if (!known.value.empty()) {
        text += ' ';
        text += known.value;
    }
    // A space sets the first word off from the option and a bar separates the others. The rows of
    // OPTIONS fill either the value text or the choices, so only one of the two is appended.
    for (std::size_t i = 0; i < known.choices.size(); ++i) {
        text += i == 0 ? ' ' : '|';
        text += known.choices[i].word;
    }
    return text;
}

// "header, duplicate or data".
std::string choice_list(std::span<const Choice> choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // Only the last word is joined with "or", so two choices give "crlf or lf" without a
        // comma.
        if (i > 0)
            text += i + 1 == choices.size() ? " or " : ", ";
        text += choices[i].word;
    }
    return text;
}

// The usage lines of --input-encoding and --delimiter, for every command that reads FILE.
constexpr std::string_view READING_LINES =
    "  --input-encoding E  read FILE as E instead of detecting its encoding: utf-8, cp932,\n"
    "                      euc-jp, utf-16le, utf-16be (with or without byte-order mark), or\n"
    "                      utf-8-replace (each byte that UTF-8 does not allow becomes U+FFFD,\n"
    "                      which C004 then finds)\n"
    "  --delimiter D       split by D instead of detecting it: comma, tab, semicolon, pipe or\n"
    "                      one ASCII character (not a double quote or a line end)\n";

// Both fields count: --header-mode has an empty value text but a list of words, and still needs a
// value. An option with neither, such as --json, is a plain switch.
bool takes_value(const OptionEntry& known) noexcept {
    return !known.value.empty() || !known.choices.empty();
}

} // namespace

// The enumerator is used directly as the index, which the static_assert on the order of OPTIONS
// makes valid.
const OptionEntry& option_entry(Option option) noexcept {
    return OPTIONS[static_cast<std::size_t>(option)];
}

// Builds the part of the usage line after the command's name, in the order in which the command
// lists its options. Neighbouring one_or_more options are gathered into one group: --column and
// --blank listed so give "(--column INDEX | --blank NAME)...".
std::string synopsis(const CommandEntry& command) {
    std::string text;
    const auto add = [&text](std::string_view part) {
        if (!text.empty())
            text += ' ';
        text += part;
    };
    std::string alternatives; // the group of one_or_more options being gathered
    for (const CommandOption& entry : command.options) {
        // An entry of another kind ends the group, so one_or_more options that belong together
        // must be listed next to each other, or they appear as separate groups.
        if (entry.shown != Shown::one_or_more && !alternatives.empty()) {
            add("(" + alternatives + ")...");
            alternatives.clear();
        }
        const std::string shown = shown_option(option_entry(entry.option));
        switch (entry.shown) {
        case Shown::required:
            add(shown);
            break;
        case Shown::optional:
            add("[" + shown + "]");
            break;
        case Shown::repeatable:
            add("[" + shown + "]...");
            break;
        case Shown::one_or_more:
            alternatives += alternatives.empty() ? shown : " | " + shown;
            break;
        // Left out of the usage only: next() does not look at how an option is shown and still
        // accepts it.
        case Shown::hidden:
            break;
        }
    }
    // A group at the end of the list has no later entry to close it.
    if (!alternatives.empty())
        add("(" + alternatives + ")...");
    return text;
}

std::string command_usage(const CommandEntry& command) {
    std::string description(command.description);
    const bool takes_keys =
        std::any_of(command.options.begin(), command.options.end(), [](const CommandOption& o) {
            return o.option == Option::issue || o.option == Option::ignore;
        });
    // --input-encoding stands for both reading options here: a command that lists --delimiter
    // alone gets no explanation of it.
    const bool takes_reading =
        std::any_of(command.options.begin(), command.options.end(),
                    [](const CommandOption& o) { return o.option == Option::input_encoding; });
    if (takes_reading) {
        const std::size_t exit_line = description.find("  Exit status:");
        description.insert(exit_line == std::string::npos ? description.size() : exit_line,
                           READING_LINES);
    }
    // Inserted at the same marker after the reading lines, so the codes come below them and
    // directly above the exit statuses. Without the marker both blocks go to the end, in the same
    // order.
    if (takes_keys) {
        // The codes that the keys take, from the catalogue, above the exit statuses.
        const std::size_t exit_line = description.find("  Exit status:");
        description.insert(exit_line == std::string::npos ? description.size() : exit_line,
                           issue_codes_line());
    }
    return "usage: kelvra-cli " + std::string(command.name) + ' ' + synopsis(command) + '\n' +
           description;
}

std::string top_level_usage() {
    std::size_t width = 0;
    for (const CommandEntry& command : commands())
        width = std::max(width, command.name.size());
    std::string text = "usage: kelvra-cli COMMAND ...\n\n";
    for (const CommandEntry& command : commands()) {
        text += "  ";
        text += command.name;
        // The longest name gets one space and shorter ones are filled up to it, so the synopses
        // line up: with a width of 7, a name of 4 letters gets 4 spaces. The subtraction cannot
        // wrap, because width is the maximum of the same names.
        text.append(width - command.name.size() + 1, ' ');
        text += synopsis(command);
        text += '\n';
    }
    text += "\n  FILE may be - for standard input. COMMAND --help describes a command.\n";
    return text;
}

// Tells FILE from an option. A lone "-" is standard input, not an option, and the test for an
// empty argument must come before front(), which needs at least one character.
bool ArgumentReader::is_positional(const std::string& arg) const noexcept {
    return options_ended_ || arg.empty() || arg == "-" || arg.front() != '-';
}

// Returns the next argument with its value, or nothing at the end or after an error; the caller
// tells the two apart through error(). An error recorded between calls, by common() for instance,
// also ends the reading here.
std::optional<Argument> ArgumentReader::next() {
    while (!error_ && next_ < args_.size()) {
        const std::string& arg = args_[next_++];
        // Only the first "--" is a separator. After it everything is positional, so a file whose
        // name begins with a dash can be given, and a second "--" is itself taken as FILE.
        if (!options_ended_ && arg == "--") {
            options_ended_ = true;
            continue;
        }
        if (is_positional(arg))
            return positional(arg);
        for (const CommandOption& entry : command_.options) {
            const OptionEntry& known = option_entry(entry.option);
            for (const std::string_view spelling : {known.name, known.alias}) {
                // An empty alias means that the option has one spelling, and FILE is a placeholder
                // for the usage, not something to be typed.
                if (spelling.empty() || entry.option == Option::file)
                    continue;
                if (arg == spelling) {
                    if (!takes_value(known))
                        return Argument{known.option, {}};
                    if (next_ >= args_.size()) {
                        fail(std::string(spelling) + " needs a value");
                        return std::nullopt;
                    }
                    // The following argument is taken as it stands, even if it begins with a dash:
                    // "--column -1" has the value "-1", and "-o --json" names a file called
                    // --json.
                    return named(known, spelling, args_[next_++]);
                }
                // The attached form, --encoding=cp932. The character after the spelling must be
                // "=", so --issues=x does not match --issue. A switch given a value, such as
                // --json=1, matches nothing and is reported as unknown.
                if (takes_value(known) && arg.size() > spelling.size() &&
                    arg.starts_with(spelling) && arg[spelling.size()] == '=')
                    return named(known, spelling, arg.substr(spelling.size() + 1));
            }
        }
        fail("unknown option '" + arg + "'");
    }
    return std::nullopt;
}

// Takes FILE once. An empty name is refused, so a non-empty file_ reliably means that one was
// already given.
std::optional<Argument> ArgumentReader::positional(const std::string& arg) {
    if (!file_.empty())
        fail("only one FILE is taken, got '" + file_ + "' and '" + arg + "'");
    else if (arg.empty())
        fail("FILE is empty");
    if (error_)
        return std::nullopt;
    file_ = arg;
    return Argument{Option::file, arg};
}

std::optional<Argument> ArgumentReader::named(const OptionEntry& known, std::string_view spelling,
                                              std::string value) {
    Argument argument{known.option, std::move(value)};
    // The flag, not the value, marks a repeated -o, so "-o a -o b" is an error instead of the last
    // one winning silently.
    if (known.option == Option::output) {
        if (output_seen_)
            fail("only one -o OUT is taken");
        else if (argument.value.empty())
            fail("-o OUT is empty");
        output_seen_ = true;
    }
    // A word from a fixed list is translated to its enumerator's number here, so whoever reads the
    // argument can rely on chosen() without checking the word again. Words must match exactly,
    // case included.
    if (!known.choices.empty()) {
        const auto chosen =
            std::find_if(known.choices.begin(), known.choices.end(),
                         [&](const Choice& choice) { return choice.word == argument.value; });
        if (chosen == known.choices.end())
            fail(std::string(spelling) + " takes " + choice_list(known.choices) + ", not '" +
                 argument.value + "'");
        else
            argument.choice = chosen->value;
    }
    if (error_)
        return std::nullopt;
    return argument;
}

// Stores an option shared between commands and returns true, or returns false to leave it to the
// command. A bad value also returns true: the option was recognised, and the recorded error ends
// the parse at the next call of next().
bool ArgumentReader::common(const Argument& argument, CommonOptions& options) {
    switch (argument.option) {
    case Option::file:
        options.file = argument.value;
        return true;
    case Option::header_mode:
        options.header_mode = argument.chosen<HeaderMode>();
        return true;
    case Option::ignore:
        if (const auto key = parse_issue_key(argument.value))
            options.ignored.insert(*key);
        else
            fail(bad_issue_key_text("--ignore", argument.value));
        return true;
    case Option::extra_checks:
        options.extra_checks = true;
        return true;
    case Option::input_encoding:
        options.choice.encoding = argument.chosen<InputEncoding>();
        return true;
    case Option::delimiter:
        if (const auto delimiter = parse_delimiter_choice(argument.value))
            options.choice.delimiter = *delimiter;
        else
            fail("--delimiter takes auto, comma, tab, semicolon, pipe or one ASCII character "
                 "other than a double quote or a line end, not '" +
                 argument.value + "'");
        return true;
    default:
        return false;
    }
}

// Runs after the last argument, because --extra-checks may stand after the --ignore that needs it.
// If parsing stopped early, "FILE is missing" may be raised here as well, but fail() keeps the
// earlier message.
void ArgumentReader::require_file(const CommonOptions& options) {
    if (options.file.empty())
        fail("FILE is missing");
    for (const IssueKey& key : options.ignored) {
        if (const auto text = key_needs_extra_checks("--ignore", key, options.extra_checks))
            fail(*text);
    }
}

void ArgumentReader::fail(std::string text) {
    // The first error wins, since later ones are often only consequences of it.
    if (!error_)
        error_ = std::move(text);
}

// Returns an exit status when the command should stop at once, or nothing when it can go on with
// its options. The callback take receives each option that common() does not handle and must be
// callable if the command lists such options; check may be empty.
std::optional<int> CommandCall::read_arguments(const std::function<void(const Argument&)>& take,
                                               const std::function<void()>& check) {
    while (const auto argument = reader_.next()) {
        // Help is answered as soon as it is reached, before the check for FILE, so it works
        // without one. A bad argument before it still wins, because next() has stopped by then.
        if (argument->option == Option::help) {
            write_by_line(out, command_usage(command));
            return EXIT_CLEAN;
        }
        if (!reader_.common(*argument, common_))
            take(*argument);
    }
    reader_.require_file(common_);
    if (check)
        check();
    // Looked at only after check has run, so a failure it records counts too.
    if (reader_.error())
        return usage_error(err, command, *reader_.error());
    return std::nullopt;
}

void write_by_line(std::ostream& out, std::string_view text) {
    for (std::size_t start = 0; start < text.size();) {
        // Each piece includes its line end. For "ab\ncd" the first piece ends at 3; the second
        // finds no line end, so the minimum gives 4 and the piece ends at 5, the size. Empty text
        // never enters the loop, so size() - 1 cannot wrap.
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        out << text.substr(start, end - start);
        start = end;
    }
}

// Prints the message and the command's usage, and returns the failure status so that callers can
// return it directly.
int usage_error(std::ostream& err, const CommandEntry& command, std::string_view text) {
    err << "kelvra-cli " << command.name << ": " << terminal_text(text) << '\n'
        << command_usage(command);
    return EXIT_FAILURE_;
}

// Reports a stream that has gone bad and returns true. The reason comes from errno, so the caller
// must clear errno before the flush, or an older, unrelated error would be named. EIO stands in
// when the stream failed without setting it.
bool output_failed(std::ostream& out, std::ostream& err) {
    if (out)
        return false;
    print_failure(err, "-", std::strerror(errno != 0 ? errno : EIO));
    return true;
}

void print_failure(std::ostream& err, std::string_view path, std::string_view text) {
    // A text of several lines (a decoding failure and where it broke) gives as many lines, each
    // with the prefix, so that every line of a failure tells what it is about.
    const std::string prefix = "kelvra-cli: " + terminal_text(path) + ": ";
    // No condition in the loop head, so an empty text still prints one line with the prefix.
    // "a\nb" gives two lines: the second search finds no line end, substr() cuts at the end of the
    // text, and the loop stops.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        err << prefix << text.substr(start, end - start) << '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

// Runs the work and turns running out of memory into an ordinary failure that names the path.
// Other exceptions pass through to the caller.
int run_guarded(const std::string& path, std::ostream& err, const std::function<int()>& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        print_failure(err, path, out_of_memory_error(path).reason);
        return EXIT_FAILURE_;
    }
}

} // namespace kelvra::cli
