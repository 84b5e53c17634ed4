// SPDX-License-Identifier: GPL-3.0-or-later
// The stored frames of each pass decoded again by the export's decoding.
#include "archive/archive_redecode.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "archive/archive_writer.h"
#include "export/frame_source.h"
#include "export/pass_decoder.h"
#include "export/table_output.h"

namespace archive {

namespace {

// Readings that differ between the stored and the new decoding, place by place.
int64_t ChangedReadings(const std::vector<Row>& stored, const std::vector<exporter::ChannelReading>& now) {
    // Readings pair by place alone, so a reading inserted at the front shifts those after it and
    // can count each of them as changed.
    int64_t changed = 0;
    const size_t both = std::min(stored.size(), now.size());
    for (size_t i = 0; i < both; ++i) {
        const Row& row = stored[i];  // channel, raw, value
        // Values are stored as doubles widened from a float, so narrowing the stored one back
        // allows an exact comparison.
        if (IntegerOf(row[0]) != now[i].channel || IntegerOf(row[1]) != now[i].raw ||
            static_cast<float>(RealOf(row[2])) != now[i].value) {
            ++changed;
        }
    }
    // Places that only one side has count as changed too: 5 stored against 7 new with one
    // differing pair gives 1 + 2 = 3.
    return changed + static_cast<int64_t>(std::max(stored.size(), now.size()) - both);
}

}  // namespace

// The passes are listed first, then each is decoded and committed on its own, so a failure loses
// only the pass at hand.
RedecodeResult Redecode(Database& database, const Selection& selection) {
    RedecodeResult result;
    std::vector<std::pair<int64_t, uint8_t>> passes;  // with their satellite
    {
        Values values;
        // Only satellite and station narrow the passes here; the time range is tested on each
        // frame further down.
        std::string sql =
            "SELECT p.id, p.satellite FROM passes p JOIN stations s ON s.id = p.station_id WHERE p.frames > "
            "0";
        // Placeholders take their number from the values so far: the station is $2 after a
        // satellite, $1 without one.
        if (!selection.satellite.empty()) {
            values.push_back(selection.satellite);
            sql += " AND p.satellite = $" + std::to_string(values.size());
        }
        if (!selection.station.empty()) {
            values.push_back(selection.station);
            sql += " AND s.name = $" + std::to_string(values.size());
        }
        database.Each(sql + " ORDER BY p.id", values, [&](const Row& row) {
            passes.emplace_back(IntegerOf(row[0]), exporter::SatelliteNamed(TextOf(row[1])));
        });
    }
    std::set<int64_t> done;  // a frame heard by two stations is in two passes
    // Station and source can stay empty because only Redecoded and Finish are called: with no
    // frame added, neither is ever looked up or stored.
    ArchiveWriter writer(database, std::string(), std::string());
    for (const auto& [pass, satellite] : passes) {
        const std::vector<PassFrame> frames = ReadPassFrames(database, pass);
        if (frames.empty()) continue;
        ++result.passes;
        Transaction transaction(database);
        size_t at = 0;
        // The source keeps a reference to the frames, so they have to outlive the decoding.
        PassFrameSource source(frames);
        const exporter::DecodeResult decoded = exporter::DecodePass(
            source,
            [&](const exporter::FrameRecord& record) {
                // Records are matched to stored frames by position, so the index has to advance
                // before any of the returns below.
                const PassFrame& frame = frames[at++];
                // A frame without a time fails whichever bound is given, and passes only when the
                // range is open at both ends.
                const bool inRange =
                    (!selection.fromMs ||
                     (!IsNull(frame.timeMs) && IntegerOf(frame.timeMs) >= *selection.fromMs)) &&
                    (!selection.toMs ||
                     (!IsNull(frame.timeMs) && IntegerOf(frame.timeMs) <= *selection.toMs));
                // The range is tested first, so a frame outside it is not marked as done.
                if (!inRange || !done.insert(frame.id).second) return;
                // A frame stored without files is current only while its satellite is still
                // unknown; once decoding names one, it is rewritten. Digests are kept as signed
                // integers, so a stored -1 is cast back to 0xFFFFFFFFFFFFFFFF before comparing.
                const bool current =
                    IsNull(frame.digest)
                        ? record.satellite >= decode::kSatelliteCount
                        : static_cast<uint64_t>(IntegerOf(frame.digest)) == record.filesDigest;
                if (current) {
                    ++result.current;
                    return;
                }
                // Read before Redecoded deletes these rows, and in order of place, so that row i
                // stands against channel i of the new record.
                const std::vector<Row> stored = database.Query(
                    "SELECT c.channel, r.raw, r.value FROM readings r JOIN channels c ON c.id = "
                    "r.channel_id"
                    " WHERE r.frame_id = $1 ORDER BY r.place",
                    {frame.id});
                result.readings += ChangedReadings(stored, record.channels);
                writer.Redecoded(frame.id, record);
                ++result.frames;
            },
            satellite);
        // Thrown ahead of the commit, so the rewriting already sent for this pass is not kept.
        if (decoded.missingEquations != decode::kNoSatellite) {
            const char* name = decode::SatelliteTable[decoded.missingEquations];
            throw exporter::Failure(std::string("pass ") + std::to_string(pass) + " is of " + name +
                                ", but its equation file " + name + " was not found");
        }
        // On PostgreSQL the rewriting goes out through Send, and Finish calls Sync before the
        // commit.
        writer.Finish();
        transaction.Commit();
    }
    return result;
}

}  // namespace archive
