// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-archive serve: the archive as web pages and JSON, read-only.
//
//   /            the passes, newest first, with filters
//   /pass/N      a pass as the terminal showed it, frame by frame (?frame=K)
//   /live        the latest telemetry page of each satellite, followed by
//                Server-Sent Events from /live/events
//   /plot        the plots of series (?channels=&satellite=&station=&from=&to=)
//   /api/passes, /api/series, /api/frames
//                JSON arrays of the objects the JSON Lines tables hold
//   /assets/...  the style sheet and scripts, compiled in
//
// Every answer carries a Content-Security-Policy that lets no inline script
// or style run; a request the server will not answer gets a 400 with the
// reason. Each request borrows a read-only connection to the archive.
#pragma once

#include <cstdio>
#include <string>

#include "archive/archive_command.h"

namespace web {

constexpr const char* kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// Runs the server until SIGINT or SIGTERM; the exit status. Throws
// exporter::Failure for a --listen it cannot use or a server that cannot
// listen or stopped.
int ServeArchive(const archive::ServeRequest& request, std::FILE* err);

}  // namespace web
