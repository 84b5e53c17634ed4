// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS C run-time's habits: text-mode streams, the list of open streams,
// text printed to standard output and standard error, the system-error
// text, the command interpreter and the one exit path.
//
// Owns every `Stream`, the list of open ones with the slot of each owner,
// the exit hooks, the pending termination signal and the operator's TZ.
#include "platform/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/idle.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace platform {

struct Stream {
    FILE* file;
    bool text;       // "rt" or "at": CR LF translation and Ctrl-Z as the end
    bool ended;      // a text stream met its Ctrl-Z; nothing after it is read
    Stream** owner;  // the slot that holds this stream
    // An input stream keeps its own buffer, so a binary reader can look at
    // what is read in and take whole runs of it (StreamPeek), and every
    // refill is one service point.
    std::vector<uint8_t> input;
    size_t inputNext = 0;
    size_t inputEnd = 0;
    uint64_t inputStart = 0;  // the file offset of input[0]
};

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr size_t kStreamBufferSize = 64 * 1024;  // a day of capture is read byte by byte

std::vector<Stream*> OpenStreams;
std::vector<ExitHook> ExitHooks;
std::vector<ExitHook> FinalExitHooks;
volatile std::sig_atomic_t TerminationSignal = 0;
// Set for a service (EndSignalsAsService): the status an ending signal
// ends it with, -1 for 128 + the signal's number.
int ServiceStatus = -1;

// TZ as the operator started the program, kept from the first time the
// program set its own; nullopt inside means the operator had none.
bool OperatorTimeZoneKept = false;
std::optional<std::string> OperatorTimeZone;

struct StreamMode {
    const char* dos;
    const char* library;  // for fdopen
    int flags;            // for open; O_CLOEXEC keeps the files out of the command shell
    bool text;
};

constexpr StreamMode kModes[] = {
    {"rb", "rb", O_RDONLY, false},
    {"ab", "ab", O_WRONLY | O_APPEND | O_CREAT, false},
    {"rt", "r", O_RDONLY, true},
    {"at", "a", O_WRONLY | O_APPEND | O_CREAT, true},
};

const StreamMode* ModeOf(const char* mode) {
    if (mode == nullptr) return nullptr;
    for (const StreamMode& candidate : kModes) {
        if (std::strcmp(candidate.dos, mode) == 0) return &candidate;
    }
    return nullptr;
}

// The error a file of this kind is refused with, or 0 for a regular file.
int RefusalOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP;
}

void Forget(Stream* stream) {
    OpenStreams.erase(std::remove(OpenStreams.begin(), OpenStreams.end(), stream), OpenStreams.end());
}

void Destroy(Stream* stream) {
    std::fclose(stream->file);
    *stream->owner = nullptr;
    delete stream;
}

__attribute__((format(printf, 1, 0))) std::string FormatText(const char* format, va_list arguments) {
    char small[256];
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    if (length < 0) {
        va_end(again);
        return std::string();
    }
    if (static_cast<size_t>(length) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<size_t>(length));
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<size_t>(length));
    return text;
}

bool PutTextByte(Stream* stream, uint8_t byte) {
    if (stream->text && byte == '\n' && putc_unlocked('\r', stream->file) == EOF) return false;
    return putc_unlocked(byte, stream->file) != EOF;
}

// The bytes a text stream writes for `text`: every LF as CR LF.
std::string StreamBytes(const Stream* stream, const std::string& text) {
    if (!stream->text) return text;
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 8);
    for (const char character : text) {
        if (character == '\n') bytes.push_back('\r');
        bytes.push_back(character);
    }
    return bytes;
}

// Reads the next piece of an input stream into its buffer; false at the
// end, on a read error, and for an output stream. A long file is read here
// piece by piece, which makes this the service point of a long read.
bool Refill(Stream* stream) {
    if (stream->input.empty()) return false;
    ServiceWait();
    stream->inputStart += stream->inputEnd;
    stream->inputNext = 0;
    stream->inputEnd = std::fread(stream->input.data(), 1, stream->input.size(), stream->file);
    return stream->inputEnd > 0;
}

int NextInputByte(Stream* stream) {
    if (stream->inputNext == stream->inputEnd && !Refill(stream)) return -1;
    return stream->input[stream->inputNext++];
}

// DOS printed standard output through the BIOS teletype onto the page, in
// text mode, so every LF reached the screen as CR LF.
void PrintOnPage(const std::string& text) {
    for (const char character : text) {
        if (character == '\n') BiosTeletype(kConsolePage, '\r');
        BiosTeletype(kConsolePage, character);
    }
}

void Print(FILE* file, const std::string& text) {
    if (StreamOnScreen(fileno(file))) {
        PrintOnPage(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    // Line by line even into a file or a pipe, so whoever watches it sees
    // each report while the program waits after it.
    if (file == stderr || text.find('\n') != std::string::npos) std::fflush(file);
}

void Adopt(Stream*& slot, FILE* file, bool text, bool input) {
    // An input stream reads straight into its own buffer; the library's
    // would only be a second copy.
    std::setvbuf(file, nullptr, input ? _IONBF : _IOFBF, input ? 0 : kStreamBufferSize);
    slot = new Stream{file, text, false, &slot, {}, 0, 0, 0};
    if (input) slot->input.resize(kStreamBufferSize);
    OpenStreams.push_back(slot);
}

// Signals whose default action ends the process and that come from
// outside it; the real-time signals are added when the handlers go in.
constexpr int kEndingSignals[] = {
    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGIO,   SIGPWR, SIGXCPU, SIGPIPE, SIGXFSZ,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The kernel raises SIGPIPE and SIGXFSZ in the writing process itself, as a
// signal "sent" by that process (SI_USER with its own process id).
bool RaisedByOwnWrite(int signalNumber, const siginfo_t* info) {
    return (signalNumber == SIGPIPE || signalNumber == SIGXFSZ) && info->si_code == SI_USER &&
           info->si_pid == getpid();
}

// Ctrl-\ comes from the terminal's line discipline, which the kernel marks
// as its own (SI_KERNEL); `kill -QUIT` is SI_USER.
bool QuitKey(int signalNumber, const siginfo_t* info) {
    return signalNumber == SIGQUIT && info->si_code == SI_KERNEL;
}

// May run in any thread; only notes the first ending signal and wakes an
// idle main flow, which honours it at its next service point.
void OnEndingSignal(int signalNumber, siginfo_t* info, void* /*context*/) {
    if (RaisedByOwnWrite(signalNumber, info) || QuitKey(signalNumber, info)) return;
    // A SIGHUP a service has not taken yet gives way to a signal that ends it.
    if (TerminationSignal == 0 || TerminationSignal == SIGHUP) TerminationSignal = signalNumber;
    IdleWake();
}

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];
// What each fault signal did before the handlers went in (the default, or
// a sanitizer's report), for a fault of the program's own.
struct sigaction FaultActionsBefore[kFaultSignalCount];

// Set aside for the fault handler: filled before `used` is set, cleared
// after it is unset, so the handler never reads half an entry.
struct FaultKeep {
    volatile std::sig_atomic_t used;
    int descriptor;
    termios settings;
    char farewell[128];
    size_t farewellLength;
};
constexpr int kFaultKeeps = 8;
FaultKeep FaultKeeps[kFaultKeeps];
// The terminal's presenter and the main flow keep and forget theirs; the
// handler takes no lock.
std::mutex FaultKeepsLock;

// kill() and sigqueue() from another process; the kernel's own faults
// carry codes of their own (SEGV_MAPERR, BUS_ADRALN...), and abort() and
// raise() are the program's own (SI_TKILL from its own process).
bool SentByAnotherProcess(const siginfo_t* info) {
    return (info->si_code == SI_USER || info->si_code == SI_QUEUE) && info->si_pid != getpid();
}

// Async-signal-safe only: fcntl, write, tcsetattr. The descriptor is made
// non-blocking for the farewell, so a terminal that takes nothing cannot
// hold the end.
void GiveBackForFault() {
    for (FaultKeep& keep : FaultKeeps) {
        if (!keep.used) continue;
        const int flags = fcntl(keep.descriptor, F_GETFL);
        if (flags >= 0) fcntl(keep.descriptor, F_SETFL, flags | O_NONBLOCK);
        [[maybe_unused]] const ssize_t written = write(keep.descriptor, keep.farewell, keep.farewellLength);
        tcsetattr(keep.descriptor, TCSANOW, &keep.settings);
        if (flags >= 0) fcntl(keep.descriptor, F_SETFL, flags);
    }
}

void OnFaultSignal(int signalNumber, siginfo_t* info, void* context) {
    if (SentByAnotherProcess(info)) {
        OnEndingSignal(signalNumber, info, context);
        return;
    }
    GiveBackForFault();
    for (int i = 0; i < kFaultSignalCount; ++i) {
        if (kFaultSignals[i] == signalNumber) sigaction(signalNumber, &FaultActionsBefore[i], nullptr);
    }
    // A fault of the processor strikes again when the handler returns; one
    // raised (abort) is raised again, and is delivered once the handler has
    // returned, with the action it had before.
    if (info->si_code == SI_TKILL || info->si_code == SI_USER || info->si_code == SI_QUEUE) raise(signalNumber);
}

}  // namespace

// A regular file, opened without waiting. The name is looked at first, so a
// FIFO or a device is never opened (opening a FIFO waits for its other end,
// opening a serial device raises its modem lines); the descriptor is looked
// at again, since the name may have changed in between. O_NONBLOCK only
// guards the open and is cleared afterwards.
int OpenRegularFile(const char* name, int flags) {
    struct stat info {};
    if (::stat(name, &info) == 0 && RefusalOf(info) != 0) {
        errno = RefusalOf(info);
        return -1;
    }
    const int descriptor = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) return -1;
    int refusal = ::fstat(descriptor, &info) == 0 ? RefusalOf(info) : errno;
    const int status = refusal == 0 ? ::fcntl(descriptor, F_GETFL) : 0;
    if (refusal == 0 && (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0)) refusal = errno;
    if (refusal != 0) {
        ::close(descriptor);
        errno = refusal;
        return -1;
    }
    return descriptor;
}

bool OpenStream(Stream*& slot, const char* name, const char* mode) {
    // A slot holds one stream: one opened over it is closed, not leaked.
    if (slot != nullptr) CloseStream(slot);
    const StreamMode* streamMode = ModeOf(mode);
    if (streamMode == nullptr || name == nullptr) {
        errno = EINVAL;
        return false;
    }
    const int descriptor = OpenRegularFile(name, streamMode->flags);
    if (descriptor < 0) return false;
    FILE* file = ::fdopen(descriptor, streamMode->library);
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return false;
    }
    Adopt(slot, file, streamMode->text, (streamMode->flags & O_ACCMODE) == O_RDONLY);
    return true;
}

bool OpenStandardInput(Stream*& slot) {
    if (slot != nullptr) CloseStream(slot);
    const int copy = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    FILE* file = fdopen(copy, "rb");
    if (file == nullptr) {
        const int error = errno;
        close(copy);
        errno = error;
        return false;
    }
    Adopt(slot, file, false, true);
    return true;
}

void CloseStream(Stream*& slot) {
    if (slot == nullptr) return;
    Stream* stream = slot;
    Forget(stream);
    Destroy(stream);
    slot = nullptr;
}

void CloseAllStreams() {
    std::vector<Stream*> streams;
    streams.swap(OpenStreams);
    for (Stream* stream : streams) Destroy(stream);
}

size_t StreamPeek(Stream* stream, const uint8_t** bytes) {
    if (stream == nullptr || stream->text || stream->input.empty()) return 0;
    // A read error ends the stream as its end does.
    if (stream->inputNext == stream->inputEnd && !Refill(stream)) return 0;
    *bytes = stream->input.data() + stream->inputNext;
    return stream->inputEnd - stream->inputNext;
}

void StreamSkip(Stream* stream, size_t count) {
    if (stream == nullptr) return;
    stream->inputNext += std::min(count, stream->inputEnd - stream->inputNext);
}

uint64_t StreamOffset(const Stream* stream) {
    if (stream == nullptr || stream->text || stream->input.empty()) return 0;
    return stream->inputStart + stream->inputNext;
}

int StreamGetByte(Stream* stream) {
    if (stream == nullptr || stream->input.empty()) return -1;
    if (!stream->text) return NextInputByte(stream);
    if (stream->ended) return -1;
    for (;;) {
        const int byte = NextInputByte(stream);
        if (byte == '\r') continue;
        if (byte == kCtrlZ) {
            stream->ended = true;
            return -1;
        }
        return byte;
    }
}

bool StreamGetLine(Stream* stream, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return false;
    buffer[0] = '\0';
    if (stream == nullptr || size == 1) return false;
    int length = 0;
    while (length < size - 1) {
        const int byte = StreamGetByte(stream);
        if (byte < 0) break;
        buffer[length++] = static_cast<char>(byte);
        if (byte == '\n') break;
    }
    buffer[length] = '\0';
    return length > 0;
}

bool StreamPutByte(Stream* stream, uint8_t byte) {
    if (stream == nullptr) return false;
    return PutTextByte(stream, byte);
}

bool StreamWrite(Stream* stream, const uint8_t* bytes, size_t count) {
    if (stream == nullptr) return false;
    if (stream->text) {
        for (size_t i = 0; i < count; ++i) {
            if (!PutTextByte(stream, bytes[i])) return false;
        }
        return true;
    }
    return fwrite_unlocked(bytes, 1, count, stream->file) == count;
}

bool StreamFlush(Stream* stream) { return stream != nullptr && std::fflush(stream->file) == 0; }

void StreamPrintf(Stream* stream, const char* format, ...) {
    if (stream == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatText(format, arguments);
    va_end(arguments);
    for (const char character : text) PutTextByte(stream, static_cast<uint8_t>(character));
}

bool StreamPrintRecord(Stream* stream, const char* format, ...) {
    if (stream == nullptr || !stream->input.empty()) {
        errno = EBADF;
        return false;
    }
    va_list arguments;
    va_start(arguments, format);
    const std::string bytes = StreamBytes(stream, FormatText(format, arguments));
    va_end(arguments);
    // Whatever was written before goes first, so the record stays in order.
    if (std::fflush(stream->file) != 0) {
        std::clearerr(stream->file);
        return false;
    }
    const int descriptor = fileno(stream->file);
    struct stat before {};
    if (::fstat(descriptor, &before) != 0) return false;
    // One write takes a line whole on a local disk; more are made only when
    // the kernel takes less and says nothing failed.
    size_t written = 0;
    int error = 0;
    while (written < bytes.size() && error == 0) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
        } else if (count == 0) {
            error = ENOSPC;  // nothing taken and nothing said: the disk has no room
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    if (error == 0) return true;
    // The file is opened for appending, so the record began at its old end.
    [[maybe_unused]] const int cut = ::ftruncate(descriptor, before.st_size);
    errno = error;
    return false;
}

void PrintOut(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatText(format, arguments);
    va_end(arguments);
    Print(stdout, text);
}

void PrintError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatText(format, arguments);
    va_end(arguments);
    Print(stderr, text);
}

void PrintFatal(StandardStream stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatText(format, arguments);
    va_end(arguments);
    FILE* file = stream == StandardStream::kError ? stderr : stdout;
    if (!StreamOnScreen(fileno(file))) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
    }
    PrintWhenStopped(text.c_str());
}

const char* SystemErrorText(int error) {
    if (error == 0) return "Error 0";
    return std::strerror(error);
}

void ReportSystemError(const char* message) {
    const int error = errno;
    if (message != nullptr && message[0] != '\0') {
        PrintError("%s: %s\n", message, SystemErrorText(error));
    } else {
        PrintError("%s\n", SystemErrorText(error));
    }
}

int RunCommandInterpreter(const char* commandLine) {
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || shell[0] == '\0') shell = "/bin/sh";
    const bool interactive = commandLine == nullptr || std::strcmp(commandLine, "command") == 0;
    const char* const interactiveArguments[] = {shell, nullptr};
    const char* const lineArguments[] = {"/bin/sh", "-c", commandLine, nullptr};
    // Built here, not in the child: between fork and exec nothing may allocate.
    std::string operatorTimeZone;
    std::vector<const char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!OperatorTimeZoneKept || std::strncmp(*entry, "TZ=", 3) != 0) environment.push_back(*entry);
    }
    if (OperatorTimeZoneKept && OperatorTimeZone) {
        operatorTimeZone = "TZ=" + *OperatorTimeZone;
        environment.push_back(operatorTimeZone.c_str());
    }
    environment.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    SuspendTerminal();
    const int result =
        RunProgramOnTerminal(interactive ? interactiveArguments : lineArguments, environment.data());
    const int error = errno;
    ResumeTerminal();
    errno = error;
    return result;
}

void SetProgramTimeZone(const char* timeZone) {
    if (!OperatorTimeZoneKept) {
        const char* own = std::getenv("TZ");
        OperatorTimeZone = own == nullptr ? std::nullopt : std::optional<std::string>(own);
        OperatorTimeZoneKept = true;
    }
    ::setenv("TZ", timeZone, 1);
    ::tzset();
}

void AddExitHook(ExitHook hook) {
    if (hook != nullptr) ExitHooks.push_back(hook);
}

void AddFinalExitHook(ExitHook hook) {
    if (hook != nullptr) FinalExitHooks.push_back(hook);
}

namespace {

// Each hook is taken off the list before it runs, so one that ends the
// program itself does not run twice.
void RunHooks(std::vector<ExitHook>& hooks) {
    while (!hooks.empty()) {
        const ExitHook hook = hooks.back();
        hooks.pop_back();
        hook();
    }
}

}  // namespace

void ExitProgram(int status) {
    RunHooks(ExitHooks);
    CloseAllStreams();
    StopTerminal();
    std::fflush(stdout);
    std::fflush(stderr);
    RunHooks(FinalExitHooks);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

void InstallTerminationHandlers() {
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls are no loss: every wait of the main flow looks at the
    // pending signal at least ten times a second.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (const int signalNumber : kEndingSignals) sigaction(signalNumber, &action, nullptr);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        sigaction(signalNumber, &action, nullptr);
    }
    action.sa_sigaction = OnFaultSignal;
    for (int i = 0; i < kFaultSignalCount; ++i) {
        struct sigaction before {};
        sigaction(kFaultSignals[i], &action, &before);
        // Installed twice, the first action before them is the one to keep.
        if (before.sa_sigaction != OnFaultSignal) FaultActionsBefore[i] = before;
    }
}

void KeepForFault(int descriptor, const termios& settings, const char* farewell) {
    ForgetForFault(descriptor);
    const std::lock_guard<std::mutex> lock(FaultKeepsLock);
    for (FaultKeep& keep : FaultKeeps) {
        if (keep.used) continue;
        keep.descriptor = descriptor;
        keep.settings = settings;
        const size_t length = farewell != nullptr ? std::min(std::strlen(farewell), sizeof keep.farewell - 1) : 0;
        std::memcpy(keep.farewell, farewell != nullptr ? farewell : "", length);
        keep.farewellLength = length;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        keep.used = 1;
        return;
    }
}

void ForgetForFault(int descriptor) {
    const std::lock_guard<std::mutex> lock(FaultKeepsLock);
    for (FaultKeep& keep : FaultKeeps) {
        if (keep.used && keep.descriptor == descriptor) keep.used = 0;
    }
}

void HonourTermination() {
    const int signalNumber = TerminationSignal;
    if (signalNumber == 0) return;
    // A service's SIGHUP asks it to read its files again, which its own
    // loop does once the wait is over.
    if (ServiceStatus >= 0 && signalNumber == SIGHUP) return;
    TerminationSignal = 0;
    ExitProgram(ServiceStatus >= 0 ? ServiceStatus : 128 + signalNumber);
}

void EndSignalsAsService(int status) {
    ServiceStatus = status;
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

int TakeTerminationSignal() {
    const int signalNumber = TerminationSignal;
    TerminationSignal = 0;
    return signalNumber;
}

bool TerminationPending() { return TerminationSignal != 0; }

void ServiceWait() {
    // A program that is ending does not paint a page it is about to leave
    // behind as text anyway.
    HonourTermination();
    PresentScreen();
}

void ResetRuntime() {
    CloseAllStreams();
    ExitHooks.clear();
    FinalExitHooks.clear();
    for (FaultKeep& keep : FaultKeeps) keep.used = 0;
    TerminationSignal = 0;
    ServiceStatus = -1;
    if (OperatorTimeZoneKept) {
        if (OperatorTimeZone) {
            ::setenv("TZ", OperatorTimeZone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        OperatorTimeZoneKept = false;
        OperatorTimeZone.reset();
    }
}

}  // namespace platform
