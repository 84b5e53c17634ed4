// SPDX-License-Identifier: GPL-3.0-or-later
// The search for satellite files: the current directory, QUORVEN_SATELLITES,
// the installed data directory.
#include "decode/satellite_files.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace decode {

namespace {

// A directory of that name is no file to read; anything else the name
// stands for (a file, a link to one, a pipe) is what the program opens.
bool HasFile(const std::filesystem::path& path) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    return !code && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The running program, as the kernel names it: links resolved, so a link
// in ~/bin to an installed copy still finds that copy's files.
std::string RunningProgram() {
    std::error_code code;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", code);
    return code ? std::string() : path.string();
}

}  // namespace

std::string InstalledSatelliteDirectory(const std::string& executable) {
    if (executable.empty()) return QUORVEN_INSTALLED_DATA_DIR;
    return (std::filesystem::path(executable).parent_path().parent_path() / "share" / "quorven").string();
}

std::vector<std::string> SatelliteDirectories() {
    static const std::string installed = InstalledSatelliteDirectory(RunningProgram());
    std::vector<std::string> directories;
    const char* named = std::getenv(kSatelliteDirectoryVariable);
    if (named != nullptr && *named != '\0') directories.emplace_back(named);
    directories.push_back(installed);
    return directories;
}

std::string FindSatelliteFile(const char* name, const std::vector<std::string>& directories) {
    if (std::strchr(name, '/') != nullptr || HasFile(name)) return name;
    for (const std::string& directory : directories) {
        const std::filesystem::path path = std::filesystem::path(directory) / name;
        if (HasFile(path)) return path.string();
    }
    return name;
}

std::string LocateSatelliteFile(const char* name) { return FindSatelliteFile(name, SatelliteDirectories()); }

}  // namespace decode
