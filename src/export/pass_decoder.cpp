// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a capture for export through the program's own frame chain, and
// the record of what a display made of a frame, which the live archive
// takes too.
//
// The chain runs in its export mode: the decode-file mode's order of key
// tests, the displays' pure halves alone, no page drawn and no clock log
// written. What each display made of the frame comes back in the chain's
// outcome.
#include "export/pass_decoder.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "decode/ax25_header.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "decode/time_compare.h"
#include "link/frame_assembly.h"

namespace exporter {

namespace {

void TakeReadings(const telemetry::TelemetryFields& fields, const decode::SatelliteConfig& config,
                  FrameRecord& record) {
    record.hasPower = fields.hasPower;
    record.power = fields.power;
    for (int i = 0; i < fields.readingCount; ++i) {
        const telemetry::ChannelReading& converted = fields.readings[i];
        // A channel without an equation shows no value.
        if (!converted.converted) continue;
        ChannelReading reading{};
        reading.channel = converted.channel;
        reading.raw = converted.raw;
        reading.value = converted.value;
        const decode::ChannelEntry& entry = config.ChannelTable[converted.channel];
        std::memcpy(reading.name, entry.name, sizeof reading.name);
        reading.name[sizeof reading.name - 1] = '\0';
        // The end is found within the field's sixteen bytes: a call out per
        // reading cost more than the conversion.
        size_t n = 0;
        while (n < sizeof reading.name - 1 && reading.name[n] != '\0') ++n;
        for (; n > 0 && reading.name[n - 1] == ' '; --n) {
            reading.name[n - 1] = '\0';
        }
        std::memcpy(reading.units, entry.units, sizeof reading.units);
        reading.units[sizeof reading.units - 1] = '\0';
        record.channels.push_back(reading);
    }
}

void ReadClocks(const char* timeText, FrameRecord& record) {
    if (timeText == nullptr) return;
    decode::ClockComparison& clocks = record.clocks;
    // Only a reception time is a ground clock of the frame (live, the
    // frame's arrival); the clock of the export's own run would make a
    // meaningless difference.
    if (record.hasTime &&
        decode::CompareClocks(timeText, static_cast<std::time_t>(record.timeMs / 1000), clocks)) {
        record.clock = ClockKnown::Both;
    } else if (decode::ReadSpacecraftClock(timeText, clocks.spacecraft, clocks.spacecraftSeconds)) {
        record.clock = ClockKnown::Spacecraft;
    }
}

// The frame text's first line is the header; the rest, without the line
// break that ends it, is the information field as shown.
void SplitFrameText(const char* text, FrameRecord& record) {
    const size_t headerLength = std::strcspn(text, "\n");
    record.header.assign(text, headerLength);
    record.text.clear();
    if (text[headerLength] == '\n') {
        record.text.assign(text + headerLength + 1);
        if (!record.text.empty() && record.text.back() == '\n') record.text.pop_back();
    }
}

// A record made fresh for the next frame. Its buffers keep their room, so a
// pass allocates for its longest frame only, not for every frame.
void Renew(FrameRecord& record) {
    std::vector<uint8_t> bytes = std::move(record.bytes);
    std::vector<ChannelReading> channels = std::move(record.channels);
    std::string header = std::move(record.header);
    std::string text = std::move(record.text);
    std::string broadcast = std::move(record.broadcast);
    record = FrameRecord{};
    bytes.clear();
    channels.clear();
    header.clear();
    text.clear();
    broadcast.clear();
    record.bytes = std::move(bytes);
    record.channels = std::move(channels);
    record.header = std::move(header);
    record.text = std::move(text);
    record.broadcast = std::move(broadcast);
}

}  // namespace

void ReadFrameText(const uint8_t* bytes, size_t count, FrameRecord& record) {
    auto frame = std::make_unique<decode::ReceivedFrame>();
    count = std::min(count, sizeof frame->buffer);
    std::memcpy(frame->buffer, bytes, count);
    frame->count = static_cast<int16_t>(count);
    record.fields = ReadAx25Fields(frame->buffer, frame->count);
    decode::FormatFrameText(*frame);
    SplitFrameText(frame->text, record);
}

void TakeOutcome(const chain::FrameOutcome& outcome, const decode::SatelliteConfig& config, FrameRecord& record) {
    record.kind = outcome.display;
    switch (outcome.display) {
    case chain::Display::Telemetry:
        TakeReadings(outcome.telemetry, config, record);
        break;
    case chain::Display::Status:
        record.status = outcome.status;
        break;
    case chain::Display::Lstat:
    case chain::Display::Bbstat:
    case chain::Display::Pblist:
        record.broadcast.assign(outcome.broadcast);
        break;
    case chain::Display::Uptime:
        ReadClocks(outcome.timeText, record);
        break;
    case chain::Display::None:
        break;
    }
}

DecodeResult DecodePass(FrameSource& source, const FrameSink& sink, uint8_t heardBefore) {
    DecodeResult result{0, decode::kNoSatellite, 0};
    // A fresh decoding with files of its own; all are too large for the
    // stack of a caller that may be a thread.
    auto context = std::make_unique<telemetry::DecodeContext>();
    auto files = std::make_unique<decode::SatelliteFileCache>();
    if (heardBefore < decode::kSatelliteCount) {
        decode::IdentifySatellite(*context, decode::SatelliteTable[heardBefore]);
        if (!decode::LoadSatelliteFiles(*context, *files)) {
            result.missingEquations = heardBefore;
            result.missingFrame = 1;
            return result;
        }
    }
    context->SatelliteChanged = 0;
    auto frame = std::make_unique<decode::ReceivedFrame>();
    auto outcome = std::make_unique<chain::FrameOutcome>();

    FrameRecord record;
    for (;;) {
        std::optional<int64_t> timeMs;
        const int16_t count = source.Next(frame->buffer, timeMs);
        if (count < 0) break;
        frame->count = count;
        Renew(record);
        record.number = result.frames + 1;
        record.hasTime = timeMs.has_value();
        record.timeMs = timeMs.value_or(0);
        if (chain::RunFrameChain(*frame, *context, *files, chain::FrameMode::Export, *outcome) ==
            chain::ChainEnd::MissingEquations) {
            // The program would end over it; the export stops with the file's name.
            result.missingEquations = context->CurrentSatellite;
            result.missingFrame = record.number;
            break;
        }
        record.bytes.assign(frame->buffer, frame->buffer + count);
        record.fields = ReadAx25Fields(frame->buffer, count);
        context->SatelliteChanged = 0;  // no name to redraw
        record.satellite = context->CurrentSatellite;
        record.filesDigest = record.satellite == decode::kNoSatellite ? 0 : decode::ConfigurationDigest(*context);
        SplitFrameText(frame->text, record);
        TakeOutcome(*outcome, *context, record);
        ++result.frames;
        sink(record);
    }
    return result;
}

std::string TimeText(int64_t timeMs) {
    // Before 1970 the division rounds toward zero; the clock counts down.
    // Taken apart without multiplying back, so no count of milliseconds
    // overflows.
    int64_t wholeSeconds = timeMs / 1000;
    int milliseconds = static_cast<int>(timeMs % 1000);
    if (milliseconds < 0) {
        milliseconds += 1000;
        --wholeSeconds;
    }
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds);
    std::tm utc{};
    if (gmtime_r(&seconds, &utc) == nullptr) return std::string();
    // strftime writes the year 0 as "0": the year is written here, four
    // digits at least, and a sign before a year before 0.
    const long long year = static_cast<long long>(utc.tm_year) + 1900;
    char full[64];
    std::snprintf(full, sizeof full, "%s%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", year < 0 ? "-" : "",
                  year < 0 ? -year : year, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  milliseconds);
    return full;
}

}  // namespace exporter
