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

#include "decode/satellite_files.h"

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

// Which satellite is being heard and the configuration its files put in
// force: the part of a decoding's state that the chain's identification
// and the displays read. Each decoding (the program's run, an export's
// pass, a test) holds its own; a fresh one is a decoding never started.
struct SatelliteConfig {
    uint8_t CurrentSatellite = kNoSatellite;  // kNoSatellite until a name is heard
    uint8_t SatelliteChanged = 0;             // the name waits to be drawn
    uint8_t LayoutLoaded = 0;
    ChannelEntry ChannelTable[kChannelCount]{};
    SpecialLineEntry SpecialLineTable[kSpecialLineCount]{};
    // WOD frames since the last change of satellite. The frame handling
    // counts them; it lives here because every change of satellite resets it.
    uint16_t WodCount = 0;
    // What the tables hold, made once a load (see ConfigurationDigest).
    uint64_t filesDigest = 0;
};

// What a satellite's two files put into the tables at their last parse.
// Only a complete load is kept: a missing equation file leaves the tables
// as they were, which no copy could repeat.
struct ParsedFiles {
    bool kept = false;
    FileStamp equations;
    FileStamp layout;
    ChannelEntry channels[kChannelCount]{};
    SpecialLineEntry specialLines[kSpecialLineCount]{};
    uint8_t layoutLoaded = 0;
    uint64_t digest = 0;
};

// Every satellite's files as last parsed, so a station that hears two
// satellites by turns parses each once; a file is parsed again when its
// size, times, inode or presence changed. Its owner passes it to every load.
struct SatelliteFileCache {
    ParsedFiles parsed[kSatelliteCount];
    // How many times a satellite file has been opened to be parsed; a
    // test's way to see that kept tables were used.
    uint64_t parses = 0;
};

enum class Identification {
    Unchanged,
    Changed,  // a new satellite: CurrentSatellite, SatelliteChanged set, WodCount 0
};

// Looks for the satellite names in a frame's text and reports a change of
// satellite. Reads no file: on a change the owner of the decoding opens a
// new section of its clock log if it keeps one, then LoadSatelliteFiles.
Identification IdentifySatellite(SatelliteConfig& config, const char* text);

// The satellite that IdentifySatellite would change to for `text`, or
// kNoSatellite when it would change nothing.
uint8_t FindSatelliteChange(const SatelliteConfig& config, const char* text);

// The equation and layout files of the current satellite into the tables,
// through `files`. False when its equation file cannot be opened: the
// tables are left as they were, and acting on it is the caller's part.
bool LoadSatelliteFiles(SatelliteConfig& config, SatelliteFileCache& files);

// The row of a special line: `defaultRow` without a layout, the layout's
// row when it places the line, and 0 when a layout is in force that does not.
int SpecialLineRow(const SatelliteConfig& config, SpecialLine line, int defaultRow);

// Both loaders, exposed for tests and tools. LoadEquationFile returns false
// when the file cannot be opened, and otherwise clears both tables before it
// reads; LoadLayoutFile sets LayoutLoaded and only adds places.
bool LoadEquationFile(SatelliteConfig& config, const char* fileName);
void LoadLayoutFile(SatelliteConfig& config, const char* fileName);
void ClearConfigurationTables(SatelliteConfig& config);

// A digest of what the current satellite's files put into the tables (and
// whether a layout is in force): two frames decoded under the same digest
// were decoded by the same equations and places, so a record of the digest
// tells which files decoded a frame without keeping the tables.
uint64_t ConfigurationDigest(const SatelliteConfig& config);

}  // namespace decode
