// SPDX-License-Identifier: GPL-3.0-or-later
// Forwarding to one SiDS server: its queue (station/forward_queue.h) and a
// sender thread that posts the waiting frames one by one, oldest first,
// with libcurl, so the station's reception never waits on a server.
//
// A frame is settled when the server answers 2xx (taken) or 4xx (refused:
// logged once, never sent again, since the same bytes would be refused
// again). Anything else (5xx, no answer, no connection) leaves it at the
// front, and the next try waits as ForwardBackoff says. The log hears of
// the server going away and coming back, with the frames waiting, never of
// a frame taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "station/forward_queue.h"
#include "station/sids_report.h"
#include "station/station_log.h"

namespace station {

class SidsForwarder {
public:
    // `journal` is the queue's file; `log` is called from the sender thread.
    SidsForwarder(std::string url, std::string journal, SidsStation station, LogLine log);
    ~SidsForwarder();  // Stop
    SidsForwarder(const SidsForwarder&) = delete;
    SidsForwarder& operator=(const SidsForwarder&) = delete;

    // Opens the queue and starts the sender; throws exporter::Failure, with
    // the reason, when the queue cannot be opened.
    void Start();
    // In the main flow: the frame joins the queue and its journal at once.
    void Add(int64_t norad, int64_t timeMs, const std::string& frameHex);
    // The station's callsign and place, read again from the station file.
    void SetStation(const SidsStation& station);
    // Ends a post under way and the sender; what waits stays in the journal.
    void Stop();

    const std::string& Url() const { return url_; }
    size_t Waiting() const { return queue_.Size(); }

private:
    void Run();
    // The HTTP status, or 0 with `failure` set when no answer came, of a
    // post on the thread's libcurl handle.
    long Post(void* handle, const std::string& form, std::string& failure);

    const std::string url_;
    const std::string journal_;
    LogLine log_;
    ForwardQueue queue_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    SidsStation station_;
    bool added_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Once, before any sender starts: libcurl's own set-up.
void StartForwarding();

}  // namespace station
