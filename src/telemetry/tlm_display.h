// SPDX-License-Identifier: GPL-3.0-or-later
// Telemetry frames in engineering units on page 1, and the power line.
//
// The pure half (DecodeTelemetryFrame) turns a frame into its readings and
// power figures; the drawing half (ShowTelemetryFrame) puts them on page 1.
// The export takes the pure half alone.
#pragma once

#include <cstdint>

#include "decode/received_frame.h"
#include "decode/satellite_config.h"

namespace telemetry {

constexpr int kChannelTextSize = 26;  // 25 characters and the zero
constexpr int kFirstPair = 20;        // behind a header without digipeaters and four information bytes
// The most channel/raw pairs a frame can carry.
constexpr int kMaximumPairs = (serial::kMaximumFrame - kFirstPair + 1) / 2;

struct PowerFigures {
    float arrayC;
    float arrayP;
    float batChCur;
    float ifb;
    float iPlus10V;
    float ch30Value;
};

// One channel/raw pair of a frame, for a channel the table has an entry for.
struct ChannelReading {
    uint8_t channel;
    uint8_t raw;
    bool converted;  // the channel has an equation; otherwise value and text are empty
    float value;
    char text[kChannelTextSize];  // "%-14.14s %7.3f %c" of name, value and units, cut to 25
    uint8_t textLength;           // of text
};

struct TelemetryFields {
    int readingCount;
    ChannelReading readings[kMaximumPairs];  // in frame order
    bool hasPower;                           // the frame carried channel 46: the power line is shown
    PowerFigures power;                      // the figures after the frame
};

// The readings of a telemetry frame with `count` bytes, converted with the
// equations of `channels`, and `summary` brought up to date pair by pair.
// The figures build up over the channels of a frame and carry over from
// frame to frame, so `summary` is the decoding's PowerSummary.
void DecodeTelemetryFrame(const decode::ReceivedFrame& frame, const decode::ChannelEntry* channels,
                          PowerFigures& summary, TelemetryFields& fields);

// Each reading's field at its layout place (or default grid place), then the
// power line when the frame carried channel 46.
void ShowTelemetryFrame(const decode::SatelliteConfig& config, const TelemetryFields& fields);

}  // namespace telemetry
