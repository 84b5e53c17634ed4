// The main loop, its key commands and the status line.
//
// Page 0 is the console: rows 1..24 scroll the frame texts, row 25 holds
// the menu and, at its right end, the satellite name (and " > DISK " while
// the capture runs). Page 1 is the telemetry page. Columns and rows 1-based.
#include "control/main_loop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "control/frame_handling.h"
#include "control/settings.h"
#include "control/startup.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/tnc_control.h"
#include "platform/conio.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "screen/console_screen.h"

namespace control {

char FileNameBuffer[kFileNameSize];
bool StatusLineDirty;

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

}  // namespace

void ResetMainLoop() {
    FileNameBuffer[0] = '\0';
    StatusLineDirty = false;
}

void RedrawStatusLine() {
    if (!(decode::SatelliteChanged || StatusLineDirty) || decode::CurrentSatellite >= decode::kNoSatellite) {
        return;
    }
    const char* name = decode::SatelliteTable[decode::CurrentSatellite];
    char text[24];
    screen::UseWindow(screen::kMenuWindow);
    // The status area is cleared first on page 0 as on page 1: a shorter
    // name would otherwise stand behind what is left of a longer one
    // ("P DOVE" after PACSAT).
    platform::GotoXY(screen::kStatusColumn, 1);
    platform::CPuts(Blanks(screen::kStatusBlanks));
    if (serial::CaptureActive) {
        std::snprintf(text, sizeof text, " %s > DISK ", name);
        platform::GotoXY(RightAligned(text), 1);
        screen::UseColours(screen::kCaptureColours);
        platform::CPuts(text);
        screen::UseColours(screen::kNormalColours);
    } else {
        std::snprintf(text, sizeof text, " %s", name);
        platform::GotoXY(RightAligned(text), 1);
        platform::CPuts(text);
    }
    screen::WriteStringAt(screen::kTelemetryPage, screen::kStatusColumn, screen::kNameRow, screen::kNormal,
                          Blanks(screen::kStatusBlanks));
    screen::WriteStringAt(screen::kTelemetryPage, RightAligned(text), screen::kNameRow,
                          serial::CaptureActive ? screen::kCapture : screen::kNormal, text);
    screen::WriteStringAt(screen::kTelemetryPage, screen::kMenuHintColumn, screen::kHintRow, screen::kNormal,
                          "R = Menu");
    screen::UseWindow(screen::kFrameWindow);
    decode::SatelliteChanged = 0;
    StatusLineDirty = false;
}

void ToggleCapture() {
    if (serial::CaptureActive) {
        serial::CaptureActive = false;
        StatusLineDirty = true;
        platform::CloseAllStreams();
        screen::UseWindow(screen::kMenuWindow);
        platform::GotoXY(screen::kStatusColumn, 1);
        platform::CPuts(Blanks(screen::kCaptureOffBlanks));
        screen::UseWindow(screen::kFrameWindow);
        platform::GotoXY(1, screen::kFrameWindow.bottom);
        return;
    }
    screen::ShowPage(screen::kConsolePage);
    screen::UseWindow(screen::kWholeScreen);
    screen::ClearPage(screen::kConsolePage);
    platform::CPuts(kCapturePrompt);
    const bool whole = platform::ReadLine(FileNameBuffer, sizeof FileNameBuffer);
    if (!whole) {
        // The part of the name that the line held names another file.
        FileNameBuffer[0] = '\0';
        errno = ENAMETOOLONG;
    }
    if (!whole || !platform::OpenStream(serial::CaptureFile, FileNameBuffer, "ab")) {
        ReportCaptureFailure();
        StatusLineDirty = true;
        screen::DrawMenuLine();
        return;
    }
    screen::UseWindow(screen::kMenuWindow);
    platform::GotoXY(screen::kDiskMarkerColumn, 1);
    screen::UseColours(screen::kCaptureColours);
    platform::CPuts(" > DISK ");
    screen::UseColours(screen::kNormalColours);
    screen::UseWindow(screen::kFrameWindow);
    serial::CaptureActive = true;
    StatusLineDirty = true;
    screen::DrawMenuLine();
}

void SelectConsolePage() { screen::ShowPage(screen::kConsolePage); }

void SelectTelemetryPage() { screen::ShowPage(screen::kTelemetryPage); }

void RunShell() {
    screen::UseWindow(screen::kWholeScreen);
    platform::ClrScr();
    // Received bytes keep arriving in the ring while the shell runs; its
    // result is of no interest, the menu comes back either way.
    platform::RunCommandInterpreter("command");
    screen::DrawMenuLine();
}

void QuitProgram() {
    screen::ShowPage(screen::kConsolePage);
    screen::UseWindow(screen::kWholeScreen);
    platform::ClrScr();
    // The prompt releases the port; the break guard and the screen are ours.
    serial::StayInKissPrompt(ProgramSettings.endDelay);
    RestoreBreakHandler();
    platform::ClrScr();
    platform::CloseAllStreams();
    platform::ExitProgram(0);
}

void HandleCommandKey(int key) {
    switch (UpperCase(key)) {
        case 'D': ToggleCapture(); break;
        case 'F': DecodeFile(); break;
        case 'Q': QuitProgram();
        case 'R': SelectConsolePage(); break;
        case 'T': SelectTelemetryPage(); break;
        case 'U': RunShell(); break;
        default: break;
    }
}

void RunLoopPass() {
    screen::UseWindow(screen::kFrameWindow);
    RedrawStatusLine();
    if (serial::ReceiveDataWaiting(serial::SelectedPort)) {
        ProcessLiveFrame();
    } else if (ProgramSettings.desqviewMode) {
        platform::IdleWait(kIdleNapMilliseconds);
    }
}

void RunMainLoop() {
    for (;;) {
        if (platform::KbHit()) HandleCommandKey(UpperCase(platform::GetCh()));
        do {
            RunLoopPass();
        } while (!platform::KbHit());
    }
}

}  // namespace control
