// Frame handling: the live path from the receive ring to page 0 and the
// displays, and the decode-file mode that replays a raw capture file.
#include "control/frame_handling.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "control/main_loop.h"
#include "decode/ax25_header.h"
#include "decode/satellite_config.h"
#include "decode/time_compare.h"
#include "link/frame_assembly.h"
#include "platform/conio.h"
#include "platform/runtime.h"
#include "screen/console_screen.h"
#include "telemetry/broadcast_lines.h"
#include "telemetry/status_bytes.h"
#include "telemetry/tlm_display.h"

namespace control {

namespace {

constexpr const char* kSeventeenBlanks = "                 ";

struct KeyText {
    const char* text;
    Display display;
};

// The order of the tests differs between the modes; only the first match acts.
constexpr KeyText kLiveOrder[] = {
    {"-1>TLM", Display::Telemetry}, {"-1>STATUS", Display::Status}, {"-1>LSTAT", Display::Lstat},
    {"-C>BBSTAT", Display::Bbstat}, {"-B>PBLIST", Display::Pblist}, {"uptime", Display::Uptime},
};
constexpr KeyText kDecodeOrder[] = {
    {"-1>TLM", Display::Telemetry}, {"uptime", Display::Uptime}, {"-1>STATUS", Display::Status},
    {"-1>LSTAT", Display::Lstat},   {"-C>BBSTAT", Display::Bbstat}, {"-B>PBLIST", Display::Pblist},
};

// The row of the status-byte line, which the WOD marker shares; 0 when a
// layout is in force that does not place it.
int StatusRow() {
    if (!decode::LayoutLoaded) return 25;
    const decode::SpecialLineEntry& entry = decode::SpecialLineTable[decode::kStatusBytesLine];
    return entry.hasLayout ? entry.row : 0;
}

void ShowSatelliteName() {
    const char* name = decode::SatelliteTable[decode::CurrentSatellite];
    screen::WriteStringAt(screen::kTelemetryPage, 80 - static_cast<int>(std::strlen(name)), 1, screen::kNormal,
                          name);
}

void LeaveDecodeMode() {
    screen::ClearPage(screen::kTelemetryPage);
    screen::ShowPage(screen::kConsolePage);
    screen::DrawMenuLine();
}

}  // namespace

void MarkWodFrame(FrameMode mode) {
    char* match = std::strstr(decode::FrameText, "-1>WOD");
    if (match == nullptr) return;
    ++decode::WodCount;
    int row = StatusRow();
    if (mode == FrameMode::Live) {
        size_t room = sizeof decode::FrameText - static_cast<size_t>(match - decode::FrameText);
        std::snprintf(match, room, "WOD Rx: %i", static_cast<int>(decode::WodCount));
        if (row != 0) screen::WriteStringAt(screen::kTelemetryPage, 45, row, screen::kNormal, match);
    } else if (row != 0) {
        screen::WriteStringAt(screen::kTelemetryPage, 45, row, screen::kBrown, "WOD");
    }
}

void PrintFrameText() {
    // Every CR, LF and BEL becomes LF CR, because the console adds no CR to
    // an LF. What no longer fits in the text's 336 bytes is cut off.
    char expanded[decode::kFrameTextSize];
    size_t out = 0;
    const size_t limit = sizeof expanded - 1;
    for (const char* p = decode::FrameText; *p != '\0' && out < limit; ++p) {
        if (*p == '\r' || *p == '\n' || *p == '\a') {
            expanded[out++] = '\n';
            if (out < limit) expanded[out++] = '\r';
        } else {
            expanded[out++] = *p;
        }
    }
    expanded[out] = '\0';
    std::memcpy(decode::FrameText, expanded, out + 1);
    platform::CPuts(decode::FrameText);
}

Display DispatchFrame(FrameMode mode, int16_t count) {
    const KeyText* order = mode == FrameMode::Live ? kLiveOrder : kDecodeOrder;
    for (size_t i = 0; i < std::size(kLiveOrder); ++i) {
        char* match = std::strstr(decode::FrameText, order[i].text);
        if (match == nullptr) continue;
        switch (order[i].display) {
            case Display::Telemetry: telemetry::ShowTelemetryFrame(static_cast<uint16_t>(count)); break;
            case Display::Status: telemetry::ShowStatusBytes(); break;
            case Display::Lstat: telemetry::ShowLstatLine(); break;
            case Display::Bbstat: telemetry::ShowBbstatLine(); break;
            case Display::Pblist: telemetry::ShowPblistLine(); break;
            case Display::Uptime:
                if (mode == FrameMode::Live) decode::InfoPointer = match;
                decode::CompareSpacecraftTime();
                break;
            case Display::None: break;
        }
        return order[i].display;
    }
    return Display::None;
}

void ProcessLiveFrame() {
    platform::GotoXY(1, 24);
    int16_t count = serial::AssembleLiveFrame(serial::FrameBuffer);
    if (count < 0) return;
    decode::FormatFrameText(serial::FrameBuffer, static_cast<uint16_t>(count));
    decode::IdentifySatellite();
    MarkWodFrame(FrameMode::Live);
    PrintFrameText();
    DispatchFrame(FrameMode::Live, count);
    screen::SetPageCursor(screen::kTelemetryPage, 1, 1);
}

void DecodeFile() {
    if (serial::CaptureActive) {
        serial::CaptureActive = false;
        platform::CloseAllStreams();
    }
    platform::Window(1, 1, 80, 25);
    platform::ClrScr();
    platform::CPuts("Input raw data file to read: ");
    // The typed line borrows FrameText; its first word is the file name, and
    // an empty line keeps the name typed last for D or F.
    platform::ReadLine(decode::FrameText, sizeof decode::FrameText);
    char word[kFileNameSize];
    if (std::sscanf(decode::FrameText, "%39s", word) == 1) {
        std::snprintf(FileNameBuffer, sizeof FileNameBuffer, "%s", word);
    }
    if (!platform::OpenStream(serial::CaptureFile, FileNameBuffer, "rb")) {
        platform::CPuts("\nFile Not found. Strike a key");
        platform::GetCh();
        screen::DrawMenuLine();
        return;
    }

    screen::ShowPage(screen::kTelemetryPage);
    if (decode::CurrentSatellite >= decode::kNoSatellite) {
        screen::WriteStringAt(screen::kTelemetryPage, 63, 1, screen::kNormal, kSeventeenBlanks);
    } else {
        ShowSatelliteName();
    }
    screen::WriteStringAt(screen::kTelemetryPage, 55, 25, screen::kNormal, "Q=Quit,space to continue");

    for (;;) {
        int16_t count = serial::ReadFileFrame(serial::FrameBuffer, serial::CaptureFile);
        if (count < 0) {
            platform::CloseStream(serial::CaptureFile);
            platform::CloseStream(decode::TimeDiffStream);
            while (platform::KbHit()) platform::GetCh();
            screen::WriteStringAt(screen::kTelemetryPage, 55, 25, screen::kNormal, "File end, strike a key  ");
            platform::GetCh();
            screen::ClearPage(screen::kTelemetryPage);
            screen::ShowPage(screen::kConsolePage);
            decode::CurrentSatellite = decode::kNoSatellite;
            screen::DrawMenuLine();
            return;
        }
        decode::FormatFrameText(serial::FrameBuffer, static_cast<uint16_t>(count));
        decode::IdentifySatellite();
        MarkWodFrame(FrameMode::Decode);
        if (DispatchFrame(FrameMode::Decode, count) == Display::Status) {
            if (std::toupper(platform::GetCh()) == 'Q') {
                // The input file is closed at once rather than left open
                // until the next closing of every stream.
                platform::CloseStream(serial::CaptureFile);
                LeaveDecodeMode();
                return;
            }
        }
        if (decode::SatelliteChanged) {
            screen::WriteStringAt(screen::kTelemetryPage, 63, 1, screen::kNormal, kSeventeenBlanks);
            ShowSatelliteName();
            decode::SatelliteChanged = 0;
        }
        screen::SetPageCursor(screen::kTelemetryPage, 1, 1);
    }
}

}  // namespace control
