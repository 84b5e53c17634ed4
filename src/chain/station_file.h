// SPDX-License-Identifier: GPL-3.0-or-later
// The station file: one TOML file in which a station describes itself once
// (its name and place, its TNC, where its records go, what it serves and
// where it forwards), read by quorven-station and, for what neither their
// command line nor their environment sets, by quorven, quorven-export and
// quorven-archive.
//
// It is looked for at $XDG_CONFIG_HOME/quorven/station.toml (else
// ~/.config/quorven/station.toml), then /etc/quorven/station.toml. A wrong
// file is refused whole, with one message that names its line
// ("/etc/quorven/station.toml:7: latitude must be a number from -90 to
// 90"): a key misspelt is refused too, since a station that silently
// forgot its archive would lose a night's frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chain {

// A server that takes frames by the SiDS convention, and the NORAD
// catalogue numbers of the satellites whose frames go there.
struct ForwardTarget {
    std::string url;
    std::vector<std::pair<uint8_t, int64_t>> norad;  // satellite index (decode::SatelliteTable), number
};

struct StationFile {
    std::string path;  // where it was read
    std::string name;
    std::string callsign;
    bool hasPosition = false;  // both latitude and longitude were given
    double latitude = 0;       // degrees, north positive
    double longitude = 0;      // degrees, east positive
    std::string device;        // any value QUORVEN_COM1 takes
    std::string line;          // "COM1:9600,N,8,1", as checked by the port specification
    std::string directory;     // the day's capture and its time index
    std::string archive;
    std::string satellites;
    std::string serveKiss;  // HOST:PORT, "" for no server
    std::vector<ForwardTarget> forward;
};

// The NORAD number the target gives a satellite, when it gives one.
std::optional<int64_t> NoradNumber(const ForwardTarget& target, uint8_t satellite);

// Reads the text of a station file named `path` (for its messages). False,
// with the one message, when it is wrong.
bool ParseStationFile(std::string_view text, const std::string& path, StationFile& file, std::string& failure);

// Reads the file at `path`. False, with the message, when it cannot be read
// or is wrong.
bool ReadStationFile(const std::string& path, StationFile& file, std::string& failure);

// The station file that is there: the first of the two places that holds
// one, or "" for none.
std::string FindStationFile();

// For quorven, quorven-export and quorven-archive: the station file that is
// there fills in what the environment leaves unset (the device of its
// line's port, QUORVEN_ARCHIVE, QUORVEN_STATION, QUORVEN_SATELLITES), which
// each program's command line still overrides. `device` is the device the
// command line named, if any: a quorven that watches the station's own
// KISS port takes no archive from the file, since the station writes those
// frames itself. Returns the exit status 2, with "PROGRAM: message" on
// standard error, when the file is wrong; nothing when the program goes on.
std::optional<int> TakeStationFileDefaults(const char* program, const std::string& device = std::string());

}  // namespace chain
