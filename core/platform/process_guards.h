#pragma once

// What a process that writes files must guard against from outside: standard descriptors that
// were closed when it started, and signals that end it while a temporary file exists. POSIX
// calls only; the rest of the program sees these few functions.

#include <csignal>
#include <string_view>

namespace kelvra {

// Puts /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file opened
// later receives one of them (a temporary file on descriptor 1 would be copied onto itself by
// "-o -"). Each is opened in the direction its stream is not used in: reading a closed
// standard input or writing a closed standard output or error then fails with "Bad file
// descriptor", as it would have on the closed descriptor. Returns false when /dev/null could
// not be opened; the caller should end at once. Call first thing in main(), before any thread
// exists.
[[nodiscard]] bool occupy_standard_descriptors() noexcept;

// For a process that ends on SIGINT, SIGTERM or SIGHUP (kelvra-cli): from now on such a signal
// removes the temporary files of the saves under way and then ends the process as the signal
// would have (the shell sees 130, 143, 129). A signal the process started with ignored stays
// ignored.
void remove_temporary_files_on_termination();

// Removes the temporary files of the saves under way. Only async-signal-safe calls: for a
// signal handler that ends the process (the guard of a mapped source file).
void remove_registered_temporary_files() noexcept;

// While alive, SIGINT, SIGTERM and SIGHUP wait: for a step that must not stop halfway (the copy
// over a file's own bytes). Blocked in this thread; one that another thread receives is held
// back by remove_temporary_files_on_termination's handler. When the last hold ends, a signal
// that arrived meanwhile ends the process as it would have.
class TerminationHeld {
  public:
    TerminationHeld() noexcept;
    TerminationHeld(const TerminationHeld&) = delete;
    TerminationHeld& operator=(const TerminationHeld&) = delete;
    ~TerminationHeld();

  private:
#ifndef _WIN32
    sigset_t previous_mask_{};
#endif
};

// Records a named temporary file (its name inside the folder open as `folder`) so that a
// signal ending the process removes it. `name` must be shorter than 64 bytes. Returns the
// registration, or -1 when every place is taken (the file is then not covered).
[[nodiscard]] int register_temporary_file(int folder, std::string_view name) noexcept;
// The file was removed or renamed: nothing to remove any more.
void unregister_temporary_file(int registration) noexcept;

} // namespace kelvra
