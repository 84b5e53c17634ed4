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

int CommandRun::Guard(const std::function<int()>& command) {
    try {
        return command();
    } catch (const Failure& failure) {
        return Report(failure);
    } catch (const std::exception& unforeseen) {
        return Report(Failure(unforeseen.what()));
    }
}

int CommandRun::Report(const Failure& failure) {
    if (failure.Of() == FailureOf::Run) failed_ = true;
    std::fprintf(err_, "%s: %s\n", program_, failure.what());
    if (failure.Of() == FailureOf::Options) std::fprintf(err_, "Try '%s --help'.\n", program_);
    return failure.ExitStatus();
}

int CommandRun::ShowVersion(std::FILE* out) {
    std::fprintf(out, "%s %s\n", program_, kQuorvenVersion);
    return 0;
}

std::FILE* CommandRun::OpenOutput(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw Failure("cannot write " + path + ": " + std::strerror(errno));
    outputs_.push_back(Output{path, file});
    return file;
}

void CommandRun::Finish(std::FILE* file) {
    for (Output& output : outputs_) {
        if (output.file != file) continue;
        const bool bad = std::ferror(file) != 0;
        output.file = nullptr;
        if (std::fclose(file) != 0 || bad) {
            throw Failure("cannot write " + output.path + ": " + std::strerror(errno != 0 ? errno : EIO));
        }
    }
}

void CommandRun::MoveTo(const std::string& directory) {
    std::error_code code;
    start_ = std::filesystem::current_path(code);
    if (!code) std::filesystem::current_path(directory, code);
    if (code) throw Failure("cannot use the configuration directory " + directory + ": " + code.message());
    moved_ = true;
}

int CommandRun::Succeed(std::FILE* out) {
    for (const Output& output : outputs_) {
        if (output.file != nullptr) Finish(output.file);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        throw Failure(std::string("cannot write the output: ") + std::strerror(errno));
    }
    return 0;
}

}  // namespace exporter
