// The recorded demonstration pass in examples/: its capture is the one its
// description makes, it plays in a few minutes at 4800 baud (480 bytes a
// second), and through the program's own frame chain, with the example
// satellite files, its first twenty seconds fill the telemetry page.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "control/frame_chain.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "platform/runtime.h"
#include "support/capture_fixture.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {

constexpr int kBytesPerSecond = 480;

const std::string kExamples = QUORVEN_EXAMPLES_DIR;

std::vector<uint8_t> DemoCapture() {
    return capture_fixture::ReadFileBytes(kExamples + "/demo-pass.kiss");
}

class DemoPassTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }

    // The satellite files beside the capture, in the scratch directory.
    static void CopySatelliteFiles() {
        for (const char* name : {"PACSAT", "PACSAT.CFG", "DOVE", "DOVE.CFG"}) {
            capture_fixture::WriteFileBytes(name,
                                            capture_fixture::ReadFileBytes(kExamples + "/" + name));
        }
    }

    // Every frame of the file through the chain of the decode-file mode;
    // the displays the frames went to, and the satellites heard.
    static void Decode(const char* file, std::set<control::Display>& displays,
                       std::set<int>& satellites) {
        platform::Stream* input = nullptr;
        ASSERT_TRUE(platform::OpenStream(input, file, "rb"));
        auto frame = std::make_unique<decode::ReceivedFrame>();
        auto outcome = std::make_unique<control::FrameOutcome>();
        while ((frame->count = serial::ReadFileFrame(frame->buffer, input)) >= 0) {
            ASSERT_EQ(control::RunFrameChain(*frame, control::FrameMode::Decode, *outcome),
                      control::ChainEnd::Done);
            satellites.insert(decode::CurrentSatellite);
            displays.insert(outcome->display);
        }
        platform::CloseStream(input);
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

TEST_F(DemoPassTest, FirstTwentySecondsFillTheTelemetryPage) {
    capture_fixture::ScratchDirectory scratch;
    CopySatelliteFiles();
    std::vector<uint8_t> capture = DemoCapture();
    capture.resize(20 * kBytesPerSecond);
    capture_fixture::WriteFileBytes("start.kiss", capture);

    std::set<control::Display> displays;
    std::set<int> satellites;
    Decode("start.kiss", displays, satellites);

    ASSERT_EQ(decode::CurrentSatellite, 0) << "PACSAT is heard first";
    ASSERT_EQ(decode::LayoutLoaded, 1);
    int placed = 0;
    for (int channel = 0; channel < 60; ++channel) {
        const decode::ChannelEntry& entry = decode::ChannelTable[channel];
        if (!entry.hasLayout) continue;
        ++placed;
        const int column = (entry.column - 1) * 27 + 1;
        const std::string field = page_text::Cells(1, entry.row, column, column + 23);
        EXPECT_EQ(field.substr(0, std::string(entry.name).size()), entry.name)
            << "channel " << channel << " at row " << int{entry.row};
    }
    EXPECT_EQ(placed, 60);

    const auto rowOf = [](int line) { return decode::SpecialLineTable[line].row; };
    EXPECT_EQ(page_text::Cells(1, rowOf(decode::kLstatLine), 1, 7), "LSTAT: ");
    EXPECT_EQ(page_text::Cells(1, rowOf(decode::kBbsPbStatusLine), 1, 5), "BBS: ");
    EXPECT_NE(page_text::Cells(1, rowOf(decode::kBbsPbStatusLine), 46, 79),
              std::string(34, ' '));
    EXPECT_EQ(page_text::Cells(1, rowOf(decode::kCurrentsLine), 1, 10), "Array C = ");
    EXPECT_EQ(page_text::Cells(1, rowOf(decode::kStatusBytesLine), 1, 3), "TX:");
}

TEST_F(DemoPassTest, WholePassReachesEveryDisplayOfBothSatellites) {
    capture_fixture::ScratchDirectory scratch;
    CopySatelliteFiles();
    capture_fixture::WriteFileBytes("demo-pass.kiss", DemoCapture());

    std::set<control::Display> displays;
    std::set<int> satellites;
    Decode("demo-pass.kiss", displays, satellites);

    const std::set<control::Display> every = {
        control::Display::None,   control::Display::Telemetry, control::Display::Status,
        control::Display::Lstat,  control::Display::Bbstat,    control::Display::Pblist,
        control::Display::Uptime,
    };
    EXPECT_EQ(displays, every);
    EXPECT_EQ(satellites, (std::set<int>{0, 1}));
    EXPECT_EQ(decode::CurrentSatellite, 1) << "DOVE is heard last";
    EXPECT_GT(decode::WodCount, 0);
    // DOVE's status line is its hexadecimal text form.
    EXPECT_EQ(page_text::Cells(1, decode::SpecialLineTable[decode::kStatusBytesLine].row, 1, 4),
              "TXA:");
}

}  // namespace
