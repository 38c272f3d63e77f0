#include "cli/commands.h"
#include "cli/options.h"
#include "platform/platform.h"
#include "platform/process_guards.h"

#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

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
    std::vector<std::string> args = kelvra::platform::arguments(argc, argv);
    if (args.empty()) {
        std::cerr << kelvra::cli::top_level_usage();
        return kelvra::cli::EXIT_FAILURE_;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "inspect")
        return kelvra::cli::run_inspect(args, std::cout, std::cerr);
    if (command == "extract")
        return kelvra::cli::run_extract(args, std::cout, std::cerr);
    if (command == "report")
        return kelvra::cli::run_report(args, std::cout, std::cerr);
    if (command == "rows")
        return kelvra::cli::run_rows(args, std::cout, std::cerr);
    if (command == "--help" || command == "-h") {
        std::cout << kelvra::cli::top_level_usage();
        return 0;
    }
    std::cerr << "kelvra-cli: unknown command '" << command << "'\n"
              << kelvra::cli::top_level_usage();
    return kelvra::cli::EXIT_FAILURE_;
}
