// The DOS C run-time's habits: text-mode streams, the list of open streams,
// text printed to standard output and standard error, the system-error
// text, the command interpreter and the one exit path.
//
// Owns every `Stream`, the list of open ones with the slot of each owner,
// the exit hooks and the pending termination signal.
#include "platform/runtime.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // A binary input stream keeps its own buffer, so a reader can look at
    // what is read in and take whole runs of it (StreamPeek).
    std::vector<uint8_t> input;
    size_t inputNext = 0;
    size_t inputEnd = 0;
};

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr size_t kStreamBufferSize = 64 * 1024;  // a day of capture is read byte by byte

std::vector<Stream*> OpenStreams;
std::vector<ExitHook> ExitHooks;
volatile std::sig_atomic_t TerminationSignal = 0;

// The C library's mode for each DOS mode; "e" keeps the files out of the
// command shell.
const char* LibraryMode(const char* mode, bool& text) {
    struct ModePair {
        const char* dos;
        const char* library;
        bool text;
    };
    static constexpr ModePair kModes[] = {
        {"rb", "rbe", false}, {"ab", "abe", false}, {"rt", "re", true}, {"at", "ae", true}};
    for (const ModePair& pair : kModes) {
        if (std::strcmp(pair.dos, mode) == 0) {
            text = pair.text;
            return pair.library;
        }
    }
    return nullptr;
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

// DOS printed standard output through the BIOS teletype onto the page, in
// text mode, so every LF reached the screen as CR LF.
void PrintOnPage(const std::string& text) {
    for (const char character : text) {
        if (character == '\n') BiosTeletype(kConsolePage, '\r');
        BiosTeletype(kConsolePage, character);
    }
}

void Print(FILE* file, const std::string& text) {
    if (StandardStreamsOnScreen()) {
        PrintOnPage(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    // Line by line even into a file or a pipe, so whoever watches it sees
    // each report while the program waits after it.
    if (file == stderr || text.find('\n') != std::string::npos) std::fflush(file);
}

void OnTermination(int signalNumber) {
    TerminationSignal = signalNumber;
    IdleWake();
}

}  // namespace

bool OpenStream(Stream*& slot, const char* name, const char* mode) {
    // A slot holds one stream: one opened over it is closed, not leaked.
    if (slot != nullptr) CloseStream(slot);
    bool text = false;
    const char* libraryMode = mode == nullptr ? nullptr : LibraryMode(mode, text);
    if (libraryMode == nullptr || name == nullptr) {
        errno = EINVAL;
        return false;
    }
    FILE* file = std::fopen(name, libraryMode);
    if (file == nullptr) return false;
    const bool binaryInput = !text && mode[0] == 'r';
    // A binary input stream reads straight into its own buffer; the
    // library's would only be a second copy.
    std::setvbuf(file, nullptr, binaryInput ? _IONBF : _IOFBF, binaryInput ? 0 : kStreamBufferSize);
    slot = new Stream{file, text, false, &slot, {}, 0, 0};
    if (binaryInput) slot->input.resize(kStreamBufferSize);
    OpenStreams.push_back(slot);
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
    if (stream == nullptr || stream->input.empty()) return 0;
    if (stream->inputNext == stream->inputEnd) {
        // A read error ends the stream as its end does.
        stream->inputNext = 0;
        stream->inputEnd = std::fread(stream->input.data(), 1, stream->input.size(), stream->file);
    }
    *bytes = stream->input.data() + stream->inputNext;
    return stream->inputEnd - stream->inputNext;
}

void StreamSkip(Stream* stream, size_t count) {
    if (stream == nullptr) return;
    stream->inputNext += std::min(count, stream->inputEnd - stream->inputNext);
}

int StreamGetByte(Stream* stream) {
    if (stream == nullptr) return -1;
    if (!stream->input.empty()) {
        if (stream->inputNext == stream->inputEnd) {
            const uint8_t* bytes = nullptr;
            if (StreamPeek(stream, &bytes) == 0) return -1;
        }
        return stream->input[stream->inputNext++];
    }
    if (!stream->text) return getc_unlocked(stream->file);
    if (stream->ended) return -1;
    for (;;) {
        const int byte = getc_unlocked(stream->file);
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

bool StreamFlush(Stream* stream) { return stream != nullptr && std::fflush(stream->file) == 0; }

void StreamPrintf(Stream* stream, const char* format, ...) {
    if (stream == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatText(format, arguments);
    va_end(arguments);
    for (const char character : text) PutTextByte(stream, static_cast<uint8_t>(character));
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
    std::fflush(stdout);
    std::fflush(stderr);
    SuspendTerminal();
    const int result = RunProgramOnTerminal(interactive ? interactiveArguments : lineArguments);
    const int error = errno;
    ResumeTerminal();
    errno = error;
    return result;
}

void AddExitHook(ExitHook hook) {
    if (hook != nullptr) ExitHooks.push_back(hook);
}

void ExitProgram(int status) {
    // Each hook is taken off the list before it runs, so one that ends the
    // program itself does not run twice.
    while (!ExitHooks.empty()) {
        const ExitHook hook = ExitHooks.back();
        ExitHooks.pop_back();
        hook();
    }
    CloseAllStreams();
    StopTerminal();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

void InstallTerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A write past the file size limit raises SIGXFSZ, which ends the
    // process by default; ignored, it is a failed write (EFBIG), as a full
    // disk was on the PC, and the capture and the display go on.
    signal(SIGXFSZ, SIG_IGN);
}

void HonourTermination() {
    const int signalNumber = TerminationSignal;
    if (signalNumber == 0) return;
    TerminationSignal = 0;
    ExitProgram(128 + signalNumber);
}

void ServiceWait() {
    // A program that is ending does not paint a page it is about to leave
    // behind as text anyway.
    HonourTermination();
    PresentScreen();
}

void ResetRuntime() {
    CloseAllStreams();
    ExitHooks.clear();
    TerminationSignal = 0;
}

}  // namespace platform
