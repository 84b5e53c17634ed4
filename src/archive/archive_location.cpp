// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's location: which engine, the default file, the masked name.
#include "archive/archive_location.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace archive {

namespace {

constexpr const char* kMask = "***";

// "KEY=VALUE" pairs of a URL's query and of a libpq keyword string alike.
void MaskPasswordValues(std::string& text) {
    for (size_t at = text.find("password="); at != std::string::npos; at = text.find("password=", at + 1)) {
        const size_t value = at + 9;
        size_t end = text.find_first_of("& ", value);
        if (end == std::string::npos) end = text.size();
        text.replace(value, end - value, kMask);
    }
}

}  // namespace

bool IsServerLocation(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string MaskedLocation(const std::string& location) {
    if (!IsServerLocation(location)) return location;
    std::string masked = location;
    const size_t scheme = masked.find("://") + 3;
    // The user part ends at the last '@' before the host's path or query.
    const size_t hostEnd = masked.find_first_of("/?", scheme);
    const size_t at = masked.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
    if (at != std::string::npos && at >= scheme) {
        const size_t colon = masked.find(':', scheme);
        if (colon != std::string::npos && colon < at) masked.replace(colon + 1, at - colon - 1, kMask);
    }
    MaskPasswordValues(masked);
    return masked;
}

std::string DefaultArchivePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // The XDG rule: a relative value is not a data home.
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::string();
    }
    return (base / "quorven" / "archive.sqlite").string();
}

std::string DefaultStationName() {
    const char* station = std::getenv("QUORVEN_STATION");
    if (station != nullptr && station[0] != '\0') return station;
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
    return name;
}

std::unique_ptr<Database> OpenLocation(const std::string& location) {
    if (IsServerLocation(location)) return OpenPostgres(location);
    if (!location.empty()) return OpenSqlite(location);
    const std::string path = DefaultArchivePath();
    if (path.empty()) throw DatabaseError("no archive named, and neither XDG_DATA_HOME nor HOME is set");
    std::error_code code;
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(directory, code);
    if (code) throw DatabaseError("cannot make " + directory.string() + ": " + code.message());
    return OpenSqlite(path);
}

}  // namespace archive
