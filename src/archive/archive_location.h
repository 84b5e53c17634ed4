// SPDX-License-Identifier: GPL-3.0-or-later
// Where the archive is: a file of SQLite named by its path, or a
// PostgreSQL server named by its connection URL ("postgresql://..." or
// "postgres://..."). Without a name, the file archive.sqlite in
// $XDG_DATA_HOME/quorven/ (else ~/.local/share/quorven/).
//
// A URL's password is never shown: every message names the location by its
// masked form.
#pragma once

#include <memory>
#include <string>

#include "archive/database.h"

namespace archive {

bool IsServerLocation(const std::string& location);

// The URL with its password (between "user:" and "@", and any
// "password=" value of its query) as "***"; a path as it is.
std::string MaskedLocation(const std::string& location);

// The default file, or "" when neither XDG_DATA_HOME nor HOME is set.
std::string DefaultArchivePath();

// The station's name when none is given: $QUORVEN_STATION, else the host name.
std::string DefaultStationName();

// Opens the location (the default file when it is ""), making the default
// file's directory if need be. Throws DatabaseError.
std::unique_ptr<Database> OpenLocation(const std::string& location);

}  // namespace archive
