// Decoding a capture for export through the program's own chain.
//
// The order of the steps is the decode-file mode's: de-frame, format the
// header, identify the satellite, mark WOD, dispatch by the key texts in
// decode order. The displays still write page 1 of the page model, which
// nothing presents here; what they made of the frame is read back from the
// units that own it.
#include "export/pass_decoder.h"

#include <cstring>
#include <ctime>

#include "control/settings.h"
#include "decode/ax25_header.h"
#include "decode/satellite_config.h"
#include "decode/satellite_files.h"
#include "link/frame_assembly.h"
#include "telemetry/broadcast_lines.h"

namespace exporter {

namespace {

// The last millisecond of the year 9999: a stamp past it is not a time.
constexpr uint64_t kLastTimeMs = 253402300799999ull;

struct Stamp {
    bool known;
    int64_t timeMs;
};

// The stamp read last and not yet given to a frame, and the stamp of the
// candidate closed last, which is the frame delivered when the de-framer
// returns one.
Stamp PendingStamp;
Stamp CandidateStamp;
FrameRecord* Current;

void OnCandidate(uint8_t command, const uint8_t* content, int count) {
    if (command == kTimeStampCommand && count == kTimeStampSize) {
        uint64_t timeMs = 0;
        for (int i = 0; i < kTimeStampSize; ++i) timeMs = timeMs << 8 | content[i];
        PendingStamp = timeMs <= kLastTimeMs ? Stamp{true, static_cast<int64_t>(timeMs)} : Stamp{};
        CandidateStamp = Stamp{};
        return;
    }
    // A stamp belongs to the frame right behind it, even one the de-framer
    // then drops, so a lost frame does not pass its time on to the next.
    CandidateStamp = PendingStamp;
    PendingStamp = Stamp{};
}

void OnPair(uint8_t channel, uint8_t raw) {
    if (Current == nullptr) return;
    if (channel == 46) Current->hasPower = true;
    // An empty text is a channel without an equation, which shows no value.
    if (telemetry::ChannelText[0] == '\0') return;
    ChannelReading reading{};
    reading.channel = channel;
    reading.raw = raw;
    reading.value = telemetry::ChannelValue;
    const decode::ChannelEntry& entry = decode::ChannelTable[channel];
    std::memcpy(reading.name, entry.name, sizeof reading.name);
    reading.name[sizeof reading.name - 1] = '\0';
    for (size_t n = std::strlen(reading.name); n > 0 && reading.name[n - 1] == ' '; --n) {
        reading.name[n - 1] = '\0';
    }
    std::memcpy(reading.units, entry.units, sizeof reading.units);
    reading.units[sizeof reading.units - 1] = '\0';
    Current->channels.push_back(reading);
}

// The same open as the equation loader's, so what it finds here it finds there.
bool EquationFileOpens(const char* name) {
    platform::Stream* probe = nullptr;
    if (!platform::OpenStream(probe, decode::LocateSatelliteFile(name).c_str(), "rt")) return false;
    platform::CloseStream(probe);
    return true;
}

void ResetDecodingState() {
    control::ResetProgramSettings();  // time recording off: no TIMEDIFF.DAT
    serial::ResetFrameAssembly();
    decode::ResetAx25Header();
    decode::ResetSatelliteConfig();
    decode::ResetTimeCompare();
    telemetry::ResetTlmDisplay();
    PendingStamp = Stamp{};
    CandidateStamp = Stamp{};
    Current = nullptr;
}

void ReadClocks(FrameRecord& record) {
    // The comparison leaves InfoPointer at "Time", or none when the frame has none.
    const char* timeText = decode::InfoPointer;
    if (timeText == nullptr) return;
    decode::ClockComparison& clocks = record.clocks;
    // Only a reception time is a ground clock of the frame; the clock of
    // the export's own run would make a meaningless difference.
    if (record.hasTime &&
        decode::CompareClocks(timeText, static_cast<std::time_t>(record.timeMs / 1000), clocks)) {
        record.clock = ClockKnown::Both;
    } else if (decode::ReadSpacecraftClock(timeText, clocks.spacecraft, clocks.spacecraftSeconds)) {
        record.clock = ClockKnown::Spacecraft;
    }
}

}  // namespace

DecodeResult DecodeCapture(platform::Stream* capture, const FrameSink& sink) {
    ResetDecodingState();
    serial::ClosedCandidateObserver = OnCandidate;
    telemetry::TelemetryPairObserver = OnPair;

    DecodeResult result{0, decode::kNoSatellite, 0};
    FrameRecord record;
    for (;;) {
        const int16_t count = serial::ReadFileFrame(serial::FrameBuffer, capture);
        if (count < 0) break;
        record = FrameRecord{};
        record.number = result.frames + 1;
        record.hasTime = CandidateStamp.known;
        record.timeMs = CandidateStamp.timeMs;

        decode::FormatFrameText(serial::FrameBuffer, static_cast<uint16_t>(count));
        // The loader would end the program over a missing equation file;
        // the export stops with the file's name instead.
        const uint8_t next = decode::FindSatelliteChange();
        if (next != decode::kNoSatellite && !EquationFileOpens(decode::SatelliteTable[next])) {
            result.missingEquations = next;
            result.missingFrame = record.number;
            break;
        }
        decode::IdentifySatellite();
        decode::SatelliteChanged = 0;  // no name to redraw
        record.satellite = decode::CurrentSatellite;
        // The status line borrows the frame text, so the header is taken first.
        record.header.assign(decode::FrameText, std::strcspn(decode::FrameText, "\n"));

        control::MarkWodFrame(control::FrameMode::Decode);
        Current = &record;
        record.kind = control::DispatchFrame(control::FrameMode::Decode, count);
        Current = nullptr;

        switch (record.kind) {
        case control::Display::Telemetry:
            record.power = telemetry::PowerSummary;
            break;
        case control::Display::Status:
            record.status = telemetry::DecodeStatusBytes();
            break;
        case control::Display::Lstat:
        case control::Display::Bbstat:
        case control::Display::Pblist:
            record.broadcast = std::string(telemetry::BroadcastText());
            break;
        case control::Display::Uptime:
            ReadClocks(record);
            break;
        case control::Display::None:
            break;
        }
        ++result.frames;
        sink(record);
    }

    serial::ClosedCandidateObserver = nullptr;
    telemetry::TelemetryPairObserver = nullptr;
    return result;
}

std::string TimeText(int64_t timeMs) {
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000);
    std::tm utc{};
    char text[32];
    if (gmtime_r(&seconds, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc) == 0) {
        return std::string();
    }
    char full[40];
    std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(timeMs % 1000));
    return full;
}

}  // namespace exporter
