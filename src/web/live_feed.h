// SPDX-License-Identifier: GPL-3.0-or-later
// The live page's content and its watch over the archive: the latest
// telemetry page of each satellite and the last frames heard, made again
// whenever the archive holds a reception it did not hold before (each new
// frame comes with one, and another station's hearing of a frame held is
// one too). The watch asks only for the highest reception id, a few times a
// second, so an idle archive costs one cheap query per look; the page is
// made once per change for every client that follows it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "archive/database.h"

namespace web {

constexpr auto kLiveLook = std::chrono::milliseconds(200);
constexpr int kHeardFrames = 20;

// The fragment of the live page for what the archive holds now.
std::string MakeLiveFragment(archive::Database& database);

// The highest reception id of the archive, 0 for none.
int64_t NewestReception(archive::Database& database);

using OpenArchive = std::function<std::unique_ptr<archive::Database>()>;

class LiveFeed {
  public:
    explicit LiveFeed(OpenArchive open);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    struct Edition {
        uint64_t number;  // 0 before the first
        std::string fragment;
    };
    // The edition after `seen`, waiting for it at most `wait`; the same
    // edition again when none came.
    Edition After(uint64_t seen, std::chrono::milliseconds wait);
    // Ends the watch and every wait in After, for good.
    void Stop();
    bool Stopped();

  private:
    void Watch();

    OpenArchive open_;
    std::mutex lock_;
    std::condition_variable changed_;
    Edition edition_{0, ""};
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace web
