#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminal_text.h"
#include "platform/platform.h"
#include "platform/process_guards.h"

#include <cerrno>
#include <clocale>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the command that the arguments name.
int run_command(std::vector<std::string> args) {
    if (args.empty()) {
        std::cerr << kelvra::cli::top_level_usage();
        return kelvra::cli::EXIT_FAILURE_;
    }
    const std::string name = args.front();
    args.erase(args.begin());
    if (const kelvra::cli::CommandEntry* command = kelvra::cli::find_command(name)) {
        kelvra::cli::CommandCall call(*command, args, std::cout, std::cerr);
        return command->run(call);
    }
    if (name == "--help" || name == "-h") {
        kelvra::cli::write_by_line(std::cout, kelvra::cli::top_level_usage());
        return 0;
    }
    std::cerr << "kelvra-cli: unknown command '" << kelvra::cli::terminal_text(name) << "'\n"
              << kelvra::cli::top_level_usage();
    return kelvra::cli::EXIT_FAILURE_;
}

// The command's status once what it left in the streams' buffers is written: output that could
// not be written (a full disk, a closed pipe) fails the run, so that a script never takes a
// cut listing or usage for a whole one. A command that failed has told why already.
int after_flush(int status) {
    errno = 0;
    std::cout.flush();
    if (status != kelvra::cli::EXIT_FAILURE_ && kelvra::cli::output_failed(std::cout, std::cerr))
        status = kelvra::cli::EXIT_FAILURE_;
    if (!std::cerr.flush())
        status = kelvra::cli::EXIT_FAILURE_;
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    // Before anything is opened: a closed standard output must not become an output file's
    // descriptor (see occupy_standard_descriptors).
    if (!kelvra::occupy_standard_descriptors())
        return kelvra::cli::EXIT_FAILURE_;
    // Ctrl-C, SIGTERM and SIGHUP leave no temporary file beside a target.
    kelvra::remove_temporary_files_on_termination();
    // System error texts in the user's language, as the window shows them; numbers and
    // classification of characters stay those of the C locale.
    std::setlocale(LC_CTYPE, "");
#ifdef LC_MESSAGES // Windows has no such category: FormatMessageW follows the user's language
    std::setlocale(LC_MESSAGES, "");
#endif
    std::ios::sync_with_stdio(false);
    // After sync_with_stdio, which gives the streams buffers of its own.
    kelvra::platform::prepare_standard_streams();
    kelvra::platform::Arguments arguments = kelvra::platform::arguments(argc, argv);
    if (!arguments.not_unicode.empty()) {
        kelvra::cli::print_failure(std::cerr, arguments.not_unicode,
                                   "not valid Unicode (a surrogate without its pair), so no file "
                                   "is read or written under this name");
        return after_flush(kelvra::cli::EXIT_FAILURE_);
    }
    return after_flush(run_command(std::move(arguments.values)));
}
