// SPDX-License-Identifier: GPL-3.0-or-later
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
// - The command interpreter, and the environment the programs it starts get.
// - The one exit path: exit hooks (the serial port's release), every stream
//   closed, the terminal restored, then the final hooks (the archive's
//   last writes), which may take their time with nothing left open. Every signal that would end the program
//   takes the same path at the next service point (ServiceWait, the key test
//   and the key read, the refill of an input stream's buffer), never from
//   inside the signal handler, so it never cuts into a write of the main flow.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

constexpr int kExitHelp = 1;
constexpr int kExitFatal = 2;

struct Stream;

// Opens `name` in one of the modes "rb", "ab", "rt", "at" into `slot`.
// On failure returns false, leaves the slot at none and errno set. Only a
// regular file opens: a directory is refused with EISDIR, anything else (a
// FIFO, a device, a socket) with ENOTSUP, and none of them is opened at all,
// so neither an open nor a read can wait for a writer or run for ever.
bool OpenStream(Stream*& slot, const char* name, const char* mode);
// The same refusal for a file read by descriptor: `name` opened with the
// open flags `flags` when it is a regular file, else -1 with errno EISDIR
// or ENOTSUP. The name is looked at before the open and the descriptor
// after it, so nothing waits and a name changed in between is caught.
int OpenRegularFile(const char* name, int flags);
void CloseStream(Stream*& slot);
void CloseAllStreams();

// A binary input stream ("rb") over a copy of standard input, into `slot`,
// for a reader that takes "-" as its file. Closing it leaves standard input
// itself open.
bool OpenStandardInput(Stream*& slot);

// Next byte 0..255, or -1 at the end of the stream or on a read error.
// Input streams are read 64 KiB at a time; each refill is a service point
// (ServiceWait), so during a long decode the screen follows the frames, as
// the PC's did, and a termination is honoured as promptly as in a wait.
int StreamGetByte(Stream* stream);

// The bytes of a binary input stream ("rb") already read in and not yet
// taken, read in afresh when none are left; 0 at the end of the stream, on a
// read error, and for every other kind of stream. A reader that looks for a
// byte value takes whole runs this way instead of a byte at a time.
size_t StreamPeek(Stream* stream, const uint8_t** bytes);
// Takes `count` of the bytes StreamPeek showed.
void StreamSkip(Stream* stream, size_t count);

// How many bytes of a binary input stream have been taken (read, or
// skipped after a peek): the offset of the next byte from the file's start.
// 0 for every other kind of stream.
uint64_t StreamOffset(const Stream* stream);

// Reads like fgets: at most size - 1 characters, up to and including a line
// feed. Returns false at the end of the stream with nothing read.
bool StreamGetLine(Stream* stream, char* buffer, int size);

// One byte; a text stream writes LF as CR LF, as the run-time's putc did.
// False when it was not written: no stream, or the write of the stream's
// buffer failed (errno tells why; the buffer's bytes are gone).
bool StreamPutByte(Stream* stream, uint8_t byte);

// `count` bytes, as StreamPutByte writes each of them, in one write.
bool StreamWrite(Stream* stream, const uint8_t* bytes, size_t count);

// Writes out what the stream holds; false, with errno, when that fails.
bool StreamFlush(Stream* stream);

// Formatted text; in "at" mode every LF is written as CR LF.
void StreamPrintf(Stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A record for a log that people and programs read line by line: the
// formatted text (LF as CR LF in "at" mode) goes to the file whole, in one
// write, at once, or not at all. A write cut short (a full disk, the file
// size limit) is taken back, so the file ends where it stood before and no
// torn line stays. False, with errno set, when the record did not go.
bool StreamPrintRecord(Stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Text to standard output / standard error (DOS text mode: LF is CR LF on
// the screen).
void PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A message that ends the program, on standard output or standard error.
// It is printed there as PrintOut and PrintError print, except that it does
// not go onto page 0, where it would stay unseen behind page 1 and vanish
// with the screen: the terminal prints it below the last page when the
// display stops, so it stays readable after the end wherever the standard
// streams go. The caller then ends the program (ExitProgram(kExitFatal)).
enum class StandardStream { kOutput, kError };
void PrintFatal(StandardStream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The run-time's text for an error number; 0 reads "Error 0".
const char* SystemErrorText(int error);

// perror: "message: text\n" on standard error, for the current errno.
void ReportSystemError(const char* message);

// Runs the command interpreter on the normal terminal and waits for it.
// "command" starts the user's $SHELL, else /bin/sh; any other line is run
// by /bin/sh -c. Returns the exit status (see RunProgramOnTerminal). The
// program gets the environment the operator started this one with: TZ as
// the operator set it (or none), whatever SetProgramTimeZone chose.
int RunCommandInterpreter(const char* commandLine);

// TZ for the program's own time conversions (and tzset). The operator's
// own TZ, or its absence, is kept for the programs the interpreter starts.
void SetProgramTimeZone(const char* timeZone);

// A hook may hold what it works on: the state it reaches is its owner's.
using ExitHook = std::function<void()>;
void AddExitHook(ExitHook hook);
// A hook for the end of the exit path, once every stream is closed and the
// terminal is given back: for work that may take seconds (the archive
// writer's grace) and must not keep the capture and its index open, nor
// the operator's terminal, while it does.
void AddFinalExitHook(ExitHook hook);

[[noreturn]] void ExitProgram(int status);

// Every signal that would end the program ends it through ExitProgram with
// status 128 + the signal number, as a shell reports a program ended by a
// signal: SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGIO, SIGPWR, SIGXCPU, the real-time signals, and SIGPIPE and
// SIGXFSZ sent by another process. Three are no ending:
// - SIGPIPE and SIGXFSZ that the program's own write raised (a closed pipe
//   or connection, the file size limit): the write fails (EPIPE, EFBIG) and
//   the program goes on, as after any failed write;
// - SIGQUIT from the keyboard (Ctrl-\): a key never ends a pass, as the
//   Ctrl-C guard has it; Q is the way out, with its stay-in-KISS question.
// The fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) sent by another process (kill, sigqueue) are ending signals like
// SIGTERM. Raised by a fault of the program itself they keep the action
// they had (the default, a core), since the program is broken and no exit
// path is safe; only what KeepForFault set aside is given back first.
void InstallTerminationHandlers();

// A terminal or a serial line to give back when a fault of the program
// ends it: its line settings as they were before the program changed them,
// and the bytes to send it first (a terminal's way back to its normal
// screen, at most 127 of them; none for a line). The handler only makes
// calls that are safe in one and never waits for a device that takes no
// output. Keeping a descriptor again replaces what was kept for it.
void KeepForFault(int descriptor, const termios& settings, const char* farewell);
void ForgetForFault(int descriptor);
void HonourTermination();  // called by ServiceWait and the terminal's key waits
// True while an ending signal waits to be honoured (for waits that cannot
// honour it themselves, such as the wait for a program on the terminal).
bool TerminationPending();
// For a service, whose ending signals are its normal stop (systemd's stop
// sends SIGTERM): a wait that honours one ends the program with `status`
// rather than 128 + its number, SIGINT ends it too, and SIGHUP is left
// pending for the service's own loop, which reads its files again on it.
// Called after InstallTerminationHandlers.
void EndSignalsAsService(int status);
// The ending signal waiting to be honoured, taken (0 for none): for a loop
// that honours them itself.
int TakeTerminationSignal();

// The service point of a wait: every loop that waits (for a byte, for a
// delay to pass, for a key) calls it once a round, and so does every refill
// of an input stream. It honours a pending termination signal and then
// presents the screen, so a report printed before a long wait is on screen
// during it. Reading the clock does neither.
void ServiceWait();

// Forget every stream and hook (test set-up).
void ResetRuntime();

}  // namespace platform
