// SPDX-License-Identifier: GPL-3.0-or-later
// The frame chain's speed: de-framing a capture beside one pass of memchr
// over the same bytes, each step and display per frame, and the whole
// decode chain from the file reader to the page model.
//
// The capture is the demonstration pass's frames, repeated in their order
// until there are --capture_frames of them (100,000 unless told), made at
// start-up with the capture maker's reader and written to a temporary
// directory. The satellite files are read from examples/, as the program
// reads them from its current directory. Nothing is presented: the page
// model is the end of the chain.
//
// Per-frame figures include restoring the frame buffer and the frame text
// from a snapshot (two small copies, measured alone as RestoreOnly), since
// the formatter and some displays change them in place. SatelliteChange is
// one change of satellite: its two files looked at and, the files being as
// they were, their kept tables copied in. The chain counts the changes it
// meets.
//
// ExportOneSatellite and ExportTakingTurns run the export's decoding over
// frames that each name their satellite: one satellite's frames alone, and
// two satellites' frames taking turns every 10 frames, as a station hears
// two satellites that fly in one orbit. Both use the same frames in the same
// number, so their ratio is what the changes of satellite cost.
//
// MinimalDecoder is the least a decoder of ExportOneSatellite's frames must
// do, written by hand for these frames alone: the two addresses as text, the
// satellite found by its call in a table, and a telemetry frame's readings
// converted by the satellite's equations (read once before the timing) into
// values and their three-decimal texts. No files are looked at, no record is
// built, nothing else is read from a frame; the export's decoding beside it
// is what the rest of the chain costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture_description.h"
#include "chain/frame_chain.h"
#include "telemetry/decode_context.h"
#include "telemetry/tlm_display.h"
#include "decode/ax25_header.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "export/pass_decoder.h"
#include "link/frame_assembly.h"
#include "platform/conio.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/console_screen.h"

namespace {

// The decoding the frames are read in, as program control keeps it.
telemetry::DecodeContext Context;
decode::SatelliteFileCache Files;

constexpr long kDefaultFrames = 100000;
constexpr const char* kFramesFlag = "--capture_frames=";

std::string CapturePath;
std::vector<uint8_t> CaptureBytes;
std::vector<std::vector<uint8_t>> PassFrames;  // one pass, in its order
long CaptureFrames = 0;

// The frame record every benchmark works on, and what the displays make of it.
decode::ReceivedFrame Frame;
chain::FrameOutcome Outcome;

// The state a display finds after the formatter and the identification.
struct Snapshot {
    uint8_t buffer[serial::kFrameBufferSize];
    char text[decode::kFrameTextSize];
    int16_t count;
    long infoOffset;   // infoPointer into the buffer, or -1
    long fieldOffset;  // infoField into the buffer, or -1
    uint8_t satellite;
    chain::Display display;
};
std::vector<Snapshot> Snapshots;

double DeframeBytesPerSecond = 0;
double MemchrBytesPerSecond = 0;
double ChainFramesPerSecond = 0;
double ChangesPerSecond = 0;
double TelemetryFramesPerSecond = 0;
double OneSatelliteFramesPerSecond = 0;
double TakingTurnsFramesPerSecond = 0;
double MinimalFramesPerSecond = 0;
long ChainChanges = 0;  // changes of satellite in one decoding of the capture

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "quorven-bench-frame-chain: %s\n", what.c_str());
    std::exit(1);
}

// The frame statements of the demonstration pass, one a line.
std::vector<std::string> PassStatements() {
    std::ifstream file(std::string(QUORVEN_EXAMPLES_DIR) + "/demo-pass.txt");
    if (!file) Fail("cannot read the demonstration pass");
    std::vector<std::string> statements;
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("frame ", 0) == 0) statements.push_back(line);
    }
    if (statements.empty()) Fail("the demonstration pass holds no frame");
    return statements;
}

void MakeCapture(long frames) {
    const std::vector<std::string> statements = PassStatements();
    std::string description;
    std::string pass;
    for (const std::string& statement : statements) pass += statement + "\n";
    for (long i = 0; i < frames; ++i) {
        description += statements[static_cast<size_t>(i) % statements.size()];
        description += '\n';
    }
    std::string error;
    if (!capture::BuildCapture(description, CaptureBytes, error)) Fail("capture: " + error);
    if (!capture::BuildFrames(pass, PassFrames, error)) Fail("capture: " + error);

    char directory[] = "/tmp/quorven-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr) Fail("cannot make a temporary directory");
    CapturePath = std::string(directory) + "/chain.kiss";
    std::ofstream out(CapturePath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(CaptureBytes.data()),
              static_cast<std::streamsize>(CaptureBytes.size()));
    if (!out) Fail("cannot write " + CapturePath);
    CaptureFrames = frames;
}

void RemoveCapture() {
    std::remove(CapturePath.c_str());
    rmdir(CapturePath.substr(0, CapturePath.find_last_of('/')).c_str());
}

long OffsetInBuffer(const char* pointer) {
    const char* start = reinterpret_cast<const char*>(Frame.buffer);
    if (pointer < start || pointer >= start + serial::kFrameBufferSize) return -1;
    return pointer - start;
}

char* PointerInBuffer(long offset) {
    return offset < 0 ? nullptr : reinterpret_cast<char*>(Frame.buffer) + offset;
}

// The identification as the chain runs it: on a change, the satellite's
// files through the program's cache.
decode::Identification IdentifyAndLoad(const char* text) {
    const decode::Identification identification = decode::IdentifySatellite(Context, text);
    if (identification == decode::Identification::Changed) {
        decode::LoadSatelliteFiles(Context, Files);
    }
    return identification;
}

// One pass through the formatter and the identification, keeping what each
// frame leaves behind and where the decode dispatch sends it.
void TakeSnapshots() {
    Context.CurrentSatellite = decode::kNoSatellite;
    for (const std::vector<uint8_t>& frame : PassFrames) {
        Snapshot snapshot{};
        std::memcpy(Frame.buffer, frame.data(), frame.size());
        Frame.count = static_cast<int16_t>(frame.size());
        decode::FormatFrameText(Frame);
        IdentifyAndLoad(Frame.text);
        std::memcpy(snapshot.buffer, Frame.buffer, sizeof snapshot.buffer);
        std::memcpy(snapshot.text, Frame.text, sizeof snapshot.text);
        snapshot.count = Frame.count;
        snapshot.infoOffset = OffsetInBuffer(Frame.infoPointer);
        snapshot.fieldOffset = OffsetInBuffer(Frame.infoField);
        snapshot.satellite = Context.CurrentSatellite;
        snapshot.display = chain::DispatchFrame(Frame, Context, chain::FrameMode::Decode, Outcome);
        Snapshots.push_back(snapshot);
    }
}

void Restore(const Snapshot& snapshot) {
    std::memcpy(Frame.buffer, snapshot.buffer, sizeof snapshot.buffer);
    std::memcpy(Frame.text, snapshot.text, sizeof snapshot.text);
    Frame.count = snapshot.count;
    Frame.infoPointer = PointerInBuffer(snapshot.infoOffset);
    Frame.infoField = PointerInBuffer(snapshot.fieldOffset);
}

// The frames that go to one display, all of the satellite heard first among
// them, whose files are then loaded as the identification would load them.
std::vector<const Snapshot*> FramesFor(chain::Display display) {
    std::vector<const Snapshot*> chosen;
    for (const Snapshot& snapshot : Snapshots) {
        if (snapshot.display != display) continue;
        if (!chosen.empty() && snapshot.satellite != chosen.front()->satellite) continue;
        chosen.push_back(&snapshot);
    }
    if (chosen.empty()) return chosen;
    Context.CurrentSatellite = decode::kNoSatellite;
    IdentifyAndLoad(chosen.front()->text);
    return chosen;
}

void DeframeCapture(benchmark::State& state) {
    long frames = 0;
    for (auto _ : state) {
        platform::Stream* input = nullptr;
        if (!platform::OpenStream(input, CapturePath.c_str(), "rb")) {
            state.SkipWithError("cannot open the capture");
            return;
        }
        serial::KissDeframer deframer{Frame.buffer};
        while (serial::ReadFileFrame(deframer, input) >= 0) ++frames;
        platform::CloseStream(input);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(CaptureBytes.size()));
    state.SetItemsProcessed(frames);
}

// The limit: one pass over the same bytes in memory, stopping at each FEND.
void MemchrLimit(benchmark::State& state) {
    for (auto _ : state) {
        long fends = 0;
        const uint8_t* p = CaptureBytes.data();
        const uint8_t* end = p + CaptureBytes.size();
        while ((p = static_cast<const uint8_t*>(std::memchr(p, serial::kFend, static_cast<size_t>(end - p))))) {
            ++fends;
            ++p;
        }
        benchmark::DoNotOptimize(fends);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(CaptureBytes.size()));
}

void RestoreOnly(benchmark::State& state) {
    size_t next = 0;
    for (auto _ : state) {
        Restore(Snapshots[next]);
        next = (next + 1) % Snapshots.size();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void FormatFrameText(benchmark::State& state) {
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& frame = PassFrames[next];
        std::memcpy(Frame.buffer, frame.data(), frame.size());
        Frame.count = static_cast<int16_t>(frame.size());
        decode::FormatFrameText(Frame);
        next = (next + 1) % PassFrames.size();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Through the pass in its order, so the changes of satellite and their file
// loads come as often as in the pass.
void IdentifySatellite(benchmark::State& state) {
    size_t next = 0;
    Context.CurrentSatellite = decode::kNoSatellite;
    for (auto _ : state) {
        Restore(Snapshots[next]);
        IdentifyAndLoad(Frame.text);
        next = (next + 1) % Snapshots.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// A change of satellite with its two files looked at: the first frames of two
// satellites of the pass, one after the other, so every call is a change.
void SatelliteChange(benchmark::State& state) {
    std::vector<const Snapshot*> firsts;
    for (const Snapshot& snapshot : Snapshots) {
        if (firsts.empty() || snapshot.satellite != firsts.back()->satellite) firsts.push_back(&snapshot);
        if (firsts.size() == 2) break;
    }
    if (firsts.size() < 2) {
        state.SkipWithError("the pass names fewer than two satellites");
        return;
    }
    Context.CurrentSatellite = decode::kNoSatellite;
    size_t next = 0;
    for (auto _ : state) {
        if (IdentifyAndLoad(firsts[next]->text) != decode::Identification::Changed) {
            state.SkipWithError("a frame of the other satellite changed nothing");
            return;
        }
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void Display(benchmark::State& state, chain::Display display, void (*show)(const Snapshot&)) {
    const std::vector<const Snapshot*> frames = FramesFor(display);
    if (frames.empty()) {
        state.SkipWithError("the pass has no such frame");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        Restore(*frames[next]);
        show(*frames[next]);
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_in_pass"] = static_cast<double>(frames.size());
}

void ShowDispatched(const Snapshot&) { chain::DispatchFrame(Frame, Context, chain::FrameMode::Decode, Outcome); }

// The live path's console print, over every frame of the pass.
void PrintFrameText(benchmark::State& state) {
    platform::ResetConio();
    platform::Window(1, 1, 80, 24);
    size_t next = 0;
    for (auto _ : state) {
        Restore(Snapshots[next]);
        platform::GotoXY(1, 24);
        chain::PrintFrameText(Frame);
        next = (next + 1) % Snapshots.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void WodMarker(benchmark::State& state) {
    std::vector<const Snapshot*> frames;
    for (const Snapshot& snapshot : Snapshots) {
        if (std::strstr(snapshot.text, "-1>WOD") != nullptr) frames.push_back(&snapshot);
    }
    if (frames.empty()) {
        state.SkipWithError("the pass has no WOD frame");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        Restore(*frames[next]);
        chain::MarkWodFrame(Frame, Context, chain::FrameMode::Decode);
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// The decode-file mode's loop from the file reader to the page model, as
// the F key runs it, without the key waits after status frames.
void DecodeChain(benchmark::State& state) {
    long frames = 0;
    long changes = 0;
    for (auto _ : state) {
        platform::Stream* input = nullptr;
        if (!platform::OpenStream(input, CapturePath.c_str(), "rb")) {
            state.SkipWithError("cannot open the capture");
            return;
        }
        Context.CurrentSatellite = decode::kNoSatellite;
        serial::KissDeframer deframer{Frame.buffer};
        while ((Frame.count = serial::ReadFileFrame(deframer, input)) >= 0) {
            ++frames;
            chain::RunFrameChain(Frame, Context, Files, chain::FrameMode::Decode, Outcome);
            if (Context.SatelliteChanged) {
                ++changes;
                const char* name = decode::SatelliteTable[Context.CurrentSatellite];
                screen::WriteStringAt(screen::kTelemetryPage, 63, 1, screen::kNormal, "                 ");
                screen::WriteStringAt(screen::kTelemetryPage, 80 - static_cast<int>(std::strlen(name)), 1,
                                      screen::kNormal, name);
                Context.SatelliteChanged = 0;
            }
            screen::SetPageCursor(screen::kTelemetryPage, 1, 1);
        }
        platform::CloseStream(input);
    }
    if (frames != CaptureFrames * static_cast<long>(state.iterations())) {
        state.SkipWithError("the chain did not decode every frame of the capture");
        return;
    }
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(CaptureBytes.size()));
    ChainChanges = changes / static_cast<long>(state.iterations());
}

// Frames handed to the export's decoding from memory, in a given order.
class FramesInMemory : public exporter::FrameSource {
public:
    explicit FramesInMemory(const std::vector<const std::vector<uint8_t>*>& frames) : frames_(frames) {}
    int16_t Next(uint8_t* frame, std::optional<int64_t>& timeMs) override {
        timeMs.reset();
        if (next_ == frames_.size()) return -1;
        const std::vector<uint8_t>& bytes = *frames_[next_++];
        std::memcpy(frame, bytes.data(), bytes.size());
        return static_cast<int16_t>(bytes.size());
    }
    exporter::InputFormat Format() const override { return exporter::InputFormat::Kiss; }

private:
    const std::vector<const std::vector<uint8_t>*>& frames_;
    size_t next_ = 0;
};

constexpr size_t kTurnFrames = 10;
constexpr size_t kExportFrames = 10000;

// The frames of the pass that name their satellite themselves, so each
// keeps it whatever was heard before; grouped by satellite, in the pass's
// order. The two satellites with the most such frames.
std::vector<std::vector<const std::vector<uint8_t>*>> NamingFrames() {
    std::vector<std::vector<const std::vector<uint8_t>*>> bySatellite(decode::kSatelliteCount);
    Context.CurrentSatellite = decode::kNoSatellite;
    for (size_t i = 0; i < Snapshots.size(); ++i) {
        const uint8_t named = decode::FindSatelliteChange(Context, Snapshots[i].text);
        if (named != decode::kNoSatellite) bySatellite[named].push_back(&PassFrames[i]);
    }
    std::sort(bySatellite.begin(), bySatellite.end(),
              [](const auto& a, const auto& b) { return a.size() > b.size(); });
    bySatellite.resize(2);
    return bySatellite;
}

// kExportFrames frames: with `turns`, kTurnFrames of the first satellite,
// then kTurnFrames of the second, and so on; without, the first's frames
// and the second's in the same number, each satellite's frames in one run.
std::vector<const std::vector<uint8_t>*> ExportFrames(bool turns) {
    const auto bySatellite = NamingFrames();
    std::vector<const std::vector<uint8_t>*> frames;
    size_t taken[2] = {0, 0};
    for (size_t i = 0; i < kExportFrames; ++i) {
        const size_t satellite = turns ? (i / kTurnFrames) % 2 : i * 2 / kExportFrames;
        const auto& own = bySatellite[satellite];
        frames.push_back(own[taken[satellite]++ % own.size()]);
    }
    return frames;
}

void ExportDecoding(benchmark::State& state, bool turns) {
    const auto bySatellite = NamingFrames();
    if (bySatellite[1].empty()) {
        state.SkipWithError("the pass names fewer than two satellites");
        return;
    }
    const std::vector<const std::vector<uint8_t>*> frames = ExportFrames(turns);
    long decoded = 0;
    long changes = 0;
    for (auto _ : state) {
        FramesInMemory source(frames);
        uint8_t last = decode::kNoSatellite;
        const exporter::DecodeResult result =
            exporter::DecodePass(source, [&](const exporter::FrameRecord& record) {
                if (record.satellite != last) ++changes;
                last = record.satellite;
                benchmark::DoNotOptimize(record.filesDigest);
            });
        if (result.missingEquations != decode::kNoSatellite) {
            state.SkipWithError("a satellite of the pass has no equation file");
            return;
        }
        decoded += result.frames;
    }
    if (decoded != static_cast<long>(frames.size()) * static_cast<long>(state.iterations())) {
        state.SkipWithError("the export did not decode every frame");
        return;
    }
    state.SetItemsProcessed(decoded);
    state.counters["changes"] = static_cast<double>(changes / static_cast<long>(state.iterations()));
}

// One address as the header shows it: the call's letters and "-SSID".
char* AddressText(char* out, const uint8_t* address) {
    for (int i = 0; i < 6 && address[i] != 0x40; ++i) *out++ = static_cast<char>(address[i] >> 1);
    const int ssid = (address[6] >> 1) & 0x0F;
    *out++ = '-';
    if (ssid >= 10) *out++ = '1';
    *out++ = static_cast<char>('0' + ssid % 10);
    return out;
}

// value with three decimals, as the figures are shown.
char* ThreeDecimalText(char* out, float value) {
    long long thousandths = std::llround(static_cast<double>(value) * 1000.0);
    if (thousandths < 0) {
        *out++ = '-';
        thousandths = -thousandths;
    }
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + thousandths % 10);
        thousandths /= 10;
    } while (thousandths > 0 || n < 4);
    while (n > 3) *out++ = digits[--n];
    *out++ = '.';
    while (n > 0) *out++ = digits[--n];
    return out;
}

void MinimalDecoder(benchmark::State& state) {
    const auto bySatellite = NamingFrames();
    if (bySatellite[1].empty()) {
        state.SkipWithError("the pass names fewer than two satellites");
        return;
    }
    // Each satellite's call and equations, taken before the timing.
    struct Known {
        char call[7];
        decode::ChannelEntry channels[decode::kChannelCount];
    };
    std::vector<Known> known(2);
    for (size_t i = 0; i < known.size(); ++i) {
        const std::vector<uint8_t>& first = *bySatellite[i].front();
        std::memset(known[i].call, 0, sizeof known[i].call);
        AddressText(known[i].call, first.data() + 7);
        *std::strchr(known[i].call, '-') = '\0';
        Context.CurrentSatellite = decode::kNoSatellite;
        IdentifyAndLoad(Snapshots[static_cast<size_t>(&first - PassFrames.data())].text);
        std::memcpy(known[i].channels, Context.ChannelTable, sizeof known[i].channels);
    }
    const std::vector<const std::vector<uint8_t>*> frames = ExportFrames(false);
    long decoded = 0;
    long readings = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t>* bytes : frames) {
            const uint8_t* frame = bytes->data();
            char header[64];
            char* end = AddressText(header, frame + 7);
            *end++ = '>';
            end = AddressText(end, frame);
            *end = '\0';
            char call[7] = {};
            std::memcpy(call, header, static_cast<size_t>(std::strchr(header, '-') - header));
            const Known* satellite = nullptr;
            for (const Known& entry : known) {
                if (std::strcmp(entry.call, call) == 0) satellite = &entry;
            }
            benchmark::DoNotOptimize(header);
            ++decoded;
            const bool telemetry = std::memcmp(std::strchr(header, '>') + 1, "TLM", 3) == 0;
            if (satellite == nullptr || !telemetry) continue;
            for (size_t i = telemetry::kFirstPair; i + 1 < bytes->size(); i += 2) {
                const uint8_t channel = frame[i];
                if (channel >= decode::kChannelCount) continue;
                const decode::ChannelEntry& entry = satellite->channels[channel];
                const float raw = frame[i + 1];
                const float value = entry.coeffA + entry.coeffB * raw + entry.coeffC * raw * raw;
                char text[32];
                ThreeDecimalText(text, value);
                benchmark::DoNotOptimize(text);
                ++readings;
            }
        }
    }
    state.SetItemsProcessed(decoded);
    state.counters["readings"] = static_cast<double>(readings / static_cast<long>(state.iterations()));
}

// Keeps each benchmark's rate for the ratios printed at the end.
class RateKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With --benchmark_repetitions the median speaks for the repetitions.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.benchmark_name();
            const auto bytes = run.counters.find("bytes_per_second");
            const auto items = run.counters.find("items_per_second");
            if (name.rfind("DeframeCapture", 0) == 0 && bytes != run.counters.end()) {
                DeframeBytesPerSecond = bytes->second;
            } else if (name.rfind("MemchrLimit", 0) == 0 && bytes != run.counters.end()) {
                MemchrBytesPerSecond = bytes->second;
            } else if (name.rfind("DecodeChain", 0) == 0 && items != run.counters.end()) {
                ChainFramesPerSecond = items->second;
            } else if (name.rfind("SatelliteChange", 0) == 0 && items != run.counters.end()) {
                ChangesPerSecond = items->second;
            } else if (name.rfind("ExportOneSatellite", 0) == 0 && items != run.counters.end()) {
                OneSatelliteFramesPerSecond = items->second;
            } else if (name.rfind("ExportTakingTurns", 0) == 0 && items != run.counters.end()) {
                TakingTurnsFramesPerSecond = items->second;
            } else if (name.rfind("MinimalDecoder", 0) == 0 && items != run.counters.end()) {
                MinimalFramesPerSecond = items->second;
            } else if (name.rfind("ShowTelemetryFrame", 0) == 0 && items != run.counters.end()) {
                TelemetryFramesPerSecond = items->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void Register() {
    benchmark::RegisterBenchmark("DeframeCapture", DeframeCapture)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MemchrLimit", MemchrLimit)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RestoreOnly", RestoreOnly);
    benchmark::RegisterBenchmark("FormatFrameText", FormatFrameText);
    benchmark::RegisterBenchmark("IdentifySatellite", IdentifySatellite);
    benchmark::RegisterBenchmark("SatelliteChange", SatelliteChange);
    const struct {
        const char* name;
        chain::Display display;
    } displays[] = {
        {"ShowTelemetryFrame", chain::Display::Telemetry}, {"ShowStatusBytes", chain::Display::Status},
        {"ShowLstatLine", chain::Display::Lstat},          {"ShowBbstatLine", chain::Display::Bbstat},
        {"ShowPblistLine", chain::Display::Pblist},        {"CompareSpacecraftTime", chain::Display::Uptime},
    };
    for (const auto& entry : displays) {
        const chain::Display display = entry.display;
        benchmark::RegisterBenchmark(entry.name, [display](benchmark::State& state) {
            Display(state, display, ShowDispatched);
        });
    }
    benchmark::RegisterBenchmark("WodMarker", WodMarker);
    benchmark::RegisterBenchmark("PrintFrameText", PrintFrameText);
    benchmark::RegisterBenchmark("DecodeChain", DecodeChain)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ExportOneSatellite", [](benchmark::State& state) {
        ExportDecoding(state, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ExportTakingTurns", [](benchmark::State& state) {
        ExportDecoding(state, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MinimalDecoder", MinimalDecoder)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    long frames = kDefaultFrames;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFramesFlag, std::strlen(kFramesFlag)) == 0) {
            frames = std::atol(argv[i] + std::strlen(kFramesFlag));
            if (frames <= 0) Fail("--capture_frames wants a count above 0");
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    MakeCapture(frames);
    if (chdir(QUORVEN_EXAMPLES_DIR) != 0) Fail("cannot enter the examples directory");
    platform::ResetVideo();
    platform::ResetConio();
    TakeSnapshots();
    Register();

    RateKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("capture: %ld frames, %zu bytes\n", CaptureFrames, CaptureBytes.size());
    if (DeframeBytesPerSecond > 0 && MemchrBytesPerSecond > 0) {
        std::printf("de-framing takes %.2f x the memchr pass (goal: at most 1.5)\n",
                    MemchrBytesPerSecond / DeframeBytesPerSecond);
    }
    if (TelemetryFramesPerSecond > 0) {
        std::printf("telemetry frame, both halves: %.0f ns (goal: under 1500)\n", 1e9 / TelemetryFramesPerSecond);
    }
    if (ChainFramesPerSecond > 0) {
        std::printf("decode chain: %.0f frames/s = %.2f x the goal of 1000000\n", ChainFramesPerSecond,
                    ChainFramesPerSecond / 1000000.0);
    }
    if (ChangesPerSecond > 0) {
        std::printf("changes of satellite: %ld in the capture, %.1f us each with its files looked at\n", ChainChanges,
                    1e6 / ChangesPerSecond);
    }
    if (OneSatelliteFramesPerSecond > 0 && TakingTurnsFramesPerSecond > 0) {
        std::printf("export, two satellites taking turns every %zu frames: %.2f x one satellite alone (goal: at most 1.3)\n",
                    kTurnFrames, OneSatelliteFramesPerSecond / TakingTurnsFramesPerSecond);
    }
    if (OneSatelliteFramesPerSecond > 0 && MinimalFramesPerSecond > 0) {
        std::printf("export's decoding: %.2f x a minimal decoder of the same frames (goal: at most 2)\n",
                    MinimalFramesPerSecond / OneSatelliteFramesPerSecond);
    }
    RemoveCapture();
    benchmark::Shutdown();
    return 0;
}
