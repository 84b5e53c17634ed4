// SPDX-License-Identifier: GPL-3.0-or-later
// Every reading 0..255 of every channel of every example equation file,
// through both halves of the telemetry display, against what the equation
// gives: value = A + B*x + C*x*x of the file's coefficients, rounded once to
// a float as the PC's coprocessor rounded it, and the field and the power
// line as printf writes them. The expected figures come from the
// coefficients the file holds, so a corrected coefficient moves them both.
//
// Each frame carries every channel with an equation, in channel order, and
// is shown on a blank page 1 without a layout, so the fields stand at the
// default grid places and the power line holds nothing an earlier, longer
// one left. The power figures run on from frame to frame, as on the page.
#include <gtest/gtest.h>

#include <cstdio>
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
constexpr int kMismatchesShown = 20;

float EquationValue(const decode::ChannelEntry& entry, int raw) {
    const long double x = raw;
    return static_cast<float>(entry.coeffA + entry.coeffB * x + entry.coeffC * x * x);
}

// "%-14.14s %7.3f %c" of the field, the units' first letter left out with
// no units, as the field's cells show it.
std::string FieldText(const decode::ChannelEntry& entry, float value) {
    char text[64];
    if (entry.units[0] != '\0') {
        std::snprintf(text, sizeof text, "%-14.14s %7.3f %c", entry.name, static_cast<double>(value), entry.units[0]);
    } else {
        std::snprintf(text, sizeof text, "%-14.14s %7.3f ", entry.name, static_cast<double>(value));
    }
    std::string field = text;
    field.resize(screen::kFieldWidth, ' ');
    return field;
}

// The power figures: channel 30 the bus voltage; 35 starts a frame's
// figures; 38 to 43 the array currents; 45 the battery current Ifb and
// the array power over 15 V; 46 the charge current. Only the positive
// part of a current counts.
struct Power {
    float arrayC = 0, arrayP = 0, batChCur = 0, ifb = 0, iPlus10V = 0, volts = 0;

    void Take(int channel, float value) {
        const float p = value > 0.0f ? value : 0.0f;
        if (channel == 30) volts = value;
        if (channel == 35) {
            ifb = 0;
            arrayC = 0;
            batChCur = 0.0f - p;
            iPlus10V = p;
        }
        if (channel == 38) arrayC = p;
        if (channel >= 39 && channel <= 43) arrayC += p;
        if (channel == 45) {
            arrayP = volts > 15.0f ? volts * arrayC : 0.0f;
            ifb = p - arrayC;
            iPlus10V -= ifb;
        }
        if (channel == 46) batChCur += p;
    }

    std::string Line() const {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Array C = %5.3f Array P = %6.3f Bat Ch Cur = %6.3f Ifb = %6.3f I+10V = %5.3f",
                      static_cast<double>(arrayC), static_cast<double>(arrayP), static_cast<double>(batChCur),
                      static_cast<double>(ifb), static_cast<double>(iPlus10V));
        return line;
    }
};

// Counts the differences and shows the first few of them.
class Mismatches {
  public:
    void Compare(const std::string& what, const std::string& shown, const std::string& expected) {
        if (shown == expected) return;
        if (++count_ <= kMismatchesShown) {
            ADD_FAILURE() << what << ": shows \"" << shown << "\", the equation gives \"" << expected << "\"";
        }
    }
    int Count() const { return count_; }

  private:
    int count_ = 0;
};

TEST(TlmDisplayTableTest, EveryReadingOfEveryExampleChannelShowsWhatItsEquationGives) {
    static decode::ReceivedFrame frame;
    static telemetry::TelemetryFields fields;
    Mismatches mismatches;
    int compared = 0;
    for (int s = 0; s < decode::kSatelliteCount; ++s) {
        const char* name = decode::SatelliteTable[s];
        ResetProgramState();
        ASSERT_TRUE(
            decode::LoadEquationFile(TestProgram().context, (std::string(QUORVEN_EXAMPLES_DIR) + "/" + name).c_str()));

        std::vector<int> channels;
        for (int channel = 0; channel < decode::kChannelCount; ++channel) {
            if (TestProgram().context.ChannelTable[channel].hasEquation) channels.push_back(channel);
        }
        ASSERT_FALSE(channels.empty()) << name;
        for (const int channel : channels) {
            // Every field of a frame stands on the page only where the grid has room.
            ASSERT_LT(channel / screen::kSlotsPerRow + screen::kFirstGridRow, screen::kDefaultCurrentsRow);
        }

        Power power;
        for (int raw = 0; raw < kReadings; ++raw) {
            platform::ResetVideo();
            decode::ClearReceivedFrame(frame);
            int at = telemetry::kFirstPair;
            for (const int channel : channels) {
                frame.buffer[at++] = static_cast<uint8_t>(channel);
                frame.buffer[at++] = static_cast<uint8_t>(raw);
            }
            frame.count = static_cast<int16_t>(at);
            telemetry::DecodeTelemetryFrame(frame, TestProgram().context.ChannelTable,
                                            TestProgram().context.PowerSummary, fields);
            telemetry::ShowTelemetryFrame(TestProgram().context, fields);
            ASSERT_EQ(fields.readingCount, static_cast<int>(channels.size()));

            char reading[48];
            for (size_t k = 0; k < channels.size(); ++k) {
                const int channel = channels[k];
                const decode::ChannelEntry& entry = TestProgram().context.ChannelTable[channel];
                const float value = EquationValue(entry, raw);
                power.Take(channel, value);
                std::snprintf(reading, sizeof reading, "%s channel %02X reading %d", name, channel, raw);
                const int column = channel % screen::kSlotsPerRow * screen::kFieldStride + 1;
                const int row = channel / screen::kSlotsPerRow + screen::kFirstGridRow;
                mismatches.Compare(std::string(reading) + " field",
                                   page_text::Cells(1, row, column, column + screen::kFieldWidth - 1),
                                   FieldText(entry, value));
                if (fields.readings[k].value != value) {
                    mismatches.Compare(std::string(reading) + " value", std::to_string(fields.readings[k].value),
                                       std::to_string(value));
                }
                ++compared;
            }
            // The power line may wrap onto the last row.
            std::string line = page_text::Cells(1, screen::kDefaultCurrentsRow) +
                               page_text::Cells(1, screen::kDefaultCurrentsRow + 1);
            line.erase(line.find_last_not_of(' ') + 1);
            std::snprintf(reading, sizeof reading, "%s reading %d", name, raw);
            // The line stands after a frame that carries the charge current.
            const bool shown = TestProgram().context.ChannelTable[46].hasEquation != 0;
            mismatches.Compare(std::string(reading) + " power line", line, shown ? power.Line() : std::string());
        }
    }
    EXPECT_EQ(mismatches.Count(), 0);
    EXPECT_GT(compared, 0);
}

}  // namespace
