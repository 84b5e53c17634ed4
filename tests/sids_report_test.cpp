// SPDX-License-Identifier: GPL-3.0-or-later
// The SiDS form of a frame: the degrees with their sides, the hexadecimal,
// the time, the percent-encoding; and the back-off between tries.
#include "station/sids_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the text of a telemetry report and the waiting time between tries, with no network
// involved. The form takes a frame already turned into hexadecimal and writes the position the way
// SidsDegrees does, so the first two tests cover the pieces that the form test sees put together.
TEST(SidsReport, DegreesTakeTheirSideFromTheSign) {
    struct Case {
        double degrees;
        const char* longitude;
        const char* latitude;
    };
    // Degrees are rounded to six places before the side is chosen: -0.0000001 becomes zero and
    // takes E, while -0.000001 survives and takes W. Trailing zeros go, but one digit stays behind
    // the point.
    const Case cases[] = {
        {-11.575, "11.575W", "11.575S"},
        {48.137, "48.137E", "48.137N"},
        {0.0, "0.0E", "0.0N"},
        {-0.0000001, "0.0E", "0.0N"},  // rounds to no side at all
        {-180.0, "180.0W", "180.0S"},
        {11.5, "11.5E", "11.5N"},
        {-0.000001, "0.000001W", "0.000001S"},
        {123.4567891, "123.456789E", "123.456789N"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(station::SidsDegrees(c.degrees, 'E', 'W'), c.longitude) << c.degrees;
        EXPECT_EQ(station::SidsDegrees(c.degrees, 'N', 'S'), c.latitude) << c.degrees;
    }
}

TEST(SidsReport, FrameIsCapitalHexOfEveryByte) {
    const uint8_t bytes[] = {0x00, 0x0A, 0xAB, 0xC0, 0xDB, 0xFF};
    EXPECT_EQ(station::SidsFrameHex(bytes, sizeof bytes), "000AABC0DBFF");
    EXPECT_EQ(station::SidsFrameHex(bytes, 0), "");
}

TEST(SidsReport, FormHoldsEveryFieldEncoded) {
    const station::SidsStation home{"N0CALL/P", true, 48.137, -11.575};
    const std::string form = station::SidsForm(home, 20440, 1798893896789, "8AA4");
    // rfind from position 0 can match only at the start, so this compares a prefix and leaves the
    // version number at the end open.
    EXPECT_EQ(form.rfind("noradID=20440&source=N0CALL%2FP&timestamp=2027-01-02T12%3A44%3A56.789Z&frame=8AA4"
                         "&locator=longLat&longitude=11.575W&latitude=48.137N&version=quorven-station%20",
                         0),
              0u)
        << form;
    // Milliseconds before the first second of a minute keep their zeros.
    EXPECT_NE(station::SidsForm(home, 1, 1798893840005, "").find("timestamp=2027-01-02T12%3A44%3A00.005Z"),
              std::string::npos);
    // The flag decides whether a locator is sent, not the numbers, since 0, 0 is a position like
    // any other.
    const station::SidsStation nowhere{"N0CALL", false, 0, 0};
    EXPECT_EQ(station::SidsForm(nowhere, 1, 0, "").find("locator"), std::string::npos);
}

TEST(SidsReport, BackoffDoublesUpToAMinute) {
    // No failure and one failure both wait a second, then each further one doubles it. The seventh
    // would reach 64000 ms and is cut to 60000.
    const int expected[] = {1000, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (int failures = 0; failures < 10; ++failures) {
        EXPECT_EQ(station::ForwardBackoff(failures).count(), expected[failures]) << failures;
    }
    // Doubling this many times would overflow an integer, so the limit has to hold without
    // computing the full product.
    EXPECT_EQ(station::ForwardBackoff(1 << 30).count(), 60000);
}

}  // namespace
