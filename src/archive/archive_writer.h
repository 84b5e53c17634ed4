// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded frames into the archive: each transmission once, with what its
// display made of it, and each station's reception of it under that
// station's pass.
//
// What is one frame, and one reception:
// - A timed frame is a transmission heard before when the archive holds a
//   frame of the same satellite and bytes within kTransmissionWindowMs of
//   it that this station has not heard: the new reception joins that
//   frame (the nearest in time), so every station that heard it has it in
//   its passes and its readings are kept once.
// - The same station's reception of the same satellite and bytes from
//   another source (its capture, then the SatNOGS lines of the same pass)
//   within the coarser time's resolution is one reception; the finer time
//   is kept, for the frame and its readings too.
// - A reception from the same source at the same position and time is
//   held already (a file imported again), and so is an untimed one from
//   the same source at the same position with the same bytes.
// - Anything else is a new frame: the same bytes heard twice from one
//   source at one moment are two transmissions.
//
// A pass is a run of one station's receptions of one satellite from one
// source: it ends where the satellite changes, or where two timed frames
// lie more than kPassGapMs apart. The writer works inside the caller's
// transaction; Finish settles the passes it added to (reception count,
// first and last time) and removes a pass that got no new reception.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/database.h"
#include "export/pass_decoder.h"

namespace archive {

constexpr int64_t kPassGapMs = 15 * 60 * 1000;
// Stations' clocks, their TNCs' delays and the SatNOGS whole seconds put
// one transmission's receptions within a few seconds of each other; a
// satellite repeats a frame's bytes seldom sooner.
constexpr int64_t kTransmissionWindowMs = 5000;
// The coarsest resolution of a reception time that a source gives: the
// whole seconds of SatNOGS lines.
constexpr int64_t kCoarsestResolutionMs = 1000;

// What Add did with its frames, since the last Finish.
struct WriterCounts {
    int64_t frames = 0;          // new frames, each with its reception
    int64_t heardElsewhere = 0;  // receptions of a frame another station had heard
    int64_t otherForm = 0;       // a reception held already in another form
    int64_t held = 0;            // a reception held already
};

class ArchiveWriter {
public:
    // `source` names where the frames come from (a file's name, "live").
    ArchiveWriter(Database& database, std::string station, std::string source);

    // Stores the frame and its reception as the rules above say, in a lot
    // with the frames after it (Finish stores what is left). `bytes` are
    // the frame as received; `resolutionMs` how fine its time is.
    void Add(const exporter::FrameRecord& record, const uint8_t* bytes, size_t count, int64_t resolutionMs = 1);

    // The parts of a stored frame made again from its new decoding (the
    // satellite files changed): what its display made of it and which
    // files decoded it.
    void Redecoded(int64_t frameId, const exporter::FrameRecord& record);

    // Settles the passes touched since the last Finish; what was done since.
    WriterCounts Finish();

    // After the commit of what Finish settled: the open pass goes on in
    // the next transaction, as the live archive's do.
    void Committed();

    // After a rollback: what this writer added since the last Finish is
    // gone with it; a pass it began before goes on.
    void Forget();

    // The same archive on a connection opened again.
    void Reattach(Database& database) {
        database_ = &database;
        receptionsByCopy_ = -1;
    }

private:
    struct Pending {
        exporter::FrameRecord record;
        std::vector<uint8_t> bytes;
        int64_t resolutionMs;
        int64_t digest;
    };
    void Flush();
    // One frame of a lot, against what the archive holds of its bytes near
    // its time; what it added for the frames after it, or nothing.
    Row Store(const Pending& pending, int64_t stationId, const std::vector<Row*>& rows);
    int64_t StationId();
    Value FilesId(const exporter::FrameRecord& record);
    int64_t PassFor(const std::string& satellite, const exporter::FrameRecord& record);
    void JoinPass(int64_t passId, const std::string& satellite, const exporter::FrameRecord& record);
    int64_t ChannelId(uint8_t satellite, const exporter::ChannelReading& reading);
    // The rows of a frame's parts, table by table: readings, status fields,
    // broadcasts, clocks, power lines.
    using PartRows = std::array<std::vector<Values>, 5>;
    PartRows PartsOf(const Value& frameId, const exporter::FrameRecord& record, const Value& time);
    // PostgreSQL: the lot's new frames, their receptions and parts by COPY.
    void CopyNewFrames();
    // SQLite: the same, a statement a table.
    void InsertNewFrames();
    void AddReception(int64_t frameId, const Values& receptionValues, const Value& time);
    void AddParts(int64_t frameId, const exporter::FrameRecord& record, const Value& time);

    Database* database_;
    std::string station_;
    std::string source_;
    int64_t stationId_ = 0;  // 0: not looked up
    int64_t passId_ = 0;     // 0: none open
    bool passSettled_ = false;  // its row was committed
    std::string passSatellite_;
    bool passHasTime_ = false;
    int64_t passLastMs_ = 0;
    std::set<int64_t> touched_;
    WriterCounts counts_;
    std::map<std::pair<uint8_t, uint64_t>, int64_t> files_;
    // The channel rows met so far, by satellite and channel number, with
    // the name and units they were met with (a changed equation file makes
    // a channel row of its own).
    struct KnownChannel {
        int64_t id;  // 0: none yet
        char name[sizeof exporter::ChannelReading::name];
        char units[sizeof exporter::ChannelReading::units];
    };
    std::vector<KnownChannel> channels_;
    // The new frames of the lot being stored: the frame's and the
    // reception's values as Store made them.
    struct NewFrame {
        const Pending* pending;
        Values frame;
        Values reception;
    };
    static Values ReceptionRow(const Value& frameId, const NewFrame& frame);
    std::vector<NewFrame> newFrames_;
    int64_t receptionsByCopy_ = -1;  // 1: by COPY, 0: as statements, -1: not asked yet
    std::vector<Pending> pending_;
    int64_t unnumbered_ = 0;
};

// The 64-bit hash of a frame's bytes that frames and receptions are found by.
int64_t FrameDigest(const uint8_t* bytes, size_t count);

// How fine the reception times of a source are: the whole seconds of a
// SatNOGS line, the milliseconds of anything else.
int64_t ResolutionOf(exporter::InputFormat format, const exporter::FrameRecord& record);

}  // namespace archive
