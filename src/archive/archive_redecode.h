// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding the stored frames again with the satellite files of today, after
// an equation or a layout was corrected: pass by pass, each in one
// transaction, through the frame chain as an import decodes a file. A
// frame whose files' digest is today's is current and kept as it is; the
// others get what their display makes of them now.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_queries.h"
#include "archive/database.h"

namespace archive {

struct RedecodeResult {
    int64_t passes = 0;
    int64_t frames = 0;    // decoded again, their parts rewritten
    int64_t current = 0;   // decoded by today's files already
    int64_t readings = 0;  // readings whose channel, raw count or value changed, or that came or went
};

// The frames of the passes of `selection` (satellite, station; frames in the
// range of time), each once. Throws exporter::Failure; what was committed before
// stays.
RedecodeResult Redecode(Database& database, const Selection& selection);

}  // namespace archive
