// SPDX-License-Identifier: GPL-3.0-or-later
// The log's lines and its reopening.
#include "station/station_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "export/pass_decoder.h"

namespace station {

namespace {

// Guards descriptor 2: Log holds it for its write, ReopenLog while it swaps the file underneath.
std::mutex LogLock;
// This and LogFile are set by StartLog and read without the lock, so StartLog comes before any
// thread that logs.
bool Stamped = true;
std::string LogFile;  // the name of the file standard error was, or ""

// Is standard error the stream systemd named in JOURNAL_STREAM
// ("DEVICE:INODE")?
bool ErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat status {};
    if (stream == nullptr || fstat(STDERR_FILENO, &status) != 0) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    // The variable is inherited even when standard error has since been redirected, so its
    // presence alone proves nothing; both numbers must match.
    return device == status.st_dev && inode == status.st_ino;
}

}  // namespace

void StartLog() {
    Stamped = !ErrorIsJournal();
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        std::error_code code;
        // Read at the start because the link follows a rename: after logrotate it would give the
        // moved file's name.
        const std::filesystem::path name = std::filesystem::read_symlink("/proc/self/fd/2", code);
        if (!code) LogFile = name.string();
    }
}

void Log(const std::string& line) {
    std::string text;
    if (Stamped) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        text = exporter::TimeText(now.count()) + " ";
    }
    text += "quorven-station: " + line + "\n";
    std::lock_guard<std::mutex> lock(LogLock);
    // One write, so lines of two threads never interleave.
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    (void)written;
}

void ReopenLog() {
    if (LogFile.empty()) return;
    // Opened before descriptor 2 is touched, so a failure leaves the old log in use.
    const int descriptor = ::open(LogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (descriptor < 0) {
        // Log takes LogLock itself, and std::mutex is not recursive, so this call must stay ahead
        // of the lock below.
        Log("log " + LogFile + " cannot be opened again; writing on where it was");
        return;
    }
    std::lock_guard<std::mutex> lock(LogLock);
    ::dup2(descriptor, STDERR_FILENO);
    ::close(descriptor);
}

}  // namespace station
