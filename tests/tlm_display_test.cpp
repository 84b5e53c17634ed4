// SPDX-License-Identifier: GPL-3.0-or-later
// Telemetry conversion, the channel fields of page 1 and the power summary.
// Frames are written straight into a frame record and the tables filled by
// hand; page 1 is read cell by cell (rows and columns 1-based here).
#include "telemetry/tlm_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "control/frame_handling.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "platform/video.h"
#include "screen/console_screen.h"
#include "support/program_state.h"
#include "support/telemetry_page.h"

namespace {

using Pairs = std::vector<std::pair<uint8_t, uint8_t>>;

decode::ReceivedFrame Frame;
uint8_t* const Buffer = Frame.buffer;
telemetry::TelemetryFields Fields;

// Both halves of the display, as the frame chain runs them.
void ShowTelemetryFrame(uint16_t count) {
    Frame.count = static_cast<int16_t>(count);
    telemetry::DecodeTelemetryFrame(Frame, TestProgram().context.ChannelTable, TestProgram().context.PowerSummary, Fields);
    telemetry::ShowTelemetryFrame(TestProgram().context, Fields);
}

void SetEquation(uint8_t channel, const char* name, float a, float b, float c,
                 const char* units) {
    decode::ChannelEntry& entry = TestProgram().context.ChannelTable[channel];
    std::snprintf(entry.name, sizeof entry.name, "%.*s", static_cast<int>(sizeof entry.name - 1), name);
    std::snprintf(entry.units, sizeof entry.units, "%.*s", static_cast<int>(sizeof entry.units - 1), units);
    entry.coeffA = a;
    entry.coeffB = b;
    entry.coeffC = c;
    entry.hasEquation = 1;
}

// A constant channel: the value is `value` whatever the reading.
void SetConstant(uint8_t channel, float value) {
    SetEquation(channel, "Ch", value, 0.0f, 0.0f, "A");
}

// Header and four information bytes, then the pairs; returns the count.
uint16_t PutFrame(const Pairs& pairs) {
    int i = 20;
    for (const auto& [channel, raw] : pairs) {
        Buffer[i++] = channel;
        Buffer[i++] = raw;
    }
    Buffer[i] = 0;
    return static_cast<uint16_t>(i);
}

// One channel's text, from a frame that carries that pair alone.
std::string ConvertChannel(uint8_t channel, uint8_t raw) {
    Frame.count = static_cast<int16_t>(PutFrame({{channel, raw}}));
    telemetry::DecodeTelemetryFrame(Frame, TestProgram().context.ChannelTable, TestProgram().context.PowerSummary, Fields);
    if (Fields.readingCount != 1) return "(no reading)";
    EXPECT_EQ(std::strlen(Fields.readings[0].text), Fields.readings[0].textLength);
    return Fields.readings[0].text;
}

// The figures of the worked example: 30 = 20.0, 35 = 0.5, 38 = 0.2,
// 39..43 = 0.1 each, 45 = 1.0, 46 = 0.8.
void SetExampleEquations() {
    SetConstant(30, 20.0f);
    SetConstant(35, 0.5f);
    SetConstant(38, 0.2f);
    for (uint8_t ch = 39; ch <= 43; ++ch) SetConstant(ch, 0.1f);
    SetConstant(45, 1.0f);
    SetConstant(46, 0.8f);
}

const Pairs kExampleFrame = {{30, 0}, {35, 0}, {38, 0}, {39, 0}, {40, 0}, {41, 0},
                             {42, 0}, {43, 0}, {45, 0}, {46, 0}};

const char* const kExampleSummary =
    "Array C = 0.700 Array P = 14.000 Bat Ch Cur =  0.300 Ifb =  0.300 I+10V = 0.200";

class TlmDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        decode::ClearReceivedFrame(Frame);
    }
};

TEST_F(TlmDisplayTest, VbatShowsTwentyFourCharactersAtItsGridPlace) {
    SetEquation(4, "Vbat", 0.0f, 0.1f, 0.0f, "V");
    EXPECT_EQ(ConvertChannel(4, 123), "Vbat            12.300 V");

    telemetry_page::Fill('X');
    ShowTelemetryFrame(PutFrame({{4, 123}}));
    // Channel 4: column (4 mod 3) x 27 + 1 = 28, row 4 div 3 + 2 = 3.
    EXPECT_EQ(telemetry_page::Text(28, 3, 24), "Vbat            12.300 V");
    EXPECT_EQ(telemetry_page::Text(25, 3, 3), "XXX");
    EXPECT_EQ(telemetry_page::Text(52, 3, 3), "XXX");
}

TEST_F(TlmDisplayTest, ValueIsRoundedOnceFromExtendedPrecision) {
    // Computed step by step in single precision this reads 0.486.
    SetEquation(0, "Ibat", 1.272f, -0.08357f, 0.0008927f, "A");
    EXPECT_EQ(ConvertChannel(0, 83), "Ibat             0.485 A");
}

TEST_F(TlmDisplayTest, ValueWidthsPushTheUnitsAndDigitsOut) {
    struct Case {
        float value;
        const char* channelText;  // at most 25 characters
        const char* shown;        // the 24 cells
    };
    const Case cases[] = {
        {-5.5f, "Name            -5.500 V", "Name            -5.500 V"},
        {-100.0f, "Name           -100.000 V", "Name           -100.000 "},
        {-10000.0f, "Name           -10000.000", "Name           -10000.00"},
        {-100000.0f, "Name           -100000.00", "Name           -100000.0"},
    };
    telemetry_page::Fill('X');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channelText);
        SetEquation(0, "Name", c.value, 0.0f, 0.0f, "V");
        EXPECT_EQ(ConvertChannel(0, 0), c.channelText);
        ShowTelemetryFrame(PutFrame({{0, 0}}));
        EXPECT_EQ(telemetry_page::Text(1, 2, 24), c.shown);
        EXPECT_EQ(telemetry_page::Text(25, 2, 1), "X");
    }
}

TEST_F(TlmDisplayTest, NameIsCutAtFourteenAndEmptyUnitsEndTheText) {
    SetEquation(0, "Battery Temperature", 25.0f, 0.0f, 0.0f, "");
    EXPECT_EQ(ConvertChannel(0, 0), "Battery Temper  25.000 ");
}

TEST_F(TlmDisplayTest, ChannelWithoutEquationBlanksItsCellsAndLeavesTheSummary) {
    TestProgram().context.PowerSummary = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    EXPECT_EQ(ConvertChannel(35, 200), "");
    EXPECT_EQ(TestProgram().context.PowerSummary.arrayC, 1.0f);
    EXPECT_EQ(TestProgram().context.PowerSummary.iPlus10V, 5.0f);

    telemetry_page::Fill('X');
    ShowTelemetryFrame(PutFrame({{35, 200}}));
    // Channel 35: column 55, row 13.
    EXPECT_EQ(telemetry_page::Text(55, 13, 24), std::string(24, ' '));
    EXPECT_EQ(telemetry_page::Text(54, 13, 1), "X");
    EXPECT_EQ(telemetry_page::Text(79, 13, 2), "XX");
    EXPECT_EQ(TestProgram().context.PowerSummary.arrayC, 1.0f);
    EXPECT_EQ(TestProgram().context.PowerSummary.batChCur, 3.0f);
    EXPECT_EQ(TestProgram().context.PowerSummary.ifb, 4.0f);
    EXPECT_EQ(TestProgram().context.PowerSummary.iPlus10V, 5.0f);
}

TEST_F(TlmDisplayTest, SummaryLineOfTheExampleFigures) {
    SetExampleEquations();
    telemetry_page::Fill('X');
    ShowTelemetryFrame(PutFrame(kExampleFrame));
    ASSERT_EQ(std::strlen(kExampleSummary), 79u);
    EXPECT_EQ(telemetry_page::Text(1, 24, 79), kExampleSummary);
    EXPECT_EQ(telemetry_page::Text(80, 24, 1), "X");
    EXPECT_FLOAT_EQ(TestProgram().context.PowerSummary.ch30Value, 20.0f);
}

TEST_F(TlmDisplayTest, UpdatesActInTheOrderOfThePairs) {
    SetExampleEquations();
    // Channel 45 before the array channels: Array P and Ifb see no array
    // current yet, and the array channels then sum after it.
    ShowTelemetryFrame(
        PutFrame({{30, 0}, {35, 0}, {45, 0}, {38, 0}, {39, 0}, {46, 0}}));
    EXPECT_EQ(telemetry_page::Text(1, 24, 80),
              "Array C = 0.300 Array P =  0.000 Bat Ch Cur =  0.300 Ifb =  1.000 I+10V = "
              "-0.500");
}

TEST_F(TlmDisplayTest, ArrayPNeedsChannel30AboveFifteen) {
    struct Case {
        bool present;
        float ch30;
        const char* arrayP;
    };
    const Case cases[] = {
        {true, 15.0f, " 0.000"},
        {true, 15.5f, "10.850"},
        {false, 20.0f, " 0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ch30);
        ResetProgramState();
        SetExampleEquations();
        SetConstant(30, c.ch30);
        Pairs frame = kExampleFrame;
        if (!c.present) frame.erase(frame.begin());
        ShowTelemetryFrame(PutFrame(frame));
        EXPECT_EQ(telemetry_page::Text(27, 24, 6), c.arrayP);
    }
}

TEST_F(TlmDisplayTest, NegativeValueCountsAsZeroInTheSummary) {
    SetEquation(35, "I+Bus", -1.25f, 0.0f, 0.0f, "A");
    ShowTelemetryFrame(PutFrame({{35, 0}, {46, 0}}));
    EXPECT_EQ(telemetry_page::Text(55, 13, 24), "I+Bus           -1.250 A");
    // Channel 46 has no equation: the line still shows, built on channel 35
    // alone, and a zero shows without a minus sign.
    EXPECT_EQ(telemetry_page::Text(1, 24, 79),
              "Array C = 0.000 Array P =  0.000 Bat Ch Cur =  0.000 Ifb =  0.000 I+10V = 0.000");
}

TEST_F(TlmDisplayTest, FrameWithoutChannel35BuildsOnThePreviousFrame) {
    SetExampleEquations();
    ShowTelemetryFrame(PutFrame(kExampleFrame));
    SetConstant(46, 0.5f);
    ShowTelemetryFrame(PutFrame({{46, 0}}));
    EXPECT_EQ(telemetry_page::Text(1, 24, 79),
              "Array C = 0.700 Array P =  0.000 Bat Ch Cur =  0.800 Ifb =  0.300 I+10V = 0.200");
}

TEST_F(TlmDisplayTest, ShortFramesCarryNoPairOrOneCutPair) {
    SetExampleEquations();
    SetEquation(7, "Raw", 0.0f, 1.0f, 0.0f, "");
    TestProgram().context.PowerSummary.arrayP = 9.0f;
    TestProgram().context.PowerSummary.ch30Value = 9.0f;
    telemetry_page::Fill('X');
    Buffer[20] = 46;
    Buffer[21] = 0;
    ShowTelemetryFrame(20);
    EXPECT_EQ(TestProgram().context.PowerSummary.arrayP, 0.0f);
    EXPECT_EQ(TestProgram().context.PowerSummary.ch30Value, 0.0f);
    EXPECT_EQ(telemetry_page::Text(1, 24, 80), std::string(80, 'X'));
    EXPECT_EQ(telemetry_page::Text(1, 17, 80), std::string(80, 'X'));

    // 23 bytes: channel 7 reads byte 21, channel 46 the zero behind the
    // frame, even where an older frame left a byte.
    Buffer[20] = 7;
    Buffer[21] = 42;
    Buffer[22] = 46;
    Buffer[23] = 99;
    SetEquation(46, "Raw46", 0.0f, 1.0f, 0.0f, "");
    ShowTelemetryFrame(23);
    EXPECT_EQ(telemetry_page::Text(28, 4, 24), "Raw             42.000  ");
    EXPECT_EQ(telemetry_page::Text(28, 17, 24), "Raw46            0.000  ");
    EXPECT_EQ(telemetry_page::Text(1, 24, 5), "Array");
}

TEST_F(TlmDisplayTest, LayoutPlacesChannelsAndTheSummary) {
    SetExampleEquations();
    SetEquation(4, "Vbat", 0.0f, 0.1f, 0.0f, "V");
    TestProgram().context.LayoutLoaded = 1;
    TestProgram().context.ChannelTable[4].row = 10;
    TestProgram().context.ChannelTable[4].column = 3;
    TestProgram().context.ChannelTable[4].hasLayout = 1;
    TestProgram().context.SpecialLineTable[decode::kCurrentsLine] = {20, 1, 1};
    telemetry_page::Fill('X');

    Pairs frame = kExampleFrame;
    frame.insert(frame.begin(), {4, 123});
    ShowTelemetryFrame(PutFrame(frame));
    EXPECT_EQ(telemetry_page::Text(55, 10, 24), "Vbat            12.300 V");
    EXPECT_EQ(telemetry_page::Text(1, 20, 79), kExampleSummary);
    // The unplaced channels fed the summary but are not shown, and nothing
    // went to the default places.
    EXPECT_EQ(telemetry_page::Text(28, 3, 24), std::string(24, 'X'));
    EXPECT_EQ(telemetry_page::Text(1, 12, 80), std::string(80, 'X'));
    EXPECT_EQ(telemetry_page::Text(1, 24, 80), std::string(80, 'X'));
}

TEST_F(TlmDisplayTest, LayoutWithoutCurrentsComputesTheSummaryButNeverShowsIt) {
    SetExampleEquations();
    TestProgram().context.LayoutLoaded = 1;
    TestProgram().context.SpecialLineTable[decode::kCurrentsLine] = {20, 5, 0};  // an invalid line
    telemetry_page::Fill('X');
    ShowTelemetryFrame(PutFrame(kExampleFrame));
    EXPECT_FLOAT_EQ(TestProgram().context.PowerSummary.arrayP, 14.0f);
    EXPECT_FLOAT_EQ(TestProgram().context.PowerSummary.batChCur, 0.3f);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(telemetry_page::Text(1, row, 80), std::string(80, 'X'));
}

TEST_F(TlmDisplayTest, ChannelsPastTheTableAreSkipped) {
    SetExampleEquations();
    telemetry_page::Fill('X');
    ShowTelemetryFrame(PutFrame({{90, 1}, {200, 2}, {255, 3}, {46, 0}}));
    for (int row = 1; row <= 23; ++row) {
        if (row != 17) {
            EXPECT_EQ(telemetry_page::Text(1, row, 80), std::string(80, 'X'));
        }
    }
    EXPECT_EQ(telemetry_page::Text(1, 17, 27) + telemetry_page::Text(52, 17, 29), std::string(56, 'X'));
    EXPECT_EQ(telemetry_page::Text(1, 24, 5), "Array");
    EXPECT_EQ(telemetry_page::Text(1, 25, 80), std::string(80, 'X'));
}

TEST_F(TlmDisplayTest, DefaultGridDropsChannelsBelowTheLastRow) {
    SetEquation(71, "Last", 1.0f, 0.0f, 0.0f, "V");
    for (uint8_t ch = 72; ch < 90; ++ch) SetConstant(ch, 2.0f);
    telemetry_page::Fill('X');
    Pairs frame = {{71, 0}};
    for (uint8_t ch = 72; ch < 90; ++ch) frame.push_back({ch, 0});
    ShowTelemetryFrame(PutFrame(frame));
    EXPECT_EQ(telemetry_page::Text(55, 25, 24), "Last             1.000 V");
    EXPECT_EQ(telemetry_page::Text(79, 25, 2), "XX");
    EXPECT_EQ(telemetry_page::Text(1, 25, 54), std::string(54, 'X'));
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(telemetry_page::Text(1, row, 80), std::string(80, 'X'));
}

TEST_F(TlmDisplayTest, WritesUseAttributeSeven) {
    SetConstant(0, 1.0f);
    platform::Video.pages[1].cells[1][0].attribute = 0x1E;
    ShowTelemetryFrame(PutFrame({{0, 0}}));
    EXPECT_EQ(platform::Video.pages[1].cells[1][0].attribute, screen::kNormal);
}

}  // namespace
