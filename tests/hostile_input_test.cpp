// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile input through the program as the operator drives it: captures of
// malformed frames decoded with F, configuration files of overlong lines and
// binary junk, overlong file names at the D and F prompts, and FIFOs,
// devices and directories under every file name.
//
// Every decode ends with a well-formed clock frame, the sentinel: with time
// recording on it leaves exactly one record in "TIMEDIFF.DAT" when the
// hostile bytes before it kept the de-framing in step and lost nothing. Run
// under the sanitizer build, every case also proves that no buffer is read
// or written outside its bounds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chain/frame_chain.h"
#include "chain/capture_tap.h"
#include "control/frame_handling.h"
#include "control/main_loop.h"
#include "control/settings.h"
#include "decode/ax25_header.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "link/receive_driver.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_terminal.h"
#include "platform/video.h"
#include "support/capture_fixture.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {

// 26 May 1994 01:46:40 UTC, the ground clock while a capture is decoded.
constexpr uint32_t kGroundSeconds = 770000000;

constexpr const char* kSentinel =
    "frame PACSAT-1>TIME-1; info \"PHT: uptime is 132/07:41:22.  Time is Sat May 21 09:05:07 1994\\r\"\n";

// Where an address byte of a callsign character goes: shifted left by one.
std::string Shifted(const std::string& text) {
    std::string bytes;
    for (const char c : text) {
        char item[8];
        std::snprintf(item, sizeof item, " %02X", static_cast<unsigned char>(c) << 1);
        bytes += item;
    }
    return bytes;
}

struct HostileCase {
    const char* what;
    std::string description;
};

// Malformed frames, each followed in the capture by the sentinel.
std::vector<HostileCase> HostileCases() {
    const std::string tlm14 = "verbatim" + Shifted("TLM   ") + " 62" + Shifted("PACSAT") + " 63\n";
    return {
        {"oversize frame of 300 bytes", "verbatim 41*300\n"},
        {"oversize frame of 5000 bytes", "frame PACSAT-1>TLM-1; info 00 00 2A 10 00*5000\n"},
        {"oversize frame of escapes", "verbatim DB DC*400\n"},
        {"299 bytes, the largest frame", "frame PACSAT-1>QST; info 41*283\n"},
        {"no last-address mark", "frame PACSAT-1>TLM-1; nolast; info 00 00 2A 10 00 72 01 39\n"},
        {"no last mark, all of it addresses", "verbatim" + Shifted("STATUS") + " 62" + Shifted("PACSAT") +
                                                  " 62 " + std::string("41 40*285") + "\n"},
        {"14 bytes to the telemetry page", tlm14},
        {"14 bytes to the status bytes", "verbatim" + Shifted("STATUS") + " 62" + Shifted("PACSAT") + " 63\n"},
        {"14 bytes to the LSTAT line", "verbatim" + Shifted("LSTAT ") + " 62" + Shifted("PACSAT") + " 63\n"},
        {"14 bytes to the BBSTAT line", "verbatim" + Shifted("BBSTAT") + " 62" + Shifted("PACSAT") + " 79\n"},
        {"14 bytes to the PBLIST line", "verbatim" + Shifted("PBLIST") + " 62" + Shifted("PACSAT") + " 77\n"},
        {"14 bytes marked WOD", "verbatim" + Shifted("WOD   ") + " 62" + Shifted("PACSAT") + " 63\n"},
        {"14 bytes whose call is uptime", "verbatim" + Shifted("QST   ") + " 62" + Shifted("uptime") + " 63\n"},
        {"15 bytes to the telemetry page", "frame PACSAT-1>TLM; control none; rawinfo 03\n"},
        {"15 bytes to the status bytes", "frame PACSAT-1>STATUS; control none; rawinfo 03\n"},
        {"15 bytes to the LSTAT line", "frame PACSAT-1>LSTAT; control none; rawinfo 03\n"},
        {"15 bytes to the BBSTAT line", "frame PACSAT-12>BBSTAT; control none; rawinfo 03\n"},
        {"15 bytes to the PBLIST line", "frame PACSAT-11>PBLIST; control none; rawinfo 03\n"},
        {"16 bytes, a UI frame without information", "frame PACSAT-1>STATUS\n"},
        {"telemetry channels 90 to 255",
         "frame PACSAT-1>TLM-1; info 00 00 2A 10 5A 01 5B 02 80 03 C0 04 FE 05 FF 06 FF\n"},
        {"telemetry ending on a channel number", "frame PACSAT-1>TLM-1; info 00 00 2A 10 2E\n"},
        {"status frame of one byte", "frame PACSAT-1>STATUS; info 00\n"},
        {"status frame cut to its header", "frame PACSAT-1>STATUS; info 00 12 00\n"},
        {"status text cut short", "frame DOVE-1>STATUS; info \"00 5A\"\n"},
        {"LSTAT line without its fields", "frame PACSAT-1>LSTAT; info \"I P:\"\n"},
        {"BBSTAT line of 250 colons", "frame PACSAT-12>BBSTAT; info \":\"*250\n"},
        {"PBLIST of 250 blanks", "frame PACSAT-11>PBLIST; info \" \"*250\n"},
        {"uptime with an unknown month", "frame PACSAT-1>TIME-1; info \"uptime Time is Sat Xyz 21 09:05:07 1994\\r\"\n"},
        {"uptime with a lower-case month", "frame PACSAT-1>TIME-1; info \"uptime Time is Sat may 21 09:05:07 1994\\r\"\n"},
        {"uptime with letters for the clock", "frame PACSAT-1>TIME-1; info \"uptime Time is Sat May xx ab:cd:ef gh\\r\"\n"},
        {"uptime with numbers out of range",
         "frame PACSAT-1>TIME-1; info \"uptime Time is Sat May 99 99:99:99 -2147483648\\r\"\n"},
        {"uptime with a year past 2106", "frame PACSAT-1>TIME-1; info \"uptime Time is Sat May 21 09:05:07 99999\\r\"\n"},
        {"uptime ending at Time", "frame PACSAT-1>TIME-1; info \"uptime Time\"\n"},
        {"uptime with a month word of 200 letters",
         "frame PACSAT-1>TIME-1; info \"uptime Time is Sat \" \"M\"*200 \" 21 09:05:07 1994\\r\"\n"},
        {"printf directives in the text", "frame PACSAT-1>TIME-1; info \"uptime %s%n%s%n Time %n%n\\r\"\n"},
        {"line ends and bells to expand", "frame PACSAT-1>QST; info \"\\r\\n\\x07\"*90\n"},
        {"broken escapes and stray FENDs", "frame PACSAT-1>TLM-1; rawinfo DB 41 DB C0 DB; raw C0 C0 DB\n"},
    };
}

class HostileInput : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        fake_clock::Set(kGroundSeconds);
        for (const auto& entry : std::filesystem::directory_iterator(QUORVEN_EXAMPLES_DIR)) {
            std::filesystem::copy_file(entry.path(), entry.path().filename());
        }
        TestProgram().context.RecordsClocks = true;
    }
    void TearDown() override { ResetProgramState(); }

    // Decodes the capture with F; a space answers every status pause and
    // the file's end. Returns the records written to the clock log.
    static int DecodeAndCountRecords(const std::vector<uint8_t>& capture) {
        capture_fixture::WriteFileBytes("hostile.kiss", capture);
        std::remove("TIMEDIFF.DAT");
        // Spaces the last decode did not take would come before the name.
        fake_terminal::ClearKeys();
        fake_terminal::TypeWhenWaiting("hostile.kiss\r" + std::string(64, ' '));
        control::DecodeFile(TestProgram());
        EXPECT_EQ(TestProgram().capture.file, nullptr) << "the input file was left open";
        EXPECT_EQ(TestProgram().context.CurrentSatellite, decode::kNoSatellite) << "the decode did not reach the file's end";
        return RecordsIn(capture_fixture::ReadFileBytes("TIMEDIFF.DAT"));
    }

    // Record lines of the clock log: the ground time text and three figures.
    static int RecordsIn(const std::vector<uint8_t>& log) {
        static const std::regex kRecord(R"(^ \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d +\d+ +\d+ +-?\d+\r$)");
        std::istringstream lines(std::string(log.begin(), log.end()));
        int records = 0;
        for (std::string line; std::getline(lines, line);) records += std::regex_match(line, kRecord) ? 1 : 0;
        return records;
    }

    capture_fixture::ScratchDirectory scratch_;
};

TEST_F(HostileInput, MalformedFramesInACaptureLeaveTheStreamInStep) {
    for (const HostileCase& c : HostileCases()) {
        const std::vector<uint8_t> capture = capture_fixture::CaptureBytes(c.description + kSentinel);
        EXPECT_EQ(DecodeAndCountRecords(capture), 1) << c.what;
        EXPECT_LT(strnlen(TestProgram().frame.text, decode::kFrameTextSize), size_t{decode::kFrameTextSize})
            << c.what;
    }
}

// The TNC hands the bytes over a kilobyte at a time whenever the ring runs
// dry, between two frames the live path takes.
std::vector<uint8_t> LineBytes;
size_t LineSent;
uint32_t LineNow;
uint32_t LineClock() { return LineNow; }
void LineDelivers() {
    for (size_t end = std::min(LineBytes.size(), LineSent + 1024); LineSent < end; ++LineSent) {
        serial::ReceiveHandler(0, LineBytes[LineSent], 0);
    }
}

// The same frames live, with the capture on: the capture must hold every
// byte the line delivered, and the sentinel must still be logged.
TEST_F(HostileInput, MalformedFramesLiveAreCapturedWhole) {
    for (const HostileCase& c : HostileCases()) {
        ResetProgramState();
        TestProgram().context.RecordsClocks = true;
        std::remove("TIMEDIFF.DAT");
        std::remove("live.kiss");
        LineBytes = capture_fixture::CaptureBytes(c.description + kSentinel);
        LineSent = 0;
        LineNow = kGroundSeconds;
        fake_clock::Script(LineClock);
        serial::InstallReceiveDriver(0);
        ASSERT_TRUE(platform::OpenStream(TestProgram().capture.file, "live.kiss", "ab"));
        TestProgram().capture.active = true;
        while (LineSent < LineBytes.size() || serial::ReceiveDataWaiting(0) != 0) {
            if (serial::ReceiveDataWaiting(0) == 0) LineDelivers();
            control::ProcessLiveFrame(TestProgram());
        }
        EXPECT_EQ(LineSent, LineBytes.size()) << c.what;
        platform::CloseAllStreams();
        EXPECT_EQ(capture_fixture::ReadFileBytes("live.kiss"), LineBytes) << c.what;
        EXPECT_EQ(RecordsIn(capture_fixture::ReadFileBytes("TIMEDIFF.DAT")), 1) << c.what;
    }
}

TEST_F(HostileInput, BrokenClockFramesAreShownButNotLogged) {
    const std::vector<uint8_t> capture = capture_fixture::CaptureBytes(
        "frame PACSAT-1>TIME-1; info \"uptime Time is Sat Xyz 21 09:05:07 1994\\r\"\n"
        "frame PACSAT-1>TIME-1; info \"uptime Time is Sat May 21 09:05\\r\"\n");
    capture_fixture::WriteFileBytes("broken.kiss", capture);
    std::string topLine;
    fake_terminal::TypeWhenWaiting("broken.kiss\r ");
    fake_terminal::OnKeyRead([&](int key) {
        if (key == ' ') topLine = page_text::Row(1, 1);
    });
    control::DecodeFile(TestProgram());
    // The frame's line end moves the cursor down, so the padding does not
    // cover the longer text before it.
    EXPECT_EQ(topLine.substr(0, 31), "uptime Time is Sat May 21 09:05") << topLine;
    EXPECT_EQ(RecordsIn(capture_fixture::ReadFileBytes("TIMEDIFF.DAT")), 0);
}

TEST_F(HostileInput, ConfigurationFilesOfLongLinesAndJunkStayInTheirTables) {
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 167 + 13) % 256));
    struct Case {
        const char* what;
        std::string equations;
        std::string layout;
    };
    const Case cases[] = {
        {"lines of 500 characters", std::string(500, '7') + "\n" + std::string(500, ' ') + "x\n",
         " 1 2 1 00 " + std::string(490, 'N') + "\n" + std::string(500, '9') + "\n"},
        {"binary junk", junk, junk},
        {"one line of 5000 characters without a line end", std::string(5000, 'A'), std::string(5000, '1')},
        {"channels past the table", std::string(200, '\n'), " 1 2 1 FF CH\n 1 2 1 5A CH\n 1 2 1 FFFFFFFF CH\n"},
        {"numbers past their fields", "00    Big:           1e999        -1e999      nan          UNITSUNITSUNITS\n",
         " 4294967296 99999999999 -1 00 CH\n 1 300 3 01 CH\n 1 25 300 02 CH\n"},
        {"zero bytes and Ctrl-Z", std::string("00    A:\0\0\0 1.0\x1A junk after the end\n", 36),
         std::string(" 1 2 1 00 \0 LSTAT\n\x1A 1 3 1 01 CH\n", 33)},
    };
    const std::vector<uint8_t> tlm = capture_fixture::FrameBytes(
        "frame PACSAT-1>TLM-1; info 00 00 2A 10 00 72 01 39 02 7B 2E 10 59 FF 5A 01 FF 80\n");
    auto outcome = std::make_unique<chain::FrameOutcome>();
    for (const Case& c : cases) {
        capture_fixture::WriteFileBytes("PACSAT", std::vector<uint8_t>(c.equations.begin(), c.equations.end()));
        capture_fixture::WriteFileBytes("PACSAT.CFG", std::vector<uint8_t>(c.layout.begin(), c.layout.end()));
        ASSERT_TRUE(decode::LoadEquationFile(TestProgram().context, "PACSAT")) << c.what;
        decode::LoadLayoutFile(TestProgram().context, "PACSAT.CFG");
        for (const decode::ChannelEntry& entry : TestProgram().context.ChannelTable) {
            EXPECT_LT(strnlen(entry.name, sizeof entry.name), sizeof entry.name) << c.what;
            EXPECT_LT(strnlen(entry.units, sizeof entry.units), sizeof entry.units) << c.what;
            if (entry.hasLayout) {
                EXPECT_TRUE(entry.row >= 1 && entry.row <= 25 && entry.column >= 1 && entry.column <= 3) << c.what;
            }
        }
        decode::ReceivedFrame frame;
        std::memcpy(frame.buffer, tlm.data(), tlm.size());
        frame.count = static_cast<int16_t>(tlm.size());
        decode::FormatFrameText(frame);
        EXPECT_EQ(chain::DispatchFrame(frame, TestProgram().context, chain::FrameMode::Decode, *outcome), chain::Display::Telemetry)
            << c.what;
    }
}

// A name longer than a prompt's row is refused at both prompts: nothing is
// written or read under the part of it the row held.
TEST_F(HostileInput, FileNamesOf200CharactersAtBothPrompts) {
    std::string name;
    for (int i = 0; i < 200; ++i) name.push_back(static_cast<char>('a' + i % 26));
    capture_fixture::WriteFileBytes(name.substr(0, 51), capture_fixture::CaptureBytes(kSentinel));

    fake_terminal::TypeWhenWaiting(name + "\r ");
    control::HandleCommandKey(TestProgram(), 'd');
    EXPECT_FALSE(TestProgram().capture.active);
    EXPECT_FALSE(std::filesystem::exists(name.substr(0, control::kFileNameCharacters)));

    fake_terminal::ClearKeys();
    fake_terminal::TypeWhenWaiting(name + "\r ");
    control::DecodeFile(TestProgram());
    EXPECT_EQ(TestProgram().capture.file, nullptr);
    EXPECT_FALSE(std::filesystem::exists("TIMEDIFF.DAT")) << "the file under the cut name was decoded";
    EXPECT_EQ(fake_terminal::KeysLeft(), 0u);
}

// Nothing but a regular file is read or written under any of the program's
// file names: a FIFO holds its open until a writer comes, a device never
// ends, a directory has no bytes. Each is a file that cannot be opened: the
// satellite has no equations (which ends the program, as a missing file
// does), no layout, no capture and nothing to decode, and the program waits
// for none of them.
TEST_F(HostileInput, FifosDevicesAndDirectoriesAtEveryFileName) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    std::filesystem::create_directory("folder");
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"fifo", "Operation not supported"},
        {"/dev/zero", "Operation not supported"},
        {"/dev/urandom", "Operation not supported"},
        {"folder", "Is a directory"},
    };
    const std::filesystem::path examples(QUORVEN_EXAMPLES_DIR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("PACSAT");
        std::filesystem::create_symlink(c.name, "PACSAT");
        {
            decode::SatelliteConfig config;
            decode::SatelliteFileCache files;
            decode::IdentifySatellite(config, "PACSAT-1>TLM-1");
            EXPECT_FALSE(decode::LoadSatelliteFiles(config, files));
        }

        std::filesystem::remove("PACSAT");
        std::filesystem::copy_file(examples / "PACSAT", "PACSAT");
        std::filesystem::remove("PACSAT.CFG");
        std::filesystem::create_symlink(c.name, "PACSAT.CFG");
        {
            decode::SatelliteConfig config;
            decode::SatelliteFileCache files;
            decode::IdentifySatellite(config, "PACSAT-1>TLM-1");
            EXPECT_TRUE(decode::LoadSatelliteFiles(config, files));
            EXPECT_EQ(config.LayoutLoaded, 0);
        }

        fake_terminal::ClearKeys();
        fake_terminal::TypeWhenWaiting(std::string(c.name) + "\r ");
        testing::internal::CaptureStderr();
        control::ToggleCapture(TestProgram());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Error opening file: ") + c.reason + "\n");
        EXPECT_FALSE(TestProgram().capture.active);
        EXPECT_EQ(TestProgram().capture.file, nullptr);

        // What stands on the screen while the program waits for the key.
        std::string shown;
        fake_terminal::OnKeyRead([&shown](int key) {
            if (key == ' ') shown = page_text::Row(0, 3);
        });
        fake_terminal::TypeWhenWaiting(std::string(c.name) + "\r ");
        control::DecodeFile(TestProgram());
        EXPECT_EQ(shown, "File Not found. Strike a key");
        EXPECT_EQ(TestProgram().capture.file, nullptr);
        EXPECT_EQ(fake_terminal::KeysLeft(), 0u);
    }
}

}  // namespace
