// SPDX-License-Identifier: GPL-3.0-or-later
// The station file: the form a station is told to write works as written,
// and every wrong file is refused with the line of what is wrong.
#include "chain/station_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "decode/satellite_config.h"

namespace {

// Checks the reading of the station file and the way its values reach the programs.
// ParseStationFile works on text alone, the path serving for its messages, and gives either a
// filled StationFile or one line of failure. The last test takes the whole way: a file on disk is
// found through XDG_CONFIG_HOME, parsed, and its values are put into environment variables. It
// rewrites that file twice, and each step builds on the variables left by the one before.
constexpr const char* kExample = R"(
[station]
name = "home"            # the archive's station name
callsign = "N0CALL"      # the SiDS source
latitude = 48.137        # degrees, north positive
longitude = -11.575      # degrees, east positive

[tnc]
device = "kiss:tcp:127.0.0.1:8001"   # any value QUORVEN_COM1 takes
line = "COM1:9600,N,8,1"             # line settings, for a serial TNC

[records]
directory = "/var/lib/quorven/records"   # the day's capture and its time index
archive = "/var/lib/quorven/archive.sqlite"   # or a postgresql:// URL
satellites = "/usr/share/quorven"        # equation and layout files

[serve]
kiss = "127.0.0.1:8101"              # KISS over TCP for viewers

[[forward]]
url = "https://db.satnogs.org/api/telemetry/"
norad = { PACSAT = 20439, DOVE = 20440, WEBER = 20441, LUSAT = 20442, ITMSAT = 22826 }
)";

TEST(StationFile, TheExampleReadsAsWritten) {
    chain::StationFile file;
    std::string failure;
    ASSERT_TRUE(chain::ParseStationFile(kExample, "station.toml", file, failure)) << failure;
    EXPECT_EQ(file.name, "home");
    EXPECT_EQ(file.callsign, "N0CALL");
    EXPECT_TRUE(file.hasPosition);
    EXPECT_DOUBLE_EQ(file.latitude, 48.137);
    EXPECT_DOUBLE_EQ(file.longitude, -11.575);
    EXPECT_EQ(file.device, "kiss:tcp:127.0.0.1:8001");
    EXPECT_EQ(file.line, "COM1:9600,N,8,1");
    EXPECT_EQ(file.directory, "/var/lib/quorven/records");
    EXPECT_EQ(file.archive, "/var/lib/quorven/archive.sqlite");
    EXPECT_EQ(file.satellites, "/usr/share/quorven");
    EXPECT_EQ(file.serveKiss, "127.0.0.1:8101");
    // This has to stop the test when it fails, because the next line reads the first element.
    ASSERT_EQ(file.forward.size(), 1u);
    const chain::ForwardTarget& target = file.forward[0];
    EXPECT_EQ(target.url, "https://db.satnogs.org/api/telemetry/");
    // The second argument is the satellite's place in the fixed order PACSAT, DOVE, WEBER, LUSAT,
    // ITMSAT, IY2SAT, counted from 0.
    EXPECT_EQ(chain::NoradNumber(target, 0), 20439);  // PACSAT
    EXPECT_EQ(chain::NoradNumber(target, 4), 22826);  // ITMSAT
    EXPECT_EQ(chain::NoradNumber(target, 5), std::nullopt);  // IY2SAT has none: not forwarded
}

// No table or key is required. A missing position is told by hasPosition, because latitude 0 and
// longitude 0 are valid values.
TEST(StationFile, AnEmptyFileIsAStationWithNothingSaid) {
    chain::StationFile file;
    std::string failure;
    ASSERT_TRUE(chain::ParseStationFile("# nothing yet\n", "s.toml", file, failure)) << failure;
    EXPECT_FALSE(file.hasPosition);
    EXPECT_TRUE(file.device.empty());
    EXPECT_TRUE(file.forward.empty());
}

struct Wrong {
    const char* text;
    const char* message;  // the whole message, path and line in front
};

TEST(StationFile, AWrongFileIsRefusedNamingItsLine) {
    // The line is that of the offending key. Where something is missing, it is the line of what
    // asks for it: a latitude without a longitude names the latitude, a [[forward]] without a url
    // names its header. The nan row matters because every ordering comparison with nan is false,
    // so a test for "below -90 or above 90" would let it through.
    const Wrong cases[] = {
        {"[station]\nname = \"home\n", "s.toml:2: "},  // toml++'s own text follows
        {"[station]\nname = 5\n", "s.toml:2: name must be a string in quotes"},
        {"[station]\nname = \"\"\n", "s.toml:2: name must not be empty"},
        {"[station]\nnmae = \"home\"\n", "s.toml:2: unknown key nmae in [station]"},
        {"[station]\nlatitude = 91.0\nlongitude = 0\n", "s.toml:2: latitude must be a number from -90 to 90"},
        {"[station]\nlatitude = 1.0\nlongitude = \"11W\"\n", "s.toml:3: longitude must be a number from -180 to 180"},
        {"[station]\nlatitude = nan\nlongitude = 0\n", "s.toml:2: latitude must be a number from -90 to 90"},
        {"\n[station]\nlatitude = 48.1\n", "s.toml:2: [station] has a latitude and no longitude"},
        {"station = 1\n", "s.toml:1: [station] must be a table"},
        {"[tnc]\nline = \"COM3:9600,N,8,1\"\n", "s.toml:2: line COM3:9600,N,8,1: Port number out of range"},
        {"[tnc]\nline = \"COM1:9700,N,8,1\"\n", "s.toml:2: line COM1:9700,N,8,1: Baud rate not correct"},
        {"[serve]\nkiss = \"127.0.0.1\"\n", "s.toml:2: kiss must be HOST:PORT with a port from 1 to 65535"},
        {"[serve]\nkiss = \"127.0.0.1:70000\"\n", "s.toml:2: kiss must be HOST:PORT with a port from 1 to 65535"},
        {"[serve]\nkiss = \":8101\"\n", "s.toml:2: kiss must be HOST:PORT with a port from 1 to 65535"},
        {"[[forward]]\nnorad = { DOVE = 20440 }\n", "s.toml:1: [[forward]] has no url"},
        {"[[forward]]\nurl = \"ftp://x/\"\n", "s.toml:2: url must begin with http:// or https://"},
        {"[[forward]]\nurl = \"http://x/\"\nnorad = { DOVE = \"20440\" }\n",
         "s.toml:3: the NORAD number of DOVE must be a whole number from 1 to 999999999"},
        {"[[forward]]\nurl = \"http://x/\"\nnorad = { DOVE = -1 }\n",
         "s.toml:3: the NORAD number of DOVE must be a whole number from 1 to 999999999"},
        {"[[forward]]\nurl = \"http://x/\"\nnorad = { SPUTNIK = 2 }\n",
         "s.toml:3: no satellite is named SPUTNIK (the satellites are PACSAT, DOVE, WEBER, LUSAT, ITMSAT, IY2SAT)"},
        {"[forward]\nurl = \"http://x/\"\n", "s.toml:1: forward must be written [[forward]]"},
        {"\n\n[record]\ndirectory = \"/x\"\n", "s.toml:3: unknown key record"},
    };
    for (const Wrong& wrong : cases) {
        chain::StationFile file;
        // The name is filled beforehand so that a parse which writes into the caller's struct
        // before it fails would be noticed.
        file.name = "untouched";
        std::string failure;
        EXPECT_FALSE(chain::ParseStationFile(wrong.text, "s.toml", file, failure)) << wrong.text;
        EXPECT_EQ(failure.rfind(wrong.message, 0), 0u) << wrong.text << "\n gave: " << failure;
        // The syntax error is the one row compared by its beginning only, since the rest of its
        // text belongs to the TOML library; all other messages must match to the end.
        if (std::string(wrong.message) != "s.toml:2: ") {
            EXPECT_EQ(failure, wrong.message);
        }
        EXPECT_EQ(file.name, "untouched") << "a refused file changes nothing";
    }
}

// The environment and the command line win; the file fills in the rest,
// and an empty variable counts as unset, as the programs read it.
TEST(StationFile, DefaultsFillOnlyWhatTheEnvironmentLeavesUnset) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "quorven-station-file-test";
    std::filesystem::create_directories(home / "quorven");
    // The temporary stream closes with the statement, so the whole file is on disk before it is
    // looked for.
    std::ofstream(home / "quorven" / "station.toml")
        << "[station]\nname = \"roof\"\n[tnc]\ndevice = \"tcp:127.0.0.1:9\"\nline = \"COM2:9600,N,8,1\"\n"
           "[records]\narchive = \"/a.sqlite\"\nsatellites = \"/sats\"\n";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ::setenv("QUORVEN_STATION", "mine", 1);
    ::setenv("QUORVEN_SATELLITES", "", 1);
    ::unsetenv("QUORVEN_ARCHIVE");
    ::unsetenv("QUORVEN_COM2");
    EXPECT_EQ(chain::FindStationFile(), (home / "quorven" / "station.toml").string());
    // No value means that the program may go on; a refused file gives an exit status instead, as
    // the last step shows.
    EXPECT_EQ(chain::TakeStationFileDefaults("quorven"), std::nullopt);
    EXPECT_STREQ(std::getenv("QUORVEN_STATION"), "mine");
    EXPECT_STREQ(std::getenv("QUORVEN_SATELLITES"), "/sats");
    EXPECT_STREQ(std::getenv("QUORVEN_ARCHIVE"), "/a.sqlite");
    // The port in the line setting chooses the variable: COM2 sends the device to QUORVEN_COM2.
    // The next file has no line, and its device goes to QUORVEN_COM1.
    EXPECT_STREQ(std::getenv("QUORVEN_COM2"), "tcp:127.0.0.1:9");

    // A viewer of the station's KISS port, named by the command line or by
    // the environment, takes no archive: the station writes those frames.
    std::ofstream(home / "quorven" / "station.toml")
        << "[tnc]\ndevice = \"/dev/ttyUSB0\"\n[records]\narchive = \"/a.sqlite\"\n[serve]\nkiss = \"127.0.0.1:8101\"\n";
    // The pairs name the same address in two ways, once as the option with "kiss:" in front and
    // once in the variable without it. Both must be recognised as the address under [serve]. The
    // archive variable is cleared in each round because the first call of this test had filled it.
    for (const auto& [option, variable] : {std::pair<const char*, const char*>{"kiss:tcp:127.0.0.1:8101", nullptr},
                                           {"", "tcp:127.0.0.1:8101"}}) {
        ::unsetenv("QUORVEN_ARCHIVE");
        if (variable != nullptr) {
            ::setenv("QUORVEN_COM1", variable, 1);
        } else {
            ::unsetenv("QUORVEN_COM1");
        }
        EXPECT_EQ(chain::TakeStationFileDefaults("quorven", option), std::nullopt);
        EXPECT_EQ(std::getenv("QUORVEN_ARCHIVE"), nullptr) << option;
    }
    ::unsetenv("QUORVEN_COM1");
    // Port 8102 is not the served 8101, so the archive is taken from the file again. The file's
    // device is also put into QUORVEN_COM1, although the option names another one.
    EXPECT_EQ(chain::TakeStationFileDefaults("quorven", "kiss:tcp:127.0.0.1:8102"), std::nullopt);
    EXPECT_STREQ(std::getenv("QUORVEN_ARCHIVE"), "/a.sqlite") << "another device is no viewer of the station";
    EXPECT_STREQ(std::getenv("QUORVEN_COM1"), "/dev/ttyUSB0");

    // The last step replaces the file with a wrong one: the call returns 2 and prints the failure
    // on standard error behind the name of the calling program.
    std::ofstream(home / "quorven" / "station.toml") << "[station]\nname = 3\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(chain::TakeStationFileDefaults("quorven-export"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorven-export: " + (home / "quorven" / "station.toml").string() + ":2: name must be a string in quotes\n");
    // The environment outlives the test, so what it and the calls have set is cleared here for the
    // tests that follow in the same process.
    for (const char* variable : {"XDG_CONFIG_HOME", "QUORVEN_STATION", "QUORVEN_ARCHIVE", "QUORVEN_COM1", "QUORVEN_COM2"}) {
        ::unsetenv(variable);
    }
    ::setenv("QUORVEN_SATELLITES", "", 1);
    std::filesystem::remove_all(home);
}

}  // namespace
