// SPDX-License-Identifier: GPL-3.0-or-later
// The status-byte line: the binary forms read from fixed frame positions,
// the DOVE form from the hexadecimal text of the information field, and the
// status row. Page 1 is read cell by cell (rows and columns 1-based here).
#include "telemetry/status_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "control/frame_handling.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "platform/video.h"
#include "support/program_state.h"
#include "support/telemetry_page.h"

namespace {

using Bytes = std::initializer_list<std::pair<int, uint8_t>>;

decode::ReceivedFrame Frame;
uint8_t* const Buffer = Frame.buffer;

// Both halves of the display, as the frame chain runs them.
void ShowStatusBytes() { telemetry::ShowStatusBytes(TestProgram().context, telemetry::DecodeStatusBytes(Frame, TestProgram().context.CurrentSatellite)); }

// A binary status frame of `count` bytes; positions not given are 0.
void PutBinaryFrame(int count, Bytes bytes) {
    std::memset(Buffer, 0, serial::kFrameBufferSize);
    for (const auto& [position, value] : bytes) Buffer[position] = value;
    Frame.count = static_cast<int16_t>(count);
}

// A frame whose information field, from byte 16, is `text`.
void PutTextFrame(const char* text) {
    std::memset(Buffer, 0, serial::kFrameBufferSize);
    const size_t length = std::strlen(text);
    std::memcpy(Buffer + 16, text, length);
    Frame.count = static_cast<int16_t>(16 + length);
    Frame.infoField = reinterpret_cast<char*>(Buffer + 16);
}

class StatusBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        decode::ClearReceivedFrame(Frame);
        telemetry_page::Fill('X');
    }
};

const Bytes kSample = {{27, 0x00}, {29, 0x00}, {26, 0x05}, {23, 0x05}, {35, 0x01},
                       {32, 0x12}, {33, 0x03}, {34, 0xAB}, {36, 0x0C}, {37, 0xFF}};

TEST_F(StatusBytesTest, BinaryFormsOnRow25) {
    struct Case {
        uint8_t satellite;
        Bytes bytes;
        const char* line;
    };
    const Case cases[] = {
        {0, kSample, "TX:1115 BCR: 5 PWRC:1123 BT:AB WC: C EDAC:FF"},
        {0, {{27, 0x03}, {29, 0x80}, {26, 0x0A}}, "TX:000A BCR: 0 PWRC:000 BT: 0 WC: 0 EDAC: 0"},
        // Byte 27 bits above 1 and byte 26 bits above 3 take no part.
        {0, {{27, 0xFE}, {29, 0x7F}, {26, 0xF3}}, "TX:1013 BCR: 0 PWRC:000 BT: 0 WC: 0 EDAC: 0"},
        {2, kSample, "TX:115 BCR: 5 PWRC:1123 BT:AB WC: C EDAC:FF"},
        {3, {{27, 0x02}, {29, 0x00}, {26, 0x0B}}, "TX:10B BCR: 0 PWRC:000 BT: 0 WC: 0 EDAC: 0"},
        {4, {{27, 0x01}, {23, 0xF0}}, "TX:010 BCR:F0 PWRC:000 BT: 0 WC: 0 EDAC: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TestProgram().context.CurrentSatellite = c.satellite;
        PutBinaryFrame(40, c.bytes);
        ShowStatusBytes();
        EXPECT_EQ(telemetry_page::Text(1, 25, 44), telemetry_page::Padded(c.line, 44));
        EXPECT_EQ(telemetry_page::Text(45, 25, 36), std::string(36, 'X'));
        EXPECT_EQ(platform::Video.pages[1].cells[24][0].attribute, 7);
    }
}

TEST_F(StatusBytesTest, LongLineKeepsColumns45And46UntilOverwritten) {
    TestProgram().context.CurrentSatellite = 0;
    PutBinaryFrame(38, {{35, 0x10}, {32, 0x11}, {33, 0x12}});
    ShowStatusBytes();
    EXPECT_EQ(telemetry_page::Text(1, 25, 47), "TX:1110 BCR: 0 PWRC:101112 BT: 0 WC: 0 EDAC: 0X");

    PutBinaryFrame(38, {});
    ShowStatusBytes();
    EXPECT_EQ(telemetry_page::Text(1, 25, 47), "TX:1110 BCR: 0 PWRC:000 BT: 0 WC: 0 EDAC: 0  0X");
}

TEST_F(StatusBytesTest, ShortBinaryFrameReadsMissingBytesAsZero) {
    TestProgram().context.CurrentSatellite = 0;
    // Bytes left behind by a longer frame must not show.
    PutBinaryFrame(38, {});
    std::memset(Buffer + 20, 0xFF, 18);
    Buffer[23] = 0x05;
    Buffer[26] = 0x05;
    Buffer[27] = 0x00;
    Frame.count = 29;  // byte 29 and everything after it are missing
    ShowStatusBytes();
    EXPECT_EQ(telemetry_page::Text(1, 25, 44), telemetry_page::Padded("TX:1115 BCR: 5 PWRC:000 BT: 0 WC: 0 EDAC: 0", 44));
}

TEST_F(StatusBytesTest, DoveFormFromTheTextField) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"00 01 02 1A 04 05 0F 03 08 80 0A", "TXA:1 TXB:1 TX Pwr:F SbT:0 BCR:1A"},
        {"00 01 02 05 04 05 1c 02 08 7F", "TXA:0 TXB:1 TX Pwr:C SbT:1 BCR: 5"},
        // White space before a number is skipped, and one digit will do.
        {"00 01 02  A 04 05 0F 01 08 \nF0", "TXA:1 TXB:0 TX Pwr:F SbT:0 BCR: A"},
        // No hexadecimal digit at the offset.
        {"00 01 02 zz 04 05 0F 03 08 80", "TXA:1 TXB:1 TX Pwr:F SbT:0 BCR: 0"},
        // The text ends before the last offsets.
        {"00 01 02 1A 04 05 0F 03", "TXA:1 TXB:1 TX Pwr:F SbT:1 BCR:1A"},
        {"00 01 02", "TXA:0 TXB:0 TX Pwr:0 SbT:1 BCR: 0"},
        {"", "TXA:0 TXB:0 TX Pwr:0 SbT:1 BCR: 0"},
    };
    TestProgram().context.CurrentSatellite = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PutTextFrame(c.text);
        ShowStatusBytes();
        EXPECT_EQ(telemetry_page::Text(1, 25, 45), telemetry_page::Padded(c.line, 44) + "X");
    }
}

TEST_F(StatusBytesTest, DoveTextEndingAtTheBufferIsNotReadPast) {
    TestProgram().context.CurrentSatellite = 1;
    // An information field of blanks to the last byte of the buffer, without
    // a terminating zero: the numbers after the offsets are never found.
    std::memset(Buffer, ' ', serial::kFrameBufferSize);
    Frame.count = serial::kFrameBufferSize - 1;
    Frame.infoField = reinterpret_cast<char*>(Buffer + 16);
    ShowStatusBytes();
    EXPECT_EQ(telemetry_page::Text(1, 25, 33), "TXA:0 TXB:0 TX Pwr:0 SbT:1 BCR: 0");
}

TEST_F(StatusBytesTest, DoveIFrameReadsItsOwnInformationField) {
    TestProgram().context.CurrentSatellite = 1;
    // An earlier UI frame left InfoPointer at text of its own.
    static char earlier[] = "FF FF FF FF FF FF FF FF FF FF";
    Frame.infoPointer = earlier;
    PutTextFrame("00 01 02 1A 04 05 0F 03 08 80");
    ShowStatusBytes();
    EXPECT_EQ(telemetry_page::Text(1, 25, 33), "TXA:1 TXB:1 TX Pwr:F SbT:0 BCR:1A");

    // A frame without an information field reads every number as 0.
    Frame.infoField = nullptr;
    ShowStatusBytes();
    EXPECT_EQ(telemetry_page::Text(1, 25, 33), "TXA:0 TXB:0 TX Pwr:0 SbT:1 BCR: 0");
}

TEST_F(StatusBytesTest, SatelliteWithoutStatusFormOnlyBlanksTheRow) {
    for (uint8_t satellite : {uint8_t{5}, decode::kNoSatellite}) {
        SCOPED_TRACE(satellite);
        telemetry_page::Fill('X');
        TestProgram().context.CurrentSatellite = satellite;
        PutBinaryFrame(38, kSample);
        ShowStatusBytes();
        EXPECT_EQ(telemetry_page::Text(1, 25, 80), std::string(44, ' ') + std::string(36, 'X'));
        EXPECT_EQ(telemetry_page::Text(1, 24, 80), std::string(80, 'X'));
    }
}

TEST_F(StatusBytesTest, LayoutChoosesTheRowOrNoRow) {
    TestProgram().context.CurrentSatellite = 0;
    PutBinaryFrame(38, kSample);
    TestProgram().context.LayoutLoaded = 1;
    TestProgram().context.SpecialLineTable[decode::kStatusBytesLine] = {12, 1, 1};
    ShowStatusBytes();
    EXPECT_EQ(telemetry_page::Text(1, 12, 45), "TX:1115 BCR: 5 PWRC:1123 BT:AB WC: C EDAC:FFX");
    EXPECT_EQ(telemetry_page::Text(1, 25, 80), std::string(80, 'X'));

    // A STATUSBYTES line that is missing or invalid: nothing at all changes.
    telemetry_page::Fill('X');
    TestProgram().context.SpecialLineTable[decode::kStatusBytesLine] = {12, 4, 0};
    ShowStatusBytes();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(telemetry_page::Text(1, row, 80), std::string(80, 'X'));
}

}  // namespace
