// SPDX-License-Identifier: GPL-3.0-or-later
// The line under a long flood and every fault it meets in a station's day:
// the main flow away (a prompt, the shell), the program stopped and
// continued (Ctrl-Z and fg), the TNC's connection dropped, in the middle of
// a frame or between two, frames sent back to back on one FEND, frames that
// trickle in over seconds on a slow line. Whatever happens, no byte the
// line delivered may be lost: the capture is compared byte for byte with
// what the TNC sent, every whole frame must be shown, and the time index
// must name every FEND of the capture.
//
// Two processes. The child is the program: the real port opening on a KISS
// TCP device, its reader thread and receive ring, the capture with its time
// index, and the main loop's own pass in D mode, headless; now and then its
// main flow goes away for a while. The parent is the TNC: a TCP listener on
// 127.0.0.1 that writes frames at a steady rate (the demonstration pass,
// every other frame a numbered text frame, so the stream never repeats),
// drops the connection from time to time, and stops and continues the
// child. At the end the child is ended by SIGTERM, its way out closing the
// capture, and the parent reads the capture back against the stream it
// sent, regenerated frame by frame, so an hour needs no second copy.
//
// Then short phases end the program by a signal while the flood runs, as an
// operator's kill or a closed terminal does: the capture must hold every
// byte the program had read from the connection. The parent holds a copy of
// the program's socket (pidfd_getfd), so what the program had not read is
// still there to be read after it ended: the capture and those bytes
// together must be the stream sent.
//
// Times are steady_clock; a frame counts as shown when the child's chain
// handled it (its count in shared memory, and for the numbered frames their
// numbers, so a lost frame is named, not only counted).
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "capture_description.h"
#include "chain/capture_tap.h"
#include "control/frame_handling.h"
#include "control/main_loop.h"
#include "control/settings.h"
#include "control/startup.h"
#include "link/frame_assembly.h"
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"

namespace {

// The run's state, as the program's entry makes it (never destroyed).
control::Program& Run = *new control::Program;

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kAcceptMilliseconds = 10000;
constexpr auto kDrainLimit = std::chrono::seconds(60);
// Frames share FENDs in runs of this many, so a run mixes both kinds of frame.
constexpr uint64_t kSharedRun = 16;
// A slow frame comes in this many pieces with a pause before each but the
// first; the pauses are well under the silence that gives a frame up (3 s
// at 9600 bit/s), a stop of the process included, and add up to more.
constexpr int kSlowPieces = 9;
constexpr double kSlowPauseLeast = 0.4;
constexpr double kSlowPauseMost = 0.8;
// How long an ending phase's main flow is away when its signal comes, and
// how long SIGINT is given to end the program (it must not).
constexpr double kEndingAwaySeconds = 1.5;
constexpr double kInterruptGrace = 0.5;
constexpr auto kEndingLimit = std::chrono::seconds(10);
constexpr uint64_t kMostNumbered = 500000000;  // numbers have nine digits

Clock::duration Span(double seconds) { return std::chrono::duration_cast<Clock::duration>(Seconds(seconds)); }

struct Options {
    double seconds = 60;
    long rate = 1000;            // frames a second
    double stallEvery = 7;       // seconds between the main flow's absences, on average
    double stopEvery = 11;       // ... between stops of the process
    double reconnectEvery = 13;  // ... between dropped connections
    double shared = 0.5;         // share of the frames sent behind a shared FEND
    double slowEvery = 20;       // seconds between slow frames, on average
    std::vector<int> endings{SIGTERM, SIGHUP, SIGINT, SIGABRT, SIGSEGV};
    int endingRounds = 2;
    double endingAfter = 2;  // seconds of flood before an ending signal, on average
    std::string directory;   // where the capture goes; a fresh one in /tmp unless given
    bool keep = false;
    unsigned seed = 1;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "quorven-bench-soak: %s\n", what.c_str());
    std::exit(1);
}

// What the child tells the parent, in memory both share.
struct Shared {
    std::atomic<uint64_t> shown;
    std::atomic<uint64_t> stalls;
    std::atomic<uint64_t> stalledMicros;
    std::atomic<uint64_t> abandoned;  // the program's own count
    std::atomic<bool> ready;
    std::atomic<bool> awayAsked;  // the parent asks for one absence now
    std::atomic<bool> away;
};

// The numbered frames the child's chain handled, a bit each, in memory both
// share; the child is the only writer and the parent reads it after the
// child has ended.
struct Seen {
    uint64_t* words = nullptr;
    uint64_t frames = 0;
    bool Has(uint64_t k) const { return k < frames && ((words[k / 64] >> (k % 64)) & 1) != 0; }
};

// Sixty-four bits from one, well mixed, for the choices the check must make
// again.
uint64_t Mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// The stream the TNC sends: frame k is the k/2-th frame of the
// demonstration pass when k is odd, a text frame numbered k when it is
// even; a frame cut by a dropped connection stops after `cut` bytes. On the
// line a frame of a shared run leaves out its opening FEND, so the closing
// FEND of the frame before opens it, unless it is the first frame of a
// connection.
class Stream {
  public:
    // A share of 1 would round to 2^64, which no uint64_t holds.
    Stream(double shared, unsigned seed)
        : sharedBelow_(shared >= 1 ? UINT64_MAX : static_cast<uint64_t>(shared * 18446744073709551615.0)),
          seed_(seed) {
        std::ifstream file(std::string(QUORVEN_EXAMPLES_DIR) + "/demo-pass.txt");
        if (!file) Fail("cannot read the demonstration pass");
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("frame ", 0) == 0) demo_.push_back(Build(line));
        }
        if (demo_.empty()) Fail("the demonstration pass holds no frame");
        numbered_ = Build(R"(frame Q1ABC>CQ; info "SOAK 000000000 " "="*80 "\r")");
        const auto at = std::search(numbered_.begin(), numbered_.end(), kMarker.begin(), kMarker.end());
        digitsAt_ = static_cast<size_t>(at - numbered_.begin()) + kMarker.size();
    }

    const std::vector<uint8_t>& Frame(uint64_t k) {
        if (k % 2 == 1) return demo_[(k / 2) % demo_.size()];
        uint64_t number = k;
        for (size_t i = 0; i < 9; ++i) {
            numbered_[digitsAt_ + 8 - i] = static_cast<uint8_t>('0' + number % 10);
            number /= 10;
        }
        return numbered_;
    }

    bool SharesFend(uint64_t k, bool firstOfConnection) const {
        return !firstOfConnection && sharedBelow_ > 0 &&
               Mix(k / kSharedRun ^ (uint64_t{seed_} << 40)) <= sharedBelow_;
    }

    // Frame k as it goes on the line; valid until the next call.
    std::span<const uint8_t> Line(uint64_t k, bool firstOfConnection) {
        const std::vector<uint8_t>& frame = Frame(k);
        const size_t skip = SharesFend(k, firstOfConnection) && frame[0] == serial::kFend ? 1 : 0;
        return std::span<const uint8_t>(frame).subspan(skip);
    }

    // The number of a numbered frame from its content, or -1.
    static int64_t NumberOf(const uint8_t* content, size_t length) {
        const auto end = content + length;
        const auto at = std::search(content, end, kMarker.begin(), kMarker.end());
        if (end - at < static_cast<ptrdiff_t>(kMarker.size() + 9)) return -1;
        int64_t number = 0;
        for (const uint8_t* digit = at + kMarker.size(); digit < at + kMarker.size() + 9; ++digit) {
            if (*digit < '0' || *digit > '9') return -1;
            number = number * 10 + (*digit - '0');
        }
        return number;
    }

  private:
    static constexpr std::string_view kMarker = "SOAK ";

    static std::vector<uint8_t> Build(const std::string& description) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!capture::BuildCapture(description, bytes, error)) Fail("capture: " + error);
        return bytes;
    }

    std::vector<std::vector<uint8_t>> demo_;
    std::vector<uint8_t> numbered_;
    size_t digitsAt_ = 0;
    uint64_t sharedBelow_;
    unsigned seed_;
};

struct Cut {
    uint64_t frame;
    size_t bytes;  // of the frame's line that went out before the connection dropped
};

struct Slow {
    uint64_t frame;
    double seconds;  // from its first piece to its last
};

// ---- the program ----

// The frame sink has no context of its own.
Shared* Report;
Seen ReportSeen;

void TakeHandledFrame(const chain::HandledFrame& handled) {
    Report->shown.fetch_add(1, std::memory_order_relaxed);
    const int64_t number = Stream::NumberOf(handled.received, static_cast<size_t>(handled.count));
    if (number >= 0 && static_cast<uint64_t>(number) < ReportSeen.frames) {
        ReportSeen.words[number / 64] |= uint64_t{1} << (number % 64);
    }
}

bool NoSinkLine(char* /*text*/, size_t /*size*/) { return false; }

constexpr chain::HandledFrameSink kCountingSink{TakeHandledFrame, NoSinkLine};

// The program's end of the line, opened as the program opens it (its exit
// hook captures what the ring holds), the capture on from the start; it
// runs until an ending signal takes its way out.
[[noreturn]] void RunProgram(const std::string& device, const std::string& capture, const Options& options,
                             Shared* shared, Seen seen) {
    // The port's line and anything else the program prints would mix with
    // the report.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) Fail("cannot quiet the program's output");
    if (chdir(QUORVEN_EXAMPLES_DIR) != 0) Fail("cannot enter the examples directory");
    platform::InstallTerminationHandlers();
    control::InstallBreakHandler();
    Run.settings.desqviewMode = true;
    char spec[] = "COM1:9600,N,8,1";
    const std::string failure = chain::OpenPortForCapture(Run.capture, Run.live, spec, device);
    if (!failure.empty()) Fail(failure);
    if (!platform::OpenStream(Run.capture.file, capture.c_str(), "ab") ||
        !chain::OpenCaptureTimeIndex(Run.capture, capture.c_str())) {
        Fail("cannot open the capture " + capture + ": " + std::strerror(errno));
    }
    Run.capture.active = true;
    Report = shared;
    ReportSeen = seen;
    Run.sink = &kCountingSink;
    shared->ready.store(true);

    std::mt19937 random(options.seed * 7919u + 1u);
    std::uniform_real_distribution<double> untilStall(options.stallEvery / 2, options.stallEvery * 3 / 2);
    std::uniform_real_distribution<double> stallLength(0.3, 2.5);
    Clock::time_point nextStall = Clock::now() + Span(untilStall(random));
    for (;;) {
        platform::HonourTermination();
        control::RunLoopPass(Run);
        shared->abandoned.store(Run.live.abandoned, std::memory_order_relaxed);
        if (!Run.capture.active)
            Fail("the capture stopped: " + std::string(std::strerror(Run.capture.failure)));
        const bool asked = shared->awayAsked.exchange(false);
        if (asked || (options.stallEvery > 0 && Clock::now() >= nextStall)) {
            // Away from the line, as at a prompt: nothing is taken meanwhile.
            const Seconds length(asked ? kEndingAwaySeconds : stallLength(random));
            shared->away.store(true);
            std::this_thread::sleep_for(length);
            shared->away.store(false);
            shared->stalls.fetch_add(1);
            shared->stalledMicros.fetch_add(static_cast<uint64_t>(length.count() * 1e6));
            nextStall = Clock::now() + Span(untilStall(random));
        }
    }
}

// ---- the TNC ----

int Listen(int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        Fail(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    }
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return listener;
}

int Accept(int listener) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, kAcceptMilliseconds) <= 0) Fail("the program did not connect");
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) Fail(std::string("accept: ") + std::strerror(errno));
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Blocks while the program does not read: the socket's buffers hold the
// rest, as a TNC's would.
void WriteAll(int fd, const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t written = send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) Fail(std::string("the connection refused a write: ") + std::strerror(errno));
        done += static_cast<size_t>(written);
    }
}

struct Sent {
    uint64_t frames = 0;  // begun, cut ones included
    uint64_t bytes = 0;
    uint64_t sharedFends = 0;  // frames opened by the FEND that closed the frame before
    std::vector<Cut> cuts;
    std::vector<uint64_t> firsts{0};  // the first frame of each connection
    std::vector<Slow> slow;
    uint64_t reconnects = 0;
    uint64_t stops = 0;
    double stoppedSeconds = 0;
};

// Stops and continues the program at random while the flood runs.
void StopAndContinue(pid_t program, const Options& options, const std::atomic<bool>& flooding, Sent& sent) {
    std::mt19937 random(options.seed * 104729u + 3u);
    std::uniform_real_distribution<double> untilStop(options.stopEvery / 2, options.stopEvery * 3 / 2);
    std::uniform_real_distribution<double> stopLength(0.1, 1.0);
    while (flooding.load()) {
        const Clock::time_point next = Clock::now() + Span(untilStop(random));
        while (flooding.load() && Clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!flooding.load()) break;
        const Seconds length(stopLength(random));
        kill(program, SIGSTOP);
        std::this_thread::sleep_for(length);
        kill(program, SIGCONT);
        ++sent.stops;
        sent.stoppedSeconds += length.count();
    }
}

// Puts frame k on the line whole, or its first `part` bytes.
void SendFrame(Stream& stream, Sent& sent, std::vector<uint8_t>& batch, size_t part = SIZE_MAX) {
    const bool first = sent.firsts.back() == sent.frames;
    const std::span<const uint8_t> line = stream.Line(sent.frames, first);
    if (stream.SharesFend(sent.frames, first)) ++sent.sharedFends;
    const size_t length = std::min(part, line.size());
    batch.insert(batch.end(), line.begin(), line.begin() + static_cast<ptrdiff_t>(length));
    if (length < line.size()) sent.cuts.push_back({sent.frames, length});
    ++sent.frames;
}

// One frame a few bytes at a time, as a slow line brings it; the flood
// waits meanwhile, since the frame holds the line. Returns how long it took.
double SendSlowFrame(int connection, Stream& stream, Sent& sent, std::mt19937& random) {
    std::vector<uint8_t> line;
    const uint64_t frame = sent.frames;
    SendFrame(stream, sent, line);
    std::uniform_real_distribution<double> pause(kSlowPauseLeast, kSlowPauseMost);
    const Clock::time_point began = Clock::now();
    const size_t piece = (line.size() + kSlowPieces - 1) / kSlowPieces;
    for (size_t at = 0; at < line.size(); at += piece) {
        if (at > 0) std::this_thread::sleep_for(Seconds(pause(random)));
        const size_t length = std::min(piece, line.size() - at);
        WriteAll(connection, line.data() + at, length);
        sent.bytes += length;
    }
    const double seconds = Seconds(Clock::now() - began).count();
    sent.slow.push_back({frame, seconds});
    return seconds;
}

void Flood(int listener, Stream& stream, const Options& options, Sent& sent) {
    std::mt19937 random(options.seed);
    std::mt19937 slowRandom(options.seed * 31u + 7u);
    std::uniform_real_distribution<double> untilDrop(options.reconnectEvery / 2,
                                                     options.reconnectEvery * 3 / 2);
    std::uniform_real_distribution<double> untilSlow(options.slowEvery / 2, options.slowEvery * 3 / 2);
    std::bernoulli_distribution cutsAFrame(2.0 / 3.0);
    int connection = Accept(listener);
    Clock::time_point start = Clock::now();
    const Clock::time_point end = start + Span(options.seconds);
    Clock::time_point nextDrop = start + Span(untilDrop(random));
    Clock::time_point nextSlow = start + Span(untilSlow(slowRandom));
    std::vector<uint8_t> batch;
    uint64_t done = 0;  // frames due before the slow ones, which take time of their own
    while (Clock::now() < end) {
        const double elapsed = Seconds(Clock::now() - start).count();
        const uint64_t due = static_cast<uint64_t>(elapsed * static_cast<double>(options.rate)) + 1;
        batch.clear();
        for (; done < due; ++done) SendFrame(stream, sent, batch);
        WriteAll(connection, batch.data(), batch.size());
        sent.bytes += batch.size();
        if (options.slowEvery > 0 && Clock::now() >= nextSlow) {
            // A numbered frame, so that the check can tell it was shown.
            if (sent.frames % 2 == 1) {
                batch.clear();
                SendFrame(stream, sent, batch);
                WriteAll(connection, batch.data(), batch.size());
                sent.bytes += batch.size();
            }
            const double took = SendSlowFrame(connection, stream, sent, slowRandom);
            // The flood goes on at its rate, not with the frames it would
            // have sent meanwhile all at once.
            start += Span(took);
            nextSlow = Clock::now() + Span(untilSlow(slowRandom));
        }
        if (options.reconnectEvery > 0 && Clock::now() >= nextDrop) {
            if (cutsAFrame(random)) {
                batch.clear();
                const size_t whole = stream.Line(sent.frames, sent.firsts.back() == sent.frames).size();
                SendFrame(stream, sent, batch, std::uniform_int_distribution<size_t>(1, whole - 1)(random));
                WriteAll(connection, batch.data(), batch.size());
                sent.bytes += batch.size();
            }
            close(connection);
            connection = Accept(listener);
            sent.firsts.push_back(sent.frames);
            ++sent.reconnects;
            nextDrop = Clock::now() + Span(untilDrop(random));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Kept open: the program is still taking what the buffers hold.
    static_cast<void>(connection);
}

// ---- the check ----

struct Check {
    uint64_t captured = 0;
    bool exact = false;
    uint64_t firstDifference = 0;
    uint64_t fends = 0;
    uint64_t indexed = 0;
    uint64_t fendsIndexed = 0;  // FENDs of the capture with an entry of their own offset
    bool indexExact = false;
};

// The index against the FENDs of the capture: an entry at each FEND's
// offset and none elsewhere, so none past the capture's end either.
void CheckIndex(const std::string& capture, const std::vector<uint64_t>& fendOffsets, Check& check) {
    const serial::TimeIndex index = serial::LoadTimeIndex(capture.c_str());
    check.indexed = index.Size();
    for (const uint64_t offset : fendOffsets)
        check.fendsIndexed += index.TimeAt(offset).has_value() ? 1u : 0u;
    check.indexExact = check.indexed == check.fends && check.fendsIndexed == check.fends;
}

// Compares the capture with the bytes `next` hands out, one run at a time
// (empty at the stream's end); true when the capture holds them exactly and
// no more.
template <typename Next>
void CompareCapture(const std::string& capture, Next next, Check& check, std::vector<uint64_t>& fendOffsets) {
    FILE* file = std::fopen(capture.c_str(), "rb");
    if (file == nullptr) Fail("cannot read the capture back");
    std::vector<uint8_t> chunk(1 << 20);
    size_t have = 0;
    size_t at = 0;
    bool same = true;
    for (std::span<const uint8_t> run = next(); !run.empty() && same; run = next()) {
        for (const uint8_t byte : run) {
            if (at == have) {
                have = std::fread(chunk.data(), 1, chunk.size(), file);
                at = 0;
                if (have == 0) {
                    same = false;
                    break;
                }
            }
            if (chunk[at] != byte) {
                same = false;
                break;
            }
            if (byte == serial::kFend) {
                ++check.fends;
                fendOffsets.push_back(check.captured);
            }
            ++at;
            ++check.captured;
        }
    }
    if (same && (at < have || std::fgetc(file) != EOF)) same = false;  // more than was sent
    std::fclose(file);
    check.exact = same;
    check.firstDifference = check.captured;
}

Check CheckCapture(const std::string& capture, Stream& stream, const Sent& sent) {
    Check check;
    std::vector<uint64_t> fendOffsets;
    uint64_t k = 0;
    size_t nextCut = 0;
    size_t nextFirst = 0;
    auto next = [&]() -> std::span<const uint8_t> {
        if (k >= sent.frames) return {};
        bool first = false;
        for (; nextFirst < sent.firsts.size() && sent.firsts[nextFirst] <= k; ++nextFirst)
            first = sent.firsts[nextFirst] == k;
        std::span<const uint8_t> line = stream.Line(k, first);
        if (nextCut < sent.cuts.size() && sent.cuts[nextCut].frame == k)
            line = line.first(sent.cuts[nextCut++].bytes);
        ++k;
        return line;
    };
    CompareCapture(capture, next, check, fendOffsets);
    check.exact = check.exact && check.captured == sent.bytes;
    CheckIndex(capture, fendOffsets, check);
    return check;
}

// The numbered frames against what the child's chain handled.
struct Numbered {
    uint64_t whole = 0;
    uint64_t shown = 0;
    uint64_t shared = 0;  // of the whole ones, opened by a shared FEND
    uint64_t sharedShown = 0;
    uint64_t slowShown = 0;
    uint64_t firstMissing = UINT64_MAX;
};

Numbered CheckNumbered(const Stream& stream, const Sent& sent, const Seen& seen) {
    Numbered numbered;
    size_t nextCut = 0;
    size_t nextFirst = 0;
    for (uint64_t k = 0; k < sent.frames; ++k) {
        bool first = false;
        for (; nextFirst < sent.firsts.size() && sent.firsts[nextFirst] <= k; ++nextFirst)
            first = sent.firsts[nextFirst] == k;
        const bool cut = nextCut < sent.cuts.size() && sent.cuts[nextCut].frame == k;
        if (cut) ++nextCut;
        if (cut || k % 2 == 1) continue;
        const bool shown = seen.Has(k);
        ++numbered.whole;
        numbered.shown += shown ? 1 : 0;
        if (stream.SharesFend(k, first)) {
            ++numbered.shared;
            numbered.sharedShown += shown ? 1 : 0;
        }
        if (!shown && numbered.firstMissing == UINT64_MAX) numbered.firstMissing = k;
    }
    for (const Slow& slow : sent.slow) numbered.slowShown += seen.Has(slow.frame) ? 1u : 0u;
    return numbered;
}

// A frame cut by a dropped connection is one the program abandons once its
// command byte has come.
uint64_t CutsAbandoned(Stream& stream, const Sent& sent) {
    uint64_t abandoned = 0;
    for (const Cut& cut : sent.cuts) {
        const bool first = std::binary_search(sent.firsts.begin(), sent.firsts.end(), cut.frame);
        abandoned += cut.bytes >= (stream.Line(cut.frame, first)[0] == serial::kFend ? 2u : 1u) ? 1u : 0u;
    }
    return abandoned;
}

double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- the ending phases ----

struct Child {
    pid_t pid = -1;
    Shared* shared = nullptr;
    Seen seen;
};

void* SharedMemory(size_t bytes) {
    void* memory =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) Fail("no shared memory");
    return memory;
}

Child StartProgram(int port, const std::string& capture, const Options& options, uint64_t numbered) {
    std::remove(capture.c_str());
    std::remove(serial::TimeIndexName(capture.c_str()).c_str());
    Child child;
    child.shared = new (SharedMemory(sizeof(Shared))) Shared{};
    child.seen.frames = numbered;
    child.seen.words = static_cast<uint64_t*>(SharedMemory((numbered / 64 + 1) * sizeof(uint64_t)));
    std::fflush(nullptr);
    child.pid = fork();
    if (child.pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
    if (child.pid == 0)
        RunProgram("tcp:127.0.0.1:" + std::to_string(port), capture, options, child.shared, child.seen);
    return child;
}

// The program's own end of `connection`, taken from the program (the
// kernel's pidfd_getfd), so that what it leaves unread outlives it. -1 when
// the kernel does not allow it.
int TakeProgramSocket(pid_t program, int connection) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return -1;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
    if (pidfd < 0) return -1;
    int found = -1;
    const std::string directory = "/proc/" + std::to_string(program) + "/fd";
    DIR* listing = opendir(directory.c_str());
    for (dirent* entry; found < 0 && listing != nullptr && (entry = readdir(listing)) != nullptr;) {
        if (entry->d_name[0] == '.') continue;
        const int theirs = std::atoi(entry->d_name);
        const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, theirs, 0));
        if (copy < 0) continue;
        sockaddr_storage own{};
        socklen_t ownSize = sizeof own;
        if (getsockname(copy, reinterpret_cast<sockaddr*>(&own), &ownSize) == 0 && ownSize == peerSize &&
            std::memcmp(&own, &peer, ownSize) == 0) {
            found = copy;
        } else {
            close(copy);
        }
    }
    if (listing != nullptr) closedir(listing);
    close(pidfd);
    return found;
#else
    static_cast<void>(program);
    static_cast<void>(connection);
    return -1;
#endif
}

struct Ending {
    int signal = 0;
    int endedBy = 0;  // the signal that ended it: SIGINT ends nothing, so SIGQUIT by kill follows
    bool away = false;
    bool goneOnAfterInterrupt = true;
    double floodSeconds = 0;
    double exitMilliseconds = 0;
    int status = -1;  // the way out's exit status, -1 when it was not an exit
    uint64_t sent = 0;
    uint64_t unread = 0;
    bool unreadExact = false;  // the bytes left in the socket are the rest of the stream
    uint64_t shown = 0;
    Check check;
    bool Passed() const {
        return goneOnAfterInterrupt && status == 128 + endedBy && check.exact && unreadExact &&
               check.captured + unread == sent && check.indexExact;
    }
};

Ending RunEnding(int listener, int port, Stream& stream, const Options& options, int signalNumber, bool away,
                 const std::string& capture, std::mt19937& random) {
    Ending ending;
    ending.signal = signalNumber;
    ending.endedBy = signalNumber == SIGINT ? SIGQUIT : signalNumber;
    ending.away = away;
    Options phase = options;
    phase.stallEvery = 0;
    const Child child = StartProgram(port, capture, phase, 0);
    const int connection = Accept(listener);
    const int programSocket = TakeProgramSocket(child.pid, connection);
    if (programSocket < 0)
        Fail("cannot hold the program's socket (pidfd_getfd): " + std::string(std::strerror(errno)));

    std::vector<uint8_t> queued;  // every byte the flood offered, in order
    size_t written = 0;
    const Clock::time_point start = Clock::now();
    const double after =
        std::uniform_real_distribution<double>(options.endingAfter / 2, options.endingAfter * 3 / 2)(random);
    const Clock::time_point signalAt = start + Span(after);
    Clock::time_point endAt = signalAt;
    Clock::time_point killedAt{};
    uint64_t frames = 0;
    int stage = away ? 0 : 1;  // 0: ask for the absence, 1: the signal, 2: SIGQUIT after SIGINT, 3: ending
    int status = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const double elapsed = Seconds(now - start).count();
        const uint64_t due = static_cast<uint64_t>(elapsed * static_cast<double>(options.rate)) + 1;
        for (; frames < due; ++frames) {
            const std::span<const uint8_t> line = stream.Line(frames, frames == 0);
            queued.insert(queued.end(), line.begin(), line.end());
        }
        // Never blocks: the flood runs until the program has ended.
        const ssize_t sentNow =
            send(connection, queued.data() + written, queued.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sentNow > 0) written += static_cast<size_t>(sentNow);
        if (stage == 0 && now >= signalAt - Span(kEndingAwaySeconds / 2)) {
            child.shared->awayAsked.store(true);
            stage = 1;
        } else if (stage == 1 && now >= signalAt && (!away || child.shared->away.load())) {
            ending.floodSeconds = elapsed;
            kill(child.pid, signalNumber);
            killedAt = now;
            if (signalNumber == SIGINT) {
                stage = 2;
                endAt = now + Span(kInterruptGrace + (away ? kEndingAwaySeconds : 0));
            } else {
                stage = 3;
            }
        } else if (stage == 2 && now >= endAt) {
            ending.goneOnAfterInterrupt = waitpid(child.pid, &status, WNOHANG) == 0;
            if (!ending.goneOnAfterInterrupt) break;
            kill(child.pid, SIGQUIT);
            killedAt = now;
            stage = 3;
        }
        if (stage == 3) {
            const pid_t done = waitpid(child.pid, &status, WNOHANG);
            if (done == child.pid) {
                ending.exitMilliseconds =
                    std::chrono::duration<double, std::milli>(Clock::now() - killedAt).count();
                break;
            }
            if (Clock::now() - killedAt > kEndingLimit) {
                kill(child.pid, SIGKILL);
                waitpid(child.pid, &status, 0);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ending.shown = child.shared->shown.load();
    ending.sent = written;

    // What the program left unread is still in its socket, and whatever the
    // flood's own buffer held behind it.
    shutdown(connection, SHUT_WR);
    std::vector<uint8_t> unread;
    std::vector<uint8_t> chunk(1 << 16);
    for (pollfd waiting{programSocket, POLLIN, 0}; poll(&waiting, 1, 5000) > 0;) {
        const ssize_t got = read(programSocket, chunk.data(), chunk.size());
        if (got <= 0) break;
        unread.insert(unread.end(), chunk.begin(), chunk.begin() + got);
    }
    close(programSocket);
    close(connection);
    ending.unread = unread.size();

    std::vector<uint64_t> fendOffsets;
    bool given = false;
    auto next = [&]() -> std::span<const uint8_t> {
        if (given) return {};
        given = true;
        // Only the bytes before the first of those left unread.
        const size_t read = written >= unread.size() ? written - unread.size() : 0;
        return std::span<const uint8_t>(queued.data(), read);
    };
    CompareCapture(capture, next, ending.check, fendOffsets);
    ending.check.exact = ending.check.exact && ending.check.captured + unread.size() == written;
    ending.unreadExact = ending.check.captured + unread.size() == written &&
                         std::equal(unread.begin(), unread.end(),
                                    queued.begin() + static_cast<ptrdiff_t>(ending.check.captured));
    CheckIndex(capture, fendOffsets, ending.check);
    munmap(child.shared, sizeof(Shared));
    munmap(child.seen.words, sizeof(uint64_t));
    return ending;
}

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGABRT: return "SIGABRT";
        case SIGSEGV: return "SIGSEGV";
        default: return "?";
    }
}

void PrintEnding(const Ending& ending) {
    std::printf("  end %-7s after %.1f s of flood, the main flow %s:", SignalName(ending.signal),
                ending.floodSeconds, ending.away ? "away" : "there");
    if (ending.signal == SIGINT) {
        std::printf(" %s, then SIGQUIT by kill;",
                    ending.goneOnAfterInterrupt ? "ignored" : "ENDED THE PROGRAM");
    }
    std::printf(" way out status %d after %.0f ms%s\n", ending.status, ending.exitMilliseconds,
                ending.status == 128 + ending.endedBy ? "" : ": NOT 128 + THE SIGNAL");
    if (ending.check.exact && ending.unreadExact) {
        std::printf(
            "            capture %llu bytes, byte for byte what the program had read (%llu sent, %llu left "
            "unread)\n",
            static_cast<unsigned long long>(ending.check.captured),
            static_cast<unsigned long long>(ending.sent), static_cast<unsigned long long>(ending.unread));
    } else {
        std::printf(
            "            capture %llu bytes: NOT what the program had read (%llu sent, %llu left unread)\n",
            static_cast<unsigned long long>(ending.check.captured),
            static_cast<unsigned long long>(ending.sent), static_cast<unsigned long long>(ending.unread));
    }
    std::printf("            index %llu entries for %llu FENDs%s; %llu frames shown\n",
                static_cast<unsigned long long>(ending.check.indexed),
                static_cast<unsigned long long>(ending.check.fends),
                ending.check.indexExact ? ", none past the capture's end" : ": NOT ONE AT EACH FEND",
                static_cast<unsigned long long>(ending.shown));
}

constexpr const char* kUsage =
    "usage: quorven-bench-soak [--seconds S] [--rate FRAMES] [--stall-every S] [--stop-every S]\n"
    "                          [--reconnect-every S] [--shared-fends SHARE] [--slow-every S]\n"
    "                          [--endings LIST] [--ending-rounds N] [--ending-after S]\n"
    "                          [--directory DIR] [--keep] [--seed N] [--smoke]\n"
    "  --seconds          length of the flood (60; 3600 for the figures of bench/README.md)\n"
    "  --rate             frames a second (1000)\n"
    "  --stall-every      mean seconds between the main flow's absences of 0.3 to 2.5 s (7; 0: none);\n"
    "                     each fault comes at a half to one and a half times its mean\n"
    "  --stop-every       mean seconds between stops of 0.1 to 1 s, SIGSTOP then SIGCONT (11; 0: none)\n"
    "  --reconnect-every  mean seconds between dropped connections, two in three mid-frame (13; 0: none)\n"
    "  --shared-fends     share of the frames, in runs of 16, whose opening FEND is the closing FEND\n"
    "                     of the frame before (0.5; 0: none)\n"
    "  --slow-every       mean seconds between slow frames: one frame in 9 pieces 0.4 to 0.8 s apart,\n"
    "                     the flood held meanwhile (20; 0: none)\n"
    "  --endings          signals that end a short phase of flood each, from TERM, HUP, INT, QUIT,\n"
    "                     ABRT, SEGV, comma-separated (TERM,HUP,INT,ABRT,SEGV; none: no phase); INT must\n"
    "                     end nothing, so QUIT by kill ends that phase\n"
    "  --ending-rounds    times the list is run, the main flow away at the signal in every other phase (2)\n"
    "  --ending-after     mean seconds of flood before a phase's signal (2)\n"
    "  --directory        where the capture and its index are written (a new one in /tmp)\n"
    "  --keep             leave the capture and its index there\n"
    "  --smoke            six seconds with a stall and a stop about every second, a reconnect every\n"
    "                     1.5 s and a slow frame or two, then one phase for each ending signal";

bool ParseEndings(const std::string& text, std::vector<int>& endings) {
    endings.clear();
    if (text == "none") return true;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string name = text.substr(at, comma - at);
        static constexpr std::pair<const char*, int> kNames[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP},
                                                                 {"INT", SIGINT},   {"QUIT", SIGQUIT},
                                                                 {"ABRT", SIGABRT}, {"SEGV", SIGSEGV}};
        const auto found = std::find_if(std::begin(kNames), std::end(kNames),
                                        [&](const auto& entry) { return name == entry.first; });
        if (found == std::end(kNames)) return false;
        endings.push_back(found->second);
        at = comma + 1;
    }
    return !endings.empty();
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        auto number = [&](double lowest, double highest) {
            const double value = std::atof(argv[++i]);
            if (value < lowest || value > highest)
                Fail(option + " wants " + std::to_string(lowest) + " to " + std::to_string(highest));
            return value;
        };
        if (option == "--smoke") {
            options.seconds = 6;
            options.stallEvery = 1;
            options.stopEvery = 1;
            options.reconnectEvery = 1.5;
            options.slowEvery = 1;
            options.endingRounds = 1;
            options.endingAfter = 0.6;
        } else if (option == "--keep") {
            options.keep = true;
        } else if (option == "--seconds" && hasValue) {
            options.seconds = number(1, 86400);
        } else if (option == "--rate" && hasValue) {
            options.rate = static_cast<long>(number(1, 100000));
        } else if (option == "--stall-every" && hasValue) {
            options.stallEvery = number(0, 86400);
        } else if (option == "--stop-every" && hasValue) {
            options.stopEvery = number(0, 86400);
        } else if (option == "--reconnect-every" && hasValue) {
            options.reconnectEvery = number(0, 86400);
        } else if (option == "--shared-fends" && hasValue) {
            options.shared = number(0, 1);
        } else if (option == "--slow-every" && hasValue) {
            options.slowEvery = number(0, 86400);
        } else if (option == "--endings" && hasValue) {
            if (!ParseEndings(argv[++i], options.endings))
                Fail("--endings wants TERM, HUP, INT, QUIT, ABRT, SEGV, comma-separated, or none");
        } else if (option == "--ending-rounds" && hasValue) {
            options.endingRounds = static_cast<int>(number(1, 100));
        } else if (option == "--ending-after" && hasValue) {
            options.endingAfter = number(0.1, 60);
        } else if (option == "--directory" && hasValue) {
            options.directory = argv[++i];
        } else if (option == "--seed" && hasValue) {
            options.seed = static_cast<unsigned>(number(0, 1e9));
        } else if (option == "--help") {
            std::printf("%s\n", kUsage);
            std::exit(0);
        } else {
            Fail("unknown option or missing value: " + option + "\n" + kUsage);
        }
    }
    if (options.seconds * static_cast<double>(options.rate) > static_cast<double>(kMostNumbered)) {
        Fail("--seconds times --rate wants at most 500000000 frames");
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const bool madeDirectory = options.directory.empty();
    if (madeDirectory) {
        char pattern[] = "/tmp/quorven-soak-XXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail(std::string("mkdtemp: ") + std::strerror(errno));
        options.directory = pattern;
    }
    const std::string capture = options.directory + "/soak.kiss";
    Stream stream(options.shared, options.seed);

    int port = 0;
    const int listener = Listen(port);
    // Room for every frame the flood can send, and its reconnects' cut ones.
    const uint64_t most =
        static_cast<uint64_t>((options.seconds + 10) * static_cast<double>(options.rate)) + 100000;
    const Child child = StartProgram(port, capture, options, most);
    const pid_t program = child.pid;
    Shared* shared = child.shared;

    Sent sent;
    std::atomic<bool> flooding{true};
    const Clock::time_point began = Clock::now();
    std::thread stopper;
    if (options.stopEvery > 0) {
        stopper =
            std::thread(StopAndContinue, program, std::cref(options), std::cref(flooding), std::ref(sent));
    }
    Flood(listener, stream, options, sent);
    flooding.store(false);
    if (stopper.joinable()) stopper.join();
    kill(program, SIGCONT);
    const double floodSeconds = Seconds(Clock::now() - began).count();

    const uint64_t whole = sent.frames - sent.cuts.size();
    const Clock::time_point giveUp = Clock::now() + kDrainLimit;
    while (shared->shown.load() < whole && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double drainSeconds = Seconds(Clock::now() - began).count() - floodSeconds;
    const uint64_t shown = shared->shown.load();
    kill(program, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(program, &status, 0, &usage) != program) Fail("the program was lost");

    const Check check = CheckCapture(capture, stream, sent);
    const Numbered numbered = CheckNumbered(stream, sent, child.seen);
    const uint64_t abandonedExpected = CutsAbandoned(stream, sent);
    const uint64_t abandoned = shared->abandoned.load();
    const double cpu = CpuSeconds(usage);
    std::printf("soak: %.0f s of flood at %ld frames/s (%.0f s more to take what was held back)\n",
                floodSeconds, options.rate, drainSeconds);
    std::printf("  sent      %llu frames, %llu bytes; %llu cut by a dropped connection\n",
                static_cast<unsigned long long>(sent.frames), static_cast<unsigned long long>(sent.bytes),
                static_cast<unsigned long long>(sent.cuts.size()));
    std::printf("  faults    %llu absences of the main flow (%.1f s), %llu stops (%.1f s), %llu reconnects\n",
                static_cast<unsigned long long>(shared->stalls.load()),
                static_cast<double>(shared->stalledMicros.load()) / 1e6,
                static_cast<unsigned long long>(sent.stops), sent.stoppedSeconds,
                static_cast<unsigned long long>(sent.reconnects));
    std::printf("  shown     %llu of %llu whole frames, lost %lld\n", static_cast<unsigned long long>(shown),
                static_cast<unsigned long long>(whole),
                static_cast<long long>(whole) - static_cast<long long>(shown));
    std::printf("  numbered  %llu of %llu whole numbered frames shown, each by its number",
                static_cast<unsigned long long>(numbered.shown),
                static_cast<unsigned long long>(numbered.whole));
    if (numbered.firstMissing != UINT64_MAX)
        std::printf(": frame %llu is missing", static_cast<unsigned long long>(numbered.firstMissing));
    std::printf(
        "\n  shared    %llu frames opened by the FEND that closed the frame before; %llu of their %llu "
        "numbered ones shown\n",
        static_cast<unsigned long long>(sent.sharedFends),
        static_cast<unsigned long long>(numbered.sharedShown),
        static_cast<unsigned long long>(numbered.shared));
    double slowLeast = 0;
    double slowMost = 0;
    for (const Slow& slow : sent.slow) {
        slowLeast = slowLeast == 0 ? slow.seconds : std::min(slowLeast, slow.seconds);
        slowMost = std::max(slowMost, slow.seconds);
    }
    std::printf("  slow      %zu frames sent over %.1f to %.1f s each in %d pieces, %llu of them shown\n",
                sent.slow.size(), slowLeast, slowMost, kSlowPieces,
                static_cast<unsigned long long>(numbered.slowShown));
    std::printf(
        "  abandoned %llu frames by the program's count, %llu cut by a dropped connection after their "
        "command byte\n",
        static_cast<unsigned long long>(abandoned), static_cast<unsigned long long>(abandonedExpected));
    if (check.exact) {
        std::printf("  capture   %llu bytes, byte for byte the bytes sent\n",
                    static_cast<unsigned long long>(check.captured));
    } else {
        std::printf("  capture   DIFFERS from the bytes sent at offset %llu\n",
                    static_cast<unsigned long long>(check.firstDifference));
    }
    std::printf("  index     %llu entries for %llu FENDs%s\n", static_cast<unsigned long long>(check.indexed),
                static_cast<unsigned long long>(check.fends), check.indexExact ? "" : ": NOT ONE EACH");
    std::printf("  program   %.1f s of CPU, %.1f us a frame shown, peak resident %ld kB, way out status %d\n",
                cpu, shown > 0 ? cpu * 1e6 / static_cast<double>(shown) : 0.0, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
    bool wholeRun = check.exact && check.indexExact && shown == whole && numbered.shown == numbered.whole &&
                    numbered.slowShown == sent.slow.size() && abandoned == abandonedExpected;

    std::vector<std::string> endingCaptures;
    std::mt19937 endingRandom(options.seed * 613u + 5u);
    size_t phase = 0;
    for (int round = 0; round < options.endingRounds; ++round) {
        for (const int signalNumber : options.endings) {
            const std::string name = options.directory + "/end-" + std::to_string(phase) + ".kiss";
            endingCaptures.push_back(name);
            const Ending ending =
                RunEnding(listener, port, stream, options, signalNumber, phase % 2 == 1, name, endingRandom);
            PrintEnding(ending);
            std::fflush(stdout);
            wholeRun = wholeRun && ending.Passed();
            ++phase;
        }
    }
    close(listener);

    if (!options.keep) {
        endingCaptures.push_back(capture);
        for (const std::string& name : endingCaptures) {
            std::remove(name.c_str());
            std::remove(serial::TimeIndexName(name.c_str()).c_str());
        }
        if (madeDirectory) rmdir(options.directory.c_str());
    }
    return wholeRun ? 0 : 1;
}
