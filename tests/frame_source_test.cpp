// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of the line and kissutil forms, piece by piece: UTC times,
// hex bytes, the monitor text, and the header fields read back from the
// frames they make.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "export/ax25_fields.h"
#include "export/kissutil_source.h"
#include "export/line_sources.h"
#include "link/frame_assembly.h"

namespace {

TEST(FrameSourceTest, UtcTimesInTheFormsTheArchivesWrite) {
    struct Case {
        const char* text;
        std::optional<int64_t> ms;
    };
    const Case cases[] = {
        {"2024-03-01 12:34:56", 1709296496000},
        {"2024-03-01T12:34:56Z", 1709296496000},
        {"2024-03-01T12:34:56.25Z", 1709296496250},
        {"2024-03-01 12:34:56.123456", 1709296496123},
        {"1969-12-31 23:59:59", -1000},
        {"2024-02-29 00:00:00", 1709164800000},
        {"2023-02-29 00:00:00", std::nullopt},  // no such day
        {"2016-12-31 23:59:60", 1483228800000},  // a leap second
        {"2023-02-29 23:59:60", std::nullopt},  // ... on no day
        {"0000-01-01 00:00:00", -62167219200000},
        {"9999-12-31 23:59:59.999", 253402300799999},
        {"9999-12-31 23:59:60.999", std::nullopt},  // a leap second would carry it into the year 10000
        {"2024-13-01 00:00:00", std::nullopt},
        {"2024-03-01 24:00:00", std::nullopt},
        {"2024-03-01", std::nullopt},
        {"2024-03-01 12:34", std::nullopt},
        {"2024-03-01 12:34:56.", std::nullopt},
        {"2024-03-01 12:34:56 UTC", std::nullopt},
        {"24-03-01 12:34:56", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(exporter::ParseUtcTime(c.text), c.ms) << c.text;
}

// A copy of kissutil's files may carry any modification time at all.
TEST(FrameSourceTest, FileTimesOutsideTheYears0000To9999AreNoReceptionTimes) {
    struct Case {
        timespec modified;
        std::optional<int64_t> ms;
    };
    const Case cases[] = {
        {{1709296496, 250999999}, 1709296496250},
        {{-1, 500000000}, -500},
        {{-62167219200, 0}, -62167219200000},
        {{253402300799, 999999999}, 253402300799999},
        {{-62167219201, 999999999}, std::nullopt},
        {{253402300800, 0}, std::nullopt},
        {{92233720368547758, 0}, std::nullopt},  // its milliseconds overflow
        {{INT64_MIN, 0}, std::nullopt},
        {{0, 1000000000}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exporter::ReceptionTime(c.modified), c.ms) << c.modified.tv_sec << "." << c.modified.tv_nsec;
    }
}

TEST(FrameSourceTest, HexBytesWithAndWithoutBlanks) {
    uint8_t bytes[4];
    int count = 0;
    ASSERT_TRUE(exporter::ParseHexBytes("C0 db\t0a", bytes, 4, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{0xC0, 0xDB, 0x0A}));
    // More bytes than room: counted, never stored past it.
    bytes[2] = 0x55;
    ASSERT_TRUE(exporter::ParseHexBytes("0102030405", bytes, 2, count));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(bytes[2], 0x55);
    for (const char* bad : {"C0D", "C 0", "G0", "", "   ", "C0|DB"}) {
        EXPECT_FALSE(exporter::ParseHexBytes(bad, bytes, 4, count)) << bad;
    }
}

TEST(FrameSourceTest, MonitorTextBecomesTheUiFrameItShows) {
    uint8_t frame[serial::kFrameBufferSize];
    int count = 0;
    std::string error;
    ASSERT_TRUE(exporter::FrameOfMonitorText("[1] Q1ABC-15>APRS,R1*,R2:a:b\n", frame, count, error)) << error;
    ASSERT_EQ(count, 4 * 7 + 2 + 3);
    const exporter::Ax25Fields fields = exporter::ReadAx25Fields(frame, count);
    EXPECT_TRUE(fields.complete);
    EXPECT_EQ(fields.source.callsign, "Q1ABC");
    EXPECT_EQ(fields.source.ssid, 15);
    EXPECT_EQ(fields.destination.callsign, "APRS");
    ASSERT_EQ(fields.digipeaters.size(), 2u);
    EXPECT_TRUE(fields.digipeaters[0].repeated);
    EXPECT_FALSE(fields.digipeaters[1].repeated);
    EXPECT_STREQ(fields.frameType, "UI");
    EXPECT_EQ(fields.pid, 0xF0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame) + 30, 3), "a:b");  // the first colon ends the path

    const std::string longest = "[0] A>B:" + std::string(serial::kMaximumFrame - 16, 'x');
    EXPECT_TRUE(exporter::FrameOfMonitorText(longest, frame, count, error)) << error;
    EXPECT_EQ(count, serial::kMaximumFrame);
    EXPECT_FALSE(exporter::FrameOfMonitorText(longest + "x", frame, count, error));
    EXPECT_EQ(error, "holds a frame of 300 bytes (at most 299 are read)");

    for (const char* bad : {"Q1ABC>APRS:x", "[0]Q1ABC>APRS:x", "[0] Q1ABC-16>APRS:x", "[0] TOOLONG>APRS:x",
                            "[0] Q1ABC>APRS", "[0] Q1ABC:x", "[0] >APRS:x", "[0] Q1ABC>APRS,:x",
                            "[0] Q1ABC>APRS,R1,:x", "[0] Q1ABC->APRS:x", "[0] A>B,1,2,3,4,5,6,7,8,9:x"}) {
        EXPECT_FALSE(exporter::FrameOfMonitorText(bad, frame, count, error)) << bad;
    }
}

TEST(FrameSourceTest, HeaderFieldsOfAFrameWithoutItsLastAddressMark) {
    // Two addresses, neither marked last, then a byte: no control field
    // can be told, only the two addresses.
    std::vector<uint8_t> frame(15, 0x40 << 1);
    frame[6] = 0x60;
    frame[13] = 0x62;
    const exporter::Ax25Fields fields = exporter::ReadAx25Fields(frame.data(), static_cast<int>(frame.size()));
    EXPECT_FALSE(fields.complete);
    EXPECT_TRUE(fields.digipeaters.empty());
    EXPECT_EQ(fields.source.ssid, 1);
    EXPECT_FALSE(fields.pid.has_value());
}

}  // namespace
