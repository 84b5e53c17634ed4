// SPDX-License-Identifier: GPL-3.0-or-later
// The forward queue's journal: what was added and not settled waits again
// after a restart, in its order, whatever the journal's last line lost;
// and the names of the station's files.
#include "station/forward_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "export/failure.h"
#include "station/record_names.h"

namespace {

class ForwardQueueTest : public testing::Test {
protected:
    void SetUp() override {
        directory_ = std::filesystem::temp_directory_path() /
                     ("quorven-forward-" + std::to_string(::getpid()) + "-" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        path_ = (directory_ / "forward.queue").string();
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string Journal() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path directory_;
    std::string path_;
};

TEST_F(ForwardQueueTest, WhatIsNotSettledWaitsAgainInItsOrder) {
    {
        station::ForwardQueue queue;
        ASSERT_NO_THROW(queue.Open(path_));
        EXPECT_FALSE(queue.Front());
        ASSERT_TRUE(queue.Add(20440, 1000, "8A"));
        ASSERT_TRUE(queue.Add(20441, 2000, "8B"));
        ASSERT_TRUE(queue.Add(20442, 3000, "8C"));
        ASSERT_TRUE(queue.Front());
        EXPECT_EQ(queue.Front()->frameHex, "8A");
        ASSERT_TRUE(queue.Done(queue.Front()->id));
        EXPECT_EQ(queue.Size(), 2u);
    }
    station::ForwardQueue again;
    ASSERT_NO_THROW(again.Open(path_));
    ASSERT_EQ(again.Size(), 2u);
    const station::ForwardItem front = *again.Front();
    EXPECT_EQ(front.norad, 20441);
    EXPECT_EQ(front.timeMs, 2000);
    EXPECT_EQ(front.frameHex, "8B");
    // The opening wrote the journal anew with the waiting frames only, and
    // a frame added now gets an id of its own.
    EXPECT_EQ(Journal(), "+ 2 20441 2000 8B\n+ 3 20442 3000 8C\n");
    ASSERT_TRUE(again.Add(1, 4000, "00"));
    ASSERT_TRUE(again.Done(front.id));
    EXPECT_EQ(Journal(), "+ 2 20441 2000 8B\n+ 3 20442 3000 8C\n+ 4 1 4000 00\n- 2\n");
}

TEST_F(ForwardQueueTest, ACutOrForeignLineIsPassedOver) {
    std::ofstream(path_) << "+ 1 20440 1000 8A\n"
                            "+ 2 20440 1000 8G\n"  // not hex
                            "garbage\n"
                            "- 9\n"
                            "+ 3 20440 1000\n"  // no frame
                            "+ 4 20440 2000 8B\n"
                            "- 1\n"
                            "+ 5 20440 3000 8C";  // cut short
    station::ForwardQueue queue;
    ASSERT_NO_THROW(queue.Open(path_));
    ASSERT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.Front()->frameHex, "8B");
    EXPECT_EQ(queue.Front()->id, 4u);
    ASSERT_TRUE(queue.Add(1, 1, "01"));
    ASSERT_TRUE(queue.Done(4));
    ASSERT_TRUE(queue.Front());
    EXPECT_GT(queue.Front()->id, 9u) << "an id the journal used is not given again";
}

// A long run rewrites the journal now and then, so it does not grow with
// every frame ever forwarded.
TEST_F(ForwardQueueTest, TheJournalStaysTheSizeOfWhatWaits) {
    station::ForwardQueue queue;
    ASSERT_NO_THROW(queue.Open(path_));
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(queue.Add(20440, i, "8A8A8A8A8A8A8A8A8A8A8A8A8A8A"));
        ASSERT_TRUE(queue.Done(queue.Front()->id));
    }
    ASSERT_TRUE(queue.Add(20440, 9999, "FF"));
    EXPECT_LT(std::filesystem::file_size(path_), 20000u);
    station::ForwardQueue again;
    ASSERT_NO_THROW(again.Open(path_));
    ASSERT_EQ(again.Size(), 1u);
    EXPECT_EQ(again.Front()->frameHex, "FF");
}

TEST_F(ForwardQueueTest, AJournalThatCannotBeWrittenIsSaid) {
    station::ForwardQueue queue;
    try {
        queue.Open((directory_ / "missing" / "forward.queue").string());
        ADD_FAILURE() << "opened a journal in a missing directory";
    } catch (const exporter::Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("No such file or directory"), std::string::npos) << failure.what();
    }
}

TEST(StationFiles, NamesOfTheDayAndOfAForwardJournal) {
    EXPECT_EQ(station::DayCaptureName(1798848000000 - 1), "2027-01-01.kiss");  // the last millisecond of a day
    EXPECT_EQ(station::DayCaptureName(1798848000000), "2027-01-02.kiss");      // midnight UTC
    const std::string name = station::ForwardJournalName("https://db.satnogs.org/api/telemetry/");
    EXPECT_EQ(name.size(), std::string("forward-0123456789abcdef.queue").size());
    EXPECT_EQ(name, station::ForwardJournalName("https://db.satnogs.org/api/telemetry/"));
    EXPECT_NE(name, station::ForwardJournalName("https://db.satnogs.org/api/telemetry"));
}

}  // namespace
