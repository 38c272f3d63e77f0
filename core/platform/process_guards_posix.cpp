// Standard descriptors and termination signals: POSIX calls, no Qt.

#include "platform/process_guards.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kelvra {

namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t termination_signals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : TERMINATION_SIGNALS)
        sigaddset(&set, signal);
    return set;
}

// The named temporary files of the saves under way. A signal handler can reach nothing but
// globals, and may neither allocate nor lock: each place holds a folder descriptor and a short
// name, filled before it is marked ready.
enum : int { FREE, FILLING, READY, REMOVING };
constexpr std::size_t MOST_NAME_BYTES = 64;
struct Registration {
    std::atomic<int> state{FREE};
    int folder = -1;
    char name[MOST_NAME_BYTES] = {};
};
Registration registrations[16];

// Signals that arrived while a TerminationHeld was alive somewhere, and how many are alive.
std::atomic<int> holds{0};
std::atomic<int> held_signal{0};

// Removes the temporary files and ends the process by `signal` with its default action.
void end_by(int signal) noexcept {
    remove_registered_temporary_files();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    // Blocked here (inside its own handler, or by the caller): let it through now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

extern "C" void on_termination_signal(int signal) {
    if (holds.load() > 0) {
        held_signal.store(signal); // the hold's end ends the process
        return;
    }
    end_by(signal);
}

} // namespace

bool occupy_standard_descriptors() noexcept {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are all open, so open() gives this one.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened != fd) {
            if (opened >= 0)
                ::close(opened);
            return false;
        }
    }
    return true;
}

void remove_temporary_files_on_termination() {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_mask = termination_signals(); // one handler at a time
    action.sa_flags = SA_RESTART;
    for (const int signal : TERMINATION_SIGNALS) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue; // started in the background, or under nohup: the signal is not for us
        ::sigaction(signal, &action, nullptr);
    }
}

void remove_registered_temporary_files() noexcept {
    const int saved_errno = errno;
    for (Registration& registration : registrations) {
        int expected = READY;
        if (registration.state.compare_exchange_strong(expected, REMOVING))
            ::unlinkat(registration.folder, registration.name, 0);
    }
    errno = saved_errno;
}

int register_temporary_file(int folder, std::string_view name) noexcept {
    if (name.size() >= MOST_NAME_BYTES)
        return -1;
    for (std::size_t i = 0; i < std::size(registrations); ++i) {
        Registration& registration = registrations[i];
        int expected = FREE;
        if (!registration.state.compare_exchange_strong(expected, FILLING))
            continue;
        registration.folder = folder;
        std::memcpy(registration.name, name.data(), name.size());
        registration.name[name.size()] = '\0';
        registration.state.store(READY);
        return static_cast<int>(i);
    }
    return -1;
}

void unregister_temporary_file(int registration) noexcept {
    if (registration < 0)
        return;
    // A place a handler is emptying stays taken: the process is ending.
    int expected = READY;
    registrations[registration].state.compare_exchange_strong(expected, FREE);
}

TerminationHeld::TerminationHeld() noexcept {
    holds.fetch_add(1);
    const sigset_t held = termination_signals();
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_mask_);
}

TerminationHeld::~TerminationHeld() {
    // A signal pending for this thread arrives here, while the hold still counts.
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    if (holds.fetch_sub(1) == 1)
        if (const int signal = held_signal.exchange(0))
            end_by(signal);
}

} // namespace kelvra
