// SPDX-License-Identifier: GPL-3.0-or-later
// The parameters of a request held to what the server answers: each refusal
// with its reason, each accepted value as the command line reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/request_bounds.h"

namespace {

using web::Parameters;

TEST(RequestBounds, SelectionsAreReadAsThePassesVerbReadsThem) {
    archive::Selection selection;
    ASSERT_EQ(web::ReadSelection(
                  {{"satellite", "dove"}, {"station", "north"}, {"from", "2026-12-22"}, {"to", "2026-12-22"}},
                  selection),
              "");
    // The satellite name comes back in upper case, while the station keeps the case it was given
    // in.
    EXPECT_EQ(selection.satellite, "DOVE");
    EXPECT_EQ(selection.station, "north");
    // The same date on both sides makes a range of one whole day: the end is the start plus
    // 86,399,999 ms, its last millisecond included.
    EXPECT_EQ(*selection.fromMs, *archive::ParseTime("2026-12-22", false));
    EXPECT_EQ(*selection.toMs, *selection.fromMs + 86400000 - 1);  // a date alone ends at its end

    archive::Selection empty;
    // An empty value counts as not given and an unknown name is passed over; neither is an error.
    ASSERT_EQ(web::ReadSelection({{"satellite", ""}, {"from", ""}, {"other", "ignored"}}, empty), "");
    EXPECT_EQ(empty.satellite, "");
    EXPECT_FALSE(empty.fromMs);
}

TEST(RequestBounds, BadSelectionsAreRefusedWithTheReason) {
    // One character over the limit; the expected text below spells the limit out as 64, so the two
    // change together.
    const std::string tooLong(web::kLongestParameter + 1, 'x');
    const std::pair<Parameters, const char*> cases[] = {
        {{{"satellite", "SPUTNIK"}}, "satellite SPUTNIK is none of PACSAT"},
        {{{"from", "tomorrow"}}, "tomorrow is not a UTC time"},
        {{{"from", "2026-12-23"}, {"to", "2026-12-22"}}, "the range ends before it starts"},
        {{{"station", tooLong}}, "station is longer than 64 characters"},
        {{{"station", "a"}, {"station", "b"}}, "station is given more than once"},
    };
    for (const auto& [parameters, reason] : cases) {
        archive::Selection selection;
        const std::string error = web::ReadSelection(parameters, selection);
        // The reason may stand anywhere in the message, so wording around it can change without
        // breaking the case.
        EXPECT_NE(error.find(reason), std::string::npos) << reason << ": " << error;
    }
}

TEST(RequestBounds, CountsStayWithinTheirLimits) {
    int64_t limit = 0;
    // The 500 passed in is both the default and the largest value accepted: no parameter gives
    // 500, and 501 is refused below.
    EXPECT_EQ(web::ReadLimit({}, 500, limit), "");
    EXPECT_EQ(limit, 500);
    EXPECT_EQ(web::ReadLimit({{"limit", "20"}}, 500, limit), "");
    EXPECT_EQ(limit, 20);
    // The twenty-digit number is beyond int64_t and must be refused, not wrapped; "1e3" must not
    // be read as 1.
    for (const char* bad : {"0", "501", "-1", "1e3", "99999999999999999999", " 5"}) {
        EXPECT_NE(web::ReadLimit({{"limit", bad}}, 500, limit), "") << bad;
    }
    // The bound itself is accepted, and an empty text gives no value, not 0.
    EXPECT_EQ(web::WholeNumber("7", 7), 7);
    EXPECT_FALSE(web::WholeNumber("8", 7));
    EXPECT_FALSE(web::WholeNumber("", 7));
}

TEST(RequestBounds, ChannelListsAreNumbersOrNamesAndFew) {
    std::vector<std::string> channels;
    // The space after a comma is dropped, the one inside a name is kept.
    ASSERT_EQ(web::ReadChannels({{"channels", "30, Battery Volts,35"}}, channels), "");
    EXPECT_EQ(channels, (std::vector<std::string>{"30", "Battery Volts", "35"}));
    EXPECT_NE(web::ReadChannels({{"channels", "30,,35"}}, channels).find("holds an empty channel"),
              std::string::npos);
    EXPECT_NE(web::ReadChannels({{"channels", "1,2,3,4,5,6,7,8,9"}}, channels).find("more than 8"),
              std::string::npos);
}

TEST(RequestBounds, ListenAddressesNameAHostAndAPort) {
    struct Case {
        const char* listen;
        const char* address;
        int port;
        bool loopback;
    };
    const Case good[] = {{"127.0.0.1:8080", "127.0.0.1", 8080, true},
                         {"[::1]:80", "::1", 80, true},
                         {"localhost:0", "localhost", 0, true},
                         {"0.0.0.0:8080", "0.0.0.0", 8080, false},
                         {"[::]:8080", "::", 8080, false}};
    for (const Case& c : good) {
        std::string address;
        // Starts at -1 so that the port 0 of "localhost:0" shows as written by the call.
        int port = -1;
        EXPECT_EQ(web::ReadListen(c.listen, address, port), "") << c.listen;
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(web::IsLoopback(address), c.loopback) << c.listen;
    }
    // 65536 is one past the highest port, and an IPv6 address without both brackets is refused, as
    // its own colons blur where the port begins.
    for (const char* bad :
         {"8080", ":8080", "127.0.0.1:", "127.0.0.1:65536", "::1:80", "[::1:80", "host:http"}) {
        std::string address;
        int port = 0;
        EXPECT_NE(web::ReadListen(bad, address, port), "") << bad;
    }
}

}  // namespace
