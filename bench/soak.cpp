// SPDX-License-Identifier: GPL-3.0-or-later
// The line under a long flood and every fault it meets in a station's day:
// the main flow away (a prompt, the shell), the program stopped and
// continued (Ctrl-Z and fg), the TNC's connection dropped, in the middle of
// a frame or between two. Whatever happens, no byte the line delivered may
// be lost: the capture is compared byte for byte with what the TNC sent,
// every whole frame must be shown, and the time index must name every FEND
// of the capture.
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
// Times are steady_clock; a frame counts as shown when the child's chain
// handled it (its count in shared memory).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_description.h"
#include "control/frame_handling.h"
#include "control/main_loop.h"
#include "control/settings.h"
#include "link/frame_assembly.h"
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/time_index.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kAcceptMilliseconds = 10000;
constexpr auto kDrainLimit = std::chrono::seconds(60);

struct Options {
    double seconds = 60;
    long rate = 1000;             // frames a second
    double stallEvery = 7;        // seconds between the main flow's absences, on average
    double stopEvery = 11;        // ... between stops of the process
    double reconnectEvery = 13;   // ... between dropped connections
    std::string directory;        // where the capture goes; a fresh one in /tmp unless given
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
    std::atomic<bool> ready;
};

// The stream the TNC sends: frame k is the k/2-th frame of the
// demonstration pass when k is odd, a text frame numbered k when it is
// even; a frame cut by a dropped connection stops after `cut` bytes.
class Stream {
public:
    Stream() {
        std::ifstream file(std::string(QUORVEN_EXAMPLES_DIR) + "/demo-pass.txt");
        if (!file) Fail("cannot read the demonstration pass");
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("frame ", 0) == 0) demo_.push_back(Build(line));
        }
        if (demo_.empty()) Fail("the demonstration pass holds no frame");
        numbered_ = Build(R"(frame Q1ABC>CQ; info "SOAK 000000000 " "="*80 "\r")");
        const std::string marker = "SOAK ";
        const auto at = std::search(numbered_.begin(), numbered_.end(), marker.begin(), marker.end());
        digitsAt_ = static_cast<size_t>(at - numbered_.begin()) + marker.size();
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

private:
    static std::vector<uint8_t> Build(const std::string& description) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!capture::BuildCapture(description, bytes, error)) Fail("capture: " + error);
        return bytes;
    }

    std::vector<std::vector<uint8_t>> demo_;
    std::vector<uint8_t> numbered_;
    size_t digitsAt_ = 0;
};

struct Cut {
    uint64_t frame;
    size_t bytes;  // of the frame that went out before the connection dropped
};

// ---- the program ----

void ReleasePort() { serial::RemoveReceiveDriver(serial::SelectedPort); }

// The program's end of the line, the capture on from the start; it runs
// until SIGTERM takes its way out.
[[noreturn]] void RunProgram(const std::string& device, const std::string& capture, const Options& options,
                             Shared* shared) {
    setenv("QUORVEN_COM1", device.c_str(), 1);
    if (chdir(QUORVEN_EXAMPLES_DIR) != 0) Fail("cannot enter the examples directory");
    platform::InstallTerminationHandlers();
    control::ProgramSettings.desqviewMode = true;
    char spec[] = "COM1:9600,N,8,1";
    const serial::PortParse parse = serial::ParsePortSpec(spec);
    serial::SelectedPort = parse.port;
    const std::string failure = platform::SerialInitialise(serial::SelectedPort, parse.lineSettings);
    if (!failure.empty()) Fail(failure);
    serial::InstallReceiveDriver(serial::SelectedPort);
    platform::AddExitHook(ReleasePort);
    if (!platform::OpenStream(serial::CaptureFile, capture.c_str(), "ab") ||
        !serial::OpenCaptureTimeIndex(capture.c_str())) {
        Fail("cannot open the capture " + capture + ": " + std::strerror(errno));
    }
    serial::CaptureActive = true;
    shared->ready.store(true);

    std::mt19937 random(options.seed * 7919u + 1u);
    std::uniform_real_distribution<double> untilStall(options.stallEvery / 2, options.stallEvery * 3 / 2);
    std::uniform_real_distribution<double> stallLength(0.3, 2.5);
    Clock::time_point nextStall = Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(untilStall(random)));
    for (;;) {
        platform::HonourTermination();
        control::ProgramFrame.count = 0;
        control::RunLoopPass();
        if (control::ProgramFrame.count > 0) shared->shown.fetch_add(1, std::memory_order_relaxed);
        if (!serial::CaptureActive) Fail("the capture stopped: " + std::string(std::strerror(serial::CaptureFailure)));
        if (options.stallEvery > 0 && Clock::now() >= nextStall) {
            // Away from the line, as at a prompt: nothing is taken meanwhile.
            const Seconds length(stallLength(random));
            std::this_thread::sleep_for(length);
            shared->stalls.fetch_add(1);
            shared->stalledMicros.fetch_add(static_cast<uint64_t>(length.count() * 1e6));
            nextStall = Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(untilStall(random)));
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
    std::vector<Cut> cuts;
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
        const Clock::time_point next = Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(untilStop(random)));
        while (flooding.load() && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!flooding.load()) break;
        const Seconds length(stopLength(random));
        kill(program, SIGSTOP);
        std::this_thread::sleep_for(length);
        kill(program, SIGCONT);
        ++sent.stops;
        sent.stoppedSeconds += length.count();
    }
}

void Flood(int listener, Stream& stream, const Options& options, Sent& sent) {
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> untilDrop(options.reconnectEvery / 2, options.reconnectEvery * 3 / 2);
    std::bernoulli_distribution cutsAFrame(2.0 / 3.0);
    int connection = Accept(listener);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(Seconds(options.seconds));
    Clock::time_point nextDrop = start + std::chrono::duration_cast<Clock::duration>(Seconds(untilDrop(random)));
    std::vector<uint8_t> batch;
    while (Clock::now() < end) {
        const double elapsed = Seconds(Clock::now() - start).count();
        const uint64_t due = static_cast<uint64_t>(elapsed * static_cast<double>(options.rate)) + 1;
        batch.clear();
        for (; sent.frames < due; ++sent.frames) {
            const std::vector<uint8_t>& frame = stream.Frame(sent.frames);
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
        WriteAll(connection, batch.data(), batch.size());
        sent.bytes += batch.size();
        if (options.reconnectEvery > 0 && Clock::now() >= nextDrop) {
            if (cutsAFrame(random)) {
                const std::vector<uint8_t>& frame = stream.Frame(sent.frames);
                const size_t part = std::uniform_int_distribution<size_t>(1, frame.size() - 1)(random);
                WriteAll(connection, frame.data(), part);
                sent.bytes += part;
                sent.cuts.push_back({sent.frames, part});
                ++sent.frames;
            }
            close(connection);
            connection = Accept(listener);
            ++sent.reconnects;
            nextDrop = Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(untilDrop(random)));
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
    bool indexExact = false;
};

Check CheckCapture(const std::string& capture, Stream& stream, const Sent& sent) {
    Check check;
    FILE* file = std::fopen(capture.c_str(), "rb");
    if (file == nullptr) Fail("cannot read the capture back");
    std::vector<uint8_t> chunk(1 << 20);
    size_t have = 0;
    size_t at = 0;
    bool same = true;
    size_t nextCut = 0;
    for (uint64_t k = 0; k < sent.frames && same; ++k) {
        const std::vector<uint8_t>& frame = stream.Frame(k);
        size_t length = frame.size();
        if (nextCut < sent.cuts.size() && sent.cuts[nextCut].frame == k) length = sent.cuts[nextCut++].bytes;
        for (size_t i = 0; i < length; ++i) {
            if (at == have) {
                have = std::fread(chunk.data(), 1, chunk.size(), file);
                at = 0;
                if (have == 0) {
                    same = false;
                    break;
                }
            }
            if (chunk[at] != frame[i]) {
                same = false;
                break;
            }
            if (frame[i] == serial::kFend) ++check.fends;
            ++at;
            ++check.captured;
        }
    }
    if (same && (at < have || std::fgetc(file) != EOF)) same = false;  // more than was sent
    std::fclose(file);
    check.exact = same && check.captured == sent.bytes;
    check.firstDifference = check.captured;

    const serial::TimeIndex index = serial::LoadTimeIndex(capture.c_str());
    check.indexed = index.Size();
    check.indexExact = check.indexed == check.fends;
    return check;
}

double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr const char* kUsage =
    "usage: quorven-bench-soak [--seconds S] [--rate FRAMES] [--stall-every S] [--stop-every S]\n"
    "                          [--reconnect-every S] [--directory DIR] [--keep] [--seed N] [--smoke]\n"
    "  --seconds          length of the flood (60; 3600 for the figures of bench/README.md)\n"
    "  --rate             frames a second (1000)\n"
    "  --stall-every      mean seconds between the main flow's absences of 0.3 to 2.5 s (7; 0: none);\n"
    "                     each fault comes at a half to one and a half times its mean\n"
    "  --stop-every       mean seconds between stops of 0.1 to 1 s, SIGSTOP then SIGCONT (11; 0: none)\n"
    "  --reconnect-every  mean seconds between dropped connections, two in three mid-frame (13; 0: none)\n"
    "  --directory        where the capture and its index are written (a new one in /tmp)\n"
    "  --keep             leave the capture and its index there\n"
    "  --smoke            four seconds with a stall, a stop and a reconnect about every second";

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        auto number = [&](double lowest, double highest) {
            const double value = std::atof(argv[++i]);
            if (value < lowest || value > highest) Fail(option + " wants " + std::to_string(lowest) + " to " + std::to_string(highest));
            return value;
        };
        if (option == "--smoke") {
            options.seconds = 4;
            options.stallEvery = 1;
            options.stopEvery = 1;
            options.reconnectEvery = 1;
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
    std::remove(capture.c_str());
    std::remove(serial::TimeIndexName(capture.c_str()).c_str());
    Stream stream;

    int port = 0;
    const int listener = Listen(port);
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) Fail("no shared memory");
    Shared* shared = new (memory) Shared{};
    std::fflush(nullptr);
    const pid_t program = fork();
    if (program < 0) Fail(std::string("fork: ") + std::strerror(errno));
    if (program == 0) {
        close(listener);
        RunProgram("tcp:127.0.0.1:" + std::to_string(port), capture, options, shared);
    }

    Sent sent;
    std::atomic<bool> flooding{true};
    const Clock::time_point began = Clock::now();
    std::thread stopper;
    if (options.stopEvery > 0) {
        stopper = std::thread(StopAndContinue, program, std::cref(options), std::cref(flooding), std::ref(sent));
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
    close(listener);

    const Check check = CheckCapture(capture, stream, sent);
    const double cpu = CpuSeconds(usage);
    std::printf("soak: %.0f s of flood at %ld frames/s (%.0f s more to take what was held back)\n", floodSeconds,
                options.rate, drainSeconds);
    std::printf("  sent      %llu frames, %llu bytes; %llu cut by a dropped connection\n",
                static_cast<unsigned long long>(sent.frames), static_cast<unsigned long long>(sent.bytes),
                static_cast<unsigned long long>(sent.cuts.size()));
    std::printf("  faults    %llu absences of the main flow (%.1f s), %llu stops (%.1f s), %llu reconnects\n",
                static_cast<unsigned long long>(shared->stalls.load()),
                static_cast<double>(shared->stalledMicros.load()) / 1e6, static_cast<unsigned long long>(sent.stops),
                sent.stoppedSeconds, static_cast<unsigned long long>(sent.reconnects));
    std::printf("  shown     %llu of %llu whole frames, lost %lld\n", static_cast<unsigned long long>(shown),
                static_cast<unsigned long long>(whole), static_cast<long long>(whole) - static_cast<long long>(shown));
    if (check.exact) {
        std::printf("  capture   %llu bytes, byte for byte the bytes sent\n",
                    static_cast<unsigned long long>(check.captured));
    } else {
        std::printf("  capture   DIFFERS from the bytes sent at offset %llu\n",
                    static_cast<unsigned long long>(check.firstDifference));
    }
    std::printf("  index     %llu entries for %llu FENDs%s\n", static_cast<unsigned long long>(check.indexed),
                static_cast<unsigned long long>(check.fends), check.indexExact ? "" : ": NOT ONE EACH");
    std::printf("  program   %.1f s of CPU, %.1f us a frame shown, peak resident %ld kB, way out status %d\n", cpu,
                shown > 0 ? cpu * 1e6 / static_cast<double>(shown) : 0.0, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    const bool wholeRun = check.exact && check.indexExact && shown == whole;
    if (!options.keep) {
        std::remove(capture.c_str());
        std::remove(serial::TimeIndexName(capture.c_str()).c_str());
        if (madeDirectory) rmdir(options.directory.c_str());
    }
    return wholeRun ? 0 : 1;
}
