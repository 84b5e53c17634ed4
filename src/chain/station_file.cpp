// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the station file with toml++, the one place that includes it.
//
// Lines in the messages are toml++'s, counted from 1; a value's message
// names the line of the value, a key's the line of the key.
#include "chain/station_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "decode/satellite_config.h"
#include "decode/satellite_files.h"
#include "link/port_parse.h"

namespace chain {

namespace {

// Turns a TOML station file into a StationFile, and its values into defaults for the program's
// environment variables. TakeStationFileDefaults finds the path, ReadStationFile loads the bytes,
// and ParseStationFile parses them and gives each top-level key to the reader of its section.
// Those readers share small checkers for strings, numbers, tables and addresses, which throw a
// Refusal at the first wrong value. ParseStationFile catches it and makes it a "path:line:
// message" text, so exceptions of either kind end there and callers see only a bool and a string.
constexpr const char* kStationFileName = "quorven/station.toml";
constexpr const char* kSystemStationFile = "/etc/quorven/station.toml";

// The first wrong thing found, with its line; the rest of the file is not
// looked at.
struct Refusal {
    int64_t line;
    std::string message;
};

int64_t LineOf(const toml::node& node) { return static_cast<int64_t>(node.source().begin.line); }

// Leaves the nested key callbacks in one step, so it may only be reached beneath ParseStationFile,
// which holds the handler for Refusal.
[[noreturn]] void Refuse(int64_t line, std::string message) { throw Refusal{line, std::move(message)}; }

// value_exact converts nothing: name = 5 is refused, not read as "5". Since the empty string is
// refused too, a key that was accepted always has a non-empty value.
std::string Text(const toml::node& node, const std::string& key) {
    const std::optional<std::string> text = node.value_exact<std::string>();
    if (!text) Refuse(LineOf(node), key + " must be a string in quotes");
    if (text->empty()) Refuse(LineOf(node), key + " must not be empty");
    // A quoted TOML string can carry a NUL through an escape. The values are later used through
    // c_str(), which would end at it and silently shorten them.
    if (text->find('\0') != std::string::npos) Refuse(LineOf(node), key + " must not hold a NUL");
    return *text;
}

double Degrees(const toml::node& node, const std::string& key, double limit) {
    // Whole numbers count as well, so latitude = 52 is as good as 52.0; a quoted "52" is not a
    // number here.
    const std::optional<double> value = node.is_integer() || node.is_floating_point() ? node.value<double>() : std::nullopt;
    // The range test is written as a negated "inside", because TOML allows nan and each comparison
    // with it is false: it fails the inner test and is refused.
    if (!value || !(*value >= -limit && *value <= limit)) {
        char message[96];
        std::snprintf(message, sizeof message, "%s must be a number from %g to %g", key.c_str(), -limit, limit);
        Refuse(LineOf(node), message);
    }
    return *value;
}

// The reference points into the parsed tree, so it is valid only while the root table in
// ParseStationFile lives.
const toml::table& Table(const toml::node& node, const std::string& key) {
    if (!node.is_table()) Refuse(LineOf(node), "[" + key + "] must be a table");
    return *node.as_table();
}

// HOST:PORT with a port of 1 to 65535; the host is looked up when the
// server opens.
std::string Address(const toml::node& node, const std::string& key) {
    const std::string address = Text(node, key);
    // The last colon divides host from port, so a host with colons of its own stays whole:
    // [::1]:8001 gives port 8001.
    const size_t colon = address.rfind(':');
    char* end = nullptr;
    const long port = colon == std::string::npos ? 0 : std::strtol(address.c_str() + colon + 1, &end, 10);
    // The missing colon must be tested first, since end is still null then and *end would read
    // through it. The other tests refuse ":8001" (no host), "host:" (no digits taken, end has not
    // moved) and "host:80x" (end stops at the x). A number too large for long comes back as the
    // largest long and fails the upper limit.
    if (colon == std::string::npos || colon == 0 || end == address.c_str() + colon + 1 || *end != '\0' || port < 1 ||
        port > 65535) {
        Refuse(LineOf(node), key + " must be HOST:PORT with a port from 1 to 65535");
    }
    return address;
}

// A toml::table is kept sorted by key, so the keys come in that order and not as written. With
// several mistakes in a file, the one reported is the first in key order: [forward] is read before
// [station] wherever they stand.
template <typename Each>
void ForEachKey(const toml::table& table, Each each) {
    for (auto&& [key, node] : table) each(std::string(key.str()), LineOf(node), node);
}

[[noreturn]] void Unknown(const std::string& section, const std::string& key, int64_t line) {
    Refuse(line, "unknown key " + key + (section.empty() ? "" : " in [" + section + "]"));
}

void ReadStation(const toml::table& table, StationFile& file) {
    bool latitude = false;
    bool longitude = false;
    ForEachKey(table, [&](const std::string& key, int64_t line, const toml::node& node) {
        if (key == "name") {
            file.name = Text(node, key);
        } else if (key == "callsign") {
            file.callsign = Text(node, key);
        } else if (key == "latitude") {
            file.latitude = Degrees(node, key, 90);
            latitude = true;
        } else if (key == "longitude") {
            file.longitude = Degrees(node, key, 180);
            longitude = true;
        } else {
            Unknown("station", key, line);
        }
    });
    // Flags are kept instead of looking at the values, because 0 is a real latitude and longitude.
    // The check waits until all keys are seen, as either may come first.
    if (latitude != longitude) {
        Refuse(LineOf(table), latitude ? "[station] has a latitude and no longitude"
                                       : "[station] has a longitude and no latitude");
    }
    file.hasPosition = latitude;
}

void ReadTnc(const toml::table& table, StationFile& file) {
    ForEachKey(table, [&](const std::string& key, int64_t line, const toml::node& node) {
        if (key == "device") {
            file.device = Text(node, key);
        } else if (key == "line") {
            // The parser gets a writable copy of its own. The message and the stored line are
            // taken from the node again, so they show the text as written whatever the parsing
            // leaves in the copy.
            std::string spec = Text(node, key);
            const serial::PortParse parse = serial::ParsePortSpec(spec.data());
            if (parse.failure != nullptr) Refuse(LineOf(node), "line " + Text(node, key) + ": " + parse.failure);
            file.line = Text(node, key);
        } else {
            Unknown("tnc", key, line);
        }
    });
}

void ReadRecords(const toml::table& table, StationFile& file) {
    ForEachKey(table, [&](const std::string& key, int64_t line, const toml::node& node) {
        if (key == "directory") {
            file.directory = Text(node, key);
        } else if (key == "archive") {
            file.archive = Text(node, key);
        } else if (key == "satellites") {
            file.satellites = Text(node, key);
        } else {
            Unknown("records", key, line);
        }
    });
}

void ReadServe(const toml::table& table, StationFile& file) {
    ForEachKey(table, [&](const std::string& key, int64_t line, const toml::node& node) {
        if (key == "kiss") {
            file.serveKiss = Address(node, key);
        } else {
            Unknown("serve", key, line);
        }
    });
}

// Gives the index into SatelliteTable. The name must match exactly, capitals included; otherwise
// the refusal lists all the names that would do.
uint8_t SatelliteNamed(const std::string& name, int64_t line) {
    for (uint8_t satellite = 0; satellite < decode::kSatelliteCount; ++satellite) {
        if (name == decode::SatelliteTable[satellite]) return satellite;
    }
    std::string known;
    for (const char* satellite : decode::SatelliteTable) known += std::string(known.empty() ? "" : ", ") + satellite;
    Refuse(line, "no satellite is named " + name + " (the satellites are " + known + ")");
}

ForwardTarget ReadForward(const toml::table& table) {
    ForwardTarget target;
    bool hasUrl = false;
    ForEachKey(table, [&](const std::string& key, int64_t line, const toml::node& node) {
        if (key == "url") {
            target.url = Text(node, key);
            if (target.url.rfind("http://", 0) != 0 && target.url.rfind("https://", 0) != 0) {
                Refuse(LineOf(node), "url must begin with http:// or https://");
            }
            hasUrl = true;
        } else if (key == "norad") {
            if (!node.is_table()) Refuse(LineOf(node), "norad must be a table of satellite = number");
            ForEachKey(*node.as_table(), [&](const std::string& name, int64_t at, const toml::node& number) {
                const uint8_t satellite = SatelliteNamed(name, at);
                // Only a TOML integer is taken: 7.0 or "7" is refused. A name cannot occur twice,
                // since TOML forbids duplicate keys in a table.
                const std::optional<int64_t> value = number.value_exact<int64_t>();
                if (!value || *value < 1 || *value > 999999999) {
                    Refuse(LineOf(number), "the NORAD number of " + name + " must be a whole number from 1 to 999999999");
                }
                target.norad.emplace_back(satellite, *value);
            });
        } else {
            Unknown("forward", key, line);
        }
    });
    if (!hasUrl) Refuse(LineOf(table), "[[forward]] has no url");
    return target;
}

}  // namespace

// Gives nullopt for a satellite the target's norad table does not list.
std::optional<int64_t> NoradNumber(const ForwardTarget& target, uint8_t satellite) {
    for (const auto& [known, number] : target.norad) {
        if (known == satellite) return number;
    }
    return std::nullopt;
}

bool ParseStationFile(std::string_view text, const std::string& path, StationFile& file, std::string& failure) {
    // Everything is read into a local StationFile and moved to the caller's at the very end, so
    // after a failure `file` is as it was and only `failure` has been set.
    StationFile read;
    read.path = path;
    try {
        const toml::table root = toml::parse(text, path);
        ForEachKey(root, [&](const std::string& key, int64_t line, const toml::node& node) {
            if (key == "station") {
                ReadStation(Table(node, key), read);
            } else if (key == "tnc") {
                ReadTnc(Table(node, key), read);
            } else if (key == "records") {
                ReadRecords(Table(node, key), read);
            } else if (key == "serve") {
                ReadServe(Table(node, key), read);
            } else if (key == "forward") {
                // A single [forward] is a plain table and is refused here. The test also
                // guarantees that every element is a table, which the unchecked as_table() in the
                // loop relies on.
                if (!node.is_array_of_tables()) Refuse(line, "forward must be written [[forward]]");
                for (const toml::node& target : *node.as_array()) read.forward.push_back(ReadForward(*target.as_table()));
            } else {
                Unknown("", key, line);
            }
        });
    } catch (const toml::parse_error& error) {
        failure = path + ":" + std::to_string(error.source().begin.line) + ": " + std::string(error.description());
        return false;
    } catch (const Refusal& refusal) {
        failure = path + ":" + std::to_string(refusal.line) + ": " + refusal.message;
        return false;
    }
    file = std::move(read);
    return true;
}

bool ReadStationFile(const std::string& path, StationFile& file, std::string& failure) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        failure = path + ": " + std::strerror(errno);
        return false;
    }
    // An empty file is no error: the text stays empty, which is valid TOML without keys, and
    // StationFile keeps its defaults.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        failure = path + ": " + std::strerror(errno);
        return false;
    }
    return ParseStationFile(text.str(), path, file, failure);
}

// The first existing file is used alone; the user's and the system's are never merged. HOME is
// consulted only when XDG_CONFIG_HOME is unset or empty, not when the file is missing there. An
// empty result means there is no station file.
std::string FindStationFile() {
    std::string user;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] != '\0') {
        user = std::string(config) + "/" + kStationFileName;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        user = std::string(home) + "/.config/" + kStationFileName;
    }
    std::error_code code;
    for (const std::string& path : {user, std::string(kSystemStationFile)}) {
        // The overload with an error code does not throw; a path that cannot be examined counts as
        // absent and the search goes on.
        if (!path.empty() && std::filesystem::exists(path, code)) return path;
    }
    return std::string();
}

namespace {

// An empty variable counts as unset, as the programs read them.
void SetUnlessSet(const char* variable, const std::string& value) {
    const char* now = std::getenv(variable);
    // The variable may exist but be empty, so setenv has to be told to overwrite; without that the
    // empty one would stay.
    if (value.empty() || (now != nullptr && now[0] != '\0')) return;
    ::setenv(variable, value.c_str(), 1);
}

}  // namespace

// Gives nullopt when the program may go on, which includes having no station file, and 2 after
// printing why the file was refused. What the environment already sets wins over the file, and the
// call must come before the program reads these variables.
std::optional<int> TakeStationFileDefaults(const char* program, const std::string& device) {
    const std::string path = FindStationFile();
    if (path.empty()) return std::nullopt;
    StationFile file;
    std::string failure;
    if (!ReadStationFile(path, file, failure)) {
        std::fprintf(stderr, "%s: %s\n", program, failure.c_str());
        return 2;
    }
    std::string spec = file.line.empty() ? std::string("COM1:9600,N,8,1") : file.line;
    // Ports count from 0 here, so port 1 is COM2. The device goes to the variable of the port that
    // the line names, COM1 when the file has no line.
    const char* variable = serial::ParsePortSpec(spec.data()).port == 1 ? "QUORVEN_COM2" : "QUORVEN_COM1";
    SetUnlessSet(variable, file.device);
    // A viewer on the station's own KISS port sees frames the station
    // archives already: written again they would be receptions of their own.
    std::string watched = device.empty() && std::getenv(variable) != nullptr ? std::getenv(variable) : device;
    // The prefix is dropped so that both spellings compare alike: with kiss = "localhost:8001",
    // the devices kiss:tcp:localhost:8001 and tcp:localhost:8001 both leave the archive variable
    // alone. The variable looked at above may just have been filled from the file, so the device
    // has to be set before this.
    if (watched.rfind("kiss:", 0) == 0) watched.erase(0, 5);
    if (file.serveKiss.empty() || watched != "tcp:" + file.serveKiss) SetUnlessSet("QUORVEN_ARCHIVE", file.archive);
    SetUnlessSet("QUORVEN_STATION", file.name);
    SetUnlessSet(decode::kSatelliteDirectoryVariable, file.satellites);
    return std::nullopt;
}

}  // namespace chain
