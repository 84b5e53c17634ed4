// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/pass_replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "chain/frame_chain.h"
#include "chain/status_line.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "platform/conio.h"
#include "screen/console_screen.h"
#include "screen/layout.h"
#include "telemetry/decode_context.h"

namespace web {

namespace {

std::mutex ReplayLock;
// The satellite files, parsed once and kept from replay to replay as long
// as they are unchanged; used under ReplayLock only.
decode::SatelliteFileCache ReplayFiles;

// The screen as start-up leaves it for the main loop: page 0 cleared with
// its menu line, pages 1 to 3 cleared, no satellite heard.
void StartAsTheProgramDoes(telemetry::DecodeContext& context) {
    platform::ResetVideo();
    platform::ResetConio();
    platform::ClrScr();
    for (uint8_t page = screen::kTelemetryPage; page < platform::kPageCount; ++page) screen::ClearPage(page);
    platform::ClrScr();
    screen::DrawMenuLine();
    decode::ClearConfigurationTables(context);
    screen::UseWindow(screen::kFrameWindow);
}

}  // namespace

std::unique_ptr<ReplayedPages> ReplayPass(const std::vector<archive::PassFrame>& frames, size_t upTo) {
    auto pages = std::make_unique<ReplayedPages>();
    pages->missingEquations = decode::kNoSatellite;
    auto frame = std::make_unique<decode::ReceivedFrame>();
    auto outcome = std::make_unique<chain::FrameOutcome>();
    auto context = std::make_unique<telemetry::DecodeContext>();
    const std::lock_guard<std::mutex> held(ReplayLock);
    StartAsTheProgramDoes(*context);
    const size_t count = std::min(upTo, frames.size());
    for (size_t i = 0; i < count; ++i) {
        decode::ClearReceivedFrame(*frame);
        const std::vector<uint8_t>& bytes = frames[i].bytes.bytes;
        const size_t length = std::min(bytes.size(), size_t{serial::kMaximumFrame});
        std::memcpy(frame->buffer, bytes.data(), length);
        frame->count = static_cast<int16_t>(length);
        // The live path's own steps around the chain (ProcessLiveFrame),
        // then the main loop's next pass, which redraws the status line.
        platform::GotoXY(1, screen::kFrameWindow.bottom);
        if (chain::RunFrameChain(*frame, *context, ReplayFiles, chain::FrameMode::Live, *outcome) ==
            chain::ChainEnd::MissingEquations) {
            pages->missingEquations = context->CurrentSatellite;
            pages->missingFrame = i + 1;
            break;
        }
        screen::SetPageCursor(screen::kTelemetryPage, 1, 1);
        // The main loop's status line, with the capture off.
        if (context->SatelliteChanged && context->CurrentSatellite < decode::kNoSatellite) {
            char text[24];
            std::snprintf(text, sizeof text, " %s", decode::SatelliteTable[context->CurrentSatellite]);
            chain::DrawStatusLine(text, false);
            context->SatelliteChanged = 0;
        }
        pages->frames = i + 1;
    }
    pages->console = platform::Video.pages[screen::kConsolePage];
    pages->telemetry = platform::Video.pages[screen::kTelemetryPage];
    return pages;
}

}  // namespace web
