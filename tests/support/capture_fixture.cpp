// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/capture_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../../tools/capture_description.h"

namespace capture_fixture {

std::string StampFrame(uint64_t timeMs) {
    std::string frame = "verbatim";
    char byte[8];
    for (int shift = 56; shift >= 0; shift -= 8) {
        std::snprintf(byte, sizeof byte, " %02X", static_cast<unsigned>(timeMs >> shift & 0xFF));
        frame += byte;
    }
    return frame + "; command 09\n";
}

std::vector<uint8_t> CaptureBytes(const std::string& description) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(capture::BuildCapture(description, bytes, error)) << error;
    return bytes;
}

std::vector<uint8_t> FrameBytes(const std::string& description) {
    std::vector<std::vector<uint8_t>> frames;
    std::string error;
    EXPECT_TRUE(capture::BuildFrames(description, frames, error)) << error;
    EXPECT_EQ(frames.size(), 1u) << description;
    return frames.empty() ? std::vector<uint8_t>{} : frames[0];
}

void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

std::string HexText(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char digits[4];
    for (const uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    return hex;
}

std::vector<uint8_t> ReadFileBytes(const std::string& name) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return bytes;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

ScratchDirectory::ScratchDirectory() {
    char current[PATH_MAX];
    if (getcwd(current, sizeof current) != nullptr) previous_ = current;
    std::string pattern = (std::filesystem::temp_directory_path() / "quorven-capture-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        ADD_FAILURE() << "no scratch directory";
        return;
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previous_;
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace capture_fixture
