// The main loop, its key commands and the status line.
//
// Page 0 is the console: rows 1..24 scroll the frame texts, row 25 holds
// the menu and, at its right end, the satellite name (and " > DISK " while
// the capture runs). Page 1 is the telemetry page. Columns and rows 1-based.
#include "control/main_loop.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "control/frame_handling.h"
#include "control/settings.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/tnc_control.h"
#include "platform/conio.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "screen/console_screen.h"

namespace control {

char FileNameBuffer[kFileNameSize];
bool StatusLineDirty;

namespace {

constexpr int kYellow = 14;
constexpr int kBlue = 1;
constexpr int kLightGrey = 7;
constexpr int kBlack = 0;

// The idle nap of D mode: about one tick of the PC timer, short enough that
// a key or a byte (which wake it at once anyway) is never kept waiting.
constexpr int kIdleNapMilliseconds = 55;

void UseCaptureColours() {
    platform::TextColor(kYellow);
    platform::TextBackground(kBlue);
}

void UseNormalColours() {
    platform::TextColor(kLightGrey);
    platform::TextBackground(kBlack);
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
    platform::Window(1, 25, 80, 25);
    if (serial::CaptureActive) {
        std::snprintf(text, sizeof text, " %s > DISK ", name);
        int column = 80 - static_cast<int>(std::strlen(text));
        platform::GotoXY(column, 1);
        UseCaptureColours();
        platform::CPuts(text);
        UseNormalColours();
        screen::WriteStringAt(screen::kTelemetryPage, 63, 1, screen::kNormal, "               ");
        screen::WriteStringAt(screen::kTelemetryPage, column, 1, screen::kCapture, text);
    } else {
        std::snprintf(text, sizeof text, " %s", name);
        int column = 80 - static_cast<int>(std::strlen(text));
        platform::GotoXY(column, 1);
        platform::CPuts(text);
        screen::WriteStringAt(screen::kTelemetryPage, 63, 1, screen::kNormal, "               ");
        screen::WriteStringAt(screen::kTelemetryPage, column, 1, screen::kNormal, text);
    }
    screen::WriteStringAt(screen::kTelemetryPage, 67, 25, screen::kNormal, "R = Menu");
    platform::Window(1, 1, 80, 24);
    decode::SatelliteChanged = 0;
    StatusLineDirty = false;
}

void ToggleCapture() {
    if (serial::CaptureActive) {
        serial::CaptureActive = false;
        StatusLineDirty = true;
        platform::CloseAllStreams();
        platform::Window(1, 25, 80, 25);
        platform::GotoXY(63, 1);
        platform::CPuts("                 ");
        platform::Window(1, 1, 80, 24);
        platform::GotoXY(1, 24);
        return;
    }
    screen::ShowPage(screen::kConsolePage);
    platform::Window(1, 1, 80, 25);
    screen::ClearPage(screen::kConsolePage);
    platform::CPuts("Input raw data dump file: ");
    platform::ReadLine(FileNameBuffer, sizeof FileNameBuffer);
    if (!platform::OpenStream(serial::CaptureFile, FileNameBuffer, "ab")) {
        platform::ReportSystemError("Error opening file");
        StatusLineDirty = true;
        screen::DrawMenuLine();
        return;
    }
    platform::Window(1, 25, 80, 25);
    platform::GotoXY(72, 1);
    UseCaptureColours();
    platform::CPuts(" > DISK ");
    UseNormalColours();
    platform::Window(1, 1, 80, 24);
    serial::CaptureActive = true;
    StatusLineDirty = true;
    screen::DrawMenuLine();
}

void SelectConsolePage() { screen::ShowPage(screen::kConsolePage); }

void SelectTelemetryPage() { screen::ShowPage(screen::kTelemetryPage); }

void RunShell() {
    platform::Window(1, 1, 80, 25);
    platform::ClrScr();
    // Received bytes keep arriving in the ring while the shell runs; its
    // result is of no interest, the menu comes back either way.
    platform::RunCommandInterpreter("command");
    screen::DrawMenuLine();
}

void QuitProgram() {
    screen::ShowPage(screen::kConsolePage);
    platform::Window(1, 1, 80, 25);
    platform::ClrScr();
    serial::StayInKissPrompt();
    platform::CloseAllStreams();
    platform::ExitProgram(0);
}

void HandleCommandKey(int key) {
    switch (std::toupper(key)) {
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
    platform::Window(1, 1, 80, 24);
    RedrawStatusLine();
    if (serial::ReceiveDataWaiting(serial::SelectedPort)) {
        ProcessLiveFrame();
    } else if (ProgramSettings.desqviewMode) {
        platform::IdleWait(kIdleNapMilliseconds);
    }
}

void RunMainLoop() {
    for (;;) {
        if (platform::KbHit()) HandleCommandKey(std::toupper(platform::GetCh()));
        do {
            RunLoopPass();
        } while (!platform::KbHit());
    }
}

}  // namespace control
