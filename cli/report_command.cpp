#include "cli/commands.h"
#include "cli/options.h"
#include "report/report.h"

#include <charconv>
#include <ostream>

namespace kelvra::cli {

namespace {

constexpr std::string_view USAGE =
    "usage: kelvra-cli report FILE -o OUT [--header-mode header|duplicate|data]"
    " [--ignore CODE:COLUMN]... [--extra-checks] [--preview-rows N] [--problem-only]\n"
    "  Writes the HTML analysis report of FILE to OUT, or to standard output for \"-o -\".\n"
    "  OUT is touched only once the report is complete (see README: output files).\n"
    "  --ignore C003:2    leave out check C003 in column index 2 (0-based; C001 uses -1)\n"
    "  --extra-checks     also run X001-X007 after the seven checks\n"
    "  --preview-rows N   rows of the data preview, 1 to 10 (default 10)\n"
    "  --problem-only     preview only rows with findings\n"
    "  Exit status: 0 written, 2 unreadable file, bad usage or failed write.\n";

struct ReportCommandOptions {
    CommonOptions common;
    std::string output;
    std::string preview_rows; // as given; checked after the walk
    bool problem_only = false;
};

// The spin box's range: 1 to 10.
std::optional<int> parse_preview_rows(std::string_view text) {
    int value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end || value < 1 || value > 10)
        return std::nullopt;
    return value;
}

} // namespace

int run_report(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ReportCommandOptions options;
    bool preview_rows_given = false;
    ArgumentReader reader(args);
    while (!reader.at_end()) {
        if (reader.common(options.common) || reader.output(options.output) ||
            reader.flag("--problem-only", options.problem_only))
            continue;
        if (reader.option("--preview-rows", options.preview_rows)) {
            preview_rows_given = true;
            continue;
        }
        if (reader.help()) {
            out << USAGE;
            return EXIT_CLEAN;
        }
        reader.reject();
    }
    reader.require_file(options.common);
    if (options.output.empty())
        reader.fail("-o OUT is missing");
    const std::optional<int> preview_rows =
        preview_rows_given ? parse_preview_rows(options.preview_rows) : std::optional<int>(10);
    if (!preview_rows)
        reader.fail("--preview-rows takes a number from 1 to 10, not '" + options.preview_rows +
                    "'");
    if (reader.error())
        return usage_error(err, "report", *reader.error(), USAGE);

    return run_guarded(options.common.file, err, [&] {
        const LoadedInput input =
            load_or_report(options.common.file, err, options.common.extra_checks);
        if (!input.data)
            return EXIT_FAILURE_;
        const ReportOptions report_options{.header_mode = options.common.header_mode,
                                           .ignored = options.common.ignored,
                                           .preview_rows = *preview_rows,
                                           .problem_only = options.problem_only};
        // Standard input and special files have no size on disk: the report shows the bytes
        // read.
        const auto failure = input.streamed_size
                                 ? write_report_file(options.output, *input.data, report_options,
                                                     *input.streamed_size)
                                 : write_report_file(options.output, *input.data, report_options);
        if (failure) {
            print_failure(err, failure->path, failure->text);
            return EXIT_FAILURE_;
        }
        return EXIT_CLEAN;
    });
}

} // namespace kelvra::cli
