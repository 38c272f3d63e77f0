#include "platform/mapped_file_guard.h"

#include "platform/process_guards.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kelvra {

namespace {

// What the handler writes. A signal handler can reach nothing but globals; the text is built
// before the handler is installed and never freed, so the handler only reads it.
struct GuardText {
    std::string line;
    int exit_status;
};
std::atomic<const GuardText*> guard_text{nullptr};

extern "C" void on_lost_mapped_page(int) {
    // Only async-signal-safe calls: unlinkat, write and _exit. A save that was building its
    // content from the lost pages leaves no temporary file behind.
    remove_registered_temporary_files();
    const GuardText* const text = guard_text.load();
    if (text != nullptr) {
        const char* next = text->line.data();
        std::size_t left = text->line.size();
        while (left > 0) {
            const ssize_t written = ::write(STDERR_FILENO, next, left);
            if (written <= 0)
                break;
            next += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    ::_exit(text != nullptr ? text->exit_status : 2);
}

} // namespace

void install_mapped_file_guard(std::string_view program, std::string_view path, int exit_status) {
    std::string line;
    line.append(program).append(": ").append(path).append(": ");
    line.append(MAPPED_FILE_CHANGED_TEXT).append("\n");
    // The previous text may be in use by a handler running on another thread: it is kept.
    guard_text.store(new GuardText{std::move(line), exit_status});
    struct sigaction action {};
    action.sa_handler = on_lost_mapped_page;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace kelvra
