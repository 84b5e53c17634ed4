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
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/clock.h"
#include "platform/conio.h"
#include "platform/runtime.h"
#include "screen/console_screen.h"

namespace control {

decode::ReceivedFrame ProgramFrame;
telemetry::DecodeContext ProgramContext;
decode::SatelliteFileCache ProgramFiles;

namespace {

constexpr const char* kMissingEquationsMessage = "OOPS, you forgot to leave the tlm eqn files around!";

// What the displays made of the frame handled last; only the decode mode's
// pause and the sink look at it, but it is too large for the stack of every frame.
chain::FrameOutcome Outcome;

// The live path's de-framing, kept from pass to pass: a frame may come in
// over many passes, and its closing FEND opens the next.
serial::LiveAssembly LiveLink{serial::KissDeframer{ProgramFrame.buffer}, 0, 0, &chain::kCaptureTap};

const chain::HandledFrameSink* Sink = nullptr;
constexpr size_t kSinkLineSize = 160;

void HandOver(int16_t count) {
    // The byte taken last was the frame's closing FEND, whose arrival the
    // capture's time index holds too.
    const int64_t arrival = serial::LastTakenArrival(serial::SelectedPort);
    Sink->take(chain::HandledFrame{ProgramFrame.buffer, count, arrival, ProgramFrame, ProgramContext, Outcome});
}

void BlankSatelliteName() {
    char blanks[screen::kCaptureOffBlanks + 1];
    std::memset(blanks, ' ', screen::kCaptureOffBlanks);
    blanks[screen::kCaptureOffBlanks] = '\0';
    screen::WriteStringAt(screen::kTelemetryPage, screen::kStatusColumn, screen::kNameRow, screen::kNormal, blanks);
}

void ShowSatelliteName() {
    const char* name = decode::SatelliteTable[ProgramContext.CurrentSatellite];
    screen::WriteStringAt(screen::kTelemetryPage, screen::kStatusEndColumn - static_cast<int>(std::strlen(name)),
                          screen::kNameRow, screen::kNormal, name);
}

void LeaveDecodeMode() {
    screen::ClearPage(screen::kTelemetryPage);
    screen::ShowPage(screen::kConsolePage);
    screen::DrawMenuLine();
}

void RunChain(chain::FrameMode mode) {
    if (chain::RunFrameChain(ProgramFrame, ProgramContext, ProgramFiles, mode, Outcome) ==
        chain::ChainEnd::MissingEquations) {
        StopForMissingEquations();
    }
}

}  // namespace

// The exit path closes every stream (the clock log and a capture file among
// them) and runs the exit hooks, which release the port.
void StopForMissingEquations() {
    const int error = errno;
    platform::PrintFatal(platform::StandardStream::kOutput, "%s\n", kMissingEquationsMessage);
    // Which file, and where it was looked for: the files are read from the
    // directory the program was started in.
    char directory[PATH_MAX];
    if (ProgramContext.CurrentSatellite < decode::kNoSatellite && getcwd(directory, sizeof directory) != nullptr) {
        platform::PrintFatal(platform::StandardStream::kOutput, "%s/%s: %s\n", directory,
                             decode::SatelliteTable[ProgramContext.CurrentSatellite], platform::SystemErrorText(error));
    }
    platform::ExitProgram(platform::kExitFatal);
}

void ProcessLiveFrame() {
    platform::GotoXY(1, screen::kFrameWindow.bottom);
    const int16_t count = serial::AssembleLiveFrame(LiveLink);
    if (count < 0) return;
    ProgramFrame.count = count;
    RunChain(chain::FrameMode::Live);
    if (Sink != nullptr) HandOver(count);
    screen::SetPageCursor(screen::kTelemetryPage, 1, 1);
}

void WatchLiveSilence() {
    if (serial::KissFrameOpen(LiveLink.deframer)) serial::AbandonSilentFrame(LiveLink, platform::CalendarSeconds());
}

uint32_t LiveFramesAbandoned() { return LiveLink.abandoned; }

void SetHandledFrameSink(const chain::HandledFrameSink* sink) { Sink = sink; }

void TellSinkLines() {
    if (Sink == nullptr) return;
    char line[kSinkLineSize];
    while (Sink->nextLine(line, sizeof line)) screen::PutConsoleLine(line);
}

void DecodeFile() {
    if (chain::CaptureActive) {
        chain::CaptureActive = false;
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
    if (length > 0) std::snprintf(FileNameBuffer, sizeof FileNameBuffer, "%.*s", length, word);
    if (!platform::OpenStream(chain::CaptureFile, FileNameBuffer, "rb")) {
        platform::CPuts("\nFile Not found. Strike a key");
        platform::GetCh();
        screen::DrawMenuLine();
        return;
    }

    screen::ShowPage(screen::kTelemetryPage);
    if (ProgramContext.CurrentSatellite >= decode::kNoSatellite) {
        BlankSatelliteName();
    } else {
        ShowSatelliteName();
    }
    screen::WriteStringAt(screen::kTelemetryPage, screen::kDecodeHintColumn, screen::kHintRow, screen::kNormal,
                          "Q=Quit,space to continue");

    // The frames live reception gave up are given up here too.
    const serial::TimeIndex index = serial::LoadTimeIndex(FileNameBuffer);
    serial::FileCuts cuts{index.Cuts().data(), index.Cuts().data() + index.Cuts().size()};
    serial::KissDeframer deframer{ProgramFrame.buffer};
    for (;;) {
        const int16_t count = serial::ReadFileFrame(deframer, chain::CaptureFile, nullptr, &cuts);
        if (count < 0) {
            platform::CloseStream(chain::CaptureFile);
            platform::CloseStream(ProgramContext.TimeDiffStream);
            while (platform::KbHit()) platform::GetCh();
            screen::WriteStringAt(screen::kTelemetryPage, screen::kDecodeHintColumn, screen::kHintRow,
                                  screen::kNormal, "File end, strike a key  ");
            platform::GetCh();
            screen::ClearPage(screen::kTelemetryPage);
            screen::ShowPage(screen::kConsolePage);
            ProgramContext.CurrentSatellite = decode::kNoSatellite;
            screen::DrawMenuLine();
            return;
        }
        ProgramFrame.count = count;
        RunChain(chain::FrameMode::Decode);
        if (Outcome.display == chain::Display::Status) {
            const int key = platform::GetCh();
            if (key == 'Q' || key == 'q') {
                // The input file is closed at once rather than left open
                // until the next closing of every stream.
                platform::CloseStream(chain::CaptureFile);
                LeaveDecodeMode();
                return;
            }
        }
        if (ProgramContext.SatelliteChanged) {
            BlankSatelliteName();
            ShowSatelliteName();
            ProgramContext.SatelliteChanged = 0;
        }
        screen::SetPageCursor(screen::kTelemetryPage, 1, 1);
    }
}

void ResetFrameHandling() {
    decode::ClearReceivedFrame(ProgramFrame);
    // The streams are the runtime's; a fresh run has none open.
    ProgramContext = telemetry::DecodeContext{};
    ProgramFiles = decode::SatelliteFileCache{};
    LiveLink = serial::LiveAssembly{serial::KissDeframer{ProgramFrame.buffer}, 0, 0, &chain::kCaptureTap};
    Sink = nullptr;
}

}  // namespace control
