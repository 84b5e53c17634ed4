// SPDX-License-Identifier: GPL-3.0-or-later
// What quorven-export and quorven-archive share in a run: the one place a
// Failure is told, with its exit status (export/failure.h), and the files
// and the directory a run takes, undone on the way out.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "export/failure.h"

namespace exporter {

// The output files a run made and the directory it started in. On the way
// out the directory is current again; after a failure of the run the files
// are removed as well, so a half-written table is never taken for a whole
// one.
class CommandRun {
public:
    // `program` begins every message on `err` ("quorven-export").
    CommandRun(const char* program, std::FILE* err) : program_(program), err_(err) {}
    ~CommandRun();
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    // The whole of a command: its exit status, or that of the Failure it
    // threw, which is told on `err` (with where the help is, for options).
    // Any other exception (memory that ran out) is told as a failed run.
    int Guard(const std::function<int()>& command);

    // The program's name and version on `out`; the exit status 0.
    int ShowVersion(std::FILE* out);

    // A new file for writing, closed (and removed after a failure) on the
    // way out. Throws Failure when it cannot be made.
    std::FILE* OpenOutput(const std::string& path);

    // Closes a file of OpenOutput; throws Failure for a write that failed
    // late (a full disk shows only at the flush).
    void Finish(std::FILE* file);

    // Makes `directory` current until the run ends; throws Failure when it
    // cannot.
    void MoveTo(const std::string& directory);

    // The end of a run that went well: the outputs still open closed and
    // `out` flushed; 0, or throws Failure for a write that failed late.
    int Succeed(std::FILE* out);

private:
    int Report(const Failure& failure);

    struct Output {
        std::string path;
        std::FILE* file;
    };
    const char* program_;
    std::FILE* err_;
    std::vector<Output> outputs_;
    std::filesystem::path start_;
    bool moved_ = false;
    bool failed_ = false;
};

}  // namespace exporter
