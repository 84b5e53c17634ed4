// The DOS C run-time's own habits that the program relies on.
//
// - Streams in the DOS modes: "rb"/"ab" pass every byte; "rt" drops CR and
//   ends at Ctrl-Z; "at" writes LF as CR LF.
// - The list of open streams that "close every open stream" closes. A stream
//   is opened into its owner's slot; closing all of them sets every slot
//   back to none, so owners never hold a closed stream. Standard input,
//   output and error are never in the list.
// - Text printed to standard output and standard error, which goes onto
//   page 0 while the display runs on the terminal, and to the real streams
//   otherwise.
// - The system-error text ("Error 0" for number 0) and its report.
// - The command interpreter.
// - The one exit path: exit hooks (the serial port's release), every stream
//   closed, the terminal restored. SIGTERM and SIGHUP take the same path at
//   the next service point of a wait (ServiceWait, the key test and the key
//   read), never from inside the signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kExitHelp = 1;
constexpr int kExitFatal = 2;

struct Stream;

// Opens `name` in one of the modes "rb", "ab", "rt", "at" into `slot`.
// On failure returns false, leaves the slot at none and errno set.
bool OpenStream(Stream*& slot, const char* name, const char* mode);
void CloseStream(Stream*& slot);
void CloseAllStreams();

// Next byte 0..255, or -1 at the end of the stream or on a read error.
int StreamGetByte(Stream* stream);

// The bytes of a binary input stream ("rb") already read in and not yet
// taken, read in afresh when none are left; 0 at the end of the stream, on a
// read error, and for every other kind of stream. A reader that looks for a
// byte value takes whole runs this way instead of a byte at a time.
size_t StreamPeek(Stream* stream, const uint8_t** bytes);
// Takes `count` of the bytes StreamPeek showed.
void StreamSkip(Stream* stream, size_t count);

// Reads like fgets: at most size - 1 characters, up to and including a line
// feed. Returns false at the end of the stream with nothing read.
bool StreamGetLine(Stream* stream, char* buffer, int size);

// One byte; a text stream writes LF as CR LF, as the run-time's putc did.
// False when it was not written: no stream, or the write of the stream's
// buffer failed (errno tells why; the buffer's bytes are gone).
bool StreamPutByte(Stream* stream, uint8_t byte);

// Writes out what the stream holds; false, with errno, when that fails.
bool StreamFlush(Stream* stream);

// Formatted text; in "at" mode every LF is written as CR LF.
void StreamPrintf(Stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Text to standard output / standard error (DOS text mode: LF is CR LF on
// the screen).
void PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The run-time's text for an error number; 0 reads "Error 0".
const char* SystemErrorText(int error);

// perror: "message: text\n" on standard error, for the current errno.
void ReportSystemError(const char* message);

// Runs the command interpreter on the normal terminal and waits for it.
// "command" starts the user's $SHELL, else /bin/sh; any other line is run
// by /bin/sh -c. Returns the exit status (see RunProgramOnTerminal).
int RunCommandInterpreter(const char* commandLine);

using ExitHook = void (*)();
void AddExitHook(ExitHook hook);

[[noreturn]] void ExitProgram(int status);

// SIGTERM and SIGHUP end the program through ExitProgram with status
// 128 + the signal number, as a shell reports a program ended by a signal.
void InstallTerminationHandlers();
void HonourTermination();  // called by ServiceWait and the terminal's key waits

// The service point of a wait: every loop that waits (for a byte, for a
// delay to pass, for a key) calls it once a round. It honours a pending
// termination signal and then presents the screen, so a report printed
// before a long wait is on screen during it. Reading the clock does neither.
void ServiceWait();

// Forget every stream and hook (test set-up).
void ResetRuntime();

}  // namespace platform
