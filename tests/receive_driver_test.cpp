// SPDX-License-Identifier: GPL-3.0-or-later
// The receive ring: order, wrap, dropped error bytes, a full ring that
// overwrites nothing, removal, arrival times and new streams, a reader
// thread flooding a main flow that stalls, and the device's reader and
// transmitter behind it (the fake serial device).
#include "link/receive_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/fake/fake_serial_port.h"
#include "platform/serial_port.h"
#include "support/program_state.h"

namespace {

constexpr uint8_t kFramingError = 0x08;

class ReceiveDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProgramState();
        serial::InstallReceiveDriver(0);
    }
    void TearDown() override { ResetProgramState(); }

    static bool Arrive(uint8_t byte, uint8_t lineStatus = 0) { return serial::ReceiveHandler(0, byte, lineStatus); }

    static std::vector<int> TakeAll() {
        std::vector<int> taken;
        for (int byte = serial::TakeReceivedByte(0); byte >= 0; byte = serial::TakeReceivedByte(0)) {
            taken.push_back(byte);
        }
        return taken;
    }
};

TEST_F(ReceiveDriverTest, EmptyAfterInstall) {
    EXPECT_EQ(serial::ReceiveDataWaiting(0), 0);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
}

TEST_F(ReceiveDriverTest, BytesComeOutInOrderOfArrival) {
    Arrive(0xC0);
    Arrive(0x00);
    Arrive(0xFF);
    EXPECT_EQ(serial::ReceiveDataWaiting(0), 1);
    EXPECT_EQ(serial::TakeReceivedByte(0), 0xC0);
    EXPECT_EQ(serial::TakeReceivedByte(0), 0x00);
    EXPECT_EQ(serial::TakeReceivedByte(0), 0xFF);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
    EXPECT_EQ(serial::ReceiveDataWaiting(0), 0);
}

TEST_F(ReceiveDriverTest, OrderIsKeptAcrossTheWrap) {
    // Walk both indices to 4,094 so the next bytes straddle 4,095 -> 0.
    for (int i = 0; i < serial::kRingSize - 2; ++i) {
        Arrive(0x55);
        ASSERT_EQ(serial::TakeReceivedByte(0), 0x55);
    }
    for (int byte = 1; byte <= 5; ++byte) Arrive(static_cast<uint8_t>(byte));
    EXPECT_EQ(serial::ReceiveRing[0].head.load(), 3);
    EXPECT_EQ(TakeAll(), (std::vector<int>{1, 2, 3, 4, 5}));

    // One read of many bytes goes in as a run, which breaks at the end of
    // the ring and goes on at its start: here from 4,091 over 0 to 11.
    for (int i = 0; i < serial::kRingSize - 8; ++i) {
        Arrive(0x55);
        ASSERT_EQ(serial::TakeReceivedByte(0), 0x55);
    }
    std::vector<uint8_t> run(17);
    std::vector<int> expected;
    for (size_t i = 0; i < run.size(); ++i) expected.push_back(run[i] = static_cast<uint8_t>(0xA0 + i));
    EXPECT_EQ(serial::ReceiveBytes(0, platform::ReceivedBytes{run.data(), nullptr, run.size(), 0, false}), run.size());
    EXPECT_EQ(serial::ReceiveRing[0].head.load(), 12);
    EXPECT_EQ(TakeAll(), expected);
}

TEST_F(ReceiveDriverTest, ByteWithALineErrorIsDropped) {
    // Every error bit of the line status drops the byte; data-ready and the
    // transmitter bits do not.
    for (int status : {0x02, 0x04, 0x08, 0x10, 0x80}) Arrive(0x41, static_cast<uint8_t>(status));
    Arrive(0x42, 0x01 | 0x20 | 0x40);
    Arrive(0x43, kFramingError);
    Arrive(0x44);
    EXPECT_EQ(TakeAll(), (std::vector<int>{0x42, 0x44}));
}

// A full ring keeps what it has: the byte that finds no room is refused
// (the reader then waits with it), never stored over an unread one.
TEST_F(ReceiveDriverTest, FullRingRefusesTheNextByteAndOverwritesNothing) {
    for (int i = 0; i < serial::kRingSize - 1; ++i) ASSERT_TRUE(Arrive(static_cast<uint8_t>(i % 251)));
    EXPECT_FALSE(Arrive(0xEE));
    EXPECT_TRUE(Arrive(0xEF, kFramingError)) << "a byte with a line error is dropped, full ring or not";
    const std::vector<int> taken = TakeAll();
    ASSERT_EQ(taken.size(), static_cast<size_t>(serial::kRingSize - 1));
    for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], static_cast<int>(i % 251)) << i;
    EXPECT_TRUE(Arrive(0xEE));
    EXPECT_EQ(TakeAll(), (std::vector<int>{0xEE}));
}

TEST_F(ReceiveDriverTest, RemovalReleasesOnceAndTheSecondDoesNothing) {
    Arrive(0x10);
    serial::RemoveReceiveDriver(0);
    EXPECT_FALSE(serial::ReceiveRing[0].installed);
    EXPECT_EQ(serial::ReceiveRing[0].buffer, nullptr);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
    serial::RemoveReceiveDriver(0);
    EXPECT_FALSE(serial::ReceiveRing[0].installed);
    // A byte arriving after removal has no ring to go to.
    Arrive(0x11);
    EXPECT_EQ(serial::ReceiveDataWaiting(0), 0);
    // And the port can be installed again, empty.
    serial::InstallReceiveDriver(0);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
}

TEST_F(ReceiveDriverTest, PortsOutsideComOneAndTwoAreNotServed) {
    serial::InstallReceiveDriver(2);
    serial::ReceiveHandler(2, 0x01, 0);
    EXPECT_EQ(serial::ReceiveDataWaiting(2), 0);
    EXPECT_EQ(serial::TakeReceivedByte(-1), -1);
    serial::RemoveReceiveDriver(2);
}

// The ring stands on the port's device: installing starts its reader,
// which stores what the line delivers, and removal stops the reader before
// the buffer goes.
TEST_F(ReceiveDriverTest, InstallStartsTheDeviceReaderAndRemovalStopsIt) {
    serial::RemoveReceiveDriver(0);
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    EXPECT_FALSE(fake_serial::ReaderRunning(0));
    serial::InstallReceiveDriver(0);
    EXPECT_TRUE(fake_serial::ReaderRunning(0));
    EXPECT_TRUE(fake_serial::Inject(0, {0xC0, 0x41}));
    EXPECT_TRUE(fake_serial::Inject(0, 0x42, kFramingError));
    EXPECT_TRUE(fake_serial::Inject(0, 0x43));
    EXPECT_EQ(TakeAll(), (std::vector<int>{0xC0, 0x41, 0x43}));
    serial::RemoveReceiveDriver(0);
    EXPECT_FALSE(fake_serial::ReaderRunning(0));
    EXPECT_FALSE(fake_serial::IsOpen(0));
}

TEST_F(ReceiveDriverTest, SendByteGoesToTheDeviceInItsLowEightBits) {
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    ASSERT_EQ(platform::SerialInitialise(1, 0xC3), "");
    serial::SendByte(0, 0xC0);
    serial::SendByte(0, 0x1C5);
    serial::SendByte(1, 0x0D);
    serial::SendByte(2, 0x55);  // no such port
    EXPECT_EQ(fake_serial::Sent(0), (std::vector<uint8_t>{0xC0, 0xC5}));
    EXPECT_EQ(fake_serial::Sent(1), (std::vector<uint8_t>{0x0D}));
}

// Every read of the device is stamped once; a mark is kept only where the
// time changes or a new stream begins, and each byte taken tells both.
TEST_F(ReceiveDriverTest, ArrivalTimesAndNewStreamsComeOutWithTheirBytes) {
    serial::RemoveReceiveDriver(0);
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    serial::InstallReceiveDriver(0);
    ASSERT_TRUE(fake_serial::InjectChunk(0, {{0x01, 0x02}, 1000, true}));
    ASSERT_TRUE(fake_serial::InjectChunk(0, {{0x03}, 1000, false}));
    ASSERT_TRUE(fake_serial::InjectChunk(0, {{0x04}, 1250, false}));
    // A new stream whose first bytes come with a line error: the mark goes
    // to its first byte that is kept.
    ASSERT_TRUE(fake_serial::InjectChunk(0, {{0x05}, 1300, true, kFramingError}));
    ASSERT_TRUE(fake_serial::InjectChunk(0, {{0x06, 0x07}, 1400, false}));
    struct Run {
        std::vector<uint8_t> bytes;
        int64_t arrival;
        bool began;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> taken;
    for (serial::ReceivedRun run; (run = serial::PeekReceivedRun(0)).length > 0;) {
        taken.push_back({{run.bytes, run.bytes + run.length}, run.arrivalMilliseconds, run.newStream});
        serial::TakeReceivedRun(0, run.length);
        EXPECT_EQ(serial::LastTakenArrival(0), run.arrivalMilliseconds);
    }
    const std::vector<Run> expected = {
        {{0x01, 0x02, 0x03}, 1000, true},
        {{0x04}, 1250, false},
        {{0x06, 0x07}, 1400, true},
    };
    EXPECT_EQ(taken, expected);
}

// A reader thread far faster than the main flow, and a main flow that
// stops for a while again and again: the reader is held while the ring is
// full and woken as it empties, and every byte comes out once, in order,
// with the time and the stream of its read.
TEST_F(ReceiveDriverTest, FloodWithStallsLosesNothing) {
    serial::RemoveReceiveDriver(0);
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    serial::InstallReceiveDriver(0);
    constexpr int kChunks = 400;
    constexpr int kStreamEvery = 37;
    auto chunkSize = [](int chunk) { return 1 + (chunk * 977) % 1500; };
    auto value = [](int chunk, int i) { return static_cast<uint8_t>(chunk * 31 + i); };
    size_t total = 0;
    for (int chunk = 0; chunk < kChunks; ++chunk) total += static_cast<size_t>(chunkSize(chunk));
    std::atomic<bool> allTaken{true};
    std::thread reader([&] {
        for (int chunk = 0; chunk < kChunks; ++chunk) {
            fake_serial::Chunk read{{}, 10000 + chunk, chunk % kStreamEvery == 0};
            for (int i = 0; i < chunkSize(chunk); ++i) read.bytes.push_back(value(chunk, i));
            if (!fake_serial::InjectChunk(0, read)) allTaken = false;
        }
    });
    size_t taken = 0;
    size_t wrong = 0;
    int chunk = 0;
    int i = 0;
    while (taken < total) {
        const serial::ReceivedRun run = serial::PeekReceivedRun(0);
        if (run.length == 0) {
            std::this_thread::yield();
            continue;
        }
        // Runs taken whole and in part, so a run that begins in the middle
        // of a read is seen too.
        const size_t length = std::min(run.length, 1 + taken % 700);
        for (size_t k = 0; k < length; ++k) {
            const bool begins = i == 0 && chunk % kStreamEvery == 0;
            if (run.bytes[k] != value(chunk, i) || run.arrivalMilliseconds != 10000 + chunk ||
                (k == 0 && run.newStream) != begins) {
                ++wrong;
            }
            if (++i == chunkSize(chunk)) {
                i = 0;
                ++chunk;
            }
        }
        serial::TakeReceivedRun(0, length);
        // The main flow is away for a moment every few kilobytes: the
        // ring fills and holds the reader.
        if ((taken + length) / 6000 != taken / 6000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        taken += length;
    }
    reader.join();
    EXPECT_TRUE(allTaken);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
    EXPECT_GT(fake_serial::ReaderWakes(0), 0) << "the ring never held the reader";
}

// A held reader is woken once the main flow has taken half a ring, not at
// the first byte (it would then store one byte a wake-up), and a ring that
// the main flow finds empty never leaves a reader held.
TEST_F(ReceiveDriverTest, HeldReaderIsWokenWhenHalfTheRingIsFree) {
    serial::RemoveReceiveDriver(0);
    ASSERT_EQ(platform::SerialInitialise(0, 0xC3), "");
    serial::InstallReceiveDriver(0);
    fake_serial::Chunk read{std::vector<uint8_t>(serial::kRingSize + 99, 0x55), 1, false};
    std::thread reader([&read] { fake_serial::InjectChunk(0, read); });
    while (!serial::ReceiveRing[0].readerHeld.load()) std::this_thread::yield();
    for (int i = 0; i < serial::kRingSize / 2 - 2; ++i) ASSERT_EQ(serial::TakeReceivedByte(0), 0x55);
    EXPECT_EQ(fake_serial::ReaderWakes(0), 0);
    ASSERT_EQ(serial::TakeReceivedByte(0), 0x55);
    EXPECT_EQ(fake_serial::ReaderWakes(0), 1);
    reader.join();
    EXPECT_EQ(TakeAll().size(), static_cast<size_t>(serial::kRingSize + 99 - serial::kRingSize / 2 + 1));

    serial::ReceiveRing[0].readerHeld.store(true);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
    EXPECT_EQ(fake_serial::ReaderWakes(0), 2);
    EXPECT_FALSE(serial::ReceiveRing[0].readerHeld.load());
}

}  // namespace
