// The frame chain and its steps.
//
// The displays are split in two: a pure half that computes a frame's fields
// into the outcome, and a drawing half that puts them on page 1. The export
// mode runs the pure halves alone.
#include "control/frame_chain.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string_view>

#include "control/settings.h"
#include "decode/ax25_header.h"
#include "decode/satellite_config.h"
#include "decode/time_compare.h"
#include "platform/clock.h"
#include "platform/conio.h"
#include "screen/console_screen.h"
#include "telemetry/broadcast_lines.h"
#include "telemetry/top_line.h"

namespace control {

namespace {

// Key texts are found from one first character to the next (string_view's
// find): the library's strstr sets up a general algorithm that costs more
// than searching a frame's text.
struct KeyText {
    std::string_view text;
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
static_assert(std::size(kLiveOrder) == std::size(kDecodeOrder));

bool Draws(FrameMode mode) { return mode != FrameMode::Export; }

// The export decodes captures on its own; only the program's run keeps a log.
bool RecordsTime(FrameMode mode) { return mode != FrameMode::Export && ProgramSettings.recordTimeData; }

void ShowBroadcast(decode::ReceivedFrame& frame, FrameMode mode, telemetry::BroadcastKind kind,
                   FrameOutcome& outcome) {
    outcome.broadcast = telemetry::BroadcastText(frame);
    if (Draws(mode)) telemetry::ShowBroadcastLine(kind, outcome.broadcast);
}

void CompareClocks(decode::ReceivedFrame& frame, FrameMode mode, char* uptime, FrameOutcome& outcome) {
    // Live, the top line shows the text from the word "uptime"; from a file
    // it shows where the header formatter left the pointer.
    if (mode == FrameMode::Live) frame.infoPointer = uptime;
    std::time_t now = 0;
    if (Draws(mode)) {
        now = platform::CalendarSeconds();
        telemetry::ShowTopLine(frame.infoPointer);
    }
    decode::CompareSpacecraftTime(frame, RecordsTime(mode), now);
    outcome.timeText = frame.infoPointer;
}

}  // namespace

void MarkWodFrame(decode::ReceivedFrame& frame, FrameMode mode) {
    const size_t at = std::string_view(frame.text).find("-1>WOD");
    if (at == std::string_view::npos) return;
    char* const match = frame.text + at;
    ++decode::WodCount;
    // The marker shares the row of the status-byte line.
    const int row = decode::SpecialLineRow(decode::kStatusBytesLine, screen::kDefaultStatusRow);
    if (mode == FrameMode::Live) {
        size_t room = sizeof frame.text - static_cast<size_t>(match - frame.text);
        std::snprintf(match, room, "WOD Rx: %i", static_cast<int>(decode::WodCount));
        if (row != 0) screen::WriteStringAt(screen::kTelemetryPage, screen::kWodColumn, row, screen::kNormal, match);
    } else if (row != 0 && Draws(mode)) {
        screen::WriteStringAt(screen::kTelemetryPage, screen::kWodColumn, row, screen::kBrown, "WOD");
    }
}

void PrintFrameText(decode::ReceivedFrame& frame) {
    // Every CR, LF and BEL becomes LF CR, because the console adds no CR to
    // an LF. What no longer fits in the text's 336 bytes is cut off.
    char expanded[decode::kFrameTextSize];
    size_t out = 0;
    const size_t limit = sizeof expanded - 1;
    for (const char* p = frame.text; *p != '\0' && out < limit; ++p) {
        if (*p == '\r' || *p == '\n' || *p == '\a') {
            expanded[out++] = '\n';
            if (out < limit) expanded[out++] = '\r';
        } else {
            expanded[out++] = *p;
        }
    }
    expanded[out] = '\0';
    std::memcpy(frame.text, expanded, out + 1);
    platform::CPuts(frame.text);
}

Display DispatchFrame(decode::ReceivedFrame& frame, FrameMode mode, FrameOutcome& outcome) {
    const KeyText* order = mode == FrameMode::Live ? kLiveOrder : kDecodeOrder;
    outcome.timeText = nullptr;
    const std::string_view text(frame.text);
    for (size_t i = 0; i < std::size(kLiveOrder); ++i) {
        const size_t at = text.find(order[i].text);
        if (at == std::string_view::npos) continue;
        char* const match = frame.text + at;
        switch (order[i].display) {
        case Display::Telemetry:
            telemetry::DecodeTelemetryFrame(frame, decode::ChannelTable, telemetry::PowerSummary,
                                            outcome.telemetry);
            if (Draws(mode)) telemetry::ShowTelemetryFrame(outcome.telemetry);
            break;
        case Display::Status:
            outcome.status = telemetry::DecodeStatusBytes(frame, decode::CurrentSatellite);
            if (Draws(mode)) telemetry::ShowStatusBytes(outcome.status);
            break;
        case Display::Lstat: ShowBroadcast(frame, mode, telemetry::BroadcastKind::Lstat, outcome); break;
        case Display::Bbstat: ShowBroadcast(frame, mode, telemetry::BroadcastKind::Bbstat, outcome); break;
        case Display::Pblist: ShowBroadcast(frame, mode, telemetry::BroadcastKind::Pblist, outcome); break;
        case Display::Uptime: CompareClocks(frame, mode, match, outcome); break;
        case Display::None: break;
        }
        return order[i].display;
    }
    return Display::None;
}

ChainEnd RunFrameChain(decode::ReceivedFrame& frame, FrameMode mode, FrameOutcome& outcome) {
    outcome.display = Display::None;
    decode::FormatFrameText(frame);
    if (decode::IdentifySatellite(frame.text, RecordsTime(mode)) == decode::Identification::MissingEquations) {
        return ChainEnd::MissingEquations;
    }
    MarkWodFrame(frame, mode);
    if (mode == FrameMode::Live) PrintFrameText(frame);
    outcome.display = DispatchFrame(frame, mode, outcome);
    return ChainEnd::Done;
}

}  // namespace control
