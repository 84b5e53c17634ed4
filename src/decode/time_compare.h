// SPDX-License-Identifier: GPL-3.0-or-later
// The spacecraft clock of "uptime" frames against the ground clock, and the
// log "TIMEDIFF.DAT" (text mode, CR LF line ends, appended, a section per
// change of satellite). Each section header and each record reaches the file
// whole and at once, or not at all: a full disk leaves no torn line, and an
// ending signal finds every record on the disk already.
#pragma once

#include <cstdint>
#include <ctime>

#include "decode/received_frame.h"
#include "platform/runtime.h"

namespace decode {

constexpr const char* kTimeDiffFileName = "TIMEDIFF.DAT";

extern const char* const MonthTable[13];  // index 0 is a blank no word can equal

// A clock as calendar fields, in UTC.
struct ClockReading {
    uint16_t year;  // the full year
    uint8_t month;  // 1..12
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t hundredths;  // neither clock gives them: always 0
};

// Both clocks of one time frame as the log compares them, in UTC seconds
// since 1970 whatever TZ says; the difference is positive when the ground
// clock is ahead.
struct ClockComparison {
    ClockReading ground;
    ClockReading spacecraft;
    uint32_t groundSeconds;
    uint32_t spacecraftSeconds;
    double difference;
};

// The spacecraft clock of a text that starts at "Time" ("Time is Sat Sep 25
// 09:05:07 1993"). False when the text holds no such reading or it falls
// outside 32-bit seconds.
bool ReadSpacecraftClock(const char* timeText, ClockReading& reading, uint32_t& seconds);

// The spacecraft clock of the text against the ground clock at groundTime
// (seconds since 1970). False when either falls outside 32-bit seconds.
bool CompareClocks(const char* timeText, std::time_t groundTime, ClockComparison& comparison);

// A new section of the clock log for `satelliteName`, in `log`: the owner's
// TimeDiffStream, opened here, closed and opened again at every section.
void BeginTimeDiffSection(platform::Stream*& log, const char* satelliteName);

// Moves frame.infoPointer to the word "Time" of the frame's text (nullptr
// when it has none).
void FindTimeText(ReceivedFrame& frame);

// Appends the comparison of the clock at `timeText` with the ground clock
// at `now` to `log` when one is open, the ground date text in the
// program's zone (TZ).
void LogSpacecraftTime(platform::Stream* log, const char* timeText, std::time_t now);

}  // namespace decode
