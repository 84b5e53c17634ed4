// SPDX-License-Identifier: GPL-3.0-or-later
// The one way quorven-export, quorven-archive, its web view and the station
// say that something failed: a Failure thrown with the words its user reads
// after the program's name, and what it is a failure of, which gives the
// exit status.
//
// The code below a program's entry throws it and the entry catches it once
// (CommandRun::Report); only a unit that goes on past one failure (a file
// of an import, a batch of the live archive, a web request) catches it
// sooner. The engines' own failures come as one too, in their own words.
#pragma once

#include <stdexcept>
#include <string>

namespace exporter {

// Exit status: 0 done (and after --help and --version), kExitUsage a
// command line the program cannot use, kExitFailure a run that failed.
constexpr int kExitUsage = 1;
constexpr int kExitFailure = 2;

enum class FailureOf {
    Run,          // kExitFailure; the files the run made are removed
    CommandLine,  // kExitUsage, where the help would not help
    Options,      // kExitUsage, and where the help is told
};

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, FailureOf of = FailureOf::Run)
        : std::runtime_error(message), of_(of) {}

    FailureOf Of() const { return of_; }
    int ExitStatus() const { return of_ == FailureOf::Run ? kExitFailure : kExitUsage; }

private:
    FailureOf of_;
};

}  // namespace exporter
