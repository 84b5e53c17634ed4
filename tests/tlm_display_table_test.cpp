// SPDX-License-Identifier: GPL-3.0-or-later
// Every reading 0..255 of every channel of every example equation file,
// through both halves of the telemetry display, against the recorded table
// tests/data/tlm_conversions.txt.
//
// The table was written by the display as it stood before its conversion,
// text and page writes were rewritten for speed, and it is never written
// again from the code under test: a difference is a fault of the code. It
// holds, per satellite, for each channel with an equation the first 15 cells
// of its field (the name and the blank behind it, the same for every
// reading), then for each reading 0..255 the field's other 9 cells and the
// value as stored (the shortest text that reads back as the same float);
// then for each reading the power line, as the page shows it after a frame
// that carries every channel with that reading. Each frame is shown on a
// blank page 1 without a layout, so the fields stand at the default grid
// places and the power line holds nothing an earlier, longer one left.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "control/frame_handling.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "platform/video.h"
#include "screen/layout.h"
#include "support/page_text.h"
#include "support/program_state.h"
#include "telemetry/tlm_display.h"

namespace {

constexpr int kReadings = 256;
constexpr size_t kPrefixCells = 15;
constexpr size_t kTailCells = screen::kFieldWidth - kPrefixCells;
constexpr int kMismatchesShown = 20;

struct RecordedChannel {
    int channel;
    std::string prefix;
    std::vector<std::string> tails;   // one per reading
    std::vector<std::string> values;  // one per reading
};

struct RecordedSatellite {
    std::string name;
    std::vector<RecordedChannel> channels;
    std::vector<std::string> powerLines;  // one per reading
};

// Text between the first '|' at or after `from` and the line's last '|'.
bool Between(const std::string& line, size_t from, std::string& text) {
    const size_t open = line.find('|', from);
    const size_t close = line.rfind('|');
    if (open == std::string::npos || close == open) return false;
    text = line.substr(open + 1, close - open - 1);
    return true;
}

std::vector<RecordedSatellite> ReadTable(std::string& error) {
    std::ifstream file(QUORVEN_TEST_DATA_DIR "/tlm_conversions.txt");
    std::vector<RecordedSatellite> satellites;
    if (!file) {
        error = "cannot read the table";
        return satellites;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line)) {
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.rfind("satellite ", 0) == 0) {
            satellites.push_back({line.substr(10), {}, {}});
            continue;
        }
        if (satellites.empty()) {
            error = where + "no satellite before it";
            return {};
        }
        RecordedSatellite& satellite = satellites.back();
        std::string text;
        if (line.rfind("channel ", 0) == 0 && Between(line, 0, text)) {
            satellite.channels.push_back({std::stoi(line.substr(8, 2), nullptr, 16), text, {}, {}});
        } else if (line.rfind("power ", 0) == 0 && Between(line, 0, text)) {
            satellite.powerLines.push_back(text);
        } else if (line.rfind('|', 0) == 0 && !satellite.channels.empty() && line.size() > kTailCells + 2 &&
                   line[kTailCells + 1] == '|') {
            satellite.channels.back().tails.push_back(line.substr(1, kTailCells));
            satellite.channels.back().values.push_back(line.substr(kTailCells + 2));
        } else {
            error = where + "not a line of the table: " + line;
            return {};
        }
    }
    return satellites;
}

std::string ShortestText(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Counts the differences and shows the first few of them.
class Mismatches {
  public:
    void Compare(const std::string& what, const std::string& shown, const std::string& recorded) {
        if (shown == recorded) return;
        if (++count_ <= kMismatchesShown) {
            ADD_FAILURE() << what << ": shows \"" << shown << "\", recorded \"" << recorded << "\"";
        }
    }
    int Count() const { return count_; }

  private:
    int count_ = 0;
};

TEST(TlmDisplayTableTest, EveryReadingOfEveryExampleChannelShowsAsRecorded) {
    std::string error;
    const std::vector<RecordedSatellite> table = ReadTable(error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(table.size(), static_cast<size_t>(decode::kSatelliteCount));

    static decode::ReceivedFrame frame;
    static telemetry::TelemetryFields fields;
    Mismatches mismatches;
    for (int s = 0; s < decode::kSatelliteCount; ++s) {
        const RecordedSatellite& recorded = table[static_cast<size_t>(s)];
        const char* name = decode::SatelliteTable[s];
        ASSERT_EQ(recorded.name, name);
        ResetProgramState();
        ASSERT_TRUE(decode::LoadEquationFile(control::ProgramContext, (std::string(QUORVEN_EXAMPLES_DIR) + "/" + name).c_str()));

        std::vector<int> channels;
        for (int channel = 0; channel < decode::kChannelCount; ++channel) {
            if (control::ProgramContext.ChannelTable[channel].hasEquation) channels.push_back(channel);
        }
        ASSERT_EQ(recorded.channels.size(), channels.size()) << name;
        ASSERT_EQ(recorded.powerLines.size(), static_cast<size_t>(kReadings)) << name;
        for (size_t k = 0; k < channels.size(); ++k) {
            ASSERT_EQ(recorded.channels[k].channel, channels[k]) << name;
            ASSERT_EQ(recorded.channels[k].tails.size(), static_cast<size_t>(kReadings)) << name;
            // Every field of a frame stands on the page only where the grid has room.
            ASSERT_LT(channels[k] / screen::kSlotsPerRow + screen::kFirstGridRow,
                      screen::kDefaultCurrentsRow);
        }

        for (int raw = 0; raw < kReadings; ++raw) {
            platform::ResetVideo();
            decode::ClearReceivedFrame(frame);
            int at = telemetry::kFirstPair;
            for (const int channel : channels) {
                frame.buffer[at++] = static_cast<uint8_t>(channel);
                frame.buffer[at++] = static_cast<uint8_t>(raw);
            }
            frame.count = static_cast<int16_t>(at);
            telemetry::DecodeTelemetryFrame(frame, control::ProgramContext.ChannelTable, control::ProgramContext.PowerSummary, fields);
            telemetry::ShowTelemetryFrame(control::ProgramContext, fields);
            ASSERT_EQ(fields.readingCount, static_cast<int>(channels.size()));

            char reading[48];
            for (size_t k = 0; k < channels.size(); ++k) {
                const RecordedChannel& channel = recorded.channels[k];
                std::snprintf(reading, sizeof reading, "%s channel %02X reading %d", name, channel.channel,
                              raw);
                const int column = channel.channel % screen::kSlotsPerRow * screen::kFieldStride + 1;
                const int row = channel.channel / screen::kSlotsPerRow + screen::kFirstGridRow;
                mismatches.Compare(std::string(reading) + " field",
                                   page_text::Cells(1, row, column, column + screen::kFieldWidth - 1),
                                   channel.prefix + channel.tails[static_cast<size_t>(raw)]);
                mismatches.Compare(std::string(reading) + " value", ShortestText(fields.readings[k].value),
                                   channel.values[static_cast<size_t>(raw)]);
            }
            // The power line may wrap onto the last row.
            std::string power = page_text::Cells(1, screen::kDefaultCurrentsRow) +
                                page_text::Cells(1, screen::kDefaultCurrentsRow + 1);
            power.erase(power.find_last_not_of(' ') + 1);
            std::snprintf(reading, sizeof reading, "%s reading %d", name, raw);
            mismatches.Compare(std::string(reading) + " power line", power,
                               recorded.powerLines[static_cast<size_t>(raw)]);
        }
    }
    EXPECT_EQ(mismatches.Count(), 0);
}

}  // namespace
