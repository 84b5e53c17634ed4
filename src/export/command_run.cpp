// SPDX-License-Identifier: GPL-3.0-or-later
// A command's run: its messages, its output files, its working directory.
#include "export/command_run.h"

#include <cerrno>
#include <cstring>

#include "quorven_version.h"

namespace exporter {

CommandRun::~CommandRun() {
    std::error_code ignored;
    if (moved_) std::filesystem::current_path(start_, ignored);
    for (Output& output : outputs_) {
        if (output.file != nullptr) std::fclose(output.file);
        if (failed_) std::remove(output.path.c_str());
    }
}

int CommandRun::RefuseOptions(const std::string& error) {
    std::fprintf(err_, "%s: %s\nTry '%s --help'.\n", program_, error.c_str(), program_);
    return kExitUsage;
}

int CommandRun::Refuse(const std::string& message) {
    std::fprintf(err_, "%s: %s\n", program_, message.c_str());
    return kExitUsage;
}

int CommandRun::ShowVersion(std::FILE* out) {
    std::fprintf(out, "%s %s\n", program_, kQuorvenVersion);
    return 0;
}

int CommandRun::Fail(const std::string& message) {
    failed_ = true;
    std::fprintf(err_, "%s: %s\n", program_, message.c_str());
    return kExitFailure;
}

std::FILE* CommandRun::OpenOutput(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    outputs_.push_back(Output{path, file});
    return file;
}

bool CommandRun::Finish(std::FILE* file, std::string& error) {
    for (Output& output : outputs_) {
        if (output.file != file) continue;
        const bool bad = std::ferror(file) != 0;
        output.file = nullptr;
        if (std::fclose(file) != 0 || bad) {
            error = "cannot write " + output.path + ": " + std::strerror(errno != 0 ? errno : EIO);
            return false;
        }
    }
    return true;
}

bool CommandRun::MoveTo(const std::string& directory, std::string& error) {
    std::error_code code;
    start_ = std::filesystem::current_path(code);
    if (!code) std::filesystem::current_path(directory, code);
    if (code) {
        error = "cannot use the configuration directory " + directory + ": " + code.message();
        return false;
    }
    moved_ = true;
    return true;
}

int CommandRun::Succeed(std::FILE* out) {
    std::string error;
    for (const Output& output : outputs_) {
        if (output.file != nullptr && !Finish(output.file, error)) return Fail(error);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        return Fail(std::string("cannot write the output: ") + std::strerror(errno));
    }
    return 0;
}

}  // namespace exporter
