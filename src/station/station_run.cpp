// SPDX-License-Identifier: GPL-3.0-or-later
// The station's loop.
//
// One flow of control takes the frames from the ring and hands them on;
// every pass it also serves the KISS clients, tells the log what changed
// and, once a second, flushes the day's capture. While nothing waits it
// sleeps until a byte comes (platform::IdleWait).
#include "station/station_run.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <tuple>
#include <vector>

#include "archive/archive_location.h"
#include "archive/live_archive.h"
#include "chain/capture_tap.h"
#include "chain/frame_chain.h"
#include "chain/handled_frame.h"
#include "chain/station_file.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "decode/satellite_files.h"
#include "export/failure.h"
#include "export/pass_decoder.h"
#include "link/live_assembly.h"
#include "link/link_state.h"
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "link/tnc_control.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"
#include "platform/stream_server.h"
#include "quorven_version.h"
#include "station/day_capture.h"
#include "station/record_names.h"
#include "station/sids_forwarder.h"
#include "station/station_log.h"
#include "telemetry/decode_context.h"

namespace station {

namespace {

constexpr const char* kDefaultLine = "COM1:9600,N,8,1";
// The TNC start-up's delays, as quorven's defaults.
constexpr serial::TncTiming kTiming{30, 1, 6, false, false};
constexpr int kIdleMilliseconds = 50;
// What the archive may take of the second a stop has.
constexpr auto kArchivePatience = std::chrono::milliseconds(500);
// A software TNC hands over a backlog as fast as the loopback goes, faster
// than the writer's first transactions: the queue holds such a burst (about
// 30 MB at most), where quorven's, behind a screen, need not.
constexpr archive::LiveLimits kArchiveLimits{20000, 20000};

int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SidsStation SidsOf(const chain::StationFile& file) {
    return SidsStation{file.callsign, file.hasPosition, file.latitude, file.longitude};
}

std::string PeerLine(const platform::StreamServer::Event& event) {
    switch (event.kind) {
        case platform::StreamServer::Event::Kind::kCame: return "KISS client come: " + event.peer;
        case platform::StreamServer::Event::Kind::kGone: return "KISS client gone: " + event.peer;
        case platform::StreamServer::Event::Kind::kDropped: break;
    }
    return "KISS client dropped: " + event.peer + " (too slow, " +
           std::to_string(platform::StreamServer::kClientBacklog) + " bytes behind)";
}

// Everything the loop holds, passed to its steps.
struct Station {
    chain::StationFile file;
    std::string directory;
    std::unique_ptr<archive::LiveArchive> archive;
    std::vector<std::unique_ptr<SidsForwarder>> forwarders;
    platform::StreamServer server;
    std::vector<platform::StreamServer::Event> events;
    std::vector<uint8_t> kiss;
    serial::LiveAssembly live;
    decode::ReceivedFrame frame;
    // The station's own decoding and its satellite files, kept from frame
    // to frame.
    telemetry::DecodeContext context;
    decode::SatelliteFileCache files;
    chain::FrameOutcome outcome;
    uint8_t received[serial::kFrameBufferSize];
    DayCapture capture;
    serial::RunTap tap = chain::TapInto(capture.taken);
    serial::LinkTold linkTold;
    int64_t frames = 0;
    bool missingTold[decode::kSatelliteCount] = {};
};

void Forward(Station& station, uint8_t satellite, int64_t timeMs) {
    if (satellite >= decode::kSatelliteCount || station.forwarders.empty()) return;
    // The current satellite stays until another is named, so a ground
    // station's frame heard between two of its frames would count as the
    // satellite's: only a frame that names the satellite itself is its.
    if (std::strstr(station.frame.text, decode::SatelliteTable[satellite]) == nullptr) return;
    const std::string hex = SidsFrameHex(station.received, static_cast<size_t>(station.frame.count));
    for (size_t i = 0; i < station.forwarders.size(); ++i) {
        if (const auto norad = chain::NoradNumber(station.file.forward[i], satellite)) {
            station.forwarders[i]->Add(*norad, timeMs, hex);
        }
    }
}

void HandleFrame(Station& station, int16_t count) {
    ++station.frames;
    const int64_t arrivalMs = serial::LastTakenArrival(station.live.opened.port);
    const int64_t timeMs = arrivalMs != 0 ? arrivalMs : NowMilliseconds();
    std::memcpy(station.received, station.frame.buffer, static_cast<size_t>(count));
    station.frame.count = count;

    station.kiss.clear();
    serial::AppendKissFrame(station.kiss, station.live.deframer.command, station.received,
                            static_cast<size_t>(count));
    station.server.Send(station.kiss.data(), station.kiss.size(), station.events);

    const chain::ChainEnd end = chain::RunFrameChain(station.frame, station.context, station.files,
                                                         chain::FrameMode::Export, station.outcome);
    const uint8_t satellite = station.context.CurrentSatellite;
    if (end == chain::ChainEnd::MissingEquations && !station.missingTold[satellite]) {
        station.missingTold[satellite] = true;
        Log(std::string("no equation file for ") + decode::SatelliteTable[satellite] + " (" +
            decode::LocateSatelliteFile(decode::SatelliteTable[satellite]) + "); its frames are kept undecoded");
    }
    if (station.archive != nullptr) {
        station.archive->Take(
            chain::HandledFrame{station.received, count, timeMs, station.frame, station.context, station.outcome},
            timeMs);
    }
    Forward(station, satellite, timeMs);
    if (end == chain::ChainEnd::MissingEquations) {
        // The tables still hold the satellite heard before; the next frame
        // looks for the files again rather than decode by the wrong ones.
        station.context.CurrentSatellite = decode::kNoSatellite;
        decode::ClearConfigurationTables(station.context);
    } else if (satellite < decode::kSatelliteCount) {
        station.missingTold[satellite] = false;
    }
}

void TellWhatChanged(Station& station) {
    station.server.Serve(station.events);
    for (const auto& event : station.events) Log(PeerLine(event));
    station.events.clear();
    char line[serial::kLinkStateLineSize];
    while (serial::NextLinkStateLine(station.live.opened.port, station.linkTold, station.live.abandoned, line, sizeof line)) {
        Log(line + std::strspn(line, "* "));
    }
    while (station.archive != nullptr && station.archive->NextLine(line, sizeof line)) {
        Log(line + std::strspn(line, "* "));
    }
}

// SIGHUP: what can change under a running station changes; the rest is
// said to wait for a restart. A wrong file changes nothing.
// What the station took up at its start and keeps to its stop: a reload
// tells of a change here but leaves the running line, records and archive.
template <typename File>
auto FixedAtStart(File& file) {
    return std::tie(file.device, file.line, file.directory, file.archive, file.name, file.serveKiss, file.satellites);
}

void Reload(Station& station) {
    ReopenLog();
    chain::StationFile file;
    std::string failure;
    if (!chain::ReadStationFile(station.file.path, file, failure)) {
        Log("station file not read again: " + failure + "; going on as before");
        return;
    }
    const chain::StationFile& was = station.file;
    const bool sameForward =
        std::ranges::equal(file.forward, was.forward, {}, &chain::ForwardTarget::url, &chain::ForwardTarget::url);
    if (FixedAtStart(file) != FixedAtStart(was) || !sameForward) {
        Log("station file read again: its TNC, records, archive, name, KISS server and forward urls change at the "
            "next start");
        // The NORAD numbers go with their urls, which stay as they were.
        file.forward = was.forward;
    } else {
        Log("station file read again: " + file.path);
    }
    for (const auto& forwarder : station.forwarders) forwarder->SetStation(SidsOf(file));
    FixedAtStart(file) = FixedAtStart(was);
    station.file = std::move(file);
}

void Stop(Station& station) {
    // What the ring still holds goes to the capture, then the line goes.
    chain::CaptureWhatTheRingHolds(station.capture.taken, station.live.opened.port);
    serial::RemoveReceiveDriver(station.live.opened.port);
    CloseDayCapture(station.capture);
    for (const auto& forwarder : station.forwarders) forwarder->Stop();
    std::string waiting;
    for (const auto& forwarder : station.forwarders) {
        waiting += ", " + std::to_string(forwarder->Waiting()) + " waiting for " + forwarder->Url();
    }
    int64_t lost = 0;
    if (station.archive != nullptr) lost = station.archive->Stop(kArchivePatience).lost;
    station.server.Close();
    Log("stopped: " + std::to_string(station.frames) + " frames" + waiting +
        (lost > 0 ? ", " + std::to_string(lost) + " not written to the archive" : ""));
}

}  // namespace

int RunStation(const std::string& given) {
    StartLog();
    const std::string path = given.empty() ? chain::FindStationFile() : given;
    if (path.empty()) {
        std::fprintf(stderr, "quorven-station: no station file ($XDG_CONFIG_HOME/quorven/station.toml or "
                             "/etc/quorven/station.toml); name one with --config FILE\n");
        return 2;
    }
    auto station = std::make_unique<Station>();
    std::string failure;
    if (!chain::ReadStationFile(path, station->file, failure)) {
        std::fprintf(stderr, "quorven-station: %s\n", failure.c_str());
        return 2;
    }
    const chain::StationFile& file = station->file;
    station->directory = file.directory;
    if (station->directory.empty()) {
        // systemd's StateDirectory=quorven.
        const char* state = std::getenv("STATE_DIRECTORY");
        if (state == nullptr || state[0] == '\0') {
            std::fprintf(stderr, "quorven-station: %s: [records] has no directory\n", path.c_str());
            return 2;
        }
        station->directory = std::string(state) + "/records";
    }
    std::string device = file.device;
    std::string line = file.line.empty() ? kDefaultLine : file.line;
    const int port = serial::ParsePortSpec(line.data()).port;
    if (device.empty()) {
        const char* named = std::getenv(port == 1 ? "QUORVEN_COM2" : "QUORVEN_COM1");
        if (named == nullptr || named[0] == '\0') {
            std::fprintf(stderr, "quorven-station: %s: [tnc] has no device\n", path.c_str());
            return 2;
        }
        device = named;
    }
    if (!file.satellites.empty()) ::setenv(decode::kSatelliteDirectoryVariable, file.satellites.c_str(), 1);
    std::error_code made;
    std::filesystem::create_directories(station->directory, made);
    if (made) {
        Log("records directory " + station->directory + ": " + made.message());
        return 1;
    }

    // The port's opening and the TNC start-up print quorven's configuration
    // report; the station tells its events in the log only.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) Log("standard output cannot be put aside");
    platform::InstallTerminationHandlers();
    platform::EndSignalsAsService(0);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string name = file.name.empty() ? archive::DefaultStationName() : file.name;
    Log(std::string("started, version ") + kQuorvenVersion + ": station file " + path + ", device " + device +
        ", station " + name + ", records " + station->directory);

    station->live = serial::LiveAssembly{serial::KissDeframer{station->frame.buffer}, 0, 0, &station->tap};
    line = file.line.empty() ? kDefaultLine : file.line;
    const std::string refused = chain::OpenPortForCapture(station->capture.taken, station->live, line.data(), device);
    if (!refused.empty()) {
        Log("TNC cannot be opened: " + refused);
        return 1;
    }
    serial::TncTiming timing = kTiming;
    timing.kissOnly = platform::SerialDeviceKissOnly(station->live.opened.port);
    serial::StartTnc(station->live.opened.port, timing, platform::WaitSecondsFrom);

    std::string location = file.archive;
    if (location.empty()) {
        if (const char* named = std::getenv("QUORVEN_ARCHIVE")) location = named;
    }
    if (!location.empty()) station->archive = std::make_unique<archive::LiveArchive>(location, name, kArchiveLimits);

    if (!file.forward.empty()) StartForwarding();
    for (const chain::ForwardTarget& target : file.forward) {
        auto forwarder = std::make_unique<SidsForwarder>(
            target.url, (std::filesystem::path(station->directory) / ForwardJournalName(target.url)).string(),
            SidsOf(file), Log);
        try {
            forwarder->Start();
        } catch (const exporter::Failure& unopened) {
            Log(std::string("forward queue cannot be opened: ") + unopened.what());
            Stop(*station);
            return 1;
        }
        if (forwarder->Waiting() > 0) {
            Log("forward to " + target.url + ": " + std::to_string(forwarder->Waiting()) +
                " frames waiting from before");
        }
        station->forwarders.push_back(std::move(forwarder));
    }
    if (!file.serveKiss.empty()) {
        const std::string refusal = station->server.Open(file.serveKiss);
        if (!refusal.empty()) {
            Log("KISS server cannot listen: " + refusal);
            Stop(*station);
            return 1;
        }
        Log("KISS server listening: " + file.serveKiss);
    }
    station->capture.directory = station->directory;
    OpenDayCapture(station->capture, NowMilliseconds(), Log);

    for (;;) {
        const int signalNumber = platform::TakeTerminationSignal();
        if (signalNumber == SIGHUP) {
            Reload(*station);
        } else if (signalNumber != 0) {
            Log(std::string("stopping on ") + (signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM"
                                                                                   : strsignal(signalNumber)));
            break;
        }
        const int64_t nowMs = NowMilliseconds();
        KeepDayCapture(station->capture, nowMs, Log);
        bool handled = false;
        // A flood is taken in runs, with the clients served between them.
        for (int i = 0; i < 64; ++i) {
            const int16_t count = serial::AssembleLiveFrame(station->live);
            if (count < 0) break;
            HandleFrame(*station, count);
            handled = true;
        }
        TellWhatChanged(*station);
        if (!handled) {
            serial::AbandonSilentFrame(station->live, platform::CalendarSeconds());
            if (!serial::ReceiveDataWaiting(station->live.opened.port)) platform::IdleWait(kIdleMilliseconds);
        }
    }
    Stop(*station);
    return 0;
}

}  // namespace station
