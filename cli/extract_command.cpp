#include "cli/commands.h"

#include <ostream>

namespace kelvra::cli {

int run_extract(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    err << "kelvra-cli extract: not available yet\n";
    return EXIT_FAILURE_;
}

} // namespace kelvra::cli
