#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvra::cli {

// Exit statuses shared by every command.
inline constexpr int EXIT_CLEAN = 0;    // success, nothing active
inline constexpr int EXIT_FINDINGS = 1; // active findings, or a refused CP932 export
inline constexpr int EXIT_FAILURE_ = 2; // unreadable input, bad arguments, failed write

// Each command takes the arguments after its name.
int run_inspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_report(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_rows(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kelvra::cli
