// SPDX-License-Identifier: GPL-3.0-or-later
// What quorven-export and quorven-archive share in a run: their exit
// statuses and the form of their messages, and the files and the directory
// a run takes, undone on the way out.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "export/failure.h"

namespace exporter {

// The output files a run made and the directory it started in. On the way
// out the directory is current again; after Fail the files are removed as
// well, so a half-written table is never taken for a whole one.
class CommandRun {
public:
    // `program` begins every message on `err` ("quorven-export").
    CommandRun(const char* program, std::FILE* err) : program_(program), err_(err) {}
    ~CommandRun();
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    // Says why the command line cannot be used, and where the help is;
    // the exit status for it.
    int RefuseOptions(const std::string& error);
    // Says why the command line cannot be used, where the help would not
    // help; the exit status for it.
    int Refuse(const std::string& message);
    // The program's name and version on `out`; the exit status 0.
    int ShowVersion(std::FILE* out);

    // Says why the run failed; the exit status for it.
    int Fail(const std::string& message);

    // A new file for writing, closed (and removed after a failure) on the
    // way out; nullptr, and the cause in `error`, when it cannot be made.
    std::FILE* OpenOutput(const std::string& path, std::string& error);

    // Closes a file of OpenOutput, reporting a write that failed late (a
    // full disk shows only at the flush).
    bool Finish(std::FILE* file, std::string& error);

    // Makes `directory` current until the run ends.
    bool MoveTo(const std::string& directory, std::string& error);

    // The end of a run that went well: the outputs still open closed and
    // `out` flushed; 0, or the failure of a write that failed late.
    int Succeed(std::FILE* out);

private:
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
