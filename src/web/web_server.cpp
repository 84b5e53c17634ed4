// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP side of the web view, on cpp-httplib: a fixed pool of worker
// threads, timeouts on every read and write, and a bounded number of live
// followers, so a client that stops reading is dropped after the write
// timeout and never holds the others.
#include "web/web_server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/archive_location.h"
#include "export/failure.h"
#include "web/live_feed.h"
#include "web/web_assets.h"
#include "web/web_routes.h"

namespace web {

namespace {

constexpr size_t kWorkers = 24;
constexpr int kMostFollowers = 16;  // live followers at once; each holds a worker
constexpr time_t kReadSeconds = 5;
constexpr time_t kWriteSeconds = 5;
constexpr size_t kLongestBody = 1024;  // every route is a GET
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr auto kArchiveWait = std::chrono::milliseconds(5000);

// Read-only connections, each used by one request at a time and kept for
// the next: SQLite's connections are not shared between threads here, and
// a server's connection is worth keeping.
class ConnectionPool {
  public:
    explicit ConnectionPool(std::string location) : location_(std::move(location)) {}

    std::unique_ptr<archive::Database> Open() const {
        return archive::OpenLocation(location_, archive::WaitLimit{kArchiveWait, {}},
                                     archive::Access::ReadOnly);
    }
    std::unique_ptr<archive::Database> Borrow() {
        {
            const std::lock_guard<std::mutex> held(lock_);
            if (!idle_.empty()) {
                std::unique_ptr<archive::Database> database = std::move(idle_.back());
                idle_.pop_back();
                return database;
            }
        }
        return Open();
    }
    void Return(std::unique_ptr<archive::Database> database) {
        const std::lock_guard<std::mutex> held(lock_);
        if (idle_.size() < kWorkers) idle_.push_back(std::move(database));
    }

  private:
    std::string location_;
    std::mutex lock_;
    std::vector<std::unique_ptr<archive::Database>> idle_;
};

Parameters ParametersOf(const httplib::Request& request) {
    return Parameters(request.params.begin(), request.params.end());
}

void Send(httplib::Response& response, const Answer& answer) {
    response.status = answer.status;
    response.set_content(answer.body, answer.type.c_str());
}

// One event of the live page: its lines each behind "data:", as the
// event stream's format asks; the browser joins them with line feeds.
std::string LiveEvent(const LiveFeed::Edition& edition) {
    std::string event = "event: live\nid: " + std::to_string(edition.number) + "\n";
    size_t start = 0;
    for (;;) {
        const size_t end = edition.fragment.find('\n', start);
        event += "data: " +
                 edition.fragment.substr(start, end == std::string::npos ? std::string::npos : end - start) +
                 "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return event + "\n";
}

void Route(httplib::Server& server, ConnectionPool& pool) {
    server.Get(R"(/assets/.*)", [](const httplib::Request& request, httplib::Response& response) {
        const Asset* asset = FindAsset(request.path);
        if (asset == nullptr) {
            Send(response, StatusPage(404, "There is no such file."));
            return;
        }
        response.set_content(std::string(asset->body), std::string(asset->type).c_str());
        response.set_header("Cache-Control", "max-age=300");
    });
    server.Get(R"(/(|pass/[^/]*|live|plot|api/passes|api/series|api/frames))",
               [&pool](const httplib::Request& request, httplib::Response& response) {
                   std::unique_ptr<archive::Database> database = pool.Borrow();
                   Send(response, AnswerRequest(request.path, ParametersOf(request), *database));
                   pool.Return(std::move(database));
               });
}

void RouteLive(httplib::Server& server, LiveFeed& feed, std::atomic<int>& followers) {
    server.Get("/live/events", [&feed, &followers](const httplib::Request&, httplib::Response& response) {
        if (followers.fetch_add(1) >= kMostFollowers) {
            followers.fetch_sub(1);
            Send(response, StatusPage(503, "Too many live pages are open; reload in a while."));
            return;
        }
        response.set_header("Cache-Control", "no-store");
        // Each follower starts from the edition before the current one, so
        // it is sent what the archive holds now at once.
        auto seen = std::make_shared<uint64_t>(0);
        response.set_chunked_content_provider(
            "text/event-stream",
            [&feed, seen](size_t, httplib::DataSink& sink) {
                const LiveFeed::Edition edition =
                    feed.After(*seen, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAlive));
                // The server is ending: the stream ends with it, or a
                // follower that keeps reading would hold its worker.
                if (feed.Stopped()) return false;
                std::string text;
                if (edition.number > *seen) {
                    text = LiveEvent(edition);
                    *seen = edition.number;
                } else {
                    text = ": still here\n\n";
                }
                // A failed write is a client gone or stuck past the write
                // timeout: the connection ends and its worker is free again.
                return sink.write(text.data(), text.size());
            },
            [&followers](bool) { followers.fetch_sub(1); });
    });
}

// SIGINT and SIGTERM end the server through its own stop, from a thread
// of their own: every other thread has them blocked.
std::thread StopOnSignal(httplib::Server& server, LiveFeed& feed, sigset_t signals) {
    return std::thread([&server, &feed, signals] {
        int number = 0;
        sigwait(&signals, &number);
        feed.Stop();
        server.stop();
    });
}

}  // namespace

int ServeArchive(const archive::ServeRequest& request, std::FILE* err) {
    std::string address;
    int port = 0;
    const std::string error = ReadListen(request.listen, address, port);
    if (!error.empty()) throw exporter::Failure(error, exporter::FailureOf::CommandLine);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ConnectionPool pool(request.location);
    LiveFeed feed([&pool] { return pool.Open(); });
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_read_timeout(kReadSeconds, 0);
    server.set_write_timeout(kWriteSeconds, 0);
    server.set_keep_alive_timeout(5);
    // The headers and the body go out in two writes: without this the
    // second waits for the client's delayed acknowledgement, 40 ms a
    // request on a kept connection.
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(kLongestBody);
    server.set_default_headers({{"Content-Security-Policy", kSecurityPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"},
                                {"Cache-Control", "no-store"}});
    std::atomic<int> followers{0};
    Route(server, pool);
    RouteLive(server, feed, followers);
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        const std::string message = response.status == 405   ? "Only GET is answered here."
                                    : response.status == 404 ? "There is no such page."
                                                             : "The request was not understood.";
        Send(response, StatusPage(response.status, message));
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr thrown) {
            std::string message = "The archive could not be read.";
            try {
                std::rethrow_exception(thrown);
            } catch (const std::exception& failure) {
                message = std::string("The archive could not be read: ") + failure.what();
            } catch (...) {
            }
            Send(response, StatusPage(500, message));
        });

    if (port == 0) {
        port = server.bind_to_any_port(address);
    } else if (!server.bind_to_port(address, port)) {
        port = -1;
    }
    if (port < 0) throw exporter::Failure("cannot listen on " + request.listen);
    const std::string url = "http://" +
                            (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
                            std::to_string(port) + "/";
    std::fprintf(err, "quorven-archive: serving %s read-only at %s\n", request.shown.c_str(), url.c_str());
    if (!IsLoopback(address)) {
        std::fprintf(err,
                     "quorven-archive: %s is reachable beyond this host: whoever reaches it reads every pass,"
                     " frame and station of the archive\n",
                     address.c_str());
    }
    std::fflush(err);
    std::thread stopper = StopOnSignal(server, feed, signals);
    const bool served = server.listen_after_bind();
    // Ended otherwise than by a signal: the stopper still waits for one.
    if (!served) pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    if (!served) throw exporter::Failure("the server on " + request.listen + " stopped");
    return 0;
}

}  // namespace web
