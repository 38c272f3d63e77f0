// peak_memory PROGRAM [ARG...]: runs PROGRAM with its output thrown away and standard input
// this one's, and prints "STATUS BYTES": its exit status (-1 when a signal ended it) and the
// most memory it held resident.
//
// The program is started from this small process so that the figure is its own. The kernel
// carries the peak of the memory a process ran in before exec into the one after, so a child
// that a large test process starts directly (posix_spawn shares the parent's memory until the
// exec) reports the test's own peak when that is the larger.
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fputs("usage: peak_memory PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        std::perror("peak_memory");
        return 2;
    }
    std::printf("%d %lld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                static_cast<long long>(usage.ru_maxrss) * 1024); // Linux counts KiB
    return 0;
}
