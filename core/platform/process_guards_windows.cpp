// Windows starts no process with its standard handles closed into reusable numbers, and a
// save's temporary file is removed by the system itself when the process ends before the file
// is complete (Ctrl-C, the console closing, the Task Manager): nothing to guard here.

#include "platform/process_guards.h"

namespace kelvra {

bool occupy_standard_descriptors() noexcept {
    return true;
}

void remove_temporary_files_on_termination() {}

void remove_registered_temporary_files() noexcept {}

TerminationHeld::TerminationHeld() noexcept = default;

TerminationHeld::~TerminationHeld() = default;

int register_temporary_file(int, std::string_view) noexcept {
    return -1;
}

void unregister_temporary_file(int) noexcept {}

} // namespace kelvra
