/*
 * Turns one loaded input into a report file at the path given with -o. run_report works in two
 * stages: the argument walk fills local options through two lambdas, the second of which judges
 * them once the walk is over, and only then are the input loaded and the report written, inside
 * run_guarded. The exit status is EXIT_CLEAN only when the report was written.
 */
#include "cli/commands.h"
#include "cli/input.h"
#include "cli/options.h"
#include "report/report.h"

#include <charconv>
#include <ostream>

namespace kelvra::cli {

namespace {

struct ReportCommandOptions {
    CommonOptions common;
    std::string output;
    std::string preview_rows; // as given; checked after the walk
    bool problem_only = false;
};

// The spin box's range: 1 to 10.
std::optional<int> parse_preview_rows(std::string_view text) {
    // The whole text must be the number, so stop has to reach end: "10" passes, while "5x", "+5"
    // and " 5" fail. Digits too large for an int come back as a failure from from_chars, not as a
    // wrapped value.
    int value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end || value < 1 || value > 10)
        return std::nullopt;
    return value;
}

} // namespace

int run_report(CommandCall& call) {
    ReportCommandOptions options;
    // Kept apart from the text so that an absent option gives the default of 10, while an empty
    // value is still judged and refused.
    bool preview_rows_given = false;
    std::optional<int> preview_rows;
    const auto ended = call.read_arguments(
        [&](const Argument& argument) {
            if (argument.option == Option::output) {
                options.output = argument.value;
            } else if (argument.option == Option::problem_only) {
                options.problem_only = true;
            } else if (argument.option == Option::preview_rows) {
                // A later value overwrites an earlier one, and only the one left at the end is
                // parsed.
                options.preview_rows = argument.value;
                preview_rows_given = true;
            }
        },
        [&] {
            // Both tests run, but fail keeps the first text, so a missing OUT is reported ahead of
            // a bad row count.
            if (options.output.empty())
                call.fail("-o OUT is missing");
            preview_rows = preview_rows_given ? parse_preview_rows(options.preview_rows)
                                              : std::optional<int>(10);
            if (!preview_rows)
                call.fail("--preview-rows takes a number from 1 to 10, not '" +
                          options.preview_rows + "'");
        });
    if (ended)
        return *ended;
    options.common = call.common();
    std::ostream& err = call.err;

    return run_guarded(options.common.file, err, [&] {
        const LoadedInput input = load_or_report(
            options.common.file, err, options.common.extra_checks, options.common.choice);
        if (!input.data)
            return EXIT_FAILURE_;
        // Dereferencing preview_rows relies on the check above: a value that did not parse was
        // recorded with fail, which ends the run before this point.
        const ReportOptions report_options{.header_mode = options.common.header_mode,
                                           .ignored = options.common.ignored,
                                           .preview_rows = *preview_rows,
                                           .problem_only = options.problem_only};
        // Standard input and special files have no size on disk: the report shows the bytes
        // read.
        const ReportOutcome outcome =
            input.streamed_size ? write_report_file(options.output, *input.data, report_options,
                                                    *input.streamed_size)
                                : write_report_file(options.output, *input.data, report_options);
        // Nothing cancels here: a write that is not done failed.
        if (!outcome.written()) {
            // The path comes from the outcome, not from options.output, so the message names
            // whatever path the writer reported.
            print_failure(err, outcome.failure.path, outcome.failure.text);
            return EXIT_FAILURE_;
        }
        return EXIT_CLEAN;
    });
}

} // namespace kelvra::cli
