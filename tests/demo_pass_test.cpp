// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded demonstration pass in examples/: its capture is the one its
// description makes, it plays in a few minutes at 4800 baud (480 bytes a
// second), and through the program's own frame chain, with the example
// satellite files, each satellite it visits fills the telemetry page and
// writes its lines over every line the satellite before it left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chain/frame_chain.h"
#include "control/frame_handling.h"
#include "decode/ax25_header.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "platform/runtime.h"
#include "screen/console_screen.h"
#include "support/capture_fixture.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {

constexpr int kBytesPerSecond = 480;

const std::string kExamples = QUORVEN_EXAMPLES_DIR;

// Indices into SatelliteTable, in the order the pass visits them.
constexpr uint8_t kDove = 1, kWeber = 2, kPacsat = 0, kLusat = 3;

std::vector<uint8_t> DemoCapture() {
    return capture_fixture::ReadFileBytes(kExamples + "/demo-pass.kiss");
}

// The lines of the telemetry page that are no channel: the entry that gives
// the row, the columns a line covers, and how it begins (empty: any text).
struct PageLine {
    const char* what;
    decode::SpecialLine entry;
    int first;
    int last;
    std::string begins;
};
const PageLine kPageLines[] = {
    {"LSTAT", decode::kLstatLine, 1, 79, "LSTAT: "},
    {"BBS", decode::kBbsPbStatusLine, 1, 45, "BBS: "},
    {"PB", decode::kBbsPbStatusLine, 46, 79, ""},
    {"power", decode::kCurrentsLine, 1, 79, "Array C = "},
    {"status", decode::kStatusBytesLine, 1, 44, ""},  // the WOD marker stands behind it
};

std::string CellsOf(const PageLine& line) {
    return page_text::Cells(1, TestProgram().context.SpecialLineTable[line.entry].row, line.first, line.last);
}

size_t Width(const PageLine& line) { return static_cast<size_t>(line.last - line.first + 1); }

bool Shown(const PageLine& line) { return CellsOf(line) != std::string(Width(line), ' '); }

class DemoPassTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }

    // The satellite files beside the capture, in the scratch directory.
    static void CopySatelliteFiles() {
        for (const char* satellite : decode::SatelliteTable) {
            for (const std::string& name : {std::string(satellite), std::string(satellite) + ".CFG"}) {
                capture_fixture::WriteFileBytes(name, capture_fixture::ReadFileBytes(kExamples + "/" + name));
            }
        }
    }

    // Every frame of the file through the chain of the decode-file mode; the
    // displays the frames went to. Where one satellite's frames end (before
    // the next one is identified, and at the end of the file) stretchEnd is
    // called, while the page and the tables are still that satellite's.
    static void Decode(const char* file, std::set<chain::Display>& displays,
                       const std::function<void(uint8_t satellite)>& stretchEnd) {
        platform::Stream* input = nullptr;
        ASSERT_TRUE(platform::OpenStream(input, file, "rb"));
        auto frame = std::make_unique<decode::ReceivedFrame>();
        auto peek = std::make_unique<decode::ReceivedFrame>();
        auto outcome = std::make_unique<chain::FrameOutcome>();
        serial::KissDeframer deframer{frame->buffer};
        while ((frame->count = serial::ReadFileFrame(deframer, input)) >= 0) {
            // The header formatter works in place, so the look ahead at the
            // satellite's name is taken on a copy.
            std::memcpy(peek->buffer, frame->buffer, sizeof peek->buffer);
            peek->count = frame->count;
            decode::FormatFrameText(*peek);
            if (TestProgram().context.CurrentSatellite != decode::kNoSatellite &&
                decode::FindSatelliteChange(TestProgram().context, peek->text) != decode::kNoSatellite) {
                stretchEnd(TestProgram().context.CurrentSatellite);
            }
            ASSERT_EQ(chain::RunFrameChain(*frame, TestProgram().context, TestProgram().files, chain::FrameMode::Decode, *outcome),
                      chain::ChainEnd::Done);
            displays.insert(outcome->display);
        }
        platform::CloseStream(input);
        if (TestProgram().context.CurrentSatellite != decode::kNoSatellite) stretchEnd(TestProgram().context.CurrentSatellite);
    }

    static void DecodeDemoPass(std::set<chain::Display>& displays,
                               const std::function<void(uint8_t satellite)>& stretchEnd) {
        CopySatelliteFiles();
        capture_fixture::WriteFileBytes("demo-pass.kiss", DemoCapture());
        Decode("demo-pass.kiss", displays, stretchEnd);
    }
};

TEST_F(DemoPassTest, CaptureIsTheOneItsDescriptionMakes) {
    const std::vector<uint8_t> capture = DemoCapture();
    std::string description;
    for (uint8_t byte : capture_fixture::ReadFileBytes(kExamples + "/demo-pass.txt")) {
        description += static_cast<char>(byte);
    }
    EXPECT_TRUE(capture == capture_fixture::CaptureBytes(description))
        << "examples/demo-pass.kiss is stale: make it again from demo-pass.txt";

    const size_t seconds = capture.size() / kBytesPerSecond;
    EXPECT_GE(seconds, 120u);
    EXPECT_LE(seconds, 240u);
}

// By the end of its frames each satellite has a field on its layout's place
// for every channel, the lines it sends (DOVE the power and status lines,
// WEBER LSTAT as well, PACSAT and LUSAT also BBS and PB) and WOD frames.
TEST_F(DemoPassTest, EverySatelliteFillsItsPage) {
    capture_fixture::ScratchDirectory scratch;
    const std::vector<std::set<std::string>> expectedLines = {
        {"LSTAT", "BBS", "PB", "power", "status"},  // PACSAT
        {"power", "status"},                        // DOVE
        {"LSTAT", "power", "status"},               // WEBER
        {"LSTAT", "BBS", "PB", "power", "status"},  // LUSAT
    };
    std::vector<uint8_t> visited;
    std::set<chain::Display> displays;
    DecodeDemoPass(displays, [&](uint8_t satellite) {
        SCOPED_TRACE(decode::SatelliteTable[satellite]);
        visited.push_back(satellite);
        ASSERT_EQ(TestProgram().context.LayoutLoaded, 1);
        int placed = 0;
        for (int channel = 0; channel < 60; ++channel) {
            const decode::ChannelEntry& entry = TestProgram().context.ChannelTable[channel];
            if (!entry.hasLayout) continue;
            ++placed;
            const int column = (entry.column - 1) * 27 + 1;
            const std::string field = page_text::Cells(1, entry.row, column, column + 23);
            EXPECT_EQ(field.substr(0, std::string(entry.name).size()), entry.name)
                << "channel " << channel << " at row " << int{entry.row};
        }
        EXPECT_EQ(placed, 60);

        std::set<std::string> shown;
        for (const PageLine& line : kPageLines) {
            if (!Shown(line)) continue;
            shown.insert(line.what);
            EXPECT_EQ(CellsOf(line).substr(0, line.begins.size()), line.begins) << line.what;
        }
        ASSERT_LT(satellite, expectedLines.size());
        EXPECT_EQ(shown, expectedLines[satellite]);
        // DOVE's status line is its hexadecimal text form, the others' binary.
        const std::string form = satellite == kDove ? "TXA:" : "TX:";
        EXPECT_EQ(CellsOf(kPageLines[4]).substr(0, form.size()), form);
        // Live, the WOD marker writes only the digits of its count, so a
        // satellite with a count of more digits than the next one's would
        // leave a digit standing behind the next one's count.
        EXPECT_GT(TestProgram().context.WodCount, 0);
        EXPECT_LE(TestProgram().context.WodCount, 9);
    });
    EXPECT_EQ(visited, (std::vector<uint8_t>{kDove, kWeber, kPacsat, kLusat}));
}

// The page is not cleared at a change of satellite, so every line the old
// satellite left must be written over by the new one's. What the old one
// left is stained at the change; by the end of the new satellite's frames
// no stain may remain where those lines stood.
TEST_F(DemoPassTest, ChangeOfSatelliteLeavesNoLineOfTheOldOneStanding) {
    capture_fixture::ScratchDirectory scratch;
    const char kStain = '\xB0';
    struct Stain {
        const PageLine* line;
        int row;
    };
    std::vector<Stain> stains;
    std::set<std::string> stained;
    int stretches = 0;
    std::set<chain::Display> displays;
    DecodeDemoPass(displays, [&](uint8_t satellite) {
        SCOPED_TRACE(decode::SatelliteTable[satellite]);
        ++stretches;
        for (const Stain& stain : stains) {
            std::string cells = page_text::Cells(1, stain.row, stain.line->first, stain.line->last);
            EXPECT_EQ(cells.find(kStain), std::string::npos)
                << "the " << stain.line->what << " line of the satellite before is left standing on row "
                << stain.row << " where # is: [" << (std::replace(cells.begin(), cells.end(), kStain, '#'), cells)
                << "]";
        }
        stains.clear();
        for (const PageLine& line : kPageLines) {
            if (!Shown(line)) continue;
            const int row = TestProgram().context.SpecialLineTable[line.entry].row;
            stains.push_back({&line, row});
            stained.insert(line.what);
            screen::WriteStringAt(1, line.first, row, 7, std::string(Width(line), kStain).c_str());
        }
    });
    EXPECT_EQ(stretches, 4);
    EXPECT_EQ(stained, (std::set<std::string>{"LSTAT", "BBS", "PB", "power", "status"}));
}

TEST_F(DemoPassTest, WholePassReachesEveryDisplay) {
    capture_fixture::ScratchDirectory scratch;
    std::set<chain::Display> displays;
    DecodeDemoPass(displays, [](uint8_t) {});

    const std::set<chain::Display> every = {
        chain::Display::None,   chain::Display::Telemetry, chain::Display::Status,
        chain::Display::Lstat,  chain::Display::Bbstat,    chain::Display::Pblist,
        chain::Display::Uptime,
    };
    EXPECT_EQ(displays, every);
    EXPECT_EQ(TestProgram().context.CurrentSatellite, kLusat) << "LUSAT is heard last";
    EXPECT_GT(TestProgram().context.WodCount, 0);
}

}  // namespace
