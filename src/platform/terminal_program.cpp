// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program on the normal terminal and waiting for it.
//
// Kept apart from the presenter: the runner is a device of its own, which
// the fake platform replaces with one that only notes the program.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/runtime.h"
#include "platform/terminal.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the wait looks at a pending termination signal. The shell's end
// is seen at once where the kernel offers a descriptor for it (pidfd); else
// the wait looks this often, and the menu comes back this much later.
constexpr int kWaitPollMilliseconds = 100;
constexpr int kWaitPollWithoutPidfdMilliseconds = 20;

// A shell that is hung up on saves its history and hangs up on its own jobs;
// one that does not end in this time is killed, so the program still ends
// within a second of the signal.
constexpr auto kHangUpGrace = std::chrono::milliseconds(500);

// A shell with job control takes the terminal's foreground for its own jobs
// and hands it back as it exits; one that was killed or stopped cannot, and
// the program's next screen write would then stop it (SIGTTOU).
void TakeForeground(int terminal, pid_t group) {
    if (tcgetpgrp(terminal) == group) return;
    sigset_t backgroundWrite;
    sigset_t previous;
    sigemptyset(&backgroundWrite);
    sigaddset(&backgroundWrite, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &backgroundWrite, &previous);
    tcsetpgrp(terminal, group);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Where the program's terminal is, to be taken back from the child.
struct Foreground {
    bool held;  // the program had the terminal's foreground when the child started
    int terminal;
    pid_t group;
};

// Waits for `child` without blocking in the kernel for longer than a poll,
// and ends its session once a termination signal is pending: the program is
// about to end and must not leave a shell behind on the terminal. A child
// that stops (the shell's suspend, Ctrl-Z at a shell without job control)
// would never end by itself and nobody could reach it: the terminal is
// taken back and the child hung up, as at a termination. False when
// waiting failed.
bool WaitForProgram(pid_t child, int& status, const Foreground& foreground) {
    // By system call: glibc 2.36 declares its wrapper without C linkage.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool hungUp = false;
    bool killed = false;
    SteadyClock::time_point hangUpTime;
    bool waitedFor = false;
    for (;;) {
        const pid_t waited = waitpid(child, &status, WNOHANG | WUNTRACED);
        const bool stopped = waited == child && WIFSTOPPED(status);
        if (waited == child && !stopped) {
            waitedFor = true;
            break;
        }
        if (waited < 0 && errno != EINTR) break;
        if (stopped && foreground.held) TakeForeground(foreground.terminal, foreground.group);
        if ((stopped || TerminationPending()) && !hungUp) {
            kill(child, SIGHUP);
            kill(child, SIGCONT);  // a stopped shell takes its hangup only once running
            hungUp = true;
            hangUpTime = SteadyClock::now();
        } else if (hungUp && !killed && SteadyClock::now() - hangUpTime >= kHangUpGrace) {
            kill(child, SIGKILL);
            killed = true;
        }
        pollfd readable{ended, POLLIN, 0};
        poll(&readable, ended >= 0 ? 1 : 0,
             ended >= 0 ? kWaitPollMilliseconds : kWaitPollWithoutPidfdMilliseconds);
    }
    const int error = errno;
    if (ended >= 0) close(ended);
    errno = error;
    return waitedFor;
}

}  // namespace

int RunProgramOnTerminal(const char* const arguments[], const char* const environment[]) {
    // While the child owns the terminal, Ctrl-C is its own, as system()
    // arranges it. Ctrl-\ needs no such care: the keyboard's quit signal is
    // passed over by the program's own handler.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldInterrupt {};
    sigaction(SIGINT, &ignore, &oldInterrupt);

    const int terminal = TerminalInputDescriptor();
    const pid_t group = getpgrp();
    const Foreground foreground{terminal >= 0 && tcgetpgrp(terminal) == group, terminal, group};

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec: the serial
        // reader thread may hold any lock of the parent. The signals the
        // program handles go back to their defaults by themselves at exec.
        signal(SIGINT, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(arguments[0], const_cast<char* const*>(arguments), const_cast<char* const*>(environment));
        _exit(127);
    }
    int result = -1;
    int error = errno;
    if (child > 0) {
        int status = 0;
        if (WaitForProgram(child, status, foreground)) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        error = errno;
        if (foreground.held) TakeForeground(terminal, group);
    }
    sigaction(SIGINT, &oldInterrupt, nullptr);
    errno = error;
    return result;
}

}  // namespace platform
