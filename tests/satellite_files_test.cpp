// SPDX-License-Identifier: GPL-3.0-or-later
// The search for satellite files, on a scratch tree: the current directory,
// then QUORVEN_SATELLITES, then the installed data directory.
#include "decode/satellite_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/frame_handling.h"
#include "decode/satellite_config.h"
#include "support/program_state.h"

namespace {

namespace fs = std::filesystem;

class SatelliteFilesTest : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        original_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "quorven-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* directory : {"here", "named", "installed"}) fs::create_directory(root_ / directory);
        fs::current_path(root_ / "here");
        const char* variable = std::getenv(decode::kSatelliteDirectoryVariable);
        if (variable != nullptr) saved_ = variable;
        hadVariable_ = variable != nullptr;
        unsetenv(decode::kSatelliteDirectoryVariable);
    }
    void TearDown() override {
        fs::current_path(original_);
        fs::remove_all(root_);
        if (hadVariable_) {
            setenv(decode::kSatelliteDirectoryVariable, saved_.c_str(), 1);
        } else {
            unsetenv(decode::kSatelliteDirectoryVariable);
        }
        ResetProgramState();
    }

    std::string Dir(const char* name) const { return (root_ / name).string(); }
    void Put(const char* directory, const char* name) const {
        std::ofstream(root_ / directory / name)
            << "00    Local Chan:    -10.0        0.076832    0.0          KHZ\n";
    }

    fs::path original_;
    fs::path root_;
    std::string saved_;
    bool hadVariable_ = false;
};

TEST_F(SatelliteFilesTest, CurrentDirectoryThenNamedThenInstalledElseTheBareName) {
    struct Case {
        std::vector<const char*> holders;  // the directories that hold PACSAT
        const char* found;                 // "" for the bare name
    };
    const Case cases[] = {
        {{"here", "named", "installed"}, ""},
        {{"here", "installed"}, ""},
        {{"named", "installed"}, "named"},
        {{"installed"}, "installed"},
        {{}, ""},
    };
    const std::vector<std::string> directories{Dir("named"), Dir("installed")};
    for (const Case& c : cases) {
        for (const char* directory : {"here", "named", "installed"}) fs::remove(root_ / directory / "PACSAT");
        std::string holders;
        for (const char* holder : c.holders) {
            Put(holder, "PACSAT");
            holders += std::string(holder) + " ";
        }
        SCOPED_TRACE("PACSAT in: " + holders);
        const std::string expected = *c.found == '\0' ? "PACSAT" : (root_ / c.found / "PACSAT").string();
        EXPECT_EQ(decode::FindSatelliteFile("PACSAT", directories), expected);
    }
}

TEST_F(SatelliteFilesTest, EachFileIsLookedForOnItsOwn) {
    Put("here", "DOVE");
    Put("installed", "DOVE.CFG");
    const std::vector<std::string> directories{Dir("named"), Dir("installed")};
    EXPECT_EQ(decode::FindSatelliteFile("DOVE", directories), "DOVE");
    EXPECT_EQ(decode::FindSatelliteFile("DOVE.CFG", directories), Dir("installed") + "/DOVE.CFG");
}

TEST_F(SatelliteFilesTest, ADirectoryOfThatNameIsPassedOverAndAPathIsKept) {
    fs::create_directory(root_ / "here" / "PACSAT");
    fs::create_directory(root_ / "named" / "PACSAT");
    Put("installed", "PACSAT");
    fs::create_directory(root_ / "installed" / "sub");
    Put("installed", "sub/WEBER");
    const std::vector<std::string> directories{Dir("named"), Dir("installed")};
    EXPECT_EQ(decode::FindSatelliteFile("PACSAT", directories), Dir("installed") + "/PACSAT");
    EXPECT_EQ(decode::FindSatelliteFile("sub/WEBER", directories), "sub/WEBER");
}

TEST_F(SatelliteFilesTest, TheVariableComesBeforeTheInstalledDirectoryWhenItIsNotEmpty) {
    std::error_code code;
    const fs::path program = fs::read_symlink("/proc/self/exe", code);
    ASSERT_FALSE(code) << code.message();
    const std::string installed = decode::InstalledSatelliteDirectory(program.string());

    EXPECT_EQ(decode::SatelliteDirectories(), std::vector<std::string>{installed});
    setenv(decode::kSatelliteDirectoryVariable, "", 1);
    EXPECT_EQ(decode::SatelliteDirectories(), std::vector<std::string>{installed});
    setenv(decode::kSatelliteDirectoryVariable, Dir("named").c_str(), 1);
    EXPECT_EQ(decode::SatelliteDirectories(), (std::vector<std::string>{Dir("named"), installed}));
}

TEST_F(SatelliteFilesTest, InstalledDirectoryStandsBesideTheProgramsDirectory) {
    EXPECT_EQ(decode::InstalledSatelliteDirectory("/usr/bin/quorven"), "/usr/share/quorven");
    EXPECT_EQ(decode::InstalledSatelliteDirectory("/tmp/unpacked/usr/bin/quorven-export"),
              "/tmp/unpacked/usr/share/quorven");
    // A program that cannot tell where it stands takes the directory of
    // the prefix it was built for.
    EXPECT_EQ(decode::InstalledSatelliteDirectory(""), QUORVEN_INSTALLED_DATA_DIR);
}

TEST_F(SatelliteFilesTest, TheLoadersReadTheFilesOfTheNamedDirectory) {
    // The current directory is empty: without the variable the equation
    // file is missing, as it always was; with it both files are read.
    EXPECT_FALSE(decode::LoadEquationFile(control::ProgramContext, "PACSAT"));
    setenv(decode::kSatelliteDirectoryVariable, QUORVEN_EXAMPLES_DIR, 1);
    ASSERT_TRUE(decode::LoadEquationFile(control::ProgramContext, "PACSAT"));
    EXPECT_STREQ(control::ProgramContext.ChannelTable[0].name, "Rx D DISC");
    decode::LoadLayoutFile(control::ProgramContext, "PACSAT.CFG");
    EXPECT_EQ(control::ProgramContext.LayoutLoaded, 1);
    // A file of the current directory still wins.
    Put("here", "PACSAT");
    ASSERT_TRUE(decode::LoadEquationFile(control::ProgramContext, "PACSAT"));
    EXPECT_STREQ(control::ProgramContext.ChannelTable[0].name, "Local Chan");
}

// The look that finds a file is also the look that tells whether it
// changed, wherever the search found it: PACSAT's files, kept from its
// last parse, are parsed again at its return after DOVE when the file in
// the named directory changed or the current directory now holds one.
TEST_F(SatelliteFilesTest, FilesKeptFromANamedDirectoryAreParsedAgainWhenTheyChange) {
    setenv(decode::kSatelliteDirectoryVariable, Dir("named").c_str(), 1);
    const auto write = [&](const char* directory, const char* name, const char* channel) {
        std::ofstream(root_ / directory / name) << "00    " << channel << ":    1.0          0.5         0.0          V\n";
    };
    const auto touchLater = [&](const char* directory, const char* name) {
        const std::string path = (root_ / directory / name).string();
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        timespec times[2] = {status.st_atim, status.st_mtim};
        ++times[1].tv_sec;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        uint64_t parses;        // at PACSAT's return
        const char* firstName;  // channel 0 after it
        uint8_t layoutLoaded;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, 0, "NAMED", 0},
        {"edited a second later",
         [&] {
             write("named", "PACSAT", "EDITED");
             touchLater("named", "PACSAT");
         },
         2, "EDITED", 0},
        {"replaced by a rename",
         [&] {
             write("named", "NEW", "RENAMED");
             fs::rename(root_ / "named" / "NEW", root_ / "named" / "PACSAT");
         },
         2, "RENAMED", 0},
        {"a file of the current directory comes first", [&] { write("here", "PACSAT", "HERE"); }, 2, "HERE", 0},
        {"a layout added", [&] { std::ofstream(root_ / "named" / "PACSAT.CFG") << "1 3 2 00 First\n"; }, 2, "NAMED", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* directory : {"here", "named"}) {
            for (const char* name : {"PACSAT", "PACSAT.CFG", "DOVE"}) fs::remove(root_ / directory / name);
        }
        write("named", "PACSAT", "NAMED");
        write("named", "DOVE", "DOVE");
        decode::SatelliteConfig config;
        decode::SatelliteFileCache files;
        for (const char* heard : {"PACSAT-1>TLM:", "DOVE-1>TLM:"}) {
            ASSERT_EQ(decode::IdentifySatellite(config, heard), decode::Identification::Changed);
            ASSERT_TRUE(decode::LoadSatelliteFiles(config, files));
        }
        c.change();
        const uint64_t before = files.parses;
        ASSERT_EQ(decode::IdentifySatellite(config, "PACSAT-1>TLM:"), decode::Identification::Changed);
        ASSERT_TRUE(decode::LoadSatelliteFiles(config, files));
        EXPECT_EQ(files.parses - before, c.parses);
        EXPECT_STREQ(config.ChannelTable[0].name, c.firstName);
        EXPECT_EQ(config.LayoutLoaded, c.layoutLoaded);
    }
}

}  // namespace
