// SPDX-License-Identifier: GPL-3.0-or-later
// Where the equation and layout files of a satellite are found.
//
// The current directory comes first, as it always has: a station keeps its
// own files where it runs the program. A file that is not there is looked
// for in the directory named by QUORVEN_SATELLITES, then in the installed
// data directory, so an installed program runs from any directory.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

namespace decode {

constexpr const char* kSatelliteDirectoryVariable = "QUORVEN_SATELLITES";

// The installed data directory of the program at `executable`: share/quorven
// beside the directory that holds it (/usr/share/quorven for
// /usr/bin/quorven), so a prefix or an unpacked package finds its own
// files. With no path (the system would not tell it) the directory chosen
// when the program was built.
std::string InstalledSatelliteDirectory(const std::string& executable);

// The directories looked in after the current one, in order: the value of
// QUORVEN_SATELLITES when it is set and not empty, then the installed data
// directory of the running program.
std::vector<std::string> SatelliteDirectories();

// A located file as it stood when the search looked at it. Besides size,
// time and inode the change time counts too: a layout made readable by
// chmod must be seen, and its contents and modification time stay as they
// were.
struct FileStamp {
    std::string path;
    bool present = false;  // the search found a file there
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

// The path to open for the satellite file `name`: the name itself when the
// current directory has a file of that name, else DIR/name for the first of
// `directories` that has one, else the name again, so a missing file fails
// to open just as before. A name with a '/' in it is a path of its own and
// comes back as it is.
std::string FindSatelliteFile(const char* name, const std::vector<std::string>& directories);

// FindSatelliteFile over SatelliteDirectories().
std::string LocateSatelliteFile(const char* name);

// LocateSatelliteFile with what its search saw of the file it found: one
// look a place, so a check of the file's freshness costs no second look.
// The directories are asked for only when the current directory has no
// such file.
FileStamp LookAtSatelliteFile(const char* name);

}  // namespace decode
