// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-station: the station that runs itself. It holds the TNC as
// quorven does (the start-up into KISS mode, or nothing sent to a "kiss:"
// device; reconnecting; the line held exclusively), and for every frame it
// receives:
// - every byte goes to the UTC day's capture YYYY-MM-DD.kiss in the
//   records directory, with its time index beside it (link/time_index.h),
//   a new pair at midnight UTC, flushed once a second;
// - the frame goes to the archive under the station's name, as the live
//   archive writes it;
// - the KISS frame goes, byte for byte, to every client of the KISS port;
// - a frame of a satellite with a NORAD number goes to each forward target
//   (station/sids_forwarder.h).
// Neither the archive, nor a client, nor a server holds up reception: each
// has its own queue and its own thread, or is dropped.
//
// SIGTERM and SIGINT end it within a second with status 0, everything
// written; SIGHUP opens the log again and reads the station file again.
#pragma once

#include <string>

namespace station {

// Runs the station of the station file at `path` ("" for the one that is
// there) until it is told to stop; the exit status: 0 after a stop, 2 for a
// wrong station file, 1 when the station cannot start.
int RunStation(const std::string& path);

}  // namespace station
