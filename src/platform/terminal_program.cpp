// Starting a program on the normal terminal and waiting for it.
//
// Kept apart from the presenter: the runner is a device of its own, which
// the fake platform replaces with one that only notes the program.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/terminal.h"

namespace platform {

int RunProgramOnTerminal(const char* const arguments[]) {
    // While the child owns the terminal, Ctrl-C and Ctrl-\ are its own, as
    // system() arranges it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldInterrupt {};
    struct sigaction oldQuit {};
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec: the serial
        // reader thread may hold any lock of the parent.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(arguments[0], const_cast<char* const*>(arguments));
        _exit(127);
    }
    int result = -1;
    int error = errno;
    if (child > 0) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == child) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        error = errno;
    }
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    errno = error;
    return result;
}

}  // namespace platform
