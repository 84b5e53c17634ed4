// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's tables, one schema for both engines, and its version.
//
//   archive_version  version: the schema's version number, one row
//   passes     id, station, satellite, source, first_ms, last_ms, frames
//   frames     id, pass_id, station, satellite, time_ms, position,
//              untimed_source, digest, bytes, header, kind
//   channels   id, satellite, channel, name, units
//   readings   frame_id, channel_id, time_ms, raw, value
//   status_fields  frame_id, place, name, value
//   broadcasts     frame_id, kind, text
//   clocks     frame_id, spacecraft, spacecraft_s, ground, ground_s, difference
//
// Times (first_ms, last_ms, time_ms) are UTC milliseconds since 1970, none
// when the source recorded none. A satellite is its name, "" before any
// was heard. `bytes` is the AX.25 frame as received; `header` and texts are
// UTF-8 of the glyphs the screen shows. `position` is the frame's number in
// its source, from 1. Clock readings are local time under the TZ of the
// decoding, as the clock log writes them, with their seconds since 1970 by
// the same conversion; `difference` is ground minus spacecraft. A status
// field's `place` is its order on the status line, "line" (the whole line) first.
//
// The same frame is stored once: with a time, the same satellite, time and
// bytes; without a time, the same station, source file name
// (`untimed_source`), position in it, satellite and bytes. The unique index
// holds `digest`, a 64-bit hash of the bytes, in place of the bytes: two
// different frames of one satellite stamped with the same millisecond would
// have to agree in all 64 bits to be taken for one.
//
// An archive is brought forward to the current version when it is opened,
// one step at a time; one made by a newer program is refused.
#pragma once

#include "archive/database.h"

namespace archive {

constexpr int kSchemaVersion = 1;

// The version of the archive's schema, 0 for an empty database.
int SchemaVersion(Database& database);

// Creates or brings forward the schema, in one transaction. Throws
// DatabaseError for an archive of a newer version.
void PrepareSchema(Database& database, const std::string& where);

}  // namespace archive
