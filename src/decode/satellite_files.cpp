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
bool LookAt(FileStamp& stamp) {
    struct stat status {};
    if (::stat(stamp.path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
    stamp.present = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    return true;
}

// The search itself; `directories` is called only when the current
// directory does not hold the file.
template <typename Directories>
FileStamp Search(const char* name, Directories directories) {
    FileStamp stamp;
    stamp.path = name;
    if (LookAt(stamp) || std::strchr(name, '/') != nullptr) return stamp;
    for (const std::string& directory : directories()) {
        stamp.path = (std::filesystem::path(directory) / name).string();
        if (LookAt(stamp)) return stamp;
    }
    stamp.path = name;
    return stamp;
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
    return Search(name, [&]() -> const std::vector<std::string>& { return directories; }).path;
}

std::string LocateSatelliteFile(const char* name) { return LookAtSatelliteFile(name).path; }

FileStamp LookAtSatelliteFile(const char* name) { return Search(name, SatelliteDirectories); }

}  // namespace decode
