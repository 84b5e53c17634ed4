// The receive ring: order, wrap, dropped error bytes, overwrite, removal,
// a writer thread racing the main flow, and the device's reader and
// transmitter behind it (the fake serial device).
#include "link/receive_driver.h"

#include <gtest/gtest.h>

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

    static void Arrive(uint8_t byte, uint8_t lineStatus = 0) { serial::ReceiveHandler(0, byte, lineStatus); }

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

TEST_F(ReceiveDriverTest, OverflowLeavesTheNewestBytesModuloTheRingSize) {
    for (int i = 0; i < 4100; ++i) Arrive(static_cast<uint8_t>(i % 251));
    EXPECT_EQ(TakeAll(), (std::vector<int>{4096 % 251, 4097 % 251, 4098 % 251, 4099 % 251}));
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

// The reader thread stores while the main flow takes; as long as the writer
// stays less than a ring ahead, nothing is lost or reordered.
TEST_F(ReceiveDriverTest, WriterThreadAndMainFlowLoseNothing) {
    constexpr int kBytes = 200000;
    std::atomic<int> taken{0};
    std::thread writer([&taken] {
        for (int i = 0; i < kBytes; ++i) {
            while (i - taken.load(std::memory_order_acquire) >= serial::kRingSize - 1)
                std::this_thread::yield();
            Arrive(static_cast<uint8_t>(i * 7));
        }
    });
    int expected = 0;
    bool inOrder = true;
    while (expected < kBytes) {
        const int byte = serial::TakeReceivedByte(0);
        if (byte < 0) {
            std::this_thread::yield();
            continue;
        }
        if (byte != static_cast<uint8_t>(expected * 7)) inOrder = false;
        ++expected;
        taken.store(expected, std::memory_order_release);
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(serial::TakeReceivedByte(0), -1);
}

// The reader thread hands over bursts far faster than the main flow takes
// bytes: a full ring holds it while the main flow keeps taking, so a burst
// of many rings' worth arrives whole and in order.
TEST_F(ReceiveDriverTest, BurstFasterThanTheMainFlowWaitsForRoom) {
    constexpr int kBytes = 5 * serial::kRingSize;
    std::atomic<bool> written{false};
    std::thread writer([&written] {
        for (int i = 0; i < kBytes; ++i) Arrive(static_cast<uint8_t>(i * 7));
        written.store(true, std::memory_order_release);
    });
    int expected = 0;
    bool inOrder = true;
    for (;;) {
        const bool finished = written.load(std::memory_order_acquire);
        const int byte = serial::TakeReceivedByte(0);
        if (byte < 0) {
            if (finished) break;
            continue;
        }
        if (byte != static_cast<uint8_t>(expected * 7)) inOrder = false;
        ++expected;
        // A main flow slower than the writer: a short pause every few bytes.
        if (expected % 256 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    writer.join();
    EXPECT_EQ(expected, kBytes);
    EXPECT_TRUE(inOrder);
}

}  // namespace
