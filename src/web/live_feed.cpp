// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/live_feed.h"

#include <cstdio>

#include "archive/archive_queries.h"
#include "export/pass_decoder.h"
#include "export/table_output.h"
#include "web/web_pages.h"

namespace web {

// Keeps one rendered live-page fragment up to date and hands it to waiting callers. A watcher
// thread polls the highest reception id and, when it differs from the last one rendered, builds a
// fragment and publishes it under the next edition number. After blocks on the condition variable
// until that number passes the caller's, the wait runs out or the feed stops. The edition and the
// stop flag are shared under one mutex; the watch's database handle stays with its thread.
int64_t NewestReception(archive::Database& database) {
    const std::vector<archive::Row> rows = database.Query("SELECT max(id) FROM receptions");
    return rows.empty() ? 0 : archive::IntegerOf(rows[0][0]);
}

std::string MakeLiveFragment(archive::Database& database) {
    std::vector<LiveSatellite> satellites;
    for (const char* name : {"PACSAT", "DOVE", "WEBER", "LUSAT", "ITMSAT", "IY2SAT"}) {
        archive::Selection selection;
        selection.satellite = name;
        selection.rowLimit = 1;
        std::optional<archive::PassRow> latest;
        archive::EachPass(database, selection, archive::PassOrder::NewestFirst,
                          [&](const archive::PassRow& pass) { latest = pass; });
        // A satellite without a pass is left out of the fragment.
        if (!latest) continue;
        const std::vector<archive::PassFrame> frames = archive::ReadPassFrames(database, latest->id);
        satellites.push_back(LiveSatellite{name, *latest, ReplayPass(frames, frames.size())});
    }
    std::vector<HeardFrame> heard;
    database.Each(
        "SELECT f.id, e.time_ms, s.name, f.satellite, f.bytes FROM receptions e JOIN frames f ON f.id = "
        "e.frame_id"
        " JOIN stations s ON s.id = e.station_id ORDER BY e.id DESC LIMIT $1",
        {int64_t{kHeardFrames}}, [&](const archive::Row& row) {
            exporter::FrameRecord text{};
            const archive::Blob& bytes = std::get<archive::Blob>(row[4]);
            exporter::ReadFrameText(bytes.bytes.data(), bytes.bytes.size(), text);
            heard.push_back(HeardFrame{
                archive::IntegerOf(row[0]),
                archive::IsNull(row[1]) ? "" : exporter::TimeText(archive::IntegerOf(row[1])),
                archive::TextOf(row[2]), archive::TextOf(row[3]), exporter::ScreenText(text.header)});
        });
    return LiveFragment(satellites, heard);
}

// The thread starts in this initializer list and uses the other members at once, so watcher_ must
// stay the last one declared.
LiveFeed::LiveFeed(OpenArchive open) : open_(std::move(open)), watcher_([this] { Watch(); }) {}

LiveFeed::~LiveFeed() {
    // Stop must come before join, or the watch loop would never return; a look already under way
    // is finished first.
    Stop();
    if (watcher_.joinable()) watcher_.join();
}

void LiveFeed::Stop() {
    const std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
    changed_.notify_all();
}

bool LiveFeed::Stopped() {
    const std::lock_guard<std::mutex> held(lock_);
    return stopping_;
}

LiveFeed::Edition LiveFeed::After(uint64_t seen, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> held(lock_);
    // With seen at 3, edition 5 returns at once and 4 is skipped; on a timeout the caller
    // recognises the old edition by its number.
    changed_.wait_for(held, wait, [&] { return stopping_ || edition_.number > seen; });
    return edition_;
}

void LiveFeed::Watch() {
    std::unique_ptr<archive::Database> database;
    // Differs from the 0 of an empty archive, so the first successful look publishes even then.
    int64_t newest = -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> held(lock_);
            if (changed_.wait_for(held, kLiveLook, [&] { return stopping_; })) return;
        }
        try {
            if (!database) database = open_();
            const int64_t now = NewestReception(*database);
            if (now == newest) continue;
            std::string fragment = MakeLiveFragment(*database);
            // Set only after the fragment is built: if building throws, the next look still sees a
            // change and tries again.
            newest = now;
            const std::lock_guard<std::mutex> held(lock_);
            edition_ = Edition{edition_.number + 1, std::move(fragment)};
            changed_.notify_all();
        } catch (const std::exception&) {
            // The archive may be away for a moment (a server restarting);
            // the next look opens it again.
            database.reset();
        }
    }
}

}  // namespace web
