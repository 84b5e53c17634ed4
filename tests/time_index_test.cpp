// SPDX-License-Identifier: GPL-3.0-or-later
// The time index beside a capture: what the writer leaves in the file over
// new, continued and interrupted captures, and what the reader accepts.
#include "link/time_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "support/capture_fixture.h"

namespace {

using capture_fixture::ReadFileBytes;
using capture_fixture::WriteFileBytes;

const std::string kHeader = std::string(serial::kTimeIndexHeader) + "\n";

std::string FileText(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& name, const std::string& text) {
    WriteFileBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

class TimeIndexTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetRuntime(); }
    void TearDown() override {
        platform::CloseAllStreams();
        platform::ResetRuntime();
    }

    // One run of a capture: open at `captureSize`, write the entries, close
    // with every other stream as the program's ways out do.
    void Run(uint64_t captureSize, const std::vector<std::pair<uint64_t, int64_t>>& entries) {
        platform::Stream* slot = nullptr;
        ASSERT_TRUE(serial::OpenTimeIndex(slot, "pass.kiss", captureSize));
        for (const auto& [offset, ms] : entries) serial::WriteTimeIndexEntry(slot, offset, ms);
        platform::CloseAllStreams();
        EXPECT_EQ(slot, nullptr);
    }

    capture_fixture::ScratchDirectory scratch_;
};

TEST_F(TimeIndexTest, NewCaptureGetsTheHeaderAndOneLinePerFend) {
    Run(0, {{0, 1700000000000}, {17, 1700000000250}});
    EXPECT_EQ(FileText("pass.kiss.times"), kHeader + "0 1700000000000\n17 1700000000250\n");

    const serial::TimeIndex index = serial::LoadTimeIndex("pass.kiss");
    EXPECT_EQ(index.Size(), 2u);
    EXPECT_EQ(index.TimeAt(17), 1700000000250);
    EXPECT_EQ(index.TimeAt(0), 1700000000000);
    EXPECT_FALSE(index.TimeAt(16).has_value());
}

TEST_F(TimeIndexTest, ContinuedCaptureAppendsAndAnEmptyCaptureStartsAfresh) {
    Run(0, {{0, 1000}, {20, 2000}});
    Run(21, {{21, 5000}, {40, 6000}});
    EXPECT_EQ(FileText("pass.kiss.times"), kHeader + "0 1000\n20 2000\n21 5000\n40 6000\n");

    // The capture was removed: its old times belong to bytes that are gone.
    Run(0, {{0, 9000}});
    EXPECT_EQ(FileText("pass.kiss.times"), kHeader + "0 9000\n");
}

TEST_F(TimeIndexTest, TornLastLineIsCutBackBeforeTheNextRunAppends) {
    // Cut off after "2" of an offset: glued onto the next entry it would
    // read as a wrong offset with a good time.
    WriteText("pass.kiss.times", kHeader + "10 100\n2");
    EXPECT_EQ(serial::LoadTimeIndex("pass.kiss").Size(), 1u);
    Run(30, {{30, 300}});
    EXPECT_EQ(FileText("pass.kiss.times"), kHeader + "10 100\n30 300\n");

    // Torn inside the header itself, or a file that is no index at all.
    for (const std::string& before : {std::string("# quorven time"), std::string("0 5\n1 6\n")}) {
        WriteText("pass.kiss.times", before);
        Run(30, {{30, 300}});
        EXPECT_EQ(FileText("pass.kiss.times"), kHeader + "30 300\n") << before;
    }
}

TEST_F(TimeIndexTest, IndexWithCrLfLineEndsIsContinuedAsTheReaderReadsIt) {
    // Line ends that became CR LF on the way: the reader takes such an
    // index, so going on must keep its times, not start it afresh.
    const std::string crlf = std::string(serial::kTimeIndexHeader) + "\r\n10 100\r\n";
    WriteText("pass.kiss.times", crlf);
    Run(30, {{30, 300}});
    EXPECT_EQ(FileText("pass.kiss.times"), crlf + "30 300\n");
    const serial::TimeIndex index = serial::LoadTimeIndex("pass.kiss");
    EXPECT_EQ(index.TimeAt(10), 100);
    EXPECT_EQ(index.TimeAt(30), 300);
}

TEST_F(TimeIndexTest, ReaderKeepsOnlyWholeReadableLinesOfAnIndex) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<uint64_t, int64_t>> expected;
        std::vector<uint64_t> cuts = {};
    };
    const std::vector<Case> cases = {
        {"torn last line", kHeader + "1 10\n2 20\n3 3", {{1, 10}, {2, 20}}},
        {"unreadable lines", kHeader + "1 10\nx 5\n2\n 3 30\n4  40\n5 50 7\n6 -60\n7 +70\n\n8 80\n",
         {{1, 10}, {6, -60}, {8, 80}}},
        {"offset too large", kHeader + "99999999999999999999 1\n2 20\n", {{2, 20}}},
        {"times outside the years 0000 to 9999",
         kHeader + "1 -62167219200001\n2 -62167219200000\n3 253402300799999\n4 253402300800000\n"
                   "5 -9223372036854775808\n6 9223372036854775807\n",
         {{2, -62167219200000}, {3, 253402300799999}}},
        {"later line of one offset holds", kHeader + "5 50\n1 10\n5 55\n", {{1, 10}, {5, 55}}},
        {"CR LF line ends", std::string(serial::kTimeIndexHeader) + "\r\n1 10\r\n", {{1, 10}}},
        {"cuts beside the FENDs", kHeader + "9 90 cut\n1 10\n4 40 cut\n4 41\n9 95 cut\n7 70 cuts\n8 cut\n",
         {{1, 10}, {4, 41}}, {4, 9}},
        {"a cut whose time is not one", kHeader + "3 253402300800000 cut\n", {}, {}},
        {"no header", "1 10\n2 20\n", {}},
        {"other version", "# quorven time index 2: x\n1 10\n", {}},
        {"header only, torn", std::string(serial::kTimeIndexHeader), {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        const serial::TimeIndex index = serial::ParseTimeIndex(c.text.data(), c.text.size());
        EXPECT_EQ(index.Size(), c.expected.size()) << c.name;
        EXPECT_EQ(index.Cuts(), c.cuts) << c.name;
        for (const auto& [offset, ms] : c.expected) EXPECT_EQ(index.TimeAt(offset), ms) << c.name;

        // Read as a stream beside the capture, every offset in turn: the
        // same times, and none where the index has none.
        WriteText("pass.kiss.times", c.text);
        serial::TimeIndexStream stream("pass.kiss");
        EXPECT_EQ(stream.Empty(), c.expected.empty()) << c.name;
        EXPECT_EQ(stream.Cuts(), c.cuts) << c.name;
        for (uint64_t offset = 0; offset <= 10; ++offset)
            EXPECT_EQ(stream.TimeAt(offset), index.TimeAt(offset)) << c.name << " at " << offset;
    }
}

TEST_F(TimeIndexTest, StreamReadsLinesAcrossTheStreamBufferAndSkipsOffsetsWithoutATime) {
    // Lines long enough that some straddle the 64 KiB the stream reads at a
    // time, and offsets asked for that lie between the FENDs.
    std::string text = kHeader;
    std::vector<std::pair<uint64_t, int64_t>> entries;
    for (uint64_t offset = 1000000000000; entries.size() < 6000; offset += 3) {
        entries.emplace_back(offset, static_cast<int64_t>(offset % 9973) * 1000003);
        text += std::to_string(offset) + " " + std::to_string(entries.back().second) + "\n";
        if (entries.size() % 500 == 0) text += std::to_string(offset + 1) + " 5 cut\n";
    }
    text += "1000000099999 7";  // torn: not read
    WriteText("pass.kiss.times", text);
    serial::TimeIndexStream stream("pass.kiss");
    EXPECT_EQ(stream.Cuts().size(), 12u);
    size_t found = 0;
    for (uint64_t offset = entries.front().first - 1; offset <= entries.back().first + 3; ++offset) {
        const std::optional<int64_t> time = stream.TimeAt(offset);
        if (!time) continue;
        ASSERT_LT(found, entries.size());
        EXPECT_EQ(offset, entries[found].first);
        EXPECT_EQ(*time, entries[found].second);
        ++found;
    }
    EXPECT_EQ(found, entries.size());
    EXPECT_FALSE(stream.TimeAt(1000000099999).has_value());
}

TEST_F(TimeIndexTest, MissingIndexAndUnwritablePlaceReadAndOpenAsNothing) {
    EXPECT_TRUE(serial::LoadTimeIndex("absent.kiss").Empty());
    platform::Stream* slot = nullptr;
    EXPECT_FALSE(serial::OpenTimeIndex(slot, "no-such-directory/pass.kiss", 0));
    EXPECT_EQ(slot, nullptr);
}

}  // namespace
