// SPDX-License-Identifier: GPL-3.0-or-later
// --help, -h, --version and -V: which arguments ask for them, what is
// printed, and that nothing else is read, changed or started.
#include "control/program_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/settings.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {

enum class Expect { kStart, kUsage, kVersion };

struct OptionCase {
    std::vector<std::string> arguments;
    Expect expect;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    for (const std::string& argument : c.arguments) *os << '"' << argument << "\" ";
}

struct Answer {
    std::optional<int> status;
    std::string out;
    std::string err;
    std::vector<std::string> argumentsAfter;
};

std::string ReadBack(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    return text;
}

Answer Ask(const std::vector<std::string>& arguments, std::FILE* out = nullptr) {
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv{const_cast<char*>("quorven")};
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::FILE* scratch = out != nullptr ? out : std::tmpfile();
    Answer answer;
    testing::internal::CaptureStderr();
    answer.status = control::AnswerInformationOption(argv.data(), scratch);
    answer.err = testing::internal::GetCapturedStderr();
    if (out == nullptr) {
        answer.out = ReadBack(scratch);
        std::fclose(scratch);
    }
    for (size_t i = 1; argv[i] != nullptr; ++i) answer.argumentsAfter.emplace_back(argv[i]);
    return answer;
}

class InformationOptions : public testing::TestWithParam<OptionCase> {
protected:
    void SetUp() override { ResetProgramState(); }
};

TEST_P(InformationOptions, AnswerOrStart) {
    const OptionCase& c = GetParam();
    control::Settings before = TestProgram().settings;
    const Answer answer = Ask(c.arguments);

    // Whatever the answer, the arguments reach the scan as they came (it
    // upper-cases them itself), no setting moved and page 0 stays empty:
    // an answer is printed to the stream given, not through the display.
    EXPECT_EQ(answer.argumentsAfter, c.arguments);
    EXPECT_TRUE(before == TestProgram().settings);
    EXPECT_TRUE(page_text::Blank(0, 1, 25));
    EXPECT_EQ(answer.err, "");

    switch (c.expect) {
        case Expect::kStart:
            EXPECT_FALSE(answer.status.has_value());
            EXPECT_EQ(answer.out, "");
            break;
        case Expect::kUsage:
            ASSERT_TRUE(answer.status.has_value());
            EXPECT_EQ(*answer.status, 0);
            EXPECT_EQ(answer.out.rfind("Usage: quorven ", 0), 0u) << answer.out;
            break;
        case Expect::kVersion:
            ASSERT_TRUE(answer.status.has_value());
            EXPECT_EQ(*answer.status, 0);
            // The release, the commit where the build knew one, then the
            // banner line of start-up.
            EXPECT_TRUE(std::regex_match(answer.out,
                                         std::regex("quorven [0-9]+\\.[0-9]+\\.[0-9]+( \\([^()\n]+\\))?\n"
                                                    "QUORVEN 092393a\n")))
                << answer.out;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InformationOptions,
    testing::Values(
        OptionCase{{}, Expect::kStart},
        OptionCase{{"--help"}, Expect::kUsage},
        OptionCase{{"-h"}, Expect::kUsage},
        OptionCase{{"--version"}, Expect::kVersion},
        OptionCase{{"-V"}, Expect::kVersion},
        // Anywhere on the line, and the first one decides.
        OptionCase{{"COM2:9600,N,8,1", "D", "/B1", "--version"}, Expect::kVersion},
        OptionCase{{"--version", "--help"}, Expect::kVersion},
        OptionCase{{"-h", "-V"}, Expect::kUsage},
        // ? ends the scan with the help screen before a later option is seen.
        OptionCase{{"?", "--help"}, Expect::kStart},
        OptionCase{{"?x", "-V"}, Expect::kStart},
        OptionCase{{"--help", "?"}, Expect::kUsage},
        // Only the exact texts: the program's own arguments are one letter
        // in either case, and the scan ignores a leading '-'.
        OptionCase{{"-H"}, Expect::kStart},
        OptionCase{{"-v"}, Expect::kStart},
        OptionCase{{"--HELP"}, Expect::kStart},
        OptionCase{{"--help=all"}, Expect::kStart},
        OptionCase{{"-hV"}, Expect::kStart},
        OptionCase{{"D", "T", "/R1"}, Expect::kStart}));

TEST(UsageText, NamesEveryArgumentDeviceFormAndVariableWithinEightyColumns) {
    ResetProgramState();
    const Answer answer = Ask({"--help"});
    for (const char* item : {"COMn:BAUD,PARITY,BITS,STOP", "/Tn", "/Bn /Rn /En", "  D ", "  T ", "  ? ",
                             "--help", "--version", "--device DEVICE", "QUORVEN_COM1", "QUORVEN_COM2", "/dev/ttyS0",
                             "tcp:HOST:PORT", "replay:FILE", "QUORVEN_SATELLITES", "TZ", "EST5EDT",
                             "Exit status"}) {
        EXPECT_NE(answer.out.find(item), std::string::npos) << item;
    }
    std::istringstream lines(answer.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(UsageText, AFullOutputFailsWithStatusTwoAndTheReason) {
    ResetProgramState();
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    for (const char* option : {"--help", "--version"}) {
        const Answer answer = Ask({option}, full);
        ASSERT_TRUE(answer.status.has_value()) << option;
        EXPECT_EQ(*answer.status, 2) << option;
        EXPECT_NE(answer.err.find("quorven: cannot write the "), std::string::npos) << answer.err;
        EXPECT_NE(answer.err.find("No space left on device"), std::string::npos) << answer.err;
        std::clearerr(full);
    }
    std::fclose(full);
}

// --device takes the next word whole, whatever it begins with, and
// leaves the rest for the scan in their order; the last one counts.
TEST(DeviceOption, TakenWholeBeforeTheScan) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<int> status;
        std::string device;
        std::vector<std::string> left;
    } cases[] = {
        {{}, std::nullopt, "", {}},
        {{"COM1:9600,N,8,1", "D"}, std::nullopt, "", {"COM1:9600,N,8,1", "D"}},
        {{"--device", "/dev/ttyUSB0"}, std::nullopt, "/dev/ttyUSB0", {}},
        {{"COM1:115200,N,8,1", "--device", "/dev/ttyUSB0", "/R1"}, std::nullopt, "/dev/ttyUSB0",
         {"COM1:115200,N,8,1", "/R1"}},
        {{"--device=kiss:tcp:127.0.0.1:8001", "D"}, std::nullopt, "kiss:tcp:127.0.0.1:8001", {"D"}},
        {{"--device", "?", "--device", "Com2"}, std::nullopt, "Com2", {}},
        {{"--device", "--help"}, std::nullopt, "--help", {}},
        {{"D", "--device"}, 2, "", {}},
        {{"--device", ""}, 2, "", {}},
        {{"--device="}, 2, "", {}},
        // Not the option: the scan ignores what begins with '-'.
        {{"--devices", "x"}, std::nullopt, "", {"--devices", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> storage = c.arguments;
        std::vector<char*> argv{const_cast<char*>("quorven")};
        for (std::string& argument : storage) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string device;
        testing::internal::CaptureStderr();
        const std::optional<int> status = control::TakeDeviceOption(argv.data(), device);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        if (c.status) {
            EXPECT_EQ(err, "quorven: --device needs a device, as QUORVEN_COM1 names one\n");
            continue;
        }
        EXPECT_EQ(err, "");
        EXPECT_EQ(device, c.device);
        std::vector<std::string> left;
        for (size_t i = 1; argv[i] != nullptr; ++i) left.emplace_back(argv[i]);
        EXPECT_EQ(left, c.left);
    }
}

}  // namespace
