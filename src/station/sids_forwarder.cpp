// SPDX-License-Identifier: GPL-3.0-or-later
// The sender thread and its libcurl calls, the one place that includes it.
#include "station/sids_forwarder.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "export/pass_decoder.h"

namespace station {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectSeconds = 10;
// The limit for the whole post, connecting included.
constexpr long kPostSeconds = 30;

// Returning the full size tells libcurl the bytes were taken; a smaller number would fail the
// post. Without a callback libcurl would write the answer to standard output.
size_t DiscardAnswer(char* /*bytes*/, size_t size, size_t count, void* /*context*/) { return size * count; }

// libcurl asks this many times a second while a post runs; non-zero ends it.
int EndWhenStopping(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // The context is stopping_, handed over in Post. It is atomic because this reads it without
    // the mutex.
    return static_cast<std::atomic<bool>*>(context)->load() ? 1 : 0;
}

std::string WaitingText(size_t count) { return std::to_string(count) + (count == 1 ? " frame" : " frames") + " waiting"; }

}  // namespace

// Done ahead of the threads because curl_easy_init would otherwise do it itself, and two senders
// starting together could then collide.
void StartForwarding() { curl_global_init(CURL_GLOBAL_DEFAULT); }

SidsForwarder::SidsForwarder(std::string url, std::string journal, SidsStation station, LogLine log)
    : url_(std::move(url)), journal_(std::move(journal)), log_(std::move(log)), station_(std::move(station)) {}

SidsForwarder::~SidsForwarder() { Stop(); }

void SidsForwarder::Start() {
    // Opened before the thread exists, so a Failure leaves nothing to join and the sender's first
    // look finds the frames left from the last run.
    queue_.Open(journal_);
    thread_ = std::thread([this] { Run(); });
}

void SidsForwarder::Add(int64_t norad, int64_t timeMs, const std::string& frameHex) {
    if (!queue_.Add(norad, timeMs, frameHex)) log_("forward: " + journal_ + " cannot be written; frames wait in memory");
    // The queue has its own lock, released by now. Run takes that lock while holding this one, so
    // taking them nested the other way round here could deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    added_ = true;
    wake_.notify_one();
}

void SidsForwarder::SetStation(const SidsStation& station) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Run copies this for each post, so frames already waiting go out with the new callsign and
    // place.
    station_ = station;
}

void SidsForwarder::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that Run cannot miss it between its check and its wait. Nothing
        // clears it again: a stopped forwarder stays stopped. A second Stop finds no thread to
        // join.
        stopping_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

// One handle for the thread's life, so a server that keeps its connections
// open is posted to over one connection, not one for each frame.
long SidsForwarder::Post(void* handle, const std::string& form, std::string& failure) {
    CURL* curl = static_cast<CURL*>(handle);
    if (curl == nullptr) {
        failure = "libcurl cannot start";
        return 0;
    }
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    // libcurl keeps only the pointer, so the form has to live until the post is over.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    // Keeps libcurl from using signals for its timeouts, which does not go with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kPostSeconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardAnswer);
    // Without this libcurl would never call EndWhenStopping, and Stop would wait for the post to
    // end or time out.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, EndWhenStopping);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopping_);
    long status = 0;
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    } else {
        // Not every failure fills the buffer; the general text for the code stands in.
        failure = error[0] != '\0' ? error : curl_easy_strerror(result);
    }
    // The buffer goes with this call.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    return status;
}

void SidsForwarder::Run() {
    // A null handle is not fatal: Post reports it with status 0, and the frames stay queued.
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    int failures = 0;
    Clock::time_point nextTry = Clock::now();
    for (;;) {
        std::optional<ForwardItem> item;
        SidsStation station;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                if (stopping_) return;
                item = queue_.Front();
                if (item && Clock::now() >= nextTry) break;
                // added_ is set under the mutex held here from Front to the wait, so a frame added
                // in between still wakes the thread.
                auto woken = [&] { return stopping_.load() || added_; };
                if (item) {
                    // A new frame wakes this too, but the loop then finds nextTry still ahead and
                    // waits on, so arrivals do not shorten the back-off.
                    wake_.wait_until(lock, nextTry, woken);
                } else {
                    wake_.wait(lock, woken);
                }
                added_ = false;
            }
            station = station_;
        }
        std::string failure;
        const long status = Post(curl.get(), SidsForm(station, item->norad, item->timeMs, item->frameHex), failure);
        // A post cut off by Stop comes back with status 0; leaving here keeps its frame in the
        // journal and out of the log as a lost server.
        if (stopping_) return;
        if (status >= 200 && status < 300) {
            queue_.Done(item->id);
            if (failures > 0) log_("forward back: " + url_ + ", " + WaitingText(queue_.Size()));
            failures = 0;
            continue;
        }
        if (status >= 400 && status < 500) {
            queue_.Done(item->id);
            log_("forward refused: " + url_ + " answered " + std::to_string(status) + " to the frame of NORAD " +
                 std::to_string(item->norad) + " of " + exporter::TimeText(item->timeMs) + "; not sent again");
            continue;
        }
        // Only the first failure in a row is logged, and failures above 0 is what later lets a 2xx
        // log the return.
        if (failures == 0) {
            log_("forward away: " + url_ + " (" + (status != 0 ? "answered " + std::to_string(status) : failure) +
                 "), " + WaitingText(queue_.Size()) + ", trying again");
        }
        ++failures;
        // The waits run 1, 2, 4 seconds and so on; the seventh would be 64 and is held to 60. The
        // steady clock keeps them free of changes to the system time.
        nextTry = Clock::now() + ForwardBackoff(failures);
    }
}

}  // namespace station
