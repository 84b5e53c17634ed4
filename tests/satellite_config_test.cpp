// SPDX-License-Identifier: GPL-3.0-or-later
// Satellite identification and the equation and layout file loaders, on
// files written into a temporary directory, plus the shipped example files.
#include "decode/satellite_config.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "decode/time_compare.h"
#include "platform/runtime.h"
#include "support/program_state.h"

namespace {

using decode::ChannelEntry;
using decode::SpecialLineEntry;

// The decoding these tests run, and its files; SetUp starts both afresh.
decode::SatelliteConfig Config;
decode::SatelliteFileCache Files;
platform::Stream* TimeDiffLog = nullptr;
ChannelEntry (&ChannelTable)[decode::kChannelCount] = Config.ChannelTable;
SpecialLineEntry (&SpecialLineTable)[decode::kSpecialLineCount] = Config.SpecialLineTable;

// What the owner of a decoding makes of a frame: the identification, then
// on a change the clock log's section and the files.
enum class Identified { Unchanged, Changed, MissingEquations };

// An equation line in its fixed columns: number from 1, name from 7, the
// coefficients from 22, 35 and 47, units from 60.
std::string EquationLine(const std::string& number, const std::string& name, const std::string& a,
                         const std::string& b, const std::string& c, const std::string& units) {
    std::string line = number;
    line.resize(6, ' ');
    line += name;
    line.resize(21, ' ');
    line += a;
    line.resize(34, ' ');
    line += b;
    line.resize(46, ' ');
    line += c;
    line.resize(59, ' ');
    return line + units;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class SatelliteConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartAfresh();
        original_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "quorven-config-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
    }

    void TearDown() override {
        ResetProgramState();  // closes the clock log before its directory goes
        std::filesystem::current_path(original_);
        std::filesystem::remove_all(directory_);
    }

    static void StartAfresh() {
        ResetProgramState();
        Config = decode::SatelliteConfig{};
        Files = decode::SatelliteFileCache{};
        TimeDiffLog = nullptr;
    }

    static void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary);
        out << bytes;
    }

    // An equation file whose channel 0 is named after the satellite, so a
    // test can tell which file is loaded.
    static void WriteSatelliteFiles(const std::string& satellite, bool withLayout) {
        WriteFile(satellite, EquationLine("00", satellite + " V:", "1.5", "0.1", "0.0", "V") +
                                 "\r\n" + EquationLine("01", "Temp:", "-40", "0.5", "0", "C") +
                                 "\r\n");
        if (withLayout) WriteFile(satellite + ".CFG", "1 3 2 00 First\r\n");
    }

    void SetFrameText(const char* text) { std::snprintf(text_, sizeof text_, "%s", text); }
    Identified Identify() {
        if (decode::IdentifySatellite(Config, text_) == decode::Identification::Unchanged) {
            return Identified::Unchanged;
        }
        if (recordTimeData_) decode::BeginTimeDiffSection(TimeDiffLog, decode::SatelliteTable[Config.CurrentSatellite]);
        return decode::LoadSatelliteFiles(Config, Files) ? Identified::Changed : Identified::MissingEquations;
    }

    char text_[64] = "";
    bool recordTimeData_ = false;

    std::filesystem::path original_;
    std::filesystem::path directory_;
};

// --- Identification --------------------------------------------------------

TEST_F(SatelliteConfigTest, FrameNamingTheCurrentAndAnotherSwitchesAndBack) {
    WriteSatelliteFiles("PACSAT", true);
    WriteSatelliteFiles("DOVE", false);

    SetFrameText("PACSAT-1>TLM:");
    Identify();
    ASSERT_EQ(Config.CurrentSatellite, 0);
    EXPECT_STREQ(ChannelTable[0].name, "PACSAT V");
    EXPECT_EQ(Config.LayoutLoaded, 1);

    // PACSAT matches first but is current, so the search goes on to DOVE.
    Config.SatelliteChanged = 0;
    Config.WodCount = 7;
    SetFrameText("PACSAT-11>PBLIST:DOVE-1 PACSAT");
    Identify();
    EXPECT_EQ(Config.CurrentSatellite, 1);
    EXPECT_EQ(Config.SatelliteChanged, 1);
    EXPECT_EQ(Config.WodCount, 0);
    EXPECT_STREQ(ChannelTable[0].name, "DOVE V");
    // DOVE has no layout file: the flag and PACSAT's places are gone.
    EXPECT_EQ(Config.LayoutLoaded, 0);
    EXPECT_EQ(ChannelTable[0].hasLayout, 0);

    Config.SatelliteChanged = 0;
    Config.WodCount = 3;
    SetFrameText("PACSAT-1>TLM:");
    Identify();
    EXPECT_EQ(Config.CurrentSatellite, 0);
    EXPECT_EQ(Config.SatelliteChanged, 1);
    EXPECT_EQ(Config.WodCount, 0);
    EXPECT_STREQ(ChannelTable[0].name, "PACSAT V");
    EXPECT_EQ(Config.LayoutLoaded, 1);
    EXPECT_EQ(ChannelTable[0].hasLayout, 1);
}

TEST_F(SatelliteConfigTest, SearchFollowsTableOrderAndCase) {
    for (const char* name : decode::SatelliteTable) WriteSatelliteFiles(name, false);
    struct Case {
        const char* text;
        uint8_t current;
        uint8_t expected;
    };
    const Case cases[] = {
        {"LUSAT-1>TLM: hello DOVE", decode::kNoSatellite, 1},  // DOVE comes before LUSAT
        {"Dove and Pacsat are mixed case", decode::kNoSatellite, decode::kNoSatellite},
        {"KA9Q>CQ:listening to WEBER tonight", decode::kNoSatellite, 2},
        {"IY2SAT-1>TLM:", 3, 5},
        {"ITMSAT-1>TLM: also LUSAT", 3, 4},  // LUSAT current, ITMSAT is next in order
        {"N0ONE>CQ:no satellite here", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Config.CurrentSatellite = c.current;
        SetFrameText(c.text);
        Identify();
        EXPECT_EQ(Config.CurrentSatellite, c.expected);
        if (c.expected != c.current) {
            EXPECT_STREQ(ChannelTable[0].name,
                         (std::string(decode::SatelliteTable[c.expected]) + " V").c_str());
        }
    }
}

TEST_F(SatelliteConfigTest, SameSatelliteReadsNoFile) {
    WriteSatelliteFiles("PACSAT", true);
    SetFrameText("PACSAT-1>TLM:");
    Identify();
    ASSERT_EQ(Config.CurrentSatellite, 0);
    std::filesystem::remove("PACSAT");
    std::filesystem::remove("PACSAT.CFG");
    Config.SatelliteChanged = 0;
    Config.WodCount = 4;

    // Reading the missing file would end the test program here.
    SetFrameText("PACSAT-1>WOD: PACSAT again");
    Identify();
    SetFrameText("N0ONE>CQ:");
    Identify();
    EXPECT_EQ(Config.CurrentSatellite, 0);
    EXPECT_EQ(Config.SatelliteChanged, 0);
    EXPECT_EQ(Config.WodCount, 4);
    EXPECT_STREQ(ChannelTable[0].name, "PACSAT V");
    EXPECT_EQ(Config.LayoutLoaded, 1);
}

TEST_F(SatelliteConfigTest, ChangeWhileRecordingStartsALogSection) {
    WriteSatelliteFiles("DOVE", false);
    recordTimeData_ = true;
    SetFrameText("DOVE-1>TLM:");
    Identify();
    ASSERT_NE(TimeDiffLog, nullptr);
    platform::CloseStream(TimeDiffLog);
    EXPECT_NE(ReadBytes(decode::kTimeDiffFileName).find("Comparison Data for DOVE\r\n"),
              std::string::npos);
}

TEST_F(SatelliteConfigTest, ChangeWithoutRecordingWritesNoLog) {
    WriteSatelliteFiles("DOVE", false);
    SetFrameText("DOVE-1>TLM:");
    Identify();
    EXPECT_EQ(TimeDiffLog, nullptr);
    EXPECT_FALSE(std::filesystem::exists(decode::kTimeDiffFileName));
}

TEST_F(SatelliteConfigTest, MissingEquationFileIsReportedAfterTheLogSection) {
    recordTimeData_ = true;
    SetFrameText("WEBER-1>TLM:");
    EXPECT_EQ(Identify(), Identified::MissingEquations);
    EXPECT_EQ(Config.CurrentSatellite, 2);
    // The log's section was begun before the file was missed.
    platform::CloseStream(TimeDiffLog);
    EXPECT_NE(ReadBytes(decode::kTimeDiffFileName).find("Comparison Data for WEBER\r\n"),
              std::string::npos);
}

// --- Files kept between changes --------------------------------------------

// Writes `bytes` over the file in place, then gives it back the size and
// modification time it had: only its change time tells of the edit.
void RewriteKeepingTimes(const std::string& name, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(name.c_str(), &before), 0);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(before.st_size));
    {
        std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
        out << bytes;
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// Moves a file's modification time a second on, as an editor a second
// later would, whatever the file system's time resolution.
void TouchLater(const std::string& name) {
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    timespec times[2] = {status.st_atim, status.st_mtim};
    ++times[1].tv_sec;
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// PACSAT is heard, then DOVE, then the files of PACSAT are changed (or not)
// and PACSAT is heard again: the tables must be what a fresh parse of the
// files as they are now gives, parsing only when a file changed.
TEST_F(SatelliteConfigTest, FilesAreParsedAgainOnlyWhenTheyChange) {
    const std::string edited = EquationLine("00", "EDITED V:", "2.5", "0.1", "0.0", "V") + "\r\n";
    struct Case {
        const char* what;
        bool layoutAtFirst;
        std::function<void()> change;
        uint64_t parses;  // at PACSAT's return
        Identified result;
        const char* firstName;  // channel 0 after the return
        uint8_t layoutLoaded;
    };
    const Case cases[] = {
        {"nothing changed", true, [] {}, 0, Identified::Changed, "PACSAT V", 1},
        {"no layout, still none", false, [] {}, 0, Identified::Changed, "PACSAT V", 0},
        {"equation file edited a second later", true,
         [&] {
             WriteFile("PACSAT", edited);
             TouchLater("PACSAT");
         },
         2, Identified::Changed, "EDITED V", 1},
        {"equation file rewritten in place, size and time kept", true,
         [] {
             std::string bytes = ReadBytes("PACSAT");
             bytes.replace(bytes.find("PACSAT V"), 8, "PACSAT W");
             RewriteKeepingTimes("PACSAT", bytes);
         },
         2, Identified::Changed, "PACSAT W", 1},
        {"equation file replaced by another", true,
         [&] {
             WriteFile("NEW", edited);
             std::filesystem::rename("NEW", "PACSAT");
         },
         2, Identified::Changed, "EDITED V", 1},
        {"layout file removed", true, [] { std::filesystem::remove("PACSAT.CFG"); }, 2,
         Identified::Changed, "PACSAT V", 0},
        {"layout file added", false, [] { WriteFile("PACSAT.CFG", "1 3 2 00 First\r\n"); }, 2,
         Identified::Changed, "PACSAT V", 1},
        // A missing equation file leaves DOVE's tables, as it always has.
        {"equation file removed", true, [] { std::filesystem::remove("PACSAT"); }, 1,
         Identified::MissingEquations, "DOVE V", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        std::filesystem::remove("PACSAT.CFG");
        WriteSatelliteFiles("PACSAT", c.layoutAtFirst);
        WriteSatelliteFiles("DOVE", false);
        SetFrameText("PACSAT-1>TLM:");
        ASSERT_EQ(Identify(), Identified::Changed);
        const uint64_t firstDigest = decode::ConfigurationDigest(Config);
        SetFrameText("DOVE-1>TLM:");
        ASSERT_EQ(Identify(), Identified::Changed);
        ASSERT_NE(decode::ConfigurationDigest(Config), firstDigest);

        c.change();
        const uint64_t before = Files.parses;
        SetFrameText("PACSAT-1>TLM:");
        EXPECT_EQ(Identify(), c.result);
        EXPECT_EQ(Files.parses - before, c.parses);
        EXPECT_EQ(Config.CurrentSatellite, 0);
        EXPECT_STREQ(ChannelTable[0].name, c.firstName);
        EXPECT_EQ(Config.LayoutLoaded, c.layoutLoaded);
        EXPECT_EQ(ChannelTable[0].hasLayout, c.layoutLoaded);

        // The tables kept and the tables parsed afresh are the same tables.
        ChannelEntry kept[decode::kChannelCount];
        SpecialLineEntry keptLines[decode::kSpecialLineCount];
        std::memcpy(kept, ChannelTable, sizeof kept);
        std::memcpy(keptLines, SpecialLineTable, sizeof keptLines);
        const uint8_t keptLayout = Config.LayoutLoaded;
        const uint64_t keptDigest = decode::ConfigurationDigest(Config);
        if (c.result == Identified::Changed) {
            // Every change of a file here changes the tables too.
            EXPECT_EQ(keptDigest == firstDigest, c.parses == 0);
            ASSERT_TRUE(decode::LoadEquationFile(Config, "PACSAT"));
            decode::LoadLayoutFile(Config, "PACSAT.CFG");
            EXPECT_EQ(std::memcmp(kept, ChannelTable, sizeof kept), 0);
            EXPECT_EQ(std::memcmp(keptLines, SpecialLineTable, sizeof keptLines), 0);
            EXPECT_EQ(Config.LayoutLoaded, keptLayout);
            EXPECT_EQ(decode::ConfigurationDigest(Config), keptDigest);
        }

        // Heard again after DOVE: missing stays missing, kept stays kept.
        SetFrameText("DOVE-1>TLM:");
        Identify();
        const uint64_t again = Files.parses;
        SetFrameText("PACSAT-1>TLM:");
        EXPECT_EQ(Identify(), c.result);
        EXPECT_EQ(Files.parses - again,
                  c.result == Identified::Changed ? 0u : 1u);
        EXPECT_STREQ(ChannelTable[0].name, c.firstName);
    }
}

TEST_F(SatelliteConfigTest, TwoDecodingsKeepTheirOwnSatelliteAndFiles) {
    WriteSatelliteFiles("PACSAT", true);
    WriteSatelliteFiles("DOVE", false);
    SetFrameText("PACSAT-1>TLM:");
    ASSERT_EQ(Identify(), Identified::Changed);

    // A second decoding beside the first, with files of its own: it parses
    // them, and neither its satellite nor its tables touch the first's.
    decode::SatelliteConfig other;
    decode::SatelliteFileCache otherFiles;
    ASSERT_EQ(decode::IdentifySatellite(other, "DOVE-1>TLM:"), decode::Identification::Changed);
    ASSERT_TRUE(decode::LoadSatelliteFiles(other, otherFiles));
    EXPECT_EQ(otherFiles.parses, 2u);
    EXPECT_STREQ(other.ChannelTable[0].name, "DOVE V");
    EXPECT_EQ(other.LayoutLoaded, 0);
    EXPECT_EQ(Config.CurrentSatellite, 0);
    EXPECT_STREQ(ChannelTable[0].name, "PACSAT V");
    EXPECT_EQ(Config.LayoutLoaded, 1);
    EXPECT_NE(decode::ConfigurationDigest(other), decode::ConfigurationDigest(Config));

    // A fresh cache has kept nothing, so it parses the files again.
    const uint64_t before = Files.parses;
    Files = decode::SatelliteFileCache{};
    SetFrameText("DOVE-1>TLM:");
    ASSERT_EQ(Identify(), Identified::Changed);
    EXPECT_EQ(Files.parses, 2u);
    EXPECT_GT(before, 0u);
}

// --- Equation file ---------------------------------------------------------

class EquationLineEndTest : public SatelliteConfigTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(EquationLineEndTest, ReadsFieldsUpToCtrlZ) {
    const std::string end = GetParam();
    WriteFile("EQN", EquationLine("00", "RX Disc:", "-10.0", "0.0784", "0.0", "KHZ") + end +
                         EquationLine("1", "Temperature Sensor", "-40.8", "0.62", "-5.2E-4",
                                      "DEGREESC") +
                         end + EquationLine("2", "Bat Volts:", "0", "0.0825", "0", "V") + end +
                         "\x1A" + EquationLine("3", "After EOF:", "1", "1", "1", "X") + end);
    ASSERT_TRUE(decode::LoadEquationFile(Config, "EQN"));

    EXPECT_STREQ(ChannelTable[0].name, "RX Disc");
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffA, -10.0f);
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffB, 0.0784f);
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffC, 0.0f);
    EXPECT_STREQ(ChannelTable[0].units, "KHZ");
    // No colon among the 15 characters: all 15 are the name. Units keep 7.
    EXPECT_STREQ(ChannelTable[1].name, "Temperature Sen");
    EXPECT_FLOAT_EQ(ChannelTable[1].coeffC, -5.2e-4f);
    EXPECT_STREQ(ChannelTable[1].units, "DEGREES");
    // The last line's units end the file's last line: no CR or LF in them.
    EXPECT_STREQ(ChannelTable[2].units, "V");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ChannelTable[k].hasEquation, 1) << k;
    // Ctrl-Z is the end of a text file.
    EXPECT_EQ(ChannelTable[3].hasEquation, 0);
    EXPECT_STREQ(ChannelTable[3].name, "");
}

INSTANTIATE_TEST_SUITE_P(DosAndUnix, EquationLineEndTest, ::testing::Values("\r\n", "\n"));

TEST_F(SatelliteConfigTest, ColonCutsTheNameAndEachFieldHasItsColumn) {
    WriteFile("EQN",
              // The Vbat example: number 1A, "Vbat:" in columns 7 to 11.
              EquationLine("1A", "Vbat: battery", "0.25", "0.1", "0.001", "V") + "\r\n" +
                  // A short line: the name ends with the line, its line feed left out.
                  "05    Vb\r\n" +
                  // Coefficient B is missing: its column holds blanks, so
                  // " %f" goes on to the number from column 47.
                  EquationLine("06", "Gap:", "2.0", "", "3.0", "mA") + "\r\n" +
                  // Not a number where one is expected, and a line ending
                  // before the units' column.
                  EquationLine("07", "Junk:", "abc", "x1", "4.5", "") + "\r\n" +
                  // A line that ends inside coefficient B's field.
                  EquationLine("08", "Short:", "7.5", "1", "", "").substr(0, 35) + "\r\n");
    ASSERT_TRUE(decode::LoadEquationFile(Config, "EQN"));

    EXPECT_STREQ(ChannelTable[0].name, "Vbat");
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffA, 0.25f);
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffB, 0.1f);
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffC, 0.001f);
    EXPECT_STREQ(ChannelTable[0].units, "V");

    EXPECT_STREQ(ChannelTable[1].name, "Vb");
    EXPECT_FLOAT_EQ(ChannelTable[1].coeffA, 0.0f);
    EXPECT_STREQ(ChannelTable[1].units, "");

    EXPECT_FLOAT_EQ(ChannelTable[2].coeffA, 2.0f);
    EXPECT_FLOAT_EQ(ChannelTable[2].coeffB, 3.0f);
    EXPECT_FLOAT_EQ(ChannelTable[2].coeffC, 3.0f);
    EXPECT_STREQ(ChannelTable[2].units, "mA");

    EXPECT_FLOAT_EQ(ChannelTable[3].coeffA, 0.0f);
    EXPECT_FLOAT_EQ(ChannelTable[3].coeffB, 0.0f);
    EXPECT_FLOAT_EQ(ChannelTable[3].coeffC, 4.5f);
    EXPECT_STREQ(ChannelTable[3].units, "");

    EXPECT_STREQ(ChannelTable[4].name, "Short");
    EXPECT_FLOAT_EQ(ChannelTable[4].coeffA, 7.5f);
    EXPECT_FLOAT_EQ(ChannelTable[4].coeffB, 1.0f);
    EXPECT_FLOAT_EQ(ChannelTable[4].coeffC, 0.0f);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ChannelTable[k].hasEquation, 1) << k;
    EXPECT_EQ(ChannelTable[5].hasEquation, 0);
}

// A coefficient is a decimal number with optional fraction and exponent;
// what else the library's float scan would take (hexadecimal, infinities,
// not-a-number) leaves the field at zero, as text that is no number does.
TEST_F(SatelliteConfigTest, CoefficientIsADecimalNumberOnly) {
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {
        {"1e3", 1000.0f},  {".5", 0.5f},       {"-2.", -2.0f},     {"+1.5e-2", 0.015f}, {"7E+1", 70.0f},
        {"12volts", 12.0f}, {"1e", 1.0f},      {"2.5e+", 2.5f},    {"3e-x", 3.0f},      {"0x10", 0.0f},
        {"0X1P4", 0.0f},   {"inf", 0.0f},      {"-INFINITY", 0.0f}, {"nan", 0.0f},      {"NaN(1)", 0.0f},
        {"nanoA", 0.0f},   {".", 0.0f},        {"-", 0.0f},        {"+.e5", 0.0f},      {"1e999", 0.0f},
    };
    std::string file;
    for (const Case& c : cases) file += EquationLine("00", "C:", c.text, "", "", "") + "\r\n";
    WriteFile("EQN", file);
    ASSERT_TRUE(decode::LoadEquationFile(Config, "EQN"));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].text);
        EXPECT_FLOAT_EQ(ChannelTable[k].coeffA, cases[k].value);
    }
}

// The fault as it was met: an empty quadratic column, and behind it the
// units word "nanoA", which the blanks-skipping read of C reaches.
TEST_F(SatelliteConfigTest, UnitsWordIsNoQuadraticTerm) {
    WriteFile("EQN", EquationLine("00", "Current:", "1.0", "0.5", "", "nanoA") + "\r\n");
    ASSERT_TRUE(decode::LoadEquationFile(Config, "EQN"));
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffA, 1.0f);
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffB, 0.5f);
    EXPECT_EQ(ChannelTable[0].coeffC, 0.0f);
    EXPECT_STREQ(ChannelTable[0].units, "nanoA");
}

TEST_F(SatelliteConfigTest, LongLineIsSplitAndBlankLineTakesAChannel) {
    std::string longLine = EquationLine("00", "Long:", "1.0", "2.0", "3.0", "V");
    longLine.resize(89, ' ');
    longLine += "0A    Rest:";  // 100 characters: the rest is channel 1
    ASSERT_EQ(longLine.size(), 100u);
    std::string exact = EquationLine("02", "Exact:", "4.0", "5.0", "6.0", "A");
    exact.resize(89, ' ');  // 89 characters and its line end: one channel
    WriteFile("EQN", longLine + "\r\n" + exact + "\r\n" + "\r\n" +
                         EquationLine("04", "After:", "8", "0", "0", "C") + "\r\n");
    ASSERT_TRUE(decode::LoadEquationFile(Config, "EQN"));

    EXPECT_STREQ(ChannelTable[0].name, "Long");
    EXPECT_FLOAT_EQ(ChannelTable[0].coeffC, 3.0f);
    EXPECT_STREQ(ChannelTable[0].units, "V");
    // The rest is read as a line of its own, with its own columns.
    EXPECT_EQ(ChannelTable[1].hasEquation, 1);
    EXPECT_STREQ(ChannelTable[1].name, "Rest");
    EXPECT_FLOAT_EQ(ChannelTable[1].coeffA, 0.0f);

    EXPECT_STREQ(ChannelTable[2].name, "Exact");
    EXPECT_STREQ(ChannelTable[2].units, "A");
    // The blank line.
    EXPECT_EQ(ChannelTable[3].hasEquation, 1);
    EXPECT_STREQ(ChannelTable[3].name, "");
    EXPECT_FLOAT_EQ(ChannelTable[3].coeffA, 0.0f);
    EXPECT_FLOAT_EQ(ChannelTable[3].coeffB, 0.0f);
    EXPECT_FLOAT_EQ(ChannelTable[3].coeffC, 0.0f);

    EXPECT_STREQ(ChannelTable[4].name, "After");
    EXPECT_FLOAT_EQ(ChannelTable[4].coeffA, 8.0f);
    EXPECT_EQ(ChannelTable[5].hasEquation, 0);
}

TEST_F(SatelliteConfigTest, LineCountDecidesTheChannelsWithEquations) {
    auto fileOf = [](int lines) {
        std::string text;
        for (int k = 0; k < lines; ++k) {
            char number[12];
            std::snprintf(number, sizeof number, "%02X", k);
            text += EquationLine(number, "Ch" + std::to_string(k) + ":", std::to_string(k), "1",
                                 "0", "V") +
                    "\r\n";
        }
        return text;
    };
    WriteFile("FORTY", fileOf(40));
    ASSERT_TRUE(decode::LoadEquationFile(Config, "FORTY"));
    for (int k = 0; k < decode::kChannelCount; ++k) {
        EXPECT_EQ(ChannelTable[k].hasEquation, k < 40 ? 1 : 0) << k;
    }
    EXPECT_STREQ(ChannelTable[39].name, "Ch39");

    // More lines than channels: the table fills and the rest is ignored.
    WriteFile("MANY", fileOf(120));
    ASSERT_TRUE(decode::LoadEquationFile(Config, "MANY"));
    for (int k = 0; k < decode::kChannelCount; ++k) EXPECT_EQ(ChannelTable[k].hasEquation, 1) << k;
    EXPECT_STREQ(ChannelTable[89].name, "Ch89");
    EXPECT_FLOAT_EQ(ChannelTable[89].coeffA, 89.0f);
}

TEST_F(SatelliteConfigTest, LoadingAnEquationFileClearsBothTables) {
    WriteFile("EQN", EquationLine("00", "Only:", "1", "1", "0", "V") + "\r\n");
    ChannelTable[5] = decode::ChannelEntry{3, 2, "Old", "A", 1, 1, 1.0f, 2.0f, 3.0f};
    SpecialLineTable[decode::kCurrentsLine] = decode::SpecialLineEntry{24, 1, 1};
    ASSERT_TRUE(decode::LoadEquationFile(Config, "EQN"));
    EXPECT_EQ(ChannelTable[5].hasEquation, 0);
    EXPECT_EQ(ChannelTable[5].hasLayout, 0);
    EXPECT_STREQ(ChannelTable[5].name, "");
    EXPECT_EQ(SpecialLineTable[decode::kCurrentsLine].hasLayout, 0);
    EXPECT_FALSE(decode::LoadEquationFile(Config, "NO-SUCH-FILE"));
}

// --- Layout file -----------------------------------------------------------

class LayoutLineEndTest : public SatelliteConfigTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(LayoutLineEndTest, PlacesChannelsAndSpecialLinesUpToCtrlZ) {
    const std::string end = GetParam();
    WriteFile("L.CFG", "; seq row col chan name" + end + "1 2 1 00 RxDisc" + end +
                           "2\t25\t3\t1A\tBattery" + end + "3 22 1 0 LSTAT" + end +
                           "4 23 1 0 BBS/PBSTATUS" + end + "5 24 1 0 CURRENTS" + end +
                           "6 21 1 0 STATUSBYTES" + end + "\x1A" + "7 9 2 03 AfterEnd" + end);
    decode::LoadLayoutFile(Config, "L.CFG");
    EXPECT_EQ(Config.LayoutLoaded, 1);

    EXPECT_EQ(ChannelTable[0].row, 2);
    EXPECT_EQ(ChannelTable[0].column, 1);
    EXPECT_EQ(ChannelTable[0].hasLayout, 1);
    // Field 4 is hexadecimal.
    EXPECT_EQ(ChannelTable[0x1A].row, 25);
    EXPECT_EQ(ChannelTable[0x1A].column, 3);
    EXPECT_EQ(ChannelTable[0x1A].hasLayout, 1);
    const uint8_t rows[] = {22, 23, 24, 21};
    for (int k = 0; k < decode::kSpecialLineCount; ++k) {
        EXPECT_EQ(SpecialLineTable[k].row, rows[k]) << k;
        EXPECT_EQ(SpecialLineTable[k].column, 1) << k;
        EXPECT_EQ(SpecialLineTable[k].hasLayout, 1) << k;
    }
    EXPECT_EQ(ChannelTable[3].hasLayout, 0);
    EXPECT_EQ(ChannelTable[3].row, 0);
}

INSTANTIATE_TEST_SUITE_P(DosAndUnix, LayoutLineEndTest, ::testing::Values("\r\n", "\n"));

TEST_F(SatelliteConfigTest, CommentOnlyLayoutIsLoadedAndPlacesNothing) {
    WriteFile("C.CFG", "; nothing placed yet\r\n;1 2 1 00 Commented\r\n");
    decode::LoadLayoutFile(Config, "C.CFG");
    EXPECT_EQ(Config.LayoutLoaded, 1);
    for (const decode::ChannelEntry& entry : ChannelTable) EXPECT_EQ(entry.hasLayout, 0);
    for (const decode::SpecialLineEntry& entry : SpecialLineTable) EXPECT_EQ(entry.hasLayout, 0);

    decode::LoadLayoutFile(Config, "MISSING.CFG");
    EXPECT_EQ(Config.LayoutLoaded, 0);
}

TEST_F(SatelliteConfigTest, OutOfRangePlacesAreStoredWithoutLayout) {
    struct Case {
        const char* line;
        unsigned channel;
        uint8_t row;
        uint8_t column;
        uint8_t hasLayout;
    };
    const Case cases[] = {
        {"1 0 1 10 RowZero", 0x10, 0, 1, 0},     {"1 26 1 11 RowPast", 0x11, 26, 1, 0},
        {"1 5 0 12 ColZero", 0x12, 5, 0, 0},     {"1 5 4 13 ColFour", 0x13, 5, 4, 0},
        {"1 258 1 14 LowBitsTwo", 0x14, 2, 1, 0},  // judged as read, stored as 8 bits
        {"1 1 3 15 Corner", 0x15, 1, 3, 1},      {"1 25 1 16 Bottom", 0x16, 25, 1, 1},
    };
    std::string file;
    for (const Case& c : cases) file += std::string(c.line) + "\r\n";
    WriteFile("R.CFG", file);
    decode::LoadLayoutFile(Config, "R.CFG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ChannelTable[c.channel].row, c.row);
        EXPECT_EQ(ChannelTable[c.channel].column, c.column);
        EXPECT_EQ(ChannelTable[c.channel].hasLayout, c.hasLayout);
    }
}

TEST_F(SatelliteConfigTest, ChannelPlacedTwiceTakesTheLaterPlace) {
    WriteFile("T.CFG",
              "1 5 2 07 Valid\r\n2 30 1 07 Invalid\r\n"
              "3 40 1 08 Invalid\r\n4 6 3 08 Valid\r\n");
    decode::LoadLayoutFile(Config, "T.CFG");
    EXPECT_EQ(ChannelTable[7].row, 30);
    EXPECT_EQ(ChannelTable[7].column, 1);
    EXPECT_EQ(ChannelTable[7].hasLayout, 1);  // never cleared by a later line
    EXPECT_EQ(ChannelTable[8].row, 6);
    EXPECT_EQ(ChannelTable[8].column, 3);
    EXPECT_EQ(ChannelTable[8].hasLayout, 1);
}

TEST_F(SatelliteConfigTest, SpecialNamesAreMatchedAsSubstrings) {
    WriteFile("S.CFG",
              "1 25 1 05 LSTATUSBYTES\r\n"  // LSTAT and STATUSBYTES both
              "2 23 1 06 BBS/PBSTAT\r\n"    // special, yet names no entry
              "3 24 2 07 MyCURRENTSline\r\n");
    decode::LoadLayoutFile(Config, "S.CFG");
    EXPECT_EQ(SpecialLineTable[decode::kLstatLine].row, 25);
    EXPECT_EQ(SpecialLineTable[decode::kLstatLine].hasLayout, 1);
    EXPECT_EQ(SpecialLineTable[decode::kStatusBytesLine].row, 25);
    EXPECT_EQ(SpecialLineTable[decode::kStatusBytesLine].hasLayout, 1);
    EXPECT_EQ(SpecialLineTable[decode::kBbsPbStatusLine].row, 0);
    EXPECT_EQ(SpecialLineTable[decode::kBbsPbStatusLine].hasLayout, 0);
    EXPECT_EQ(SpecialLineTable[decode::kCurrentsLine].row, 24);
    EXPECT_EQ(SpecialLineTable[decode::kCurrentsLine].column, 2);
    EXPECT_EQ(SpecialLineTable[decode::kCurrentsLine].hasLayout, 1);
    // Special lines never place the channel of their field 4.
    for (unsigned channel : {5u, 6u, 7u}) {
        EXPECT_EQ(ChannelTable[channel].row, 0) << channel;
        EXPECT_EQ(ChannelTable[channel].hasLayout, 0) << channel;
    }
}

TEST_F(SatelliteConfigTest, LinesWithoutATableEntryOrFiveFieldsArePassedOver) {
    // A comment longer than one read: its rest must not count as a line.
    std::string longComment = "; " + std::string(87, '=') + "1 4 1 09 FromTheComment";
    WriteFile("P.CFG", "1 5 1 5A NinetyIsPastTheTable\r\n"
                       "2 5 1 FF TopByte\r\n"
                       "3 6 2\r\n"
                       "\r\n"
                       "4 7 2 0B\r\n"
                       "5 8 x 0C Letters\r\n"
                       "6 22 1 LSTAT\r\n" +  // a special line needs its five fields too
                           longComment + "\r\n" + "7 9 3 0D Kept\r\n");
    decode::LoadLayoutFile(Config, "P.CFG");
    for (int k = 0; k < decode::kChannelCount; ++k) {
        if (k == 0x0D) continue;
        EXPECT_EQ(ChannelTable[k].hasLayout, 0) << k;
        EXPECT_EQ(ChannelTable[k].row, 0) << k;
    }
    EXPECT_EQ(ChannelTable[0x0D].row, 9);
    EXPECT_EQ(ChannelTable[0x0D].hasLayout, 1);
    for (const decode::SpecialLineEntry& entry : SpecialLineTable) EXPECT_EQ(entry.row, 0);
}

// --- The shipped example files -----------------------------------------------

// A channel line of an example equation file read the plain way, by words
// instead of the loader's fixed columns: the name up to the colon, the three
// coefficients, the units and the word that says where they come from.
struct ExampleChannel {
    std::string name;
    float coeffA, coeffB, coeffC;
    std::string units;
    std::string source;
};

// An example equation file: its channel lines, and the notes behind the
// Ctrl-Z that ends it for the loader.
struct ExampleFile {
    std::vector<ExampleChannel> channels;
    std::string notes;
};

ExampleFile ReadExampleByWords(const std::string& bytes) {
    ExampleFile file;
    const size_t end = bytes.find('\x1A');
    if (end != std::string::npos) file.notes = bytes.substr(end + 1);
    std::istringstream lines(bytes.substr(0, end));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        EXPECT_NE(colon, std::string::npos) << line;
        if (colon == std::string::npos) continue;
        std::istringstream words(line.substr(colon + 1));
        ExampleChannel channel;
        channel.name = line.substr(6, colon - 6);
        words >> channel.coeffA >> channel.coeffB >> channel.coeffC >> channel.units >> channel.source;
        EXPECT_FALSE(words.fail()) << line;
        file.channels.push_back(channel);
    }
    return file;
}

float ValueAt(const decode::ChannelEntry& entry, float raw) {
    return entry.coeffA + entry.coeffB * raw + entry.coeffC * raw * raw;
}

std::string ExamplePath(const std::string& name) { return std::string(QUORVEN_EXAMPLES_DIR) + "/" + name; }

TEST_F(SatelliteConfigTest, ExampleEquationFilesLoadEveryLineAndSayWhereItComesFrom) {
    for (const char* satellite : decode::SatelliteTable) {
        SCOPED_TRACE(satellite);
        const std::string bytes = ReadBytes(ExamplePath(satellite));
        ASSERT_FALSE(bytes.empty());
        // Written on a PC: every line ends in CR LF.
        for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
            ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << "bare LF at byte " << at;
        }
        const ExampleFile expected = ReadExampleByWords(bytes);
        ASSERT_GE(expected.channels.size(), 60u);
        ASSERT_LE(expected.channels.size(), static_cast<size_t>(decode::kChannelCount));

        ASSERT_TRUE(decode::LoadEquationFile(Config, ExamplePath(satellite).c_str()));
        bool published = false;
        bool madeUp = false;
        for (size_t k = 0; k < expected.channels.size(); ++k) {
            SCOPED_TRACE(k);
            const ExampleChannel& channel = expected.channels[k];
            const decode::ChannelEntry& entry = ChannelTable[k];
            EXPECT_EQ(entry.hasEquation, 1);
            EXPECT_EQ(entry.name, channel.name);
            EXPECT_LE(std::strlen(entry.name), 14u);  // the display shows 14
            EXPECT_FLOAT_EQ(entry.coeffA, channel.coeffA);
            EXPECT_FLOAT_EQ(entry.coeffB, channel.coeffB);
            EXPECT_FLOAT_EQ(entry.coeffC, channel.coeffC);
            EXPECT_EQ(entry.units, channel.units);
            EXPECT_TRUE(channel.source == "published" || channel.source == "made-up") << channel.source;
            published = published || channel.source == "published";
            madeUp = madeUp || channel.source == "made-up";
        }
        // The notes behind the Ctrl-Z fill no channel, and they name the
        // source of published lines and call made-up ones what they are.
        EXPECT_EQ(ChannelTable[expected.channels.size()].hasEquation, 0);
        EXPECT_EQ(expected.notes.find("http") != std::string::npos, published) << expected.notes;
        EXPECT_EQ(expected.notes.find("made up for the demonstration") != std::string::npos, madeUp)
            << expected.notes;

        // The channels the power summary is built from.
        EXPECT_STREQ(ChannelTable[30].units, "V");
        EXPECT_GT(ValueAt(ChannelTable[30], 200), 15.0f);
        for (int k : {35, 38, 39, 40, 41, 42, 43, 45, 46}) {
            EXPECT_STREQ(ChannelTable[k].units, "A") << k;
            EXPECT_GT(ValueAt(ChannelTable[k], 255), 0.3f) << k;
            EXPECT_LT(ValueAt(ChannelTable[k], 255), 3.0f) << k;
        }
        // The charge current goes negative when the battery discharges.
        EXPECT_LT(ValueAt(ChannelTable[46], 0), 0.0f);
    }
}

// Every layout places each of its satellite's channels and all four special
// lines, and all six place them alike, so that the lines of a new satellite
// land on those the last one left.
TEST_F(SatelliteConfigTest, ExampleLayoutsShareOnePage) {
    decode::ChannelEntry firstChannels[decode::kChannelCount];
    decode::SpecialLineEntry firstSpecial[decode::kSpecialLineCount];
    for (int satellite = 0; satellite < decode::kSatelliteCount; ++satellite) {
        SCOPED_TRACE(decode::SatelliteTable[satellite]);
        const std::string base = ExamplePath(decode::SatelliteTable[satellite]);
        ASSERT_TRUE(decode::LoadEquationFile(Config, base.c_str()));
        decode::LoadLayoutFile(Config, (base + ".CFG").c_str());
        ASSERT_EQ(Config.LayoutLoaded, 1);
        if (satellite == 0) {
            std::memcpy(firstChannels, ChannelTable, sizeof ChannelTable);
            std::memcpy(firstSpecial, SpecialLineTable, sizeof SpecialLineTable);
        }

        bool taken[26][4] = {};
        bool specialRow[26] = {};
        int placed = 0;
        for (int k = 0; k < decode::kSpecialLineCount; ++k) {
            const decode::SpecialLineEntry& entry = SpecialLineTable[k];
            ASSERT_EQ(entry.hasLayout, 1) << decode::SpecialLineNames[k];
            ASSERT_GE(entry.row, 2);  // row 1 is the top line and the name
            EXPECT_EQ(entry.row, firstSpecial[k].row) << decode::SpecialLineNames[k];
            EXPECT_FALSE(specialRow[entry.row]) << "two special lines on row " << +entry.row;
            specialRow[entry.row] = true;
            ++placed;
        }
        for (int k = 0; k < decode::kChannelCount; ++k) {
            const decode::ChannelEntry& entry = ChannelTable[k];
            if (entry.hasEquation == 0) {
                EXPECT_EQ(entry.hasLayout, 0) << k;
                continue;
            }
            SCOPED_TRACE(k);
            ASSERT_EQ(entry.hasLayout, 1);
            ++placed;
            ASSERT_GE(entry.row, 2);
            EXPECT_FALSE(specialRow[entry.row]);
            EXPECT_FALSE(taken[entry.row][entry.column]);
            taken[entry.row][entry.column] = true;
            // "R = Menu" sits at column 67 of row 25.
            EXPECT_FALSE(entry.row == 25 && entry.column == 3);
            if (firstChannels[k].hasLayout) {
                EXPECT_EQ(entry.row, firstChannels[k].row);
                EXPECT_EQ(entry.column, firstChannels[k].column);
            }
        }
        // Each line that is no comment places one thing: none is ignored.
        std::istringstream lines(ReadBytes(base + ".CFG"));
        int placing = 0;
        for (std::string line; std::getline(lines, line);) placing += line.empty() || line[0] == ';' ? 0 : 1;
        EXPECT_EQ(placed, placing);
    }
}

}  // namespace
