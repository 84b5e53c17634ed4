// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <ctime>
#include <string>
#include <vector>

#include "control/settings.h"
#include "platform/fake/fake_serial_port.h"
#include "platform/runtime.h"
#include "support/capture_fixture.h"
#include "support/program_state.h"

namespace {

struct ScanCase {
    std::vector<std::string> arguments;
    std::string output;
    int transmitDelay;
    int breakDelay;
    int restartDelay;
    int endDelay;
    const char* portSpec;
    bool desqview;
    bool recordTime;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    for (const std::string& argument : c.arguments) *os << '"' << argument << "\" ";
}

// Runs the scan over copies of the arguments (it upper-cases them in place)
// and returns what it printed.
std::string Scan(const std::vector<std::string>& arguments, control::Settings& settings) {
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv{const_cast<char*>("quorven")};
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    control::ParseCommandLine(argv.data(), settings);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

const std::string kInvalid = "\n\nInvalid /? found!\n check format...\n   using default settings\n";

class CommandLineScan : public testing::TestWithParam<ScanCase> {
protected:
    void SetUp() override { ResetProgramState(); }
};

TEST_P(CommandLineScan, SettingsAndMessages) {
    const ScanCase& c = GetParam();
    control::Settings& settings = TestProgram().settings;
    EXPECT_EQ(Scan(c.arguments, settings), c.output);
    EXPECT_EQ(settings.transmitDelay, c.transmitDelay);
    EXPECT_EQ(settings.breakDelay, c.breakDelay);
    EXPECT_EQ(settings.restartDelay, c.restartDelay);
    EXPECT_EQ(settings.endDelay, c.endDelay);
    EXPECT_EQ(settings.portSpec, c.portSpec);
    EXPECT_EQ(settings.desqviewMode, c.desqview);
    EXPECT_EQ(settings.recordTimeData, c.recordTime);
}

constexpr const char* kDefaultPort = "COM1:4800,N,8,1";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineScan,
    testing::Values(
        ScanCase{{}, "", 30, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/T0"},
                 "Transmit Delay /T0 is out of range\n\nUsing /T default value of 30\n\n",
                 30, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/T99"}, "", 99, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/T100"},
                 "Transmit Delay /T100 is out of range\n\nUsing /T default value of 30\n\n",
                 30, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/B10", "/R60"}, "", 30, 10, 60, 1, kDefaultPort, false, false},
        ScanCase{{"/B11"}, "Break Delay /B11 is out of range\n\nUsing /B default value of 1\n\n",
                 30, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/R61"}, "Restart Delay /R61 is out of range\n\nUsing /R default value of 6\n\n",
                 30, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/E-1", "/E0"},
                 "End Delay /E-1 is out of range\n\nUsing /E default value of 1\n\n"
                 "End Delay /E0 is out of range\n\nUsing /E default value of 1\n\n",
                 30, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/B5", "/B50"}, "Break Delay /B50 is out of range\n\nUsing /B default value of 5\n\n",
                 30, 5, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/T"}, "Transmit Delay /T0 is out of range\n\nUsing /T default value of 30\n\n",
                 30, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/T12XY"}, "", 12, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"/t15", "d", "t"}, "", 15, 1, 6, 1, kDefaultPort, true, true},
        ScanCase{{"/?", "/X5", "/"}, kInvalid + kInvalid + kInvalid, 30, 1, 6, 1, kDefaultPort, false, false},
        ScanCase{{"com2:9600,n,8,1"}, "", 30, 1, 6, 1, "Com2:9600,n,8,1", false, false},
        ScanCase{{"COM1:4800,N,8,1,LONGER"}, "", 30, 1, 6, 1, "COM1:4800,N,8,1,LONGER", false, false},
        ScanCase{{"cOM1:4800,NONE,8,1"}, "", 30, 1, 6, 1, "COM1:4800,NONE,8,1", false, false},
        ScanCase{{"cheese", "xyz", ""}, "", 30, 1, 6, 1, "Cheese", false, false},
        ScanCase{{"/T99999999999"},
                 "Transmit Delay /T2147483647 is out of range\n\nUsing /T default value of 30\n\n",
                 30, 1, 6, 1, kDefaultPort, false, false}),
    [](const testing::TestParamInfo<ScanCase>& param) {
        // The arguments, reduced to letters and digits, name the case.
        std::string name = "case" + std::to_string(param.index);
        for (const std::string& argument : param.param.arguments) {
            name += '_';
            for (char c : argument) name += std::isalnum(static_cast<unsigned char>(c)) ? c : 'x';
        }
        return name;
    });

// A KISS-only start sends the transmit delay only when the operator asked
// for one, whatever value the scan then kept.
TEST(CommandLineScanOfT, NotesThatATransmitDelayWasAskedFor) {
    const struct {
        std::vector<std::string> arguments;
        bool given;
    } cases[] = {
        {{}, false}, {{"/B5", "/E2", "T"}, false}, {{"/T10"}, true}, {{"/t0"}, true}, {{"/R3", "/T"}, true},
    };
    for (const auto& c : cases) {
        ResetProgramState();
        Scan(c.arguments, TestProgram().settings);
        EXPECT_EQ(TestProgram().settings.transmitDelayGiven, c.given) << testing::PrintToString(c.arguments);
    }
}

TEST(HelpScreen, QuestionMarkEndsWithStatusOneAndLaterArgumentsUnseen) {
    ResetProgramState();
    control::Settings& settings = TestProgram().settings;
    EXPECT_EXIT(Scan({"/B5", "?", "/T0"}, settings), testing::ExitedWithCode(1), "");
}

TEST(TimeZone, UnusableZoneFallsBackToEasternTime) {
    struct Case {
        const char* tz;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "EST5EDT"},       {"", "EST5EDT"},        {"Nowhere/Atlantis", "EST5EDT"},
        {"X1", "EST5EDT"},          {"CET-1CEST", "CET-1CEST"}, {"<+03>-3", "<+03>-3"},
        {"UTC0", "UTC0"},
        // A zone name has three letters at least, bracketed or not.
        {"AB5", "EST5EDT"},         {"<AB>5", "EST5EDT"},   {"ABC5", "ABC5"},
    };
    const char* saved = std::getenv("TZ");
    std::string restore = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        if (c.tz == nullptr) {
            unsetenv("TZ");
        } else {
            setenv("TZ", c.tz, 1);
        }
        control::InitialiseTimeZone();
        EXPECT_STREQ(std::getenv("TZ"), c.expected) << (c.tz ? c.tz : "(unset)");
    }
    setenv("TZ", "EST5EDT", 1);
    control::InitialiseTimeZone();
    EXPECT_STREQ(tzname[0], "EST");
    EXPECT_STREQ(tzname[1], "EDT");
    if (saved != nullptr) {
        setenv("TZ", restore.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace

namespace {

class Report : public testing::Test {
protected:
    // The port is opened on the fake serial device, which needs no file.
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
    std::string Run(const std::vector<std::string>& arguments) {
        Scan(arguments, TestProgram().settings);
        testing::internal::CaptureStdout();
        control::ReportConfiguration(TestProgram());
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    capture_fixture::ScratchDirectory scratch_;
};

TEST_F(Report, DefaultsAndSwitches) {
    EXPECT_EQ(Run({}),
              "QUORVEN 092393a \n\nCONFIGURATION DATA\n\nSerial Port: COM1:48,N,8,1\n"
              "Transmit Delay: 300 ms\nBreak Delay:  1 sec\nRestart Delay:  6 sec\nEnd Delay:  1 sec\n");
    ResetProgramState();
    EXPECT_EQ(Run({"com2:9600,e,7,2", "/T99", "/B10", "/R60", "/E5"}),
              "QUORVEN 092393a \n\nCONFIGURATION DATA\n\nSerial Port: COM2:96,E,7,2\n"
              "Transmit Delay: 990 ms\nBreak Delay: 10 sec\nRestart Delay: 60 sec\nEnd Delay:  5 sec\n");
}

// The port specification reaches the parser whole, however long its
// fields are written.
// The line's settings reach the live path too, whose silence limit they set.
TEST_F(Report, LongSpecificationsAreReadWhole) {
    struct Case {
        const char* spec;
        const char* portLine;
        platform::LineSettings lineSettings;
    };
    const Case cases[] = {
        {"COM1:4800,NONE,8,1", "Serial Port: COM1:48,N,8,1\n", 0xC3},
        {"com2:9600,even,7,2", "Serial Port: COM2:96,E,7,2\n", 0xFE},
        {"COM1:1200,ODD,7,2,AND A LONG COMMENT BEHIND IT", "Serial Port: COM1:12,O,7,2\n", 0x8E},
        {"COM1:115200,N,8,1", "Serial Port: COM1:115200,N,8,1\n", 0x403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ResetProgramState();
        EXPECT_NE(Run({c.spec}).find(c.portLine), std::string::npos);
        EXPECT_EQ(TestProgram().live.opened.lineSettings, c.lineSettings);
    }
}

// The port opening reports; program control ends the run over it, after the
// banner, with the report on standard error.
TEST_F(Report, PortThatCannotBeOpenedEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* spec;
        const char* deviceFault;  // nullptr: the device opens
        const char* report;
    };
    const Case cases[] = {
        {"COM1:115201,N,8,1", nullptr, "Baud rate not correct: Error 0\n"},
        {"COM1:4800,N,8,1", "No such file or directory",
         "Cannot open COM1 device /dev/ttyS0: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                unsetenv("QUORVEN_COM1");
                if (c.deviceFault != nullptr) fake_serial::FailInitialise(0, c.deviceFault);
                Scan({c.spec}, TestProgram().settings);
                control::ReportConfiguration(TestProgram());
            },
            testing::ExitedWithCode(platform::kExitFatal),
            std::string("QUORVEN 092393a \n\nCONFIGURATION DATA\n\n(Serial Port: COM1:48,N,8,1\n)?") + c.report + "$");
    }
}

}  // namespace
