// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes the terminal is sent: per telemetry frame, per console frame, and
// for a full repaint of the page.
//
// The presenter runs for real, on a pseudo-terminal of 80x25 that this
// program holds the other end of and drains; a serial line to a remote
// operator costs these bytes, so they are the figure that matters. Beside
// them stands the time a present costs the program's flow: handing the
// page to the presenter thread, which writes it. The telemetry frame
// carries the 60 channels of PACSAT's configured page, 40 of them with a
// value different from the frame before; the console frame is a received
// frame's text scrolling the monitor window, and the benchmark counts the
// presents that scrolled it with the terminal's own scrolling region
// instead of writing its rows again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "telemetry/decode_context.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "platform/conio.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console_screen.h"
#include "telemetry/tlm_display.h"

namespace {

// The decoding the frames are read in, as program control keeps it.
telemetry::DecodeContext Context;

constexpr int kIterations = 100;
constexpr int kPacsatChannels = 60;
constexpr int kChangingChannels = 40;
constexpr int kFirstPair = 20;  // behind the AX.25 header and four information bytes

// The presenter sends at most every 10 ms; a frame waits this long so its
// present is not held back.
constexpr auto kPresentPace = std::chrono::milliseconds(11);

// The pseudo-terminal carries its bytes over a kernel work queue, so they
// have all arrived once nothing more came for this long.
constexpr int kQuietMilliseconds = 10;

int Master = -1;
int Slave = -1;
int RealOutput = -1;
bool TerminalStarted = false;

double TelemetryFrameBytes = 0;
double FullRepaintBytes = 0;
int ConsoleFrames = 0;
int ScrolledFrames = 0;  // console frames whose present scrolled with the terminal's scrolling region

// The bytes the terminal was sent, kept in `sent` when one is given.
long Drain(std::string* sent = nullptr) {
    long count = 0;
    char buffer[4096];
    pollfd ready = {Master, POLLIN, 0};
    while (poll(&ready, 1, kQuietMilliseconds) > 0) {
        ssize_t got = read(Master, buffer, sizeof buffer);
        if (got <= 0) break;
        count += got;
        if (sent != nullptr) sent->append(buffer, static_cast<size_t>(got));
    }
    return count;
}

// Whether the bytes scroll with the terminal's own means: a scrolling
// region set (csr, ESC [ top ; bottom r) and the lines moved within it (a
// line feed, indn's ESC [ n S, or deleting lines, ESC [ n M), rather than
// every row of the window written again.
bool ScrollsByTerminal(const std::string& sent) {
    static const std::regex region("\x1b\\[[0-9]+;[0-9]+r");
    static const std::regex moved("\n|\x1b\\[[0-9]*[SM]");
    std::smatch found;
    if (!std::regex_search(sent, found, region)) return false;
    const std::string after = found.suffix().str();
    return std::regex_search(after, moved);
}

bool OpenPseudoTerminal() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return false;
    const char* name = ptsname(Master);
    if (name == nullptr) return false;
    Slave = open(name, O_RDWR | O_NOCTTY);
    if (Slave < 0) return false;
    winsize size = {};
    size.ws_row = platform::kRows;
    size.ws_col = platform::kColumns;
    return ioctl(Slave, TIOCSWINSZ, &size) == 0;
}

// The display takes over standard output when that is a terminal, and the
// benchmark library reports on standard output between benchmarks: each
// benchmark holds the pseudo-terminal as standard output while it runs. (The
// presenter keeps a stream of its own on the terminal from the start.)
class OnPseudoTerminal {
public:
    OnPseudoTerminal() {
        std::cout.flush();
        std::fflush(stdout);
        dup2(Slave, STDOUT_FILENO);
        if (!TerminalStarted) {
            platform::StartTerminal();
            TerminalStarted = true;
        }
        Drain();
    }
    ~OnPseudoTerminal() { dup2(RealOutput, STDOUT_FILENO); }
};

void SetUpTelemetryPage() {
    decode::LoadEquationFile(Context, QUORVEN_EXAMPLES_DIR "/PACSAT");
    decode::LoadLayoutFile(Context, QUORVEN_EXAMPLES_DIR "/PACSAT.CFG");
    platform::ResetVideo();
    screen::ShowPage(screen::kTelemetryPage);
}

decode::ReceivedFrame Frame;
telemetry::TelemetryFields Fields;

// Every channel of the page, the first 40 with a value of their own in each
// frame, the others as they were; shown as the frame chain shows it.
void ShowTelemetryFrame(int number) {
    for (int channel = 0; channel < kPacsatChannels; ++channel) {
        const int step = channel < kChangingChannels ? number : 0;
        Frame.buffer[kFirstPair + 2 * channel] = static_cast<uint8_t>(channel);
        Frame.buffer[kFirstPair + 2 * channel + 1] = static_cast<uint8_t>(step + channel * 17 + 1);
    }
    Frame.count = kFirstPair + 2 * kPacsatChannels;
    telemetry::DecodeTelemetryFrame(Frame, Context.ChannelTable, Context.PowerSummary, Fields);
    telemetry::ShowTelemetryFrame(Context, Fields);
}

void PresentAndCount(benchmark::State& state, long& bytes, std::string* sent = nullptr) {
    std::this_thread::sleep_for(kPresentPace);
    state.ResumeTiming();
    platform::PresentScreen();
    state.PauseTiming();
    bytes += Drain(sent);
}

void TelemetryFrameBench(benchmark::State& state) {
    OnPseudoTerminal terminal;
    SetUpTelemetryPage();
    ShowTelemetryFrame(0);
    long bytes = 0;
    int number = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ShowTelemetryFrame(number++);
        screen::SetPageCursor(screen::kTelemetryPage, 1, 1);  // as after every shown frame
        PresentAndCount(state, bytes);
        state.ResumeTiming();
    }
    TelemetryFrameBytes = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["bytes_per_frame"] = TelemetryFrameBytes;
}

void FullRepaintBench(benchmark::State& state) {
    OnPseudoTerminal terminal;
    SetUpTelemetryPage();
    ShowTelemetryFrame(0);
    std::this_thread::sleep_for(kPresentPace);
    platform::PresentScreen();
    long bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::SuspendTerminal();
        Drain();
        state.ResumeTiming();
        platform::ResumeTerminal();
        state.PauseTiming();
        bytes += Drain();
        state.ResumeTiming();
    }
    FullRepaintBytes = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["bytes_per_repaint"] = FullRepaintBytes;
}

// What the monitor prints of a received frame, header and information; no
// two frames alike, as no two telemetry or broadcast frames are.
void PrintConsoleFrame(int number) {
    char text[160];
    switch (number % 3) {
        case 0:
            std::snprintf(text, sizeof text, "PACSAT-11>PBLIST <UI>:\n\rPB: ABC%03d\n\r", number);
            break;
        case 1:
            std::snprintf(text, sizeof text,
                          "PACSAT-12>BBSTAT <UI>:\n\rOpen %d: ABCDEF-1 GHIJK-2 LMNOP-3\n\r", number);
            break;
        default:
            std::snprintf(text, sizeof text,
                          "LUSAT-11>LSTAT <UI>:\n\rI P:0x%04X o:0 l:21 f:11, d:2 st:1 e:0\n\r",
                          number * 37);
            break;
    }
    platform::CPuts(text);
}

void ConsoleFrameBench(benchmark::State& state) {
    OnPseudoTerminal terminal;
    platform::ResetVideo();
    platform::ResetConio();
    screen::DrawMenuLine();
    // A monitor that has been running a while: the window is full of text.
    int number = 0;
    while (number < 12) PrintConsoleFrame(number++);
    std::this_thread::sleep_for(kPresentPace);
    platform::PresentScreen();
    Drain();
    long bytes = 0;
    ConsoleFrames = 0;
    ScrolledFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PrintConsoleFrame(number++);
        std::string sent;
        PresentAndCount(state, bytes, &sent);
        ++ConsoleFrames;
        if (ScrollsByTerminal(sent)) ++ScrolledFrames;
        state.ResumeTiming();
    }
    state.counters["bytes_per_frame"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["scrolled_by_terminal"] = static_cast<double>(ScrolledFrames);
}

BENCHMARK(TelemetryFrameBench)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConsoleFrameBench)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRepaintBench)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!OpenPseudoTerminal()) {
        std::cout << "SKIP: no pseudo-terminal to present on\n";
        return 77;
    }
    // The counts are those of a common terminal type, not of whatever
    // terminal the benchmark happens to be started from.
    setenv("TERM", "xterm-256color", 1);
    RealOutput = dup(STDOUT_FILENO);
    dup2(Slave, STDIN_FILENO);
    benchmark::RunSpecifiedBenchmarks();
    if (TerminalStarted) {
        OnPseudoTerminal terminal;
        platform::StopTerminal();
        Drain();
    }
    if (TelemetryFrameBytes > 0 && FullRepaintBytes > 0) {
        std::printf("telemetry frame changing %d fields / full repaint: %.3f\n", kChangingChannels,
                    TelemetryFrameBytes / FullRepaintBytes);
    }
    if (ConsoleFrames > 0) {
        std::printf("console frames scrolled with the terminal's scrolling region: %d of %d\n", ScrolledFrames,
                    ConsoleFrames);
    }
    benchmark::Shutdown();
    return 0;
}
