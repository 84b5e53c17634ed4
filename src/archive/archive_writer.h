// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded frames into the archive: each frame once, under its pass, with
// what its display made of it (readings, status fields, broadcast text,
// clock comparison).
//
// A pass is a run of frames of one satellite from one source and station:
// it ends where the satellite changes, or where two timed frames lie more
// than kPassGapMs apart. The writer works inside the caller's transaction;
// Finish settles the passes it added to (frame count, first and last time)
// and removes a pass that got no new frame, as when a file is imported
// again.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "archive/database.h"
#include "export/pass_decoder.h"

namespace archive {

constexpr int64_t kPassGapMs = 15 * 60 * 1000;

class ArchiveWriter {
public:
    // `source` names where the frames come from (a file's name, "live");
    // untimed frames are told apart by it.
    ArchiveWriter(Database& database, std::string station, std::string source);

    // Stores the frame unless the archive holds it already. `bytes` are
    // the frame as received, before the header text was made from them.
    void Add(const exporter::FrameRecord& record, const uint8_t* bytes, size_t count);

    // Settles the passes touched since the last Finish; the number of
    // frames stored since then.
    int64_t Finish();

    // After the commit of what Finish settled: the open pass goes on in
    // the next transaction, as the live archive's do.
    void Committed();

    // After a rollback: what this writer added since the last Finish is
    // gone with it; a pass it began before goes on.
    void Forget();

    // The same archive on a connection opened again.
    void Reattach(Database& database) { database_ = &database; }

private:
    int64_t PassFor(const std::string& satellite, const exporter::FrameRecord& record);
    int64_t ChannelId(uint8_t satellite, const exporter::ChannelReading& reading);
    const std::string& ReadingsInsert(size_t rows);
    void AddChildrenSqlite(int64_t frameId, const exporter::FrameRecord& record);
    void AddFramePostgres(const Values& frameValues, const exporter::FrameRecord& record);

    Database* database_;
    std::string station_;
    std::string source_;
    int64_t passId_ = 0;  // 0: none open
    bool passSettled_ = false;  // its row was committed
    std::string passSatellite_;
    bool passHasTime_ = false;
    int64_t passLastMs_ = 0;
    std::set<int64_t> touched_;
    // The channel rows met so far, by satellite and channel number, with
    // the name and units they were met with (a changed equation file makes
    // a channel row of its own).
    struct KnownChannel {
        int64_t id;  // 0: none yet
        char name[sizeof exporter::ChannelReading::name];
        char units[sizeof exporter::ChannelReading::units];
    };
    std::vector<KnownChannel> channels_;
    std::vector<std::string> readingsInserts_;  // by row count
    std::vector<std::string> postgresInserts_;  // by the parts a frame has
    int64_t storedSqlite_ = 0;
};

// The 64-bit hash of a frame's bytes that the unique index holds.
int64_t FrameDigest(const uint8_t* bytes, size_t count);

}  // namespace archive
