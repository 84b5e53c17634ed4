// SPDX-License-Identifier: GPL-3.0-or-later
// Satellite identification and the loading of its equation and layout files.
//
// Owns the constant SatelliteTable and SpecialLineNames; the state it works
// on is the caller's SatelliteConfig and SatelliteFileCache. Columns of the equation file
// are counted from 1 as the file's authors count them; a string index is the
// column minus 1. Layout rows 1..25 and column slots 1..3 are screen places
// (slot c starts at screen column 27 * c - 26).
#include "decode/satellite_config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "decode/key_texts.h"
#include "decode/satellite_files.h"
#include "platform/runtime.h"
#include "screen/layout.h"

namespace decode {

const char* const SatelliteTable[kSatelliteCount] = {"PACSAT", "DOVE",   "WEBER",
                                                     "LUSAT",  "ITMSAT", "IY2SAT"};
const char* const SpecialLineNames[kSpecialLineCount] = {"LSTAT", "BBS/PBSTATUS", "CURRENTS",
                                                         "STATUSBYTES"};

namespace {

// Starting columns of the equation file's fields.
constexpr size_t kNameColumn = 7;
constexpr size_t kNameLength = 15;
constexpr size_t kCoeffAColumn = 22;
constexpr size_t kCoeffBColumn = 35;
constexpr size_t kCoeffCColumn = 47;
constexpr size_t kUnitsColumn = 60;


// A name that contains one of these marks a special line. "BBS/PBSTAT" is
// shorter than the entry name "BBS/PBSTATUS", so a line named exactly
// "BBS/PBSTAT" is special and yet places no entry.
constexpr const char* kSpecialMarks[] = {"LSTAT", "BBS/PBSTAT", "CURRENTS", "STATUSBYTES"};

// The layout's name field is one word of a line that holds at most 89
// characters, so it always fits this buffer; the width keeps it so.
static_assert(kConfigLineSize == 90, "the %89s width of the layout name follows the line size");
constexpr const char* kLayoutLineFormat = " %u %u %u %x %89s";

// The files are read as the DOS run-time's fgets read them: at most 89
// characters a read, so a longer line comes in pieces. The line feed that
// fgets keeps is taken off here, so it never becomes part of a name or word.
struct ConfigReader {
    platform::Stream* stream;
    bool midLine;  // the last read stopped before its line's end
};

struct ConfigLine {
    char text[kConfigLineSize];
    bool continued;  // the rest of a line that did not fit one read
};

bool ReadConfigLine(ConfigReader& reader, ConfigLine& line) {
    for (;;) {
        if (!platform::StreamGetLine(reader.stream, line.text, kConfigLineSize)) return false;
        size_t length = std::strlen(line.text);
        bool hasLineEnd = length > 0 && line.text[length - 1] == '\n';
        if (hasLineEnd) line.text[--length] = '\0';
        line.continued = reader.midLine;
        reader.midLine = !hasLineEnd;
        // A line of exactly 89 characters leaves only its line feed for the
        // next read. That is the end of the line, not a blank line: taking
        // it as one would shift every later channel down by one.
        if (line.continued && hasLineEnd && length == 0) continue;
        return true;
    }
}

bool IsDigit(char character) { return std::isdigit(static_cast<unsigned char>(character)) != 0; }

// The length of the decimal number at the start of `text`: an optional sign,
// digits with an optional point and fraction (one digit at least), then an
// optional exponent, which counts only with a digit behind its letter and
// sign. 0 when no number starts there.
size_t DecimalNumberLength(const char* text) {
    size_t at = 0;
    if (text[at] == '+' || text[at] == '-') ++at;
    size_t digits = 0;
    for (; IsDigit(text[at]); ++at) ++digits;
    if (text[at] == '.') {
        for (++at; IsDigit(text[at]); ++at) ++digits;
    }
    if (digits == 0) return 0;
    if (text[at] == 'e' || text[at] == 'E') {
        size_t exponent = at + 1;
        if (text[exponent] == '+' || text[exponent] == '-') ++exponent;
        if (IsDigit(text[exponent])) {
            for (at = exponent; IsDigit(text[at]); ++at) {
            }
        }
    }
    return at;
}

// A coefficient as the file's authors wrote them: blanks, then a decimal
// number with optional fraction and exponent. The library's float scan would
// also take hexadecimal ("0x10" as 16), "inf" and "nan" (so a units word
// "nanoA" behind an empty column made every reading nan); such a field, and
// a number too large for a float, stays zero.
void ReadCoefficient(const char* text, float& coefficient) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    const size_t length = DecimalNumberLength(text);
    // Copied out, so the conversion sees the decimal number and nothing that
    // could make it read on ("0" of "0x10" must not become 16).
    char number[kConfigLineSize];
    if (length == 0 || length >= sizeof number) return;
    std::memcpy(number, text, length);
    number[length] = '\0';
    const float value = std::strtof(number, nullptr);
    if (std::isinf(value)) return;
    coefficient = value;
}

// One equation line into its entry. Each field is read from its own
// column, whatever stands before it; a field whose column lies past the
// line's end stays zero or empty. The channel number in column 1 is not
// read: the line's position chooses the entry.
void ParseEquationLine(const char* line, ChannelEntry& entry) {
    size_t length = std::strlen(line);
    entry.hasEquation = 1;
    if (length >= kNameColumn) {
        const char* name = line + kNameColumn - 1;
        size_t nameLength = std::min(std::strcspn(name, ":"), kNameLength);
        std::memcpy(entry.name, name, nameLength);
        entry.name[nameLength] = '\0';
    }
    if (length >= kCoeffAColumn) ReadCoefficient(line + kCoeffAColumn - 1, entry.coeffA);
    if (length >= kCoeffBColumn) ReadCoefficient(line + kCoeffBColumn - 1, entry.coeffB);
    if (length >= kCoeffCColumn) ReadCoefficient(line + kCoeffCColumn - 1, entry.coeffC);
    static_assert(sizeof entry.units == 8, "%7s fills the units word and its zero");
    if (length >= kUnitsColumn) std::sscanf(line + kUnitsColumn - 1, "%7s", entry.units);
}

// Row and slot are kept as their low 8 bits, but judged as read, so a row
// of 258 does not pass for row 2.
template <typename Entry>
void PlaceEntry(Entry& entry, unsigned row, unsigned column) {
    entry.row = static_cast<uint8_t>(row);
    entry.column = static_cast<uint8_t>(column);
    const bool onThePage = row >= 1 && row <= screen::kLastRow && column >= 1 && column <= screen::kSlotsPerRow;
    if (onThePage) entry.hasLayout = 1;
}

void ParseLayoutLine(SatelliteConfig& config, const char* line) {
    unsigned sequence = 0;
    unsigned row = 0;
    unsigned column = 0;
    unsigned channel = 0;
    char name[kConfigLineSize];
    // A line without its five fields places nothing, special or not.
    if (std::sscanf(line, kLayoutLineFormat, &sequence, &row, &column, &channel, name) != 5) {
        return;
    }
    bool special = false;
    for (const char* mark : kSpecialMarks) {
        if (std::strstr(name, mark) != nullptr) special = true;
    }
    if (special) {
        // One name may place two entries: "LSTATUSBYTES" holds LSTAT and
        // STATUSBYTES.
        for (int k = 0; k < kSpecialLineCount; ++k) {
            if (std::strstr(name, SpecialLineNames[k]) != nullptr) {
                PlaceEntry(config.SpecialLineTable[k], row, column);
            }
        }
        return;
    }
    if (channel < kChannelCount) PlaceEntry(config.ChannelTable[channel], row, column);
}

}  // namespace

namespace {

// FNV-1a over the tables' bytes: both are cleared whole before a load, so
// the bytes past a name's end are as equal as the files. Made once a load,
// so the live path can ask for it at every frame.
void MakeDigest(SatelliteConfig& config) {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    };
    add(config.ChannelTable, sizeof config.ChannelTable);
    add(config.SpecialLineTable, sizeof config.SpecialLineTable);
    add(&config.LayoutLoaded, sizeof config.LayoutLoaded);
    config.filesDigest = hash;
}

void ClearTables(SatelliteConfig& config) {
    std::memset(config.ChannelTable, 0, sizeof config.ChannelTable);
    std::memset(config.SpecialLineTable, 0, sizeof config.SpecialLineTable);
}

bool ReadEquationFile(SatelliteConfig& config, const char* path) {
    ConfigReader reader{nullptr, false};
    if (!platform::OpenStream(reader.stream, path, "rt")) return false;
    ClearTables(config);
    ConfigLine line;
    // Lines past the table's last channel have no entry to go to.
    for (int channel = 0; channel < kChannelCount && ReadConfigLine(reader, line); ++channel) {
        ParseEquationLine(line.text, config.ChannelTable[channel]);
    }
    platform::CloseStream(reader.stream);
    MakeDigest(config);
    return true;
}

void ReadLayoutFile(SatelliteConfig& config, const char* path) {
    ConfigReader reader{nullptr, false};
    if (!platform::OpenStream(reader.stream, path, "rt")) {
        config.LayoutLoaded = 0;
        MakeDigest(config);
        return;
    }
    config.LayoutLoaded = 1;
    ConfigLine line;
    while (ReadConfigLine(reader, line)) {
        // The rest of an over-long line is no line of its own: the tail of
        // a long comment must not place a channel.
        if (line.continued || line.text[0] == ';') continue;
        ParseLayoutLine(config, line.text);
    }
    platform::CloseStream(reader.stream);
    MakeDigest(config);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameFile(const FileStamp& a, const FileStamp& b) {
    if (a.path != b.path || a.present != b.present) return false;
    if (!a.present) return true;
    return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified) &&
           SameTime(a.changed, b.changed);
}

void KeepTables(const SatelliteConfig& config, ParsedFiles& parsed) {
    std::memcpy(parsed.channels, config.ChannelTable, sizeof config.ChannelTable);
    std::memcpy(parsed.specialLines, config.SpecialLineTable, sizeof config.SpecialLineTable);
    parsed.layoutLoaded = config.LayoutLoaded;
    parsed.digest = config.filesDigest;
    parsed.kept = true;
}

void RestoreTables(SatelliteConfig& config, const ParsedFiles& parsed) {
    std::memcpy(config.ChannelTable, parsed.channels, sizeof config.ChannelTable);
    std::memcpy(config.SpecialLineTable, parsed.specialLines, sizeof config.SpecialLineTable);
    config.LayoutLoaded = parsed.layoutLoaded;
    config.filesDigest = parsed.digest;
}

}  // namespace

void ClearConfigurationTables(SatelliteConfig& config) {
    ClearTables(config);
    MakeDigest(config);
}

bool LoadSatelliteFiles(SatelliteConfig& config, SatelliteFileCache& files) {
    const char* name = SatelliteTable[config.CurrentSatellite];
    const std::string layoutName = std::string(name) + ".CFG";
    // Looked at afresh at every change, so an edit between passes is seen.
    FileStamp equations = LookAtSatelliteFile(name);
    FileStamp layout = LookAtSatelliteFile(layoutName.c_str());
    ParsedFiles& parsed = files.parsed[config.CurrentSatellite];
    if (parsed.kept && equations.present && SameFile(equations, parsed.equations) &&
        SameFile(layout, parsed.layout)) {
        RestoreTables(config, parsed);
        return true;
    }
    parsed.kept = false;
    ++files.parses;
    if (!ReadEquationFile(config, equations.path.c_str())) return false;
    ++files.parses;
    ReadLayoutFile(config, layout.path.c_str());
    // A file that came between its look and its opening is parsed again at
    // the next change: its stamp is older than what was read.
    if (!equations.present) return true;
    parsed.equations = std::move(equations);
    parsed.layout = std::move(layout);
    KeepTables(config, parsed);
    return true;
}

bool LoadEquationFile(SatelliteConfig& config, const char* fileName) {
    return ReadEquationFile(config, LocateSatelliteFile(fileName).c_str());
}

void LoadLayoutFile(SatelliteConfig& config, const char* fileName) {
    ReadLayoutFile(config, LocateSatelliteFile(fileName).c_str());
}

uint64_t ConfigurationDigest(const SatelliteConfig& config) { return config.filesDigest; }

uint8_t FindSatelliteChange(const SatelliteConfig& config, const char* text) {
    static const KeyTexts kNames{SatelliteTable[0], SatelliteTable[1], SatelliteTable[2],
                                 SatelliteTable[3], SatelliteTable[4], SatelliteTable[5]};
    static_assert(kSatelliteCount == 6 && kSatelliteCount <= kMostKeyTexts);
    // Table order decides when a frame names two satellites; the current
    // one is passed over, so a PACSAT frame that mentions DOVE switches.
    const KeyTexts::Places places = kNames.Find(text, ~(1u << config.CurrentSatellite));
    for (uint8_t i = 0; i < kSatelliteCount; ++i) {
        if (places[i] != kNoPlace) return i;
    }
    return kNoSatellite;
}

Identification IdentifySatellite(SatelliteConfig& config, const char* text) {
    const uint8_t satellite = FindSatelliteChange(config, text);
    if (satellite == kNoSatellite) return Identification::Unchanged;
    config.CurrentSatellite = satellite;
    config.SatelliteChanged = 1;
    config.WodCount = 0;
    return Identification::Changed;
}

int SpecialLineRow(const SatelliteConfig& config, SpecialLine line, int defaultRow) {
    if (!config.LayoutLoaded) return defaultRow;
    const SpecialLineEntry& entry = config.SpecialLineTable[line];
    return entry.hasLayout ? entry.row : 0;
}

}  // namespace decode
