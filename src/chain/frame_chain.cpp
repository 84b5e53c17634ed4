// SPDX-License-Identifier: GPL-3.0-or-later
// The frame chain and its steps.
//
// The displays are split in two: a pure half that computes a frame's fields
// into the outcome, and a drawing half that puts them on page 1. The export
// mode runs the pure halves alone.
#include "chain/frame_chain.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string_view>

#include "decode/ax25_header.h"
#include "decode/key_texts.h"
#include "decode/satellite_config.h"
#include "decode/time_compare.h"
#include "platform/clock.h"
#include "platform/conio.h"
#include "screen/console_screen.h"
#include "telemetry/broadcast_lines.h"
#include "telemetry/top_line.h"

namespace chain {

namespace {

struct KeyText {
    std::string_view text;
    Display display;
};

constexpr KeyText kKeyTexts[] = {
    {"-1>TLM", Display::Telemetry}, {"-1>STATUS", Display::Status}, {"-1>LSTAT", Display::Lstat},
    {"-C>BBSTAT", Display::Bbstat}, {"-B>PBLIST", Display::Pblist}, {"uptime", Display::Uptime},
};

// The order of the tests differs between the modes; only the first match acts.
constexpr size_t kLiveOrder[] = {0, 1, 2, 3, 4, 5};
constexpr size_t kDecodeOrder[] = {0, 5, 1, 2, 3, 4};
static_assert(std::size(kLiveOrder) == std::size(kKeyTexts) && std::size(kDecodeOrder) == std::size(kKeyTexts) &&
              std::size(kKeyTexts) <= decode::kMostKeyTexts);

// All of them found in one pass over a frame's text.
const decode::KeyTexts& DispatchKeys() {
    static const decode::KeyTexts keys{kKeyTexts[0].text, kKeyTexts[1].text, kKeyTexts[2].text,
                                       kKeyTexts[3].text, kKeyTexts[4].text, kKeyTexts[5].text};
    return keys;
}

bool Draws(FrameMode mode) { return mode != FrameMode::Export; }

// The export decodes captures on its own; only the program's run keeps a log,
// and only when its decoding says so.
bool RecordsTime(const telemetry::DecodeContext& context, FrameMode mode) {
    return mode != FrameMode::Export && context.RecordsClocks;
}

void ShowBroadcast(decode::ReceivedFrame& frame, const decode::SatelliteConfig& config, FrameMode mode,
                   telemetry::BroadcastKind kind, FrameOutcome& outcome) {
    outcome.broadcast = telemetry::BroadcastText(frame, outcome.broadcastText);
    if (Draws(mode)) telemetry::ShowBroadcastLine(config, kind, outcome.broadcast);
}

// From a file the pointer is where the header formatter left it, on an
// information field as received (or in the text, where the clock comparison
// of an earlier frame left it); the top line shows it as the frame's text
// does, its carriage returns line feeds. Only the characters the line can
// show are taken.
void ShowInformationTopLine(const char* information) {
    char text[screen::kTopLineWidth + 1] = "";
    if (information != nullptr) {
        const size_t length = strnlen(information, screen::kTopLineWidth);
        std::memcpy(text, information, length);
        text[length] = '\0';
        decode::CarriageReturnsToLineFeeds(text, length);
    }
    telemetry::ShowTopLine(text);
}

void CompareClocks(decode::ReceivedFrame& frame, telemetry::DecodeContext& context, FrameMode mode, char* uptime,
                   FrameOutcome& outcome) {
    // Live, the top line shows the text from the word "uptime"; from a file
    // it shows where the header formatter left the pointer.
    std::time_t now = 0;
    if (mode == FrameMode::Live) {
        frame.infoPointer = uptime;
        now = platform::CalendarSeconds();
        telemetry::ShowTopLine(frame.infoPointer);
    } else if (Draws(mode)) {
        now = platform::CalendarSeconds();
        ShowInformationTopLine(frame.infoPointer);
    }
    decode::FindTimeText(frame);
    if (RecordsTime(context, mode)) decode::LogSpacecraftTime(context.TimeDiffStream, frame.infoPointer, now);
    outcome.timeText = frame.infoPointer;
}

}  // namespace

void MarkWodFrame(decode::ReceivedFrame& frame, decode::SatelliteConfig& config, FrameMode mode) {
    const size_t at = std::string_view(frame.text).find("-1>WOD");
    if (at == std::string_view::npos) return;
    char* const match = frame.text + at;
    ++config.WodCount;
    // The marker shares the row of the status-byte line.
    const int row = decode::SpecialLineRow(config, decode::kStatusBytesLine, screen::kDefaultStatusRow);
    if (mode == FrameMode::Live) {
        size_t room = sizeof frame.text - static_cast<size_t>(match - frame.text);
        std::snprintf(match, room, "WOD Rx: %i", static_cast<int>(config.WodCount));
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

Display DispatchFrame(decode::ReceivedFrame& frame, telemetry::DecodeContext& context, FrameMode mode,
                      FrameOutcome& outcome) {
    outcome.timeText = nullptr;
    const decode::KeyTexts::Places places = DispatchKeys().Find(frame.text);
    const size_t* order = mode == FrameMode::Live ? kLiveOrder : kDecodeOrder;
    for (size_t i = 0; i < std::size(kKeyTexts); ++i) {
        const size_t key = order[i];
        if (places[key] == decode::kNoPlace) continue;
        char* const match = frame.text + places[key];
        const Display display = kKeyTexts[key].display;
        switch (display) {
        case Display::Telemetry:
            telemetry::DecodeTelemetryFrame(frame, context.ChannelTable, context.PowerSummary, outcome.telemetry);
            if (Draws(mode)) telemetry::ShowTelemetryFrame(context, outcome.telemetry);
            break;
        case Display::Status:
            outcome.status = telemetry::DecodeStatusBytes(frame, context.CurrentSatellite);
            if (Draws(mode)) telemetry::ShowStatusBytes(context, outcome.status);
            break;
        case Display::Lstat: ShowBroadcast(frame, context, mode, telemetry::BroadcastKind::Lstat, outcome); break;
        case Display::Bbstat: ShowBroadcast(frame, context, mode, telemetry::BroadcastKind::Bbstat, outcome); break;
        case Display::Pblist: ShowBroadcast(frame, context, mode, telemetry::BroadcastKind::Pblist, outcome); break;
        case Display::Uptime: CompareClocks(frame, context, mode, match, outcome); break;
        case Display::None: break;
        }
        return display;
    }
    return Display::None;
}

ChainEnd RunFrameChain(decode::ReceivedFrame& frame, telemetry::DecodeContext& context,
                       decode::SatelliteFileCache& files, FrameMode mode, FrameOutcome& outcome) {
    outcome.display = Display::None;
    decode::FormatFrameText(frame);
    if (decode::IdentifySatellite(context, frame.text) == decode::Identification::Changed) {
        // The log's new section comes first, before either file is opened.
        if (RecordsTime(context, mode)) {
            decode::BeginTimeDiffSection(context.TimeDiffStream, decode::SatelliteTable[context.CurrentSatellite]);
        }
        if (!decode::LoadSatelliteFiles(context, files)) return ChainEnd::MissingEquations;
    }
    MarkWodFrame(frame, context, mode);
    if (mode == FrameMode::Live) PrintFrameText(frame);
    outcome.display = DispatchFrame(frame, context, mode, outcome);
    return ChainEnd::Done;
}

}  // namespace chain
