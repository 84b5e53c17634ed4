// The spacecraft clock of "uptime" frames against the ground clock, and the
// log "TIMEDIFF.DAT" (text mode, CR LF line ends, appended, a section per
// change of satellite).
#pragma once

#include "platform/runtime.h"

namespace decode {

constexpr const char* kTimeDiffFileName = "TIMEDIFF.DAT";

extern platform::Stream* TimeDiffStream;
extern const char* const MonthTable[13];  // index 0 is a blank no word can equal

void BeginTimeDiffSection(const char* satelliteName);
void CompareSpacecraftTime();

void ResetTimeCompare();

}  // namespace decode
