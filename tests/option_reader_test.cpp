// SPDX-License-Identifier: GPL-3.0-or-later
// The long options of the commands: values in either form, operands in
// their order wherever they stand, and the reason for a word that cannot
// be used.
#include "export/option_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/failure.h"

namespace {

struct Read {
    bool ok;
    std::string error;
    bool quiet = false;
    bool outputGiven = false;
    std::string output;
    std::string from;
    std::vector<std::string> operands;
};

Read ReadWords(const std::vector<std::string>& words) {
    Read read{};
    const std::vector<exporter::OptionSpec> specs = {
        {"quiet", 'q', &read.quiet, nullptr},
        {"output", 'o', &read.outputGiven, &read.output},
        {"from", 0, nullptr, &read.from},
        {"frames", 0, nullptr, nullptr},
    };
    try {
        read.operands = exporter::ReadOptions(words, specs);
        read.ok = true;
    } catch (const exporter::Failure& failure) {
        read.ok = false;
        read.error = failure.what();
        EXPECT_EQ(failure.ExitStatus(), exporter::kExitUsage);
    }
    return read;
}

TEST(OptionReader, ValuesFlagsAndOperandsInAnyOrder) {
    struct Case {
        std::vector<std::string> words;
        bool quiet;
        std::string output;
        std::string from;
        std::vector<std::string> operands;
    };
    const Case cases[] = {
        {{"import", "--output", "a.csv", "b.kiss", "-"}, false, "a.csv", "", {"import", "b.kiss", "-"}},
        {{"--output=a.csv", "-q", "x"}, true, "a.csv", "", {"x"}},
        {{"-oa.csv", "--quiet", "x"}, true, "a.csv", "", {"x"}},
        {{"-qo", "a.csv"}, true, "a.csv", "", {}},
        {{"--output="}, false, "", "", {}},
        // A value is the next word whatever it looks like.
        {{"--from", "-48.1", "--output", "--quiet"}, false, "--quiet", "-48.1", {}},
        // A prefix that names one option alone is that option.
        {{"--out", "a.csv", "--fro=2026-01-01"}, false, "a.csv", "2026-01-01", {}},
        {{"x", "--", "--quiet", "-o"}, false, "", "", {"x", "--quiet", "-o"}},
        // The last of an option given twice counts.
        {{"-o", "a", "--output", "b"}, false, "b", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const Read read = ReadWords(c.words);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.quiet, c.quiet);
        EXPECT_EQ(read.output, c.output);
        EXPECT_EQ(read.from, c.from);
        EXPECT_EQ(read.operands, c.operands);
    }
    EXPECT_FALSE(ReadWords({"x"}).outputGiven);
    EXPECT_TRUE(ReadWords({"--output="}).outputGiven);
}

TEST(OptionReader, AWordThatCannotBeUsedIsNamed) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1", "--output"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"-qx"}, "unknown option -x"},
        {{"--fr"}, "option --fr is ambiguous (--from, --frames)"},
        {{"--fr=1"}, "option --fr is ambiguous (--from, --frames)"},
        {{"x", "--output"}, "option --output needs a value"},
        {{"-o"}, "option -o needs a value"},
        {{"--from"}, "option --from needs a value"},
        {{"--quiet=yes"}, "option --quiet takes no value"},
        {{"--frames=1"}, "option --frames takes no value"},
    };
    for (const auto& [words, error] : cases) {
        SCOPED_TRACE(testing::PrintToString(words));
        const Read read = ReadWords(words);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.error, error);
    }
}

// The C library keeps getopt_long's place between calls; each reading
// starts from the first word again, after a refused one too.
TEST(OptionReader, EachReadingStartsAfresh) {
    EXPECT_FALSE(ReadWords({"a", "-qx", "b"}).ok);
    for (int i = 0; i < 2; ++i) {
        const Read read = ReadWords({"-q", "a", "--output", "b", "c"});
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_TRUE(read.quiet);
        EXPECT_EQ(read.output, "b");
        EXPECT_EQ(read.operands, (std::vector<std::string>{"a", "c"}));
    }
}

}  // namespace
