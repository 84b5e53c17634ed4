// SPDX-License-Identifier: GPL-3.0-or-later
// A frame as a SiDS server takes it: the form fields of one HTTP POST, and
// the back-off between the tries of a frame that was not taken.
//
// The fields are the convention's: noradID, source (the callsign),
// timestamp (the reception, ISO 8601 UTC with milliseconds and Z), frame
// (the AX.25 bytes as hexadecimal in capitals), locator ("longLat"),
// longitude and latitude as unsigned degrees with the side behind them
// ("11.575W", "48.137N"), and version.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace station {

struct SidsStation {
    std::string callsign;
    bool hasPosition;
    double latitude;   // degrees, north positive
    double longitude;  // degrees, east positive
};

// "11.575W" for -11.575 with 'E' and 'W': the degrees to the millionth,
// without the zeros behind the last digit that counts; 0 is on the
// positive side.
std::string SidsDegrees(double degrees, char positive, char negative);

// The frame's bytes as pairs of hexadecimal digits in capitals.
std::string SidsFrameHex(const uint8_t* bytes, size_t count);

// The whole form, each value percent-encoded, for a frame of the satellite
// `norad` received at `timeMs` (UTC milliseconds) as `frameHex`.
std::string SidsForm(const SidsStation& station, int64_t norad, int64_t timeMs, const std::string& frameHex);

// How long to wait before the next try of a frame after `failures` tries
// in a row that no server took: 1 s after the first, doubled after each
// further one, at most a minute.
std::chrono::milliseconds ForwardBackoff(int failures);

}  // namespace station
