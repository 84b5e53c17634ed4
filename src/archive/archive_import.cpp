// One file into the archive.
#include "archive/archive_import.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "archive/archive_writer.h"
#include "decode/satellite_config.h"
#include "export/pass_decoder.h"
#include "link/frame_assembly.h"
#include "platform/runtime.h"

namespace archive {

namespace {

using Clock = std::chrono::steady_clock;

class OpenCapture {
public:
    OpenCapture() = default;
    ~OpenCapture() { platform::CloseStream(stream_); }
    OpenCapture(const OpenCapture&) = delete;
    OpenCapture& operator=(const OpenCapture&) = delete;
    bool Open(const std::string& path, std::string& error) {
        std::error_code code;
        if (std::filesystem::is_directory(path, code)) {
            error = "cannot read " + path + ": " + std::strerror(EISDIR);
            return false;
        }
        if (!platform::OpenStream(stream_, path.c_str(), "rb")) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    platform::Stream* Stream() const { return stream_; }

private:
    platform::Stream* stream_ = nullptr;
};

// The frames of the capture as received, in the order the decoding
// delivers them: the header formatter changes its frame in place, so they
// are read by the same de-framer beforehand.
bool ReceivedFrames(const std::string& path, std::vector<std::vector<uint8_t>>& frames, std::string& error) {
    OpenCapture capture;
    if (!capture.Open(path, error)) return false;
    serial::ResetFrameAssembly();
    uint8_t buffer[serial::kFrameBufferSize];
    for (int16_t count = serial::ReadFileFrame(buffer, capture.Stream()); count >= 0;
         count = serial::ReadFileFrame(buffer, capture.Stream())) {
        frames.emplace_back(buffer, buffer + count);
    }
    return true;
}

class Progress {
public:
    Progress(std::FILE* out, std::string name) : out_(out), name_(std::move(name)), start_(Clock::now()) {
        terminal_ = out != nullptr && isatty(fileno(out));
        next_ = start_ + std::chrono::seconds(1);
    }

    void Frame(int64_t frames) {
        if (out_ == nullptr || (frames & 1023) != 0) return;
        const Clock::time_point now = Clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::seconds(1);
        std::fprintf(out_, "%squorven-archive: %s: %lld frames, %.0f frames/s%s", terminal_ ? "\r" : "",
                     name_.c_str(), static_cast<long long>(frames), Rate(frames, now), terminal_ ? "" : "\n");
        std::fflush(out_);
        shown_ = true;
    }

    void Done(const ImportResult& result) {
        if (out_ == nullptr) return;
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - start_).count();
        if (shown_ && terminal_) std::fputs("\r\033[K", out_);
        if (result.ok) {
            std::fprintf(out_, "quorven-archive: %s: %lld frames, %lld new (%.2f s, %.0f frames/s)\n", name_.c_str(),
                         static_cast<long long>(result.frames), static_cast<long long>(result.stored), seconds,
                         Rate(result.frames, now));
        }
        std::fflush(out_);
    }

private:
    double Rate(int64_t frames, Clock::time_point now) const {
        const double seconds = std::chrono::duration<double>(now - start_).count();
        return seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    }

    std::FILE* out_;
    std::string name_;
    Clock::time_point start_;
    Clock::time_point next_;
    bool terminal_ = false;
    bool shown_ = false;
};

}  // namespace

ImportResult ImportFile(Database& database, const std::string& path, const std::string& shown,
                        const std::string& station, std::FILE* progressOut) {
    ImportResult result{false, std::string(), 0, 0};
    const std::string name = std::filesystem::path(path).filename().string();
    Progress progress(progressOut, shown);

    std::vector<std::vector<uint8_t>> received;
    OpenCapture capture;
    if (!ReceivedFrames(path, received, result.error) || !capture.Open(path, result.error)) {
        result.error = "cannot read " + shown + result.error.substr(result.error.find(':'));
        return result;
    }

    ArchiveWriter writer(database, station, name);
    try {
        database.Begin();
        const exporter::DecodeResult decoded =
            exporter::DecodeCapture(capture.Stream(), [&](const exporter::FrameRecord& record) {
                const std::vector<uint8_t>& bytes = received.at(static_cast<size_t>(record.number - 1));
                writer.Add(record, bytes.data(), bytes.size());
                progress.Frame(++result.frames);
            });
        if (decoded.missingEquations != decode::kNoSatellite) {
            const char* satellite = decode::SatelliteTable[decoded.missingEquations];
            throw std::runtime_error("frame " + std::to_string(decoded.missingFrame) + " of " + shown + " is from " +
                                satellite + ", but its equation file " + satellite + " was not found");
        }
        if (result.frames == 0) throw std::runtime_error(shown + " holds no frame");
        result.stored = writer.Finish();
        database.Commit();
        result.ok = true;
    } catch (const std::exception& error) {
        database.Rollback();
        result.error = error.what();
        result.stored = 0;
    }
    progress.Done(result);
    return result;
}

}  // namespace archive
