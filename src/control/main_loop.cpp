// SPDX-License-Identifier: GPL-3.0-or-later
// The main loop, its key commands and the status line.
//
// Page 0 is the console: rows 1..24 scroll the frame texts, row 25 holds
// the menu and, at its right end, the satellite name (and " > DISK " while
// the capture runs, "DISK FULL" or "DISK FAIL" once a failed write has
// stopped it). Page 1 is the telemetry page. Columns and rows 1-based.
#include "chain/capture_tap.h"
#include "control/main_loop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "chain/status_line.h"
#include "control/frame_handling.h"
#include "control/settings.h"
#include "control/startup.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "link/link_state.h"
#include "link/receive_driver.h"
#include "link/tnc_control.h"
#include "platform/clock.h"
#include "platform/conio.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"
#include "platform/terminal.h"
#include "screen/console_screen.h"

namespace control {

namespace {

constexpr char kCapturePrompt[] = "Input raw data dump file: ";
static_assert(sizeof kCapturePrompt - 1 + kFileNameCharacters == platform::kColumns,
              "a capture name is as long as the prompt's row holds");

// The idle nap of D mode: about one tick of the PC timer, short enough that
// a key or a byte (which wake it at once anyway) is never kept waiting.
constexpr int kIdleNapMilliseconds = 55;

// Blanks of the status part of a row, as many as `count`.
const char* Blanks(int count) {
    static const char kBlanks[] = "                                        ";
    static_assert(sizeof kBlanks > screen::kCaptureOffBlanks);
    return kBlanks + (sizeof kBlanks - 1 - static_cast<size_t>(count));
}

int RightAligned(const char* text) { return screen::kStatusEndColumn - static_cast<int>(std::strlen(text)); }

// Letters are commands in either case; every other key, a character beyond
// ASCII or a key without one, stays what it is.
int UpperCase(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// The report goes to standard error, as it always did. The menu line that
// follows clears the page, so the reason stays on the prompt until a key,
// and is written there too when standard error is not the screen.
void ReportCaptureFailure() {
    const int error = errno;
    platform::ReportSystemError("Error opening file");
    if (!platform::StreamOnScreen(STDERR_FILENO)) {
        char text[160];
        std::snprintf(text, sizeof text, "Error opening file: %s\r\n", platform::SystemErrorText(error));
        platform::CPuts(text);
    }
    platform::CPuts("Strike a key");
    platform::GetCh();
}

const char* CaptureFailureText(int failure) {
    switch (failure) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return "DISK FULL";
        default: return "DISK FAIL";
    }
}

// A capture that a failed write stopped must not go on looking as if it
// recorded: the marker says so at once, with or without a satellite name,
// and stays until the next capture is asked for.
void NoteCaptureFailure(Program& program) {
    if (program.capture.failure == program.shownCaptureFailure) return;
    program.shownCaptureFailure = program.capture.failure;
    program.statusLineDirty = true;
    if (program.capture.failure == 0) return;
    const char* text = CaptureFailureText(program.capture.failure);
    screen::UseWindow(screen::kMenuWindow);
    platform::GotoXY(RightAligned(text), 1);
    screen::UseColours(screen::kCaptureColours);
    platform::CPuts(text);
    screen::UseColours(screen::kNormalColours);
    screen::UseWindow(screen::kFrameWindow);
}

// The reader only publishes the link's state; the lines go where the
// frame texts go, one for each change.
void TellLinkState(Program& program) {
    char line[serial::kLinkStateLineSize];
    while (serial::NextLinkStateLine(program.live.opened.port, program.linkTold, program.live.abandoned, line, sizeof line)) {
        screen::PutConsoleLine(line);
    }
}

}  // namespace

void RedrawStatusLine(Program& program) {
    telemetry::DecodeContext& context = program.context;
    if (!(context.SatelliteChanged || program.statusLineDirty) || context.CurrentSatellite >= decode::kNoSatellite) {
        return;
    }
    const char* name = decode::SatelliteTable[context.CurrentSatellite];
    char text[24];
    const bool marked = program.capture.active || program.capture.failure != 0;
    if (program.capture.active) {
        std::snprintf(text, sizeof text, " %s > DISK ", name);
    } else if (marked) {
        std::snprintf(text, sizeof text, " %s %s", name, CaptureFailureText(program.capture.failure));
    } else {
        std::snprintf(text, sizeof text, " %s", name);
    }
    chain::DrawStatusLine(text, marked);
    context.SatelliteChanged = 0;
    program.statusLineDirty = false;
}

void ToggleCapture(Program& program) {
    if (program.capture.active) {
        program.capture.active = false;
        program.statusLineDirty = true;
        platform::CloseAllStreams();
        screen::UseWindow(screen::kMenuWindow);
        platform::GotoXY(screen::kStatusColumn, 1);
        platform::CPuts(Blanks(screen::kCaptureOffBlanks));
        screen::UseWindow(screen::kFrameWindow);
        platform::GotoXY(1, screen::kFrameWindow.bottom);
        return;
    }
    program.capture.failure = 0;
    screen::ShowPage(screen::kConsolePage);
    screen::UseWindow(screen::kWholeScreen);
    screen::ClearPage(screen::kConsolePage);
    platform::CPuts(kCapturePrompt);
    const bool whole = platform::ReadLine(program.fileName, sizeof program.fileName);
    if (!whole) {
        // The part of the name that the line held names another file.
        program.fileName[0] = '\0';
        errno = ENAMETOOLONG;
    }
    if (!whole || !platform::OpenStream(program.capture.file, program.fileName, "ab") ||
        !chain::OpenCaptureTimeIndex(program.capture, program.fileName)) {
        ReportCaptureFailure();
        program.statusLineDirty = true;
        screen::DrawMenuLine();
        return;
    }
    screen::UseWindow(screen::kMenuWindow);
    platform::GotoXY(screen::kDiskMarkerColumn, 1);
    screen::UseColours(screen::kCaptureColours);
    platform::CPuts(" > DISK ");
    screen::UseColours(screen::kNormalColours);
    screen::UseWindow(screen::kFrameWindow);
    program.capture.active = true;
    program.statusLineDirty = true;
    screen::DrawMenuLine();
}

void SelectConsolePage() { screen::ShowPage(screen::kConsolePage); }

void SelectTelemetryPage() { screen::ShowPage(screen::kTelemetryPage); }

void RunShell(Program& program) {
    screen::UseWindow(screen::kWholeScreen);
    platform::ClrScr();
    // Received bytes keep arriving in the ring while the shell runs; its
    // result is of no interest, the menu comes back either way.
    platform::RunCommandInterpreter("command");
    screen::DrawMenuLine();
    // The menu's clearing took row 25's status with it.
    program.statusLineDirty = true;
}

void StayInKissPrompt(chain::Capture& capture, const TncQuit& quit) {
    if (!quit.kissOnly) {
        platform::ClrScr();
        platform::CPuts("Do you wish to stay in kiss mode (Y/N) ?: ");
        const int key = platform::GetCh();
        if (key != 'Y' && key != 'y') serial::LeaveKissMode(quit.port);
        platform::WaitSecondsFrom(platform::CalendarSeconds(), quit.endDelay);
    }
    chain::CaptureWhatTheRingHolds(capture, quit.port);
    serial::RemoveReceiveDriver(quit.port);
}

void QuitProgram(Program& program) {
    screen::ShowPage(screen::kConsolePage);
    screen::UseWindow(screen::kWholeScreen);
    platform::ClrScr();
    // The prompt releases the port; the break guard and the screen are ours.
    StayInKissPrompt(program.capture, {program.live.opened.port, program.settings.endDelay,
                                       platform::SerialDeviceKissOnly(program.live.opened.port)});
    RestoreBreakHandler();
    platform::ClrScr();
    platform::CloseAllStreams();
    platform::ExitProgram(0);
}

void HandleCommandKey(Program& program, int key) {
    switch (UpperCase(key)) {
        case 'D': ToggleCapture(program); break;
        case 'F': DecodeFile(program); break;
        case 'Q': QuitProgram(program);
        case 'R': SelectConsolePage(); break;
        case 'T': SelectTelemetryPage(); break;
        case 'U': RunShell(program); break;
        default: break;
    }
}

void RunLoopPass(Program& program) {
    screen::UseWindow(screen::kFrameWindow);
    NoteCaptureFailure(program);
    RedrawStatusLine(program);
    TellLinkState(program);
    TellSinkLines(program);
    if (serial::ReceiveDataWaiting(program.live.opened.port)) {
        ProcessLiveFrame(program);
        return;
    }
    WatchLiveSilence(program);
    if (program.settings.desqviewMode) platform::IdleWait(kIdleNapMilliseconds);
}

void RunMainLoop(Program& program) {
    for (;;) {
        if (platform::KbHit()) HandleCommandKey(program, UpperCase(platform::GetCh()));
        do {
            RunLoopPass(program);
        } while (!platform::KbHit());
    }
}

}  // namespace control
