// Starting a program by argument vector, never through a shell, with system calls a signal handler may make.
#include "platform/crash/crash_os.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace crash {
namespace {

// fork without the library's fork handlers (they take locks, the allocator's among them, that a crashed
// process may hold for ever).
pid_t RawFork() {
#if defined(SYS_fork)
    return static_cast<pid_t>(syscall(SYS_fork));
#else
    return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
#endif
}

void CloseRange(int first, int last) {
    if (first > last)
        return;
    if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) == 0)
        return;
    // Kernels without close_range: the descriptors a client can plausibly hold.
    const int end = last < 65536 ? last : 65535;
    for (int fd = first; fd <= end; ++fd)
        close(fd);
}

}  // namespace

bool SpawnProgram(const char* path, char* const argv[], bool closeInheritedFiles) {
    // The child reports a failed exec through a pipe that the exec itself closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = RawFork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        // Only system calls from here on: the parent may have crashed anywhere.
        close(report[0]);
        // Files this process still holds (the data archive, sound devices) are not handed to the child.
        if (closeInheritedFiles) {
            CloseRange(3, report[1] - 1);
            CloseRange(report[1] + 1, ~0u >> 1);
        }
        execve(path, argv, environ);
        const int error = errno;
        ssize_t written;
        do
            written = write(report[1], &error, sizeof error);
        while (written < 0 && errno == EINTR);
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        // The exec failed: the child is gone, collect it.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    return true;
}

}  // namespace crash
