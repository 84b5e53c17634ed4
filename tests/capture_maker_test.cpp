// SPDX-License-Identifier: GPL-3.0-or-later
// The capture description: a described pass read back through the program's
// own de-framer and header formatter, the bytes of each statement, and the
// faults it names by line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tools/capture_description.h"
#include "decode/ax25_header.h"
#include "link/frame_assembly.h"
#include "platform/runtime.h"
#include "support/capture_fixture.h"
#include "support/program_state.h"

namespace {

class CaptureMakerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
};

TEST_F(CaptureMakerTest, DescribedPassReadsBackAsItsHeaderTexts) {
    capture_fixture::ScratchDirectory scratch;
    const char* description = R"(# a short pass
raw 0D 0A "cmd:"          # what the TNC said before KISS
frame PACSAT-1>TLM-1; info "PHU 1234 FF\r"
frame PACSAT-11>PBLIST; pid F0; info "PB: Empty.\r"
frame G0ABC-7>PACSAT-2,RELAY-1,WIDE-2
  control SABM pf=1
frame PACSAT-2>G0ABC-7; control UA pf=1
frame G0ABC-7>PACSAT-2; control I nr=0 ns=3 pf=1; pid F0
  info "DIR\r"
  info C0 DB 0D
frame PACSAT-2>G0ABC-7; control RR nr=4; command 10
frame DOVE-1>TLM-1; control UI; pid 08; info 01 02 "\x7F\r"
raw 55 AA 55
frame AB_CD-12>QST-15; control REJ nr=7 pf=1
verbatim "short"
frame WEBER-1>BBSTAT; info "Open: ABCD\r"; noclose
)";
    capture_fixture::WriteFileBytes("pass.kiss", capture_fixture::CaptureBytes(description));
    platform::Stream* input = nullptr;
    ASSERT_TRUE(platform::OpenStream(input, "pass.kiss", "rb"));
    std::vector<std::string> texts;
    decode::ReceivedFrame frame;
    serial::KissDeframer deframer{frame.buffer};
    while ((frame.count = serial::ReadFileFrame(deframer, input)) >= 0) {
        decode::FormatFrameText(frame);
        texts.push_back(frame.text);
    }
    platform::CloseStream(input);
    const std::vector<std::string> expected = {
        "PACSAT-1>TLM-1  UI: PID=F0 \nPHU 1234 FF\n",
        "PACSAT-B>PBLIST-0  UI: PID=F0 \nPB: Empty.\n",
        "G0ABC-7>PACSAT-2  SABM\n",
        "PACSAT-2>G0ABC-7  UA\n",
        "G0ABC-7>PACSAT-2 NR=0 P/F=1 NS=3 PID=F0\nDIR\n\xC0\xDB\n",
        "PACSAT-2>G0ABC-7 RR NR=4 P/F=0\n",
        "DOVE-1>TLM-1  UI: PID=8 \n\x01\x02\x7F\n",
        "ABCD-C>QST-F REJ NR=7 P/F=1\n",
    };
    EXPECT_EQ(texts, expected);
}

TEST_F(CaptureMakerTest, StatementsMakeTheirBytes) {
    struct Case {
        const char* description;
        std::vector<uint8_t> capture;
    };
    const Case cases[] = {
        {"raw C0 0xdb 7*3 \"a\\r\\n\\t\\0\\\\\\\"\\x7f\"*2",
         {0xC0, 0xDB, 7, 7, 7, 'a', '\r', '\n', '\t', 0, '\\', '"', 0x7F, 'a', '\r', '\n', '\t', 0, '\\', '"', 0x7F}},
        {"verbatim 41 C0 DB; command 0A", {0xC0, 0x0A, 0x41, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}},
        {"verbatim; rawinfo C0 DB 41; noopen; noclose", {0x00, 0xC0, 0xDB, 0x41}},
        {"frame B-1>A-15; control 6F; pid 08",
         {0xC0, 0x00, 'A' << 1, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7E,
          'B' << 1, 0x40, 0x40, 0x40, 0x40, 0x40, 0x63, 0x6F, 0x08, 0xC0}},
        {"frame B>A,D-2; nolast; control none",
         {0xC0, 0x00, 'A' << 1, 0x40, 0x40, 0x40, 0x40, 0x40, 0x60, 'B' << 1, 0x40, 0x40, 0x40, 0x40, 0x40, 0x60,
          'D' << 1, 0x40, 0x40, 0x40, 0x40, 0x40, 0x64, 0xC0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capture_fixture::CaptureBytes(c.description), c.capture) << c.description;
    }
}

TEST_F(CaptureMakerTest, ControlFieldsMakeTheirBytes) {
    struct Case {
        const char* control;
        uint8_t byte;
    };
    const Case cases[] = {
        {"I nr=5 ns=2 pf=1", 0xB4}, {"RR nr=3", 0x61},  {"RNR pf=1", 0x15}, {"REJ nr=7", 0xE9},
        {"UI", 0x03},               {"DM pf=1", 0x1F},  {"SABM", 0x2F},     {"DISC", 0x43},
        {"UA pf=1", 0x73},          {"FRMR", 0x87},     {"0xE3", 0xE3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = capture_fixture::FrameBytes(std::string("frame A>B; control ") + c.control);
        ASSERT_GE(frame.size(), 15u) << c.control;
        EXPECT_EQ(frame[14], c.byte) << c.control;
        bool carriesPid = c.byte == 0x03 || (c.byte & 0x01) == 0;
        EXPECT_EQ(frame.size(), carriesPid ? 16u : 15u) << c.control;
    }
}

TEST_F(CaptureMakerTest, FaultsNameTheirLine) {
    struct Case {
        const char* description;
        const char* error;
    };
    const Case cases[] = {
        {"frame A>B\ninfo \"x", "line 2: text without its closing quote"},
        {"\n\nframe A>B; info \"\\q\"", "line 3: unknown escape \\q"},
        {"frame A>B; info \"\\x4\"", "line 1: \\x takes two hexadecimal digits"},
        {"info 41", "line 1: 'info' outside a frame"},
        {"raw 41 ; frame A>B\nnoclose\nraw 123", "line 3: '123' is not a hexadecimal byte"},
        {"raw 41*0", "line 1: repeat '*0' is not *1 to *65535"},
        {"frame ABCDEFG>B", "line 1: callsign 'ABCDEFG' is not 1 to 6 characters"},
        {"frame A-16>B", "line 1: SSID of 'A-16' is not 0 to 15"},
        {"frame A>", "line 1: callsign '' is not 1 to 6 characters"},
        {"frame AB", "line 1: frame takes SOURCE>DESTINATION"},
        {"frame A>B; control UI nr=1", "line 1: UI frames have no such counter"},
        {"frame A>B; control I nr=8", "line 1: control field 'nr=8' is not nr=0..7, ns=0..7 or pf=0..1"},
        {"frame A>B; control XID", "line 1: unknown frame type 'XID'"},
        {"verbatim; pid F0", "line 1: a verbatim frame has no 'pid'"},
        {"frame A>B; bogus", "line 1: unknown keyword 'bogus'"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(capture::BuildCapture(c.description, bytes, error)) << c.description;
        EXPECT_EQ(error, c.error) << c.description;
    }
}

}  // namespace
