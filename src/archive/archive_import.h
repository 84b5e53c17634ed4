// SPDX-License-Identifier: GPL-3.0-or-later
// Importing recorded passes: each file, in any form the export reads
// (a raw capture with its time index or 0x09 time frames, SatNOGS lines,
// kissutil files, hex dumps; "-" for standard input), decoded through the
// frame chain as the export decodes it and written into the archive in one
// transaction, so a file that fails leaves the archive as it was.
//
// Progress goes to `progress` (standard error): once a file has taken more
// than a second, its frames so far and the rate, each second; then one line
// for the file, which says how many of its frames were new, and how many
// were receptions of frames another station had stored or receptions the
// archive held in another form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/database.h"
#include "export/frame_source.h"

namespace archive {

struct ImportResult {
    bool ok;
    std::string error;   // what failed, naming the file
    int64_t frames;      // decoded from the file
    int64_t stored;      // new frames
    int64_t heardElsewhere;  // receptions of frames another station stored
    int64_t otherForm;       // receptions the archive held in another form
    int64_t passedOver;  // lines or frames of the file that held no frame
    std::string firstPassedOver;
};

// Decodes `path` as `format` (Automatic: the form its content shows) with
// the satellite files found from the current directory. Messages name the
// file as `shown`; the source of its passes is the file's name without its
// directories ("standard input" for "-").
ImportResult ImportFile(Database& database, const std::string& path, exporter::InputFormat format,
                        const std::string& shown, const std::string& station, std::FILE* progress);

}  // namespace archive
