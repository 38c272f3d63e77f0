#include "cli/input.h"

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminal_text.h"
#include "platform/mapped_file_guard.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "read/reader.h"

#include <new>
#include <ostream>

namespace kelvra::cli {

namespace {

// Standard input ("-"), a pipe, device or socket, or a file of unknown size, read to its end
// as it comes.
LoadedInput read_streamed(const std::string& path, bool extra_checks, ReadChoice choice,
                          ReadError& error) {
    platform::InputFile input;
    if (path == "-") {
        input.open_standard_input();
    } else if (const platform::ErrorCode code = input.open(path)) {
        error = file_system_error(code, path);
        return {};
    }
    ReadOptions options;
    options.extra_checks = extra_checks;
    options.choice = choice;
    ReadResult result = read_csv_stream(path, input, options);
    if (!result.ok()) {
        error = std::move(result.error);
        return {};
    }
    return {std::move(result.data), result.source_bytes};
}

} // namespace

LoadedInput load_or_report(const std::string& path, std::ostream& err, bool extra_checks,
                           ReadChoice choice) {
    const auto report = [&](const ReadError& error) {
        // The system's text alone: the line names the path itself.
        std::string text = error.reason.empty() ? error.text : error.reason;
        // The window's hint names its own way of choosing; here the option does.
        if (error.readable_as_eucjp && text.ends_with(EUCJP_HINT_TEXT))
            text.replace(text.size() - EUCJP_HINT_TEXT.size(), EUCJP_HINT_TEXT.size(),
                         EUCJP_HINT_CLI_TEXT);
        print_failure(err, path, text);
    };
    if (path == "-" || is_special_file(path) || is_sizeless_file(path)) {
        ReadError error{ReadError::Kind::file_system, {}};
        LoadedInput input;
        try {
            input = read_streamed(path, extra_checks, choice, error);
        } catch (const std::bad_alloc&) {
            error = out_of_memory_error(path);
        }
        if (!input.data)
            report(error);
        return input;
    }
    // One read by a process that ends afterwards: a regular file is mapped rather than copied,
    // and a file truncated by another program meanwhile ends the run with a message, not a
    // crash.
    ReadOptions options;
    options.map_file = true;
    options.extra_checks = extra_checks;
    options.choice = choice;
    install_mapped_file_guard("kelvra-cli", terminal_text(path), EXIT_FAILURE_);
    ReadResult result = read_csv(path, options);
    if (!result.ok()) {
        report(result.error);
        return {};
    }
    return {std::move(result.data), std::nullopt};
}

} // namespace kelvra::cli
