#pragma once

#include "cli/options.h"

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::cli {

// Exit statuses shared by every command.
inline constexpr int EXIT_CLEAN = 0;    // success, nothing active
inline constexpr int EXIT_FINDINGS = 1; // active findings, or a refused CP932 export
inline constexpr int EXIT_FAILURE_ = 2; // unreadable input, bad arguments, failed write

// One command of kelvra-cli: a row of the table in commands.cpp, which the usage texts, the
// walk over the arguments and main's dispatch all read.
struct CommandEntry {
    std::string_view name;                  // "extract"
    std::span<const CommandOption> options; // what it takes, in the synopsis's order
    std::string_view description;           // the lines after the synopsis in its usage
    // Runs the command on the arguments after its name; returns its exit status.
    int (*run)(CommandCall& call);
};

// Every command, in the order of the top-level usage.
[[nodiscard]] std::span<const CommandEntry> commands() noexcept;
// The command of that name; null for none.
[[nodiscard]] const CommandEntry* find_command(std::string_view name) noexcept;

} // namespace kelvra::cli
