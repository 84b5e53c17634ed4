// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of a pass decoded one by one for export: the program's own
// frame chain in its export mode (header text, satellite identification,
// the dispatch to the displays' pure halves) without a screen or keys, and
// what each display made of the frame, as data.
//
// Reception times are milliseconds since 1970 UTC, as the frame source
// gives them. Clock readings are UTC, as the clock comparison reads them,
// whatever TZ says.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chain/frame_chain.h"
#include "decode/satellite_config.h"
#include "decode/time_compare.h"
#include "export/ax25_fields.h"
#include "export/frame_source.h"
#include "telemetry/status_bytes.h"
#include "telemetry/tlm_display.h"

namespace exporter {

struct ChannelReading {
    uint8_t channel;
    uint8_t raw;
    float value;    // as the telemetry page computed it
    char name[16];  // the equation file's name, trailing blanks dropped
    char units[8];  // the whole units word; the page shows its first letter
};

enum class ClockKnown : uint8_t { None, Spacecraft, Both };

struct FrameRecord {
    int number;  // 1 for the first frame the source delivers
    bool hasTime;
    int64_t timeMs;
    uint8_t satellite;           // the current satellite after identification
    uint64_t filesDigest;        // of the satellite's files in force (decode::ConfigurationDigest), 0 for none
    std::vector<uint8_t> bytes;  // the frame as received
    Ax25Fields fields;
    std::string header;  // the first line of the frame text, raw bytes
    std::string text;    // the rest of the frame text, the information field as shown, raw bytes
    chain::Display kind;
    std::vector<ChannelReading> channels;  // converted pairs, in frame order
    bool hasPower;                         // the frame carried channel 46
    telemetry::PowerFigures power;
    telemetry::StatusFields status;  // form None but for status frames
    std::string broadcast;           // raw bytes, line breaks made blanks
    ClockKnown clock;
    decode::ClockComparison clocks;  // ground fields only when clock is Both
};

struct DecodeResult {
    int frames;
    // A frame named a satellite whose equation file cannot be opened: the
    // decoding stopped before that frame, which is missingFrame.
    uint8_t missingEquations;
    int missingFrame;
};

using FrameSink = std::function<void(const FrameRecord&)>;

// Decodes every frame of the source with the equation and layout files of
// the current directory, handing each to `sink`. Starts from a fresh
// decoding state, or, for a pass taken out of a longer reception, from
// the satellite `heardBefore` with its files loaded.
DecodeResult DecodePass(FrameSource& source, const FrameSink& sink, uint8_t heardBefore = decode::kNoSatellite);

// What the display of a frame made of it, from the chain's outcome into
// `record`: its kind, readings (with the names and units of the
// satellite's files loaded now), power figures, status fields, broadcast
// text and clock comparison. A clock frame's ground clock is the record's
// reception time; without one only the spacecraft clock is read.
void TakeOutcome(const chain::FrameOutcome& outcome, const decode::SatelliteConfig& config, FrameRecord& record);

// The header, the text and the AX.25 fields of a frame's bytes, as the
// chain's header formatter makes them, into `record`.
void ReadFrameText(const uint8_t* bytes, size_t count, FrameRecord& record);

// "2026-12-22T13:11:36.123Z"
std::string TimeText(int64_t timeMs);

}  // namespace exporter
