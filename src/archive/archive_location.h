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

// The location with every password in it as "***": a URL's (between
// "user:" and its last "@") and every "password=" value, of a URL's query
// or of a libpq keyword string; anything else as it is.
std::string MaskedLocation(const std::string& location);

// A message about `location` (libpq's own text, which may repeat the URL or
// a piece of it) with the location masked and every password of it, as
// written or percent-decoded, taken out.
std::string WithoutPasswords(const std::string& text, const std::string& location);

// The default file, or "" when neither XDG_DATA_HOME nor HOME is set.
std::string DefaultArchivePath();

// The station's name when none is given: $QUORVEN_STATION, else the host name.
std::string DefaultStationName();

// Opens the location (the default file when it is ""), making the default
// file's directory if need be (read-write only), its calls waiting as
// `wait` says. Throws exporter::Failure.
std::unique_ptr<Database> OpenLocation(const std::string& location, const WaitLimit& wait = {},
                                       Access access = Access::ReadWrite);

}  // namespace archive
