// SPDX-License-Identifier: GPL-3.0-or-later
// Frame handling: the live path from the receive ring to page 0 and the
// displays, and the decode-file mode that replays a raw capture file.
#include "chain/capture_tap.h"
#include "control/frame_handling.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "chain/frame_chain.h"
#include "control/main_loop.h"
#include "control/settings.h"
#include "decode/satellite_config.h"
#include "decode/time_compare.h"
#include "link/frame_assembly.h"
#include "link/live_assembly.h"
#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/clock.h"
#include "platform/conio.h"
#include "platform/runtime.h"
#include "screen/console_screen.h"

namespace control {

namespace {

constexpr const char* kMissingEquationsMessage = "OOPS, you forgot to leave the tlm eqn files around!";

constexpr size_t kSinkLineSize = 160;

void HandOver(Program& program, int16_t count) {
    // The byte taken last was the frame's closing FEND, whose arrival the
    // capture's time index holds too.
    const int64_t arrival = serial::LastTakenArrival(program.live.opened.port);
    program.sink->take(chain::HandledFrame{program.frame.buffer, count, arrival, program.frame, program.context,
                                           program.outcome});
}

void BlankSatelliteName() {
    char blanks[screen::kCaptureOffBlanks + 1];
    std::memset(blanks, ' ', screen::kCaptureOffBlanks);
    blanks[screen::kCaptureOffBlanks] = '\0';
    screen::WriteStringAt(screen::kTelemetryPage, screen::kStatusColumn, screen::kNameRow, screen::kNormal, blanks);
}

void ShowSatelliteName(const telemetry::DecodeContext& context) {
    const char* name = decode::SatelliteTable[context.CurrentSatellite];
    screen::WriteStringAt(screen::kTelemetryPage, screen::kStatusEndColumn - static_cast<int>(std::strlen(name)),
                          screen::kNameRow, screen::kNormal, name);
}

void LeaveDecodeMode() {
    screen::ClearPage(screen::kTelemetryPage);
    screen::ShowPage(screen::kConsolePage);
    screen::DrawMenuLine();
}

void RunChain(Program& program, chain::FrameMode mode) {
    if (chain::RunFrameChain(program.frame, program.context, program.files, mode, program.outcome) ==
        chain::ChainEnd::MissingEquations) {
        StopForMissingEquations(program.context);
    }
}

}  // namespace

// The exit path closes every stream (the clock log and a capture file among
// them) and runs the exit hooks, which release the port.
void StopForMissingEquations(const telemetry::DecodeContext& context) {
    const int error = errno;
    platform::PrintFatal(platform::StandardStream::kOutput, "%s\n", kMissingEquationsMessage);
    // Which file, and where it was looked for: the files are read from the
    // directory the program was started in.
    char directory[PATH_MAX];
    if (context.CurrentSatellite < decode::kNoSatellite && getcwd(directory, sizeof directory) != nullptr) {
        platform::PrintFatal(platform::StandardStream::kOutput, "%s/%s: %s\n", directory,
                             decode::SatelliteTable[context.CurrentSatellite], platform::SystemErrorText(error));
    }
    platform::ExitProgram(platform::kExitFatal);
}

void ProcessLiveFrame(Program& program) {
    platform::GotoXY(1, screen::kFrameWindow.bottom);
    const int16_t count = serial::AssembleLiveFrame(program.live);
    if (count < 0) return;
    program.frame.count = count;
    RunChain(program, chain::FrameMode::Live);
    if (program.sink != nullptr) HandOver(program, count);
    screen::SetPageCursor(screen::kTelemetryPage, 1, 1);
}

void WatchLiveSilence(Program& program) {
    if (serial::KissFrameOpen(program.live.deframer)) {
        serial::AbandonSilentFrame(program.live, platform::CalendarSeconds());
    }
}

void TellSinkLines(const Program& program) {
    if (program.sink == nullptr) return;
    char line[kSinkLineSize];
    while (program.sink->nextLine(line, sizeof line)) screen::PutConsoleLine(line);
}

void DecodeFile(Program& program) {
    if (program.capture.active) {
        program.capture.active = false;
        platform::CloseAllStreams();
    }
    screen::UseWindow(screen::kWholeScreen);
    platform::ClrScr();
    platform::CPuts("Input raw data file to read: ");
    // The first word of the typed line is the file name, and an empty line
    // keeps the name typed last for D or F. A line longer than its row is
    // refused: its first word may be cut too.
    char typedLine[decode::kFrameTextSize];
    if (!platform::ReadLine(typedLine, sizeof typedLine)) {
        platform::CPuts("\nFile name too long. Strike a key");
        platform::GetCh();
        screen::DrawMenuLine();
        return;
    }
    const char* word = typedLine + std::strspn(typedLine, " ");
    const int length = static_cast<int>(std::strcspn(word, " "));
    if (length > 0) std::snprintf(program.fileName, sizeof program.fileName, "%.*s", length, word);
    if (!platform::OpenStream(program.capture.file, program.fileName, "rb")) {
        platform::CPuts("\nFile Not found. Strike a key");
        platform::GetCh();
        screen::DrawMenuLine();
        return;
    }

    screen::ShowPage(screen::kTelemetryPage);
    if (program.context.CurrentSatellite >= decode::kNoSatellite) {
        BlankSatelliteName();
    } else {
        ShowSatelliteName(program.context);
    }
    screen::WriteStringAt(screen::kTelemetryPage, screen::kDecodeHintColumn, screen::kHintRow, screen::kNormal,
                          "Q=Quit,space to continue");

    // The frames live reception gave up are given up here too.
    const serial::TimeIndex index = serial::LoadTimeIndex(program.fileName);
    serial::FileCuts cuts{index.Cuts().data(), index.Cuts().data() + index.Cuts().size()};
    serial::KissDeframer deframer{program.frame.buffer};
    for (;;) {
        const int16_t count = serial::ReadFileFrame(deframer, program.capture.file, nullptr, &cuts);
        if (count < 0) {
            platform::CloseStream(program.capture.file);
            platform::CloseStream(program.context.TimeDiffStream);
            while (platform::KbHit()) platform::GetCh();
            screen::WriteStringAt(screen::kTelemetryPage, screen::kDecodeHintColumn, screen::kHintRow,
                                  screen::kNormal, "File end, strike a key  ");
            platform::GetCh();
            screen::ClearPage(screen::kTelemetryPage);
            screen::ShowPage(screen::kConsolePage);
            program.context.CurrentSatellite = decode::kNoSatellite;
            screen::DrawMenuLine();
            return;
        }
        program.frame.count = count;
        RunChain(program, chain::FrameMode::Decode);
        if (program.outcome.display == chain::Display::Status) {
            const int key = platform::GetCh();
            if (key == 'Q' || key == 'q') {
                // The input file is closed at once rather than left open
                // until the next closing of every stream.
                platform::CloseStream(program.capture.file);
                LeaveDecodeMode();
                return;
            }
        }
        if (program.context.SatelliteChanged) {
            BlankSatelliteName();
            ShowSatelliteName(program.context);
            program.context.SatelliteChanged = 0;
        }
        screen::SetPageCursor(screen::kTelemetryPage, 1, 1);
    }
}

}  // namespace control
