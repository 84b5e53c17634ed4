// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's tables, one schema for both engines, and its version.
//
//   archive_version  version: the schema's version number, one row
//   stations   id, name, callsign, latitude, longitude, notes, role
//   satellite_files  id, satellite, digest, equation_file, equations,
//              layout_file, layout: the files a frame was decoded with
//   frames     id, satellite, time_ms, digest, bytes, header, kind, files_id
//   receptions id, frame_id, station_id, pass_id, time_ms, resolution_ms,
//              source, position, digest
//   passes     id, station_id, satellite, source, first_ms, last_ms, frames
//   channels   id, satellite, channel, name, units
//   readings   frame_id, place, channel_id, time_ms, raw, value
//   status_fields  frame_id, place, name, value, number
//   broadcasts     frame_id, kind, text
//   clocks     frame_id, spacecraft, spacecraft_s, ground, ground_s, difference
//   power_lines    frame_id, array_c, array_p, bat_ch_cur, ifb, i_plus_10v
//   views reception_times and reading_times: the same with a time column
//
// A frame is one transmission of a satellite, kept once: its bytes as
// received and what its display made of them (readings in the order the
// frame carries them, status fields, broadcast text, clock comparison,
// power line). A reception is one station hearing it: the station, its UTC
// time in milliseconds (none when the source recorded none) and how fine
// that time is, the source file and the frame's position in it, and the
// station's pass it belongs to. Times are UTC milliseconds since 1970; a
// frame's and its readings' time is that of its finest reception. A
// satellite is its name, none (NULL) before any was heard. Texts are UTF-8
// of the glyphs the screen shows. The whole rules of what is one frame and
// one reception are the writer's (archive_writer.h).
//
// An archive is brought forward to the current version when it is opened,
// one step at a time, in one transaction; one made by a newer program is
// refused.
#pragma once

#include "archive/database.h"

namespace archive {

constexpr int kSchemaVersion = 3;

// The version of the archive's schema, 0 for an empty database.
int SchemaVersion(Database& database);

// Creates or brings forward the schema, in one transaction. Throws
// exporter::Failure for an archive of a newer version.
void PrepareSchema(Database& database, const std::string& where);

}  // namespace archive
