#include "cli/commands.h"
#include "cli/options.h"
#include "core/process_guards.h"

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
    std::setlocale(LC_MESSAGES, "");
    std::ios::sync_with_stdio(false);
    if (argc < 2) {
        std::cerr << kelvra::cli::top_level_usage();
        return kelvra::cli::EXIT_FAILURE_;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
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
