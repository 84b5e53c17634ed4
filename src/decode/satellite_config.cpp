#include "decode/satellite_config.h"

#include <cstring>

namespace decode {

const char* const SatelliteTable[kSatelliteCount] = {"PACSAT", "DOVE",   "WEBER",
                                                     "LUSAT",  "ITMSAT", "IY2SAT"};
const char* const SpecialLineNames[kSpecialLineCount] = {"LSTAT", "BBS/PBSTATUS", "CURRENTS",
                                                         "STATUSBYTES"};

uint8_t CurrentSatellite = kNoSatellite;
uint8_t SatelliteChanged;
uint8_t LayoutLoaded;
ChannelEntry ChannelTable[kChannelCount];
SpecialLineEntry SpecialLineTable[kSpecialLineCount];
uint16_t WodCount;

void ClearConfigurationTables() {
    std::memset(ChannelTable, 0, sizeof ChannelTable);
    std::memset(SpecialLineTable, 0, sizeof SpecialLineTable);
}

void ResetSatelliteConfig() {
    CurrentSatellite = kNoSatellite;
    SatelliteChanged = 0;
    LayoutLoaded = 0;
    WodCount = 0;
    ClearConfigurationTables();
}

}  // namespace decode
