// SPDX-License-Identifier: GPL-3.0-or-later
// A PostgreSQL server of the test program's own, for the tests that need a
// real one: started on first use by tests/support/postgres_cluster.sh (a
// cluster in a scratch directory, on a Unix socket only) and stopped when
// the program ends.
#pragma once

#include <optional>
#include <string>

namespace postgres_server {

// The URL of a database of its own on the server, or nullopt with the
// reason in `why` when no server can be had (its programs not installed).
std::optional<std::string> FreshDatabase(std::string& why);

// Stops the server, keeping its databases, and starts it again.
void Halt();
void Resume();

// Stops every process of the server with SIGSTOP, as a server that hangs,
// and lets them go on; the connections stay open.
void Freeze();
void Thaw();

}  // namespace postgres_server
