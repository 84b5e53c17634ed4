// SPDX-License-Identifier: GPL-3.0-or-later
// The stations of a network and the server's roles that may use the
// archive: what is known of each station (its callsign, where it stands,
// free notes), and on PostgreSQL the role that may add its receptions and
// passes, and no other station's, and the roles that may only read.
//
// A role's name is the server's identifier; it is quoted by the server
// itself (quote_ident) before it stands in a statement, so no name can
// change what the statement does.
#pragma once

#include <string>

#include "archive/database.h"

namespace archive {

struct StationFacts {
    std::string name;
    std::string callsign;   // "" leaves it as it is
    std::string latitude;   // degrees north, "" leaves it
    std::string longitude;  // degrees east, "" leaves it
    std::string notes;      // "" leaves it
    std::string role;       // PostgreSQL only; "" leaves it
};

// Adds the station, or changes what is given of it. With a role: grants
// that role what a station's import and live archive need, its own rows
// kept to it by the archive's row policies. Throws exporter::Failure.
void DescribeStation(Database& database, const StationFacts& facts);

// Lets `role` read every table and view of the archive. PostgreSQL only.
void AllowViewer(Database& database, const std::string& role);

}  // namespace archive
