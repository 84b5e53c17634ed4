// SPDX-License-Identifier: GPL-3.0-or-later
// Stations, and the grants of the roles of a shared server.
#include "archive/archive_stations.h"

#include <cstdlib>
#include <vector>

namespace archive {

namespace {

// Includes the two views at the end, since a grant on a table does not extend to the views over
// it.
constexpr const char* kTables[] = {"archive_version", "stations",     "satellite_files", "frames",
                                   "receptions",      "passes",       "channels",        "readings",
                                   "status_fields",   "broadcasts",   "clocks",          "power_lines",
                                   "reception_times", "reading_times"};
// What a station's writer adds to: the frames are everyone's, its passes
// and receptions its own by the row policies.
constexpr const char* kAddedTo[] = {"satellite_files", "frames",     "receptions",    "passes",
                                    "channels",        "readings",   "status_fields", "broadcasts",
                                    "clocks",          "power_lines"};

// GRANT takes no parameter for a role, so the name has to be joined into the statement. This
// returns it in quoted form, my role becoming "my role" with its quotes, once the engine and the
// role's existence are checked.
std::string QuotedRole(Database& database, const std::string& role) {
    if (database.Kind() != Engine::Postgres) {
        throw exporter::Failure(
            "roles are a server's: an archive in a file is read and written by whoever may open it");
    }
    const std::vector<Row> exists =
        database.Query("SELECT count(*) FROM pg_roles WHERE rolname = $1", {role});
    if (IntegerOf(exists.at(0).at(0)) == 0) {
        throw exporter::Failure("the server has no role " + role + " (CREATE ROLE makes it)");
    }
    return TextOf(database.Query("SELECT quote_ident($1)", {role}).at(0).at(0));
}

// Expects a name that QuotedRole has returned, as it goes into the statement unchanged.
void GrantReading(Database& database, const std::string& quoted) {
    for (const char* table : kTables)
        database.Query(std::string("GRANT SELECT ON ") + table + " TO " + quoted);
}

// An empty text becomes NULL, which COALESCE passes over; a field once set can therefore be
// replaced here but not emptied.
Value Given(const std::string& text) { return text.empty() ? Value{} : Value{text}; }
// "0" is a given value and sets the equator or the prime meridian; only "" counts as not given.
Value GivenDegrees(const std::string& text) {
    return text.empty() ? Value{} : Value{std::strtod(text.c_str(), nullptr)};
}

}  // namespace

// The facts and the grants share one transaction: a role refused by QuotedRole also leaves the
// station's other changes uncommitted.
void DescribeStation(Database& database, const StationFacts& facts) {
    Transaction transaction(database);
    // A new station gets just its name, so the one UPDATE below serves new and known stations
    // alike.
    if (database.Query("SELECT id FROM stations WHERE name = $1", {facts.name}).empty()) {
        database.Query("INSERT INTO stations (name) VALUES ($1)", {facts.name});
    }
    // What is not given stays as it was.
    database.Query(
        "UPDATE stations SET callsign = COALESCE($2, callsign), latitude = COALESCE($3, latitude),"
        " longitude = COALESCE($4, longitude), notes = COALESCE($5, notes),"
        " role = COALESCE($6, role) WHERE name = $1",
        {facts.name, Given(facts.callsign), GivenDegrees(facts.latitude), GivenDegrees(facts.longitude),
         Given(facts.notes), Given(facts.role)});
    // Grants follow the role given in this call; one stored earlier is not granted again.
    if (!facts.role.empty()) {
        const std::string quoted = QuotedRole(database, facts.role);
        GrantReading(database, quoted);
        // The stations table is not among these, so a station has to be described here before its
        // own role can write for it.
        for (const char* table : kAddedTo)
            database.Query(std::string("GRANT INSERT ON ") + table + " TO " + quoted);
        // The writer draws its new frames' ids before it copies them in.
        database.Query("GRANT USAGE ON SEQUENCE " +
                       TextOf(database.Query("SELECT pg_get_serial_sequence('frames', 'id')").at(0).at(0)) + " TO " +
                       quoted);
        // The writer's Finish recounts a pass's frames and times, and deletes a pass left without
        // receptions.
        database.Query("GRANT UPDATE, DELETE ON passes TO " + quoted);
        // When the same reception arrives from another source with a finer time, the writer
        // replaces its time, resolution, source and position.
        database.Query("GRANT UPDATE ON receptions TO " + quoted);
        // A finer time of a reception it holds moves its frame's time.
        database.Query("GRANT UPDATE (time_ms) ON frames TO " + quoted);
        // Readings carry a copy of their frame's time, so the writer moves both together; the
        // grant covers that column alone, leaving raw counts and values out of reach.
        database.Query("GRANT UPDATE (time_ms) ON readings TO " + quoted);
    }
    transaction.Commit();
}

// The role gets SELECT only and is not recorded with any station. An archive in a file is refused
// before anything is granted.
void AllowViewer(Database& database, const std::string& role) {
    Transaction transaction(database);
    GrantReading(database, QuotedRole(database, role));
    transaction.Commit();
}

}  // namespace archive
