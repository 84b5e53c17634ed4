// SPDX-License-Identifier: GPL-3.0-or-later
// The one place a command's failure is told: its words, where the help is,
// its exit status, and which of the files it made stay.
#include "export/command_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "export/failure.h"

namespace {

// Runs one command body through CommandRun::Guard for each way it can end, then compares the exit
// status, the error text, the fate of the output file and the working directory. Text rewinds the
// stream before reading, so it returns all that was written to it from the first byte.
std::string Text(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(CommandRun, AFailureIsToldOnceInTheFormOfWhatItIsOf) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("command_run_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const std::string output = (scratch / "table.csv").string();
    struct Case {
        const char* what;
        std::function<void()> fail;
        int status;
        std::string err;
        bool outputKept;
    };
    // A failure of the options or the command line leaves the output in place; a failure of the
    // run, which is what Failure means without a second argument, or any other exception removes
    // it. Only a failure of the options adds the line about --help.
    const Case cases[] = {
        {"done", [] {}, 0, "", true},
        {"options", [] { throw exporter::Failure("unknown option --x", exporter::FailureOf::Options); },
         exporter::kExitUsage, "quorven-export: unknown option --x\nTry 'quorven-export --help'.\n", true},
        {"command line",
         [] { throw exporter::Failure("--plot 1, holds an empty channel", exporter::FailureOf::CommandLine); },
         exporter::kExitUsage, "quorven-export: --plot 1, holds an empty channel\n", true},
        {"run", [] { throw exporter::Failure("pass.kiss holds no frame"); }, exporter::kExitFailure,
         "quorven-export: pass.kiss holds no frame\n", false},
        {"another exception", [] { throw std::bad_alloc(); }, exporter::kExitFailure,
         "quorven-export: std::bad_alloc\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that keeps its output would otherwise leave a file that answers for the next
        // case.
        std::filesystem::remove(output);
        const std::filesystem::path start = std::filesystem::current_path();
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        int status = -1;
        {
            // The inner block destroys run before the checks, so they see the state after its
            // destructor too.
            exporter::CommandRun run("quorven-export", err);
            status = run.Guard([&] {
                // The file is opened and written before the failure, so every case has an output
                // to keep or lose.
                std::fputs("a,b\n", run.OpenOutput(output));
                run.MoveTo(scratch.string());
                c.fail();
                return run.Succeed(out);
            });
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Text(err), c.err);
        EXPECT_EQ(std::filesystem::exists(output), c.outputKept);
        EXPECT_EQ(std::filesystem::current_path(), start);
        std::fclose(out);
        std::fclose(err);
    }
    std::filesystem::remove_all(scratch);
}

}  // namespace
