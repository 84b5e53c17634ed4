// SPDX-License-Identifier: GPL-3.0-or-later
// Captures and frames for tests, made from the capture maker's description
// format, and a scratch directory to keep capture files in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture_fixture {

// The raw capture bytes of a description; a fault in it fails the test.
std::vector<uint8_t> CaptureBytes(const std::string& description);

// The content (AX.25 bytes, no KISS framing) of the description's one frame.
std::vector<uint8_t> FrameBytes(const std::string& description);

// A capture description line of a KISS frame of command 0x09 that holds a
// reception time (milliseconds since 1970, UTC).
std::string StampFrame(uint64_t timeMs);

void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& name);

// The bytes in hexadecimal, two upper-case digits each, as a SatNOGS line writes a frame.
std::string HexText(const std::vector<uint8_t>& bytes);

// A fresh temporary directory made current for the fixture's life; the
// previous directory is restored and the scratch one removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
    std::string previous_;
    std::string path_;
};

}  // namespace capture_fixture
