// SPDX-License-Identifier: GPL-3.0-or-later
// One file into the archive.
#include "archive/archive_import.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "archive/archive_writer.h"
#include "decode/satellite_config.h"
#include "export/pass_decoder.h"

namespace archive {

namespace {

using Clock = std::chrono::steady_clock;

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
            std::string folded;
            if (result.heardElsewhere > 0) {
                folded += ", " + std::to_string(result.heardElsewhere) + " heard by another station too";
            }
            if (result.otherForm > 0) {
                folded += ", " + std::to_string(result.otherForm) + " held in another form";
            }
            std::fprintf(out_, "quorven-archive: %s: %lld frames, %lld new%s (%.2f s, %.0f frames/s)\n", name_.c_str(),
                         static_cast<long long>(result.frames), static_cast<long long>(result.stored),
                         folded.c_str(), seconds, Rate(result.frames, now));
            if (result.passedOver > 0) {
                std::fprintf(out_, "quorven-archive: %s: passed over %lld that held no frame, the first %s\n",
                             name_.c_str(), static_cast<long long>(result.passedOver), result.firstPassedOver.c_str());
            }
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

ImportResult ImportFile(Database& database, const std::string& path, exporter::InputFormat format,
                        const std::string& shown, const std::string& station, std::FILE* progressOut) {
    ImportResult result{false, std::string(), 0, 0, 0, 0, 0, std::string()};
    const std::string name = path == "-" ? std::string("standard input") : std::filesystem::path(path).filename().string();
    Progress progress(progressOut, shown);

    std::unique_ptr<exporter::FrameSource> source;
    try {
        source = exporter::OpenFrameSource(path, format);
    } catch (const exporter::Failure& failure) {
        // The file is opened by a name made absolute; it is told as given.
        std::string error = failure.what();
        for (size_t at = error.find(path); at != std::string::npos; at = error.find(path, at + shown.size())) {
            error.replace(at, path.size(), shown);
        }
        result.error = error;
        return result;
    }
    ArchiveWriter writer(database, station, name);
    try {
        Transaction transaction(database);
        const exporter::DecodeResult decoded = exporter::DecodePass(*source, [&](const exporter::FrameRecord& record) {
            writer.Add(record, record.bytes.data(), record.bytes.size(), ResolutionOf(source->Format(), record));
            progress.Frame(++result.frames);
        });
        if (decoded.missingEquations != decode::kNoSatellite) {
            const char* satellite = decode::SatelliteTable[decoded.missingEquations];
            throw exporter::Failure("frame " + std::to_string(decoded.missingFrame) + " of " + shown + " is from " +
                                    satellite + ", but its equation file " + satellite + " was not found");
        }
        if (result.frames == 0) throw exporter::Failure(shown + " holds no frame");
        const WriterCounts counts = writer.Finish();
        result.stored = counts.frames;
        result.heardElsewhere = counts.heardElsewhere;
        result.otherForm = counts.otherForm;
        transaction.Commit();
        result.ok = true;
        result.passedOver = source->Passed().count;
        result.firstPassedOver = source->Passed().first;
    } catch (const std::exception& failure) {
        result.error = failure.what();
        result.stored = result.heardElsewhere = result.otherForm = 0;
    }
    progress.Done(result);
    return result;
}

}  // namespace archive
