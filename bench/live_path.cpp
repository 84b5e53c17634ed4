// SPDX-License-Identifier: GPL-3.0-or-later
// The live path's speed: how many frames a second the program takes from a
// TNC without losing one, and how long a frame takes from the TNC's closing
// FEND to its text standing on the console page.
//
// One process plays both ends. A sender thread is the TNC: the master side
// of a pseudo-terminal, or a KISS TCP listener on 127.0.0.1, writing frames
// at a pace it keeps to the microsecond and noting the time of each write.
// The main thread is the program: the real port opening, reader thread and
// receive ring, and the main loop's own pass with its key test, repeated as
// RunMainLoop repeats it, in the default mode (a busy poll) and in D mode
// (a nap while nothing waits). With --display the page is presented on the
// terminal this runs in (a tmux pane); without it the display is headless.
//
// The flood is the demonstration pass's frames in their order, so every
// display does its share of the work. A frame counts as shown when the
// frames handled so far, in order, match the frames sent (by their
// lengths), so a frame lost anywhere on the way shows as missing from the
// order. A flood
// asked for faster than the program takes frames is held back by the line
// itself (the ring holds the reader, the kernel the sender), so the rate
// that counts is the rate shown. Every flood is bounded in frames and in
// time.
//
// Times are CLOCK_MONOTONIC (steady_clock), microseconds in the report.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
#include "platform/conio.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

// The run's state, as the program's entry makes it (never destroyed).
control::Program& Run = *new control::Program;

using Clock = std::chrono::steady_clock;

constexpr long kMaxFloodFrames = 500000;
constexpr int kAcceptMilliseconds = 5000;
// After the last frame is written, the main flow has this long to show the
// rest.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr auto kFloodTimeLimit = std::chrono::seconds(30);
constexpr int kResyncWindow = 4000;  // frames searched ahead after a loss

enum class Line { kPty, kTcp };

struct Options {
    bool pty = true;
    bool tcp = true;
    bool display = false;
    bool defaultMode = true;
    bool dMode = true;
    std::vector<long> rates = {10000, 20000, 50000, 100000, 200000, 0};
    double seconds = 1.0;
    int latencyFrames = 2000;
    bool smoke = false;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "quorven-bench-live-path: %s\n", what.c_str());
    std::exit(1);
}

std::string Report;  // printed once the terminal is given back

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Report += text;
}

double Micros(Clock::duration span) {
    return std::chrono::duration<double, std::micro>(span).count();
}

// The bytes of a capture split into its frames, each written whole, and
// each frame's content length, which is what the assembly hands on.
struct Flood {
    std::vector<std::vector<uint8_t>> kiss;
    std::vector<int> lengths;
    double meanBytes = 0;
};

std::vector<uint8_t> Capture(const std::string& description) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!capture::BuildCapture(description, bytes, error)) Fail("capture: " + error);
    return bytes;
}

Flood DemonstrationFlood() {
    std::ifstream file(std::string(QUORVEN_EXAMPLES_DIR) + "/demo-pass.txt");
    if (!file) Fail("cannot read the demonstration pass");
    Flood flood;
    std::string line;
    double total = 0;
    while (std::getline(file, line)) {
        if (line.rfind("frame ", 0) != 0) continue;
        std::vector<std::vector<uint8_t>> content;
        std::string error;
        if (!capture::BuildFrames(line, content, error) || content.size() != 1) Fail("capture: " + error);
        flood.kiss.push_back(Capture(line));
        flood.lengths.push_back(static_cast<int>(content[0].size()));
        total += static_cast<double>(flood.kiss.back().size());
    }
    if (flood.kiss.empty()) Fail("the demonstration pass holds no frame");
    flood.meanBytes = total / static_cast<double>(flood.kiss.size());
    return flood;
}

// The TNC's end of the line.
struct TncEnd {
    int fd = -1;        // where frames are written
    int keepOpen = -1;  // the pseudo-terminal's slave, so the line never hangs up
    int listener = -1;
    std::string device;
};

TncEnd OpenTncEnd(Line line) {
    TncEnd end;
    if (line == Line::kPty) {
        char path[128];
        if (openpty(&end.fd, &end.keepOpen, path, nullptr, nullptr) != 0) Fail("no pseudo-terminal");
        termios raw{};
        tcgetattr(end.keepOpen, &raw);
        cfmakeraw(&raw);
        tcsetattr(end.keepOpen, TCSANOW, &raw);
        end.device = path;
        return end;
    }
    end.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (end.listener < 0 || bind(end.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(end.listener, 1) != 0) {
        Fail(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    }
    socklen_t size = sizeof address;
    getsockname(end.listener, reinterpret_cast<sockaddr*>(&address), &size);
    end.device = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return end;
}

// The program's reader connects in the background; frames go once it has.
void AcceptConnection(TncEnd& end) {
    if (end.listener < 0) return;
    pollfd waiting{end.listener, POLLIN, 0};
    if (poll(&waiting, 1, kAcceptMilliseconds) <= 0) Fail("the program never connected");
    end.fd = accept4(end.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (end.fd < 0) Fail(std::string("accept: ") + std::strerror(errno));
    const int on = 1;
    setsockopt(end.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a lone frame goes at once
}

void CloseTncEnd(TncEnd& end) {
    for (int* fd : {&end.fd, &end.keepOpen, &end.listener}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) Fail(std::string("the line refused a write: ") + std::strerror(errno));
        done += static_cast<size_t>(written);
    }
}

// The program's end: the port opening of start-up on the device of COM1,
// without its printed port line.
void OpenProgramEnd(const TncEnd& end, bool dMode) {
    setenv("QUORVEN_COM1", end.device.c_str(), 1);
    Run.settings.desqviewMode = dMode;
    char spec[] = "COM1:9600,N,8,1";
    const serial::PortParse parse = serial::ParsePortSpec(spec);
    Run.live.opened.port = parse.port;
    const std::string failure = platform::SerialInitialise(parse.port, parse.lineSettings);
    if (!failure.empty()) Fail(failure);
    serial::InstallReceiveDriver(parse.port);
}

void CloseProgramEnd() { serial::RemoveReceiveDriver(Run.live.opened.port); }

// One pass of the main loop as RunMainLoop makes it, the key test included;
// true when it handled a frame, whose length is then in `length`.
bool MainLoopPass(int& length) {
    if (platform::KbHit()) platform::GetCh();  // a key typed into the benchmark is dropped
    Run.frame.count = 0;
    control::RunLoopPass(Run);
    length = Run.frame.count;
    return length > 0;
}

struct FloodResult {
    long sent = 0;
    long shown = 0;      // in order
    double sendSeconds = 0;
    double showSeconds = 0;  // first byte written to last frame shown
};

// Sends `frames` frames of the flood at `rate` frames a second (0: as fast
// as the line takes them) and counts the frames shown in order.
FloodResult RunFlood(Line line, bool dMode, const Flood& flood, long rate, long frames) {
    TncEnd end = OpenTncEnd(line);
    OpenProgramEnd(end, dMode);
    AcceptConnection(end);

    std::atomic<bool> sending{true};
    FloodResult result;
    result.sent = frames;
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(20);
    Clock::time_point sendEnd;
    std::thread sender([&] {
        std::this_thread::sleep_until(start);
        std::vector<uint8_t> batch;
        long next = 0;
        while (next < frames) {
            long due = frames;
            if (rate > 0) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                due = std::min(frames, static_cast<long>(elapsed * static_cast<double>(rate)) + 1);
            }
            batch.clear();
            for (; next < due; ++next) {
                const std::vector<uint8_t>& frame = flood.kiss[static_cast<size_t>(next) % flood.kiss.size()];
                batch.insert(batch.end(), frame.begin(), frame.end());
            }
            if (!batch.empty()) WriteAll(end.fd, batch);
            if (rate > 0 && next < frames) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        sendEnd = Clock::now();
        sending.store(false, std::memory_order_release);
    });

    long expected = 0;  // index of the next frame the order expects
    Clock::time_point lastShown = start;
    Clock::time_point quiet = Clock::time_point::max();
    const Clock::time_point limit = start + kFloodTimeLimit;
    while (expected < frames) {
        int length = 0;
        if (MainLoopPass(length)) {
            lastShown = Clock::now();
            // In order, or after a loss the next frame of the same length
            // within reach: a frame lost on the way is not shown.
            for (long look = expected; look < std::min(frames, expected + kResyncWindow); ++look) {
                if (flood.lengths[static_cast<size_t>(look) % flood.lengths.size()] == length) {
                    ++result.shown;
                    expected = look + 1;
                    break;
                }
            }
        }
        const Clock::time_point now = Clock::now();
        if (!sending.load(std::memory_order_acquire)) {
            if (quiet == Clock::time_point::max()) quiet = now + kDrainTime;
            if (now > quiet && !serial::ReceiveDataWaiting(Run.live.opened.port)) break;
        }
        if (now > limit) break;
    }
    sender.join();
    result.sendSeconds = std::chrono::duration<double>(sendEnd - start).count();
    result.showSeconds = std::chrono::duration<double>(lastShown - start).count();
    CloseProgramEnd();
    CloseTncEnd(end);
    return result;
}

struct LatencyResult {
    std::vector<double> micros;
    int missing = 0;
};

bool PageShows(const char* text) {
    const platform::VideoPage& page = platform::Video.pages[0];
    const size_t length = std::strlen(text);
    for (int row = 0; row < platform::kRows; ++row) {
        char line[platform::kColumns + 1];
        for (int column = 0; column < platform::kColumns; ++column) {
            line[column] = static_cast<char>(page.cells[row][column].character);
        }
        line[platform::kColumns] = '\0';
        if (length <= platform::kColumns && std::strstr(line, text) != nullptr) return true;
    }
    return false;
}

// One frame at a time, each after the one before has been shown and a
// pause of 0.5 to 2.5 ms, so the frames fall anywhere in the presenter's
// pace and the idle nap.
LatencyResult RunLatency(Line line, bool dMode, int count) {
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < count; ++i) {
        char statement[96];
        std::snprintf(statement, sizeof statement, "frame Q1ABC>CQ; info \"Latency %05d\\r\"", i);
        frames.push_back(Capture(statement));
    }
    TncEnd end = OpenTncEnd(line);
    OpenProgramEnd(end, dMode);
    AcceptConnection(end);

    std::vector<Clock::time_point> written(static_cast<size_t>(count));
    std::atomic<int> wrote{0};
    std::atomic<int> shown{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        unsigned seed = 12345;
        for (int i = 0; i < count && !stop.load(); ++i) {
            seed = seed * 1103515245u + 12345u;
            std::this_thread::sleep_for(std::chrono::microseconds(500 + (seed >> 8) % 2000));
            written[static_cast<size_t>(i)] = Clock::now();
            wrote.store(i + 1, std::memory_order_release);
            WriteAll(end.fd, frames[static_cast<size_t>(i)]);
            const Clock::time_point give = Clock::now() + std::chrono::milliseconds(100);
            while (shown.load(std::memory_order_acquire) <= i && Clock::now() < give && !stop.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    });

    LatencyResult result;
    int next = 0;
    const Clock::time_point limit = Clock::now() + kFloodTimeLimit;
    Clock::time_point lastProgress = Clock::now();
    while (next < count && Clock::now() < limit) {
        int length = 0;
        if (MainLoopPass(length)) {
            const Clock::time_point now = Clock::now();
            const int sent = wrote.load(std::memory_order_acquire);
            char marker[32];
            std::snprintf(marker, sizeof marker, "Latency %05d", sent - 1);
            if (sent > next && PageShows(marker)) {
                result.micros.push_back(Micros(now - written[static_cast<size_t>(sent - 1)]));
            } else {
                ++result.missing;
            }
            next = sent;
            shown.store(sent, std::memory_order_release);
            lastProgress = now;
        } else if (wrote.load() > next && Clock::now() - lastProgress > std::chrono::milliseconds(100)) {
            ++result.missing;  // the sender gave up waiting for it
            next = wrote.load();
            lastProgress = Clock::now();
        }
    }
    stop.store(true);
    sender.join();
    result.missing += count - next;
    CloseProgramEnd();
    CloseTncEnd(end);
    return result;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

const char* LineName(Line line) { return line == Line::kPty ? "pty" : "tcp"; }

const char* ModeName(bool dMode) { return dMode ? "D-mode" : "default"; }

void MeasureFloods(Line line, bool dMode, const Flood& flood, const Options& options) {
    double highestWhole = -1;  // frames a second shown, of floods that lost nothing
    for (long rate : options.rates) {
        long frames = rate > 0 ? static_cast<long>(static_cast<double>(rate) * options.seconds)
                               : static_cast<long>(200000 * options.seconds);
        frames = std::clamp(frames, 1L, kMaxFloodFrames);
        const FloodResult result = RunFlood(line, dMode, flood, rate, frames);
        const long lost = result.sent - result.shown;
        const double sentRate = static_cast<double>(result.sent) / std::max(1e-9, result.sendSeconds);
        const double shownRate = static_cast<double>(result.shown) / std::max(1e-9, result.showSeconds);
        Say("flood %s %s %s: asked %7ld frames/s, sent %7ld at %8.0f/s (%6.1f MB/s), shown %7ld at %8.0f/s, "
            "lost %ld\n",
            LineName(line), ModeName(dMode), options.display ? "display" : "headless", rate, result.sent, sentRate,
            sentRate * flood.meanBytes / 1e6, result.shown, shownRate, lost);
        if (lost == 0) highestWhole = std::max(highestWhole, shownRate);
    }
    if (highestWhole > 0) {
        Say("highest sustained rate without loss, %s %s %s: %.0f frames/s = %.2f x the goal of 50000\n",
            LineName(line), ModeName(dMode), options.display ? "display" : "headless", highestWhole,
            highestWhole / 50000.0);
    } else {
        Say("highest sustained rate without loss, %s %s %s: none of the rates tried\n", LineName(line),
            ModeName(dMode), options.display ? "display" : "headless");
    }
}

void MeasureLatency(Line line, bool dMode, const Options& options) {
    const LatencyResult result = RunLatency(line, dMode, options.latencyFrames);
    const double median = Percentile(result.micros, 0.5);
    Say("latency %s %s %s: %zu frames, median %.0f us (%.2f of the 1 ms goal), 99th percentile %.0f us, "
        "missing %d\n",
        LineName(line), ModeName(dMode), options.display ? "display" : "headless",
        result.micros.size(), median, median / 1000.0, Percentile(result.micros, 0.99), result.missing);
}

bool ParseRates(const char* text, std::vector<long>& rates) {
    rates.clear();
    std::string list = text;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        char* end = nullptr;
        const long rate = std::strtol(list.c_str() + start, &end, 10);
        if (end != list.c_str() + comma || rate < 0) return false;
        rates.push_back(rate);
        start = comma + 1;
    }
    return !rates.empty();
}

constexpr const char* kUsage =
    "usage: quorven-bench-live-path [--line pty|tcp|both] [--mode default|d|both] [--display]\n"
    "                               [--rates N,N,...] [--seconds S] [--latency FRAMES] [--smoke]\n"
    "  --rates    frames a second of each flood, 0 as fast as the line takes them\n"
    "             (10000,20000,50000,100000,200000,0)\n"
    "  --seconds  length of each flood (1)\n"
    "  --latency  frames sent one at a time for the latency (2000; 0 leaves it out)\n"
    "  --display  present the page on this terminal (run it in tmux)\n"
    "  --smoke    one short run of everything";

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--display") {
            options.display = true;
        } else if (option == "--smoke") {
            options.smoke = true;
            options.rates = {2000, 0};
            options.seconds = 0.05;
            options.latencyFrames = 20;
        } else if (option == "--line" && hasValue) {
            const std::string line = argv[++i];
            options.pty = line == "pty" || line == "both";
            options.tcp = line == "tcp" || line == "both";
            if (!options.pty && !options.tcp) Fail("--line wants pty, tcp or both");
        } else if (option == "--mode" && hasValue) {
            const std::string mode = argv[++i];
            options.defaultMode = mode == "default" || mode == "both";
            options.dMode = mode == "d" || mode == "both";
            if (!options.defaultMode && !options.dMode) Fail("--mode wants default, d or both");
        } else if (option == "--rates" && hasValue) {
            if (!ParseRates(argv[++i], options.rates)) Fail("--rates wants frames a second, comma-separated");
        } else if (option == "--seconds" && hasValue) {
            options.seconds = std::atof(argv[++i]);
            if (options.seconds <= 0 || options.seconds > 10) Fail("--seconds wants 0 to 10");
        } else if (option == "--latency" && hasValue) {
            options.latencyFrames = std::atoi(argv[++i]);
            if (options.latencyFrames < 0 || options.latencyFrames > 100000) Fail("--latency wants 0 to 100000");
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
    const Options options = ParseOptions(argc, argv);
    const Flood flood = DemonstrationFlood();
    if (chdir(QUORVEN_EXAMPLES_DIR) != 0) Fail("cannot enter the examples directory");
    std::signal(SIGPIPE, SIG_IGN);
    platform::InstallTerminationHandlers();
    if (options.display) {
        if (!isatty(STDIN_FILENO) && access("/dev/tty", R_OK | W_OK) != 0) Fail("--display wants a terminal");
        platform::StartTerminal();
    }
    Say("flood: the demonstration pass, %zu frames, %.1f bytes a frame on the line\n", flood.kiss.size(),
        flood.meanBytes);
    std::vector<Line> lines;
    if (options.pty) lines.push_back(Line::kPty);
    if (options.tcp) lines.push_back(Line::kTcp);
    for (Line line : lines) {
        if (options.defaultMode) MeasureFloods(line, false, flood, options);
        if (options.dMode) MeasureFloods(line, true, flood, options);
    }
    if (options.latencyFrames > 0) {
        for (Line line : lines) {
            if (options.defaultMode) MeasureLatency(line, false, options);
            if (options.dMode) MeasureLatency(line, true, options);
        }
    }
    if (options.display) platform::StopTerminal();
    std::fputs(Report.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}
