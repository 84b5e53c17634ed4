// SPDX-License-Identifier: GPL-3.0-or-later
// Which satellite is being heard, and its equation and layout files.
//
// EquationFile: named like the satellite, text mode, one channel per line in
// fixed columns (number from 1, name 7..21 cut at ':', A from 22, B from 35,
// C from 47, units from 60). LayoutFile: the name with ".CFG", ';' comments,
// " %u %u %u %x %s" per line. Both are looked at again at every change and
// parsed again when either is not as it was at its last parse.
#pragma once

#include <cstdint>

namespace decode {

constexpr int kSatelliteCount = 6;
constexpr uint8_t kNoSatellite = 6;
constexpr int kChannelCount = 90;
constexpr int kSpecialLineCount = 4;
constexpr int kConfigLineSize = 90;  // 89 characters a read, and the zero

enum SpecialLine { kLstatLine = 0, kBbsPbStatusLine = 1, kCurrentsLine = 2, kStatusBytesLine = 3 };

extern const char* const SatelliteTable[kSatelliteCount];
extern const char* const SpecialLineNames[kSpecialLineCount];

struct ChannelEntry {
    uint8_t row;
    uint8_t column;
    char name[16];
    char units[8];
    uint8_t hasEquation;
    uint8_t hasLayout;
    float coeffA;
    float coeffB;
    float coeffC;
};

struct SpecialLineEntry {
    uint8_t row;
    uint8_t column;
    uint8_t hasLayout;
};

extern uint8_t CurrentSatellite;  // kNoSatellite until a name is heard
extern uint8_t SatelliteChanged;
extern uint8_t LayoutLoaded;
extern ChannelEntry ChannelTable[kChannelCount];
extern SpecialLineEntry SpecialLineTable[kSpecialLineCount];

// WOD frames since the last change of satellite. The frame handling counts
// them; it lives here because every change of satellite resets it.
extern uint16_t WodCount;

enum class Identification {
    Unchanged,
    Changed,           // a new satellite, its files loaded
    MissingEquations,  // a new satellite whose equation file cannot be opened
};

// Looks for the satellite names in a frame's text. On a change: the new
// CurrentSatellite, SatelliteChanged set, WodCount 0, with `recordTimeData`
// a new section of the clock log, then the equation and layout files.
// A missing equation file is reported, never acted on here.
Identification IdentifySatellite(const char* text, bool recordTimeData);

// The satellite that IdentifySatellite would change to for `text`, or
// kNoSatellite when it would change nothing. Reads no file.
uint8_t FindSatelliteChange(const char* text);

// The row of a special line: `defaultRow` without a layout, the layout's
// row when it places the line, and 0 when a layout is in force that does not.
int SpecialLineRow(SpecialLine line, int defaultRow);

// Both loaders, exposed for tests and tools. LoadEquationFile returns false
// when the file cannot be opened, and otherwise clears both tables before it
// reads; LoadLayoutFile sets LayoutLoaded and only adds places.
bool LoadEquationFile(const char* fileName);
void LoadLayoutFile(const char* fileName);
void ClearConfigurationTables();

// A digest of what the current satellite's files put into the tables (and
// whether a layout is in force): two frames decoded under the same digest
// were decoded by the same equations and places, so a record of the digest
// tells which files decoded a frame without keeping the tables.
uint64_t ConfigurationDigest();

// Also forgets every satellite's parsed files.
void ResetSatelliteConfig();

// How many times a satellite file has been opened to be parsed, by a change
// of satellite or a loader; a test's way to see that kept tables were used.
uint64_t SatelliteFileParses();

}  // namespace decode
