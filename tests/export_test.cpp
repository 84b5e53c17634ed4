// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-export: its tables against the telemetry page of the same frames,
// reception times from 0x09 frames, the SVG and terminal plots, and its
// errors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "chain/frame_chain.h"
#include "control/frame_handling.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "export/export_command.h"
#include "export/pass_decoder.h"
#include "export/plot.h"
#include "link/frame_assembly.h"
#include "link/time_index.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "support/capture_fixture.h"
#include "support/command_output.h"
#include "support/export_json.h"
#include "support/export_xml.h"
#include "support/program_state.h"

namespace {

using capture_fixture::CaptureBytes;
using capture_fixture::StampFrame;
using capture_fixture::WriteFileBytes;

// One line of an equation file, each field in its own columns: number from
// 1, name from 7, A from 22, B from 35, C from 47, units from 60.
std::string EquationLine(int channel, const char* name, double a, double b, double c, const char* units) {
    char line[128];
    std::snprintf(line, sizeof line, "%02X    %-15s%-13g%-12g%-13g%s\r\n", channel, name, a, b, c, units);
    return line;
}

// PACSAT with channels 0 to 46: names and units a spreadsheet must keep
// apart (a comma and quotes in channel 2), the rest linear.
void WritePacsatEquations() {
    std::string file;
    for (int channel = 0; channel <= 46; ++channel) {
        if (channel == 0) {
            file += EquationLine(0, "Bat Volts:", 0.0, 0.1, 0.0, "V");
        } else if (channel == 2) {
            file += EquationLine(2, "Cell 1, \"A\"", -5.0, 0.05, 0.001, "mA");
        } else {
            char name[16];
            std::snprintf(name, sizeof name, "Chan %d", channel);
            file += EquationLine(channel, name, 0.5, 0.01 * (channel % 7 + 1), 0.0, "A");
        }
    }
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    WriteFileBytes("PACSAT", bytes);
}

std::string TelemetryFrame(const std::vector<std::pair<int, int>>& pairs) {
    std::string frame = "frame PACSAT-1>TLM-1; info 00 00 2A 10";
    char pair[16];
    for (const auto& [channel, raw] : pairs) {
        std::snprintf(pair, sizeof pair, " %02X %02X", channel, raw);
        frame += pair;
    }
    return frame + "\n";
}

using ExportRun = command_output::CommandOutput;

// The frames of a file as the program's own de-framing reads them.
std::vector<std::vector<uint8_t>> DeframedFile(const char* name) {
    std::vector<std::vector<uint8_t>> all;
    platform::Stream* input = nullptr;
    EXPECT_TRUE(platform::OpenStream(input, name, "rb"));
    uint8_t buffer[serial::kFrameBufferSize];
    serial::KissDeframer deframer{buffer};
    for (int16_t count; (count = serial::ReadFileFrame(deframer, input)) >= 0;) all.emplace_back(buffer, buffer + count);
    platform::CloseStream(input);
    return all;
}

ExportRun Export(const std::vector<std::string>& arguments) {
    return command_output::RunCommand(exporter::RunExport, arguments);
}

std::string FileText(const std::string& name) {
    const std::vector<uint8_t> bytes = capture_fixture::ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

bool FileExists(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file != nullptr) std::fclose(file);
    return file != nullptr;
}

// RFC 4180: CR LF after every record, quoted fields with doubled quotes.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "a line feed without its carriage return";
            field += c;
        }
    }
    EXPECT_TRUE(field.empty() && row.empty()) << "the last record has no CR LF";
    return rows;
}

std::vector<export_json::Value> ParseJsonLines(const std::string& text) {
    std::vector<export_json::Value> objects;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line has no line feed";
        const std::string line = text.substr(start, end - start);
        export_json::Value value;
        std::string error;
        EXPECT_TRUE(export_json::Parse(line, value, error)) << error << ": " << line;
        objects.push_back(value);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return objects;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Page 1 after each frame, as the decode-file mode's chain leaves it.
std::vector<platform::VideoPage> PagesAfterEachFrame(const char* capture) {
    ResetProgramState();
    std::vector<platform::VideoPage> pages;
    platform::Stream* input = nullptr;
    EXPECT_TRUE(platform::OpenStream(input, capture, "rb"));
    auto frame = std::make_unique<decode::ReceivedFrame>();
    auto outcome = std::make_unique<chain::FrameOutcome>();
    serial::KissDeframer deframer{frame->buffer};
    while ((frame->count = serial::ReadFileFrame(deframer, input)) >= 0) {
        EXPECT_EQ(chain::RunFrameChain(*frame, TestProgram().context, TestProgram().files, chain::FrameMode::Decode, *outcome), chain::ChainEnd::Done);
        pages.push_back(platform::Video.pages[1]);
    }
    platform::CloseStream(input);
    ResetProgramState();
    return pages;
}

// Columns first..first+width-1 (1-based) of a row (1-based) of a page.
std::string Cells(const platform::VideoPage& page, int row, int first, int width) {
    std::string text;
    for (int column = first; column < first + width; ++column) {
        text += static_cast<char>(page.cells[row - 1][column - 1].character);
    }
    return text;
}

const export_json::Value& Member(const export_json::Value& object, const char* key) {
    static const export_json::Value kMissing;
    const export_json::Value* value = object.Find(key);
    EXPECT_NE(value, nullptr) << "no member " << key;
    return value != nullptr ? *value : kMissing;
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }

    capture_fixture::ScratchDirectory scratch_;
};

// A small pass: two telemetry frames (the second with the power channels),
// a status frame, an LSTAT line, a clock frame and a connected-mode frame.
const char* const kPassTail =
    "frame PACSAT-1>STATUS; info 00 12 00 00 00 00 00 A5 00 00 03 02 00 00 00 00 04 0B 3C 01 07 0E 00 00\n"
    "frame PACSAT-1>LSTAT; info \"I P:0x3D0A o:0\\rl:24931\\r\"\n"
    "frame PACSAT-1>TIME-1; info \"PHT: uptime is 132/07:41:22.  Time is Sat May 21 09:05:07 1994\\r\"\n"
    "frame Q1ABC>PACSAT-12; control SABM pf=1\n";

std::string PassDescription() {
    return TelemetryFrame({{0, 123}, {1, 7}, {2, 200}, {5, 0}, {47, 9}}) +
           TelemetryFrame({{30, 250},
                           {35, 60},
                           {38, 20},
                           {39, 10},
                           {40, 10},
                           {41, 10},
                           {42, 10},
                           {43, 10},
                           {45, 100},
                           {46, 80},
                           {2, 3}}) +
           kPassTail;
}

TEST_F(ExportTest, CsvRowsAreTheChannelFieldsOfTheTelemetryPage) {
    WritePacsatEquations();
    WriteFileBytes("pass.kiss", CaptureBytes(PassDescription()));
    const std::vector<platform::VideoPage> pages = PagesAfterEachFrame("pass.kiss");
    ASSERT_EQ(pages.size(), 6u);

    const ExportRun run = Export({"pass.kiss"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Channel 2's name holds a comma and quotes, so the field is quoted.
    EXPECT_NE(run.out.find(",\"Cell 1, \"\"A\"\"\","), std::string::npos) << run.out;

    const std::vector<std::vector<std::string>> rows = ParseCsv(run.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"frame", "time", "satellite", "channel", "name", "raw",
                                                 "value", "units"}));
    // Channel 47 has no equation and is no row; every other pair is one.
    ASSERT_EQ(rows.size(), 1u + 4 + 11);
    std::vector<int> rowsOfFrame(7, 0);
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string>& row = rows[r];
        ASSERT_EQ(row.size(), 8u);
        const int frame = std::stoi(row[0]);
        const int channel = std::stoi(row[3]);
        ASSERT_TRUE(frame == 1 || frame == 2) << row[0];
        ++rowsOfFrame[static_cast<size_t>(frame)];
        EXPECT_EQ(row[1], "");  // no reception times in this capture
        EXPECT_EQ(row[2], "PACSAT");
        // The default grid: channel n at column (n mod 3) * 27 + 1 of row n / 3 + 2.
        const std::string field =
            Cells(pages[static_cast<size_t>(frame - 1)], channel / 3 + 2, channel % 3 * 27 + 1, 24);
        SCOPED_TRACE("frame " + row[0] + " channel " + row[3] + ": page shows [" + field + "]");
        EXPECT_EQ(Trim(field.substr(0, 14)), Trim(row[4].substr(0, 14)));
        EXPECT_EQ(Trim(field.substr(15, 7)), row[6]);
        EXPECT_EQ(field[23], row[7][0]);
    }
    EXPECT_EQ(rowsOfFrame[1], 4);
    EXPECT_EQ(rowsOfFrame[2], 11);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "", "PACSAT", "0", "Bat Volts", "123", "12.300", "V"}));
}

TEST_F(ExportTest, JsonLinesHoldEachFrameAsItsDisplayShowsIt) {
    WritePacsatEquations();
    WriteFileBytes("pass.kiss", CaptureBytes(PassDescription()));
    const std::vector<platform::VideoPage> pages = PagesAfterEachFrame("pass.kiss");
    ASSERT_EQ(pages.size(), 6u);

    const ExportRun run = Export({"--jsonl", "pass.kiss"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<export_json::Value> frames = ParseJsonLines(run.out);
    ASSERT_EQ(frames.size(), 6u);

    const char* const kinds[] = {"telemetry", "telemetry", "status", "lstat", "uptime", "other"};
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        EXPECT_EQ(Member(frames[f], "frame").text, std::to_string(f + 1));
        EXPECT_EQ(Member(frames[f], "kind").text, kinds[f]);
        EXPECT_EQ(Member(frames[f], "time").type, export_json::Value::Type::Null);
        EXPECT_EQ(Member(frames[f], "satellite").text, "PACSAT");
    }
    EXPECT_EQ(Member(frames[0], "header").text, "PACSAT-1>TLM-1  UI: PID=F0 ");
    EXPECT_EQ(Member(frames[5], "header").text, "Q1ABC-0>PACSAT-C  SABM");

    // Channels: the page's fields, value for value.
    for (size_t f = 0; f < 2; ++f) {
        for (const export_json::Value& channel : Member(frames[f], "channels").items) {
            const int number = std::stoi(Member(channel, "channel").text);
            const std::string field = Cells(pages[f], number / 3 + 2, number % 3 * 27 + 1, 24);
            SCOPED_TRACE("channel " + std::to_string(number) + ": [" + field + "]");
            EXPECT_EQ(Trim(field.substr(0, 14)), Trim(Member(channel, "name").text.substr(0, 14)));
            EXPECT_EQ(Trim(field.substr(15, 7)), Member(channel, "value").text);
            EXPECT_EQ(field[23], Member(channel, "units").text[0]);
        }
    }
    EXPECT_EQ(Member(frames[0], "channels").items.size(), 4u);
    EXPECT_EQ(frames[0].Find("power"), nullptr);  // no channel 46, no power line

    // The power line of row 24, figure for figure.
    char figures[5][32];
    const std::string line = Cells(pages[1], 24, 1, 80);
    ASSERT_EQ(
        std::sscanf(line.c_str(), "Array C = %31s Array P = %31s Bat Ch Cur = %31s Ifb = %31s I+10V = %31s",
                    figures[0], figures[1], figures[2], figures[3], figures[4]),
        5)
        << line;
    const export_json::Value& power = Member(frames[1], "power");
    const char* const keys[] = {"arrayC", "arrayP", "batChCur", "ifb", "iPlus10V"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Member(power, keys[k]).text, figures[k]) << keys[k];

    // The status line of row 25, and its fields.
    const export_json::Value& status = Member(frames[2], "status");
    const std::string statusLine = Member(status, "line").text;
    EXPECT_EQ(Trim(Cells(pages[2], 25, 1, 44)), statusLine);
    EXPECT_EQ(statusLine, "TX:1013 BCR:A5 PWRC:14B BT:3C WC: 7 EDAC: E");
    EXPECT_EQ(Member(status, "TX").text, "1013");
    EXPECT_EQ(Member(status, "BCR").text, "165");
    EXPECT_EQ(Member(status, "PWRC").text, "14B");
    EXPECT_EQ(Member(status, "EDAC").text, "14");

    // The LSTAT line of row 22: its line breaks are blanks there too.
    const std::string broadcast = Member(frames[3], "broadcast").text;
    EXPECT_EQ(broadcast, "I P:0x3D0A o:0 l:24931 ");
    EXPECT_EQ(Trim(Cells(pages[3], 22, 1, 79)), "LSTAT: " + Trim(broadcast));

    // Without a reception time only the spacecraft clock is known.
    EXPECT_EQ(Member(frames[4], "spacecraftClock").text, "1994-05-21 09:05:07");
    EXPECT_EQ(frames[4].Find("groundClock"), nullptr);
    EXPECT_EQ(frames[4].Find("clockDifference"), nullptr);
}

// 0x0D bytes among channel numbers, readings and status bytes are read as
// the frame carries them: the header formatter makes carriage returns line
// feeds in the frame's text only, and the page and the export agree.
TEST_F(ExportTest, CarriageReturnBytesAreReadAsTheFrameCarriesThem) {
    struct Channel {
        int channel;
        int raw;
        const char* field;  // its 24 cells on page 1
    };
    struct Case {
        const char* frame;
        std::vector<Channel> channels;  // a telemetry frame's, in frame order
        const char* statusLine;         // a status frame's
    };
    const Case cases[] = {
        {"frame PACSAT-1>TLM-1; info 01 02 2A 10 0A 05 0D 07",
         {{10, 5, "Chan 10          0.700 A"}, {13, 7, "Chan 13          0.990 A"}},
         nullptr},
        {"frame PACSAT-1>TLM-1; info 0D 0D 0D 0D 05 0D 0D 0D",
         {{5, 13, "Chan 5           1.280 A"}, {13, 13, "Chan 13          1.410 A"}},
         nullptr},
        // A zero ends the information field as text; a 0x0D byte before it
        // and behind it alike is the frame's.
        {"frame PACSAT-1>TLM-1; info 01 02 2A 10 01 0D 00 00 0D 0D",
         {{1, 13, "Chan 1           0.760 A"}, {0, 0, "Bat Volts        0.000 V"},
          {13, 13, "Chan 13          1.410 A"}},
         nullptr},
        {"frame PACSAT-1>STATUS; info 0D*22", {}, "TX:011D BCR: D PWRC:DDD BT: D WC: D EDAC: D"},
        // Bytes 23 (BCR), 26 and 27 (TX), 29, 32 to 35 (PWRC, BT), 36 (WC) and 37 (EDAC).
        {"frame PACSAT-1>STATUS; info 01 02 03 04 05 06 07 0D 08 09 0D 03 0A 80 0B 0C 12 0D 0D 01 00 0D", {},
         "TX:000D BCR: D PWRC:112D BT: D WC: 0 EDAC: D"},
    };
    WritePacsatEquations();
    std::string description;
    for (const Case& c : cases) description += std::string(c.frame) + "\n";
    WriteFileBytes("returns.kiss", CaptureBytes(description));
    const std::vector<platform::VideoPage> pages = PagesAfterEachFrame("returns.kiss");
    const ExportRun run = Export({"--jsonl", "returns.kiss"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<export_json::Value> frames = ParseJsonLines(run.out);
    ASSERT_EQ(pages.size(), std::size(cases));
    ASSERT_EQ(frames.size(), std::size(cases));

    for (size_t f = 0; f < std::size(cases); ++f) {
        const Case& c = cases[f];
        SCOPED_TRACE(c.frame);
        if (c.statusLine != nullptr) {
            const std::string line = c.statusLine;
            EXPECT_EQ(Cells(pages[f], 25, 1, 44), line + std::string(44 - line.size(), ' '));
            EXPECT_EQ(Member(Member(frames[f], "status"), "line").text, line);
            continue;
        }
        const std::vector<export_json::Value>& exported = Member(frames[f], "channels").items;
        ASSERT_EQ(exported.size(), c.channels.size());
        for (size_t k = 0; k < c.channels.size(); ++k) {
            const Channel& expected = c.channels[k];
            const std::string field =
                Cells(pages[f], expected.channel / 3 + 2, expected.channel % 3 * 27 + 1, 24);
            EXPECT_EQ(field, expected.field) << "channel " << expected.channel;
            EXPECT_EQ(Member(exported[k], "channel").text, std::to_string(expected.channel));
            EXPECT_EQ(Member(exported[k], "raw").text, std::to_string(expected.raw));
            EXPECT_EQ(Member(exported[k], "value").text, Trim(field.substr(15, 7)));
        }
    }
}

class TimeStampTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        const char* zone = std::getenv("TZ");
        hadZone_ = zone != nullptr;
        if (hadZone_) zone_ = zone;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (hadZone_) {
            setenv("TZ", zone_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string zone_;
};

// 0xC0C0C0C0C0 ms, 1996-03-26, is all FENDs: the stamp goes out escaped.
constexpr uint64_t kFendStamp = 0xC0C0C0C0C0ull;
constexpr uint64_t kClockStamp = 769511119250ull;  // 1994-05-21 09:05:19.250 UTC

std::string StampedPass() {
    return StampFrame(kFendStamp) + TelemetryFrame({{0, 123}}) +
           TelemetryFrame({{0, 124}}) +  // no stamp of its own
           StampFrame(kClockStamp) +
           "frame PACSAT-1>TIME-1; info \"uptime is 1.  Time is Sat May 21 09:05:07 1994\\r\"\n" +
           StampFrame(kClockStamp + 1000) + "verbatim 01 02 03\n" +  // a short frame, dropped
           TelemetryFrame({{0, 125}});
}

TEST_F(TimeStampTest, EachStampedFrameCarriesItsReceptionTime) {
    WritePacsatEquations();
    WriteFileBytes("stamped.kiss", CaptureBytes(StampedPass()));

    const ExportRun csv = Export({"stamped.kiss"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::vector<std::string>> rows = ParseCsv(csv.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[1][1], "1996-03-26T19:12:58.560Z");
    EXPECT_EQ(rows[2][0], "2");
    EXPECT_EQ(rows[2][1], "");
    // The dropped frame took the last stamp with it.
    EXPECT_EQ(rows[3][0], "4");
    EXPECT_EQ(rows[3][1], "");

    const ExportRun json = Export({"--jsonl", "stamped.kiss"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<export_json::Value> frames = ParseJsonLines(json.out);
    ASSERT_EQ(frames.size(), 4u);
    const export_json::Value& clock = frames[2];
    EXPECT_EQ(Member(clock, "time").text, "1994-05-21T09:05:19.250Z");
    EXPECT_EQ(Member(clock, "spacecraftClock").text, "1994-05-21 09:05:07");
    EXPECT_EQ(Member(clock, "spacecraftSeconds").text, "769511107");
    EXPECT_EQ(Member(clock, "groundClock").text, "1994-05-21 09:05:19");
    EXPECT_EQ(Member(clock, "groundSeconds").text, "769511119");
    EXPECT_EQ(Member(clock, "clockDifference").text, "12");  // the ground clock is ahead
}

TEST(TimeTextTest, EveryCountOfMillisecondsIsWrittenWithoutOverflow) {
    EXPECT_EQ(exporter::TimeText(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(exporter::TimeText(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(exporter::TimeText(253402300799999), "9999-12-31T23:59:59.999Z");
    EXPECT_EQ(exporter::TimeText(-62167219200000), "0000-01-01T00:00:00.000Z");  // four digits of year
    EXPECT_EQ(exporter::TimeText(-61851600000001), "0009-12-31T23:59:59.999Z");
    // The seconds of the smallest count, taken back to milliseconds, no
    // longer fit in the count.
    const std::string smallest = exporter::TimeText(INT64_MIN);
    EXPECT_NE(smallest.find(".192Z"), std::string::npos) << smallest;
}

TEST_F(TimeStampTest, TheProgramsDeframingPassesOverTheStamps) {
    WriteFileBytes("stamped.kiss", CaptureBytes(StampedPass()));
    std::string plain = StampedPass();
    for (size_t at; (at = plain.find("verbatim")) != std::string::npos;) {
        plain.erase(at, plain.find('\n', at) + 1 - at);
    }
    WriteFileBytes("plain.kiss", CaptureBytes(plain));

    const std::vector<std::vector<uint8_t>> stamped = DeframedFile("stamped.kiss");
    EXPECT_EQ(stamped.size(), 4u);
    EXPECT_EQ(stamped, DeframedFile("plain.kiss"));
}

TEST_F(ExportTest, SvgPlotIsWellFormedWithOneLinePerChannel) {
    WritePacsatEquations();
    // Long enough that no fixed buffer holds a line's points.
    constexpr int kFrames = 250;
    std::string description;
    for (int k = 0; k < kFrames; ++k) {
        description += TelemetryFrame({{0, k % 256}, {1, 255 - k % 256}, {3, 9}});
    }
    description += kPassTail;  // frames without channels do not add points
    WriteFileBytes("long.kiss", CaptureBytes(description));

    const ExportRun run = Export({"--plot", "0,chan 1", "--svg", "plot.svg", "long.kiss"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");  // a plot alone writes no table

    export_xml::Element svg;
    std::string error;
    ASSERT_TRUE(export_xml::Parse(FileText("plot.svg"), svg, error)) << error;
    EXPECT_EQ(svg.name, "svg");
    EXPECT_EQ(svg.attributes["xmlns"], "http://www.w3.org/2000/svg");

    std::vector<const export_xml::Element*> lines;
    for (const export_xml::Element* polyline : export_xml::FindAll(svg, "polyline")) {
        if (polyline->attributes.count("class") && polyline->attributes.at("class") == "series") {
            lines.push_back(polyline);
        }
    }
    ASSERT_EQ(lines.size(), 2u);
    for (const export_xml::Element* line : lines) {
        int points = 0;
        double previousX = -1;
        const std::string& list = line->attributes.at("points");
        for (const char* p = list.c_str(); *p != '\0';) {
            double x = 0;
            double y = 0;
            int used = 0;
            ASSERT_EQ(std::sscanf(p, " %lf,%lf%n", &x, &y, &used), 2) << p;
            EXPECT_GT(x, previousX);  // frames in order, left to right
            previousX = x;
            ++points;
            p += used;
            while (*p == ' ') ++p;
        }
        EXPECT_EQ(points, kFrames);
    }

    // The legend names each line with its units, and the axes say what they count.
    std::string texts;
    for (const export_xml::Element* text : export_xml::FindAll(svg, "text")) texts += text->text + "\n";
    EXPECT_NE(texts.find("PACSAT 0 Bat Volts (V)"), std::string::npos) << texts;
    EXPECT_NE(texts.find("PACSAT 1 Chan 1 (A)"), std::string::npos) << texts;
    EXPECT_NE(texts.find("frame\n"), std::string::npos) << texts;
}

TEST_F(TimeStampTest, PlotOfStampedFramesRunsOverTime) {
    WritePacsatEquations();
    WriteFileBytes("stamped.kiss", CaptureBytes(StampFrame(kClockStamp) + TelemetryFrame({{0, 1}}) +
                                                StampFrame(kClockStamp + 60000) + TelemetryFrame({{0, 2}})));
    ASSERT_EQ(Export({"--plot", "0", "--svg", "plot.svg", "stamped.kiss"}).status, 0);
    const std::string svg = FileText("plot.svg");
    EXPECT_NE(svg.find(">time (UTC), 1994-05-21<"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">09:05:30<"), std::string::npos) << svg;
}

// The dots of the plot rows' braille cells: [row][column], 64 x 140.
std::vector<std::vector<bool>> BrailleDots(const std::vector<std::string>& rows) {
    static constexpr unsigned kBitOf[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    std::vector<std::vector<bool>> dots(rows.size() * 4, std::vector<bool>(140, false));
    for (size_t r = 0; r < rows.size(); ++r) {
        // Label (9 columns) and axis (3 bytes of UTF-8), then 70 cells of 3 bytes.
        const std::string cells = rows[r].substr(9 + 3);
        EXPECT_EQ(cells.size(), 70u * 3);
        for (size_t c = 0; c * 3 + 2 < cells.size(); ++c) {
            const auto b0 = static_cast<unsigned char>(cells[c * 3]);
            const auto b1 = static_cast<unsigned char>(cells[c * 3 + 1]);
            const auto b2 = static_cast<unsigned char>(cells[c * 3 + 2]);
            const unsigned code = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
            EXPECT_EQ(code & 0xFF00u, 0x2800u) << "not braille in row " << r;
            for (size_t dy = 0; dy < 4; ++dy) {
                for (size_t dx = 0; dx < 2; ++dx) dots[r * 4 + dy][c * 2 + dx] = (code & kBitOf[dy][dx]) != 0;
            }
        }
    }
    return dots;
}

size_t CodePoints(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST_F(ExportTest, TerminalPlotDrawsARampCornerToCorner) {
    WritePacsatEquations();
    std::string description;
    for (int k = 0; k < 70; ++k) description += TelemetryFrame({{0, k * 3}});  // 0.0 to 20.7 V
    WriteFileBytes("ramp.kiss", CaptureBytes(description));

    const ExportRun run = Export({"--plot", "Bat Volts", "--terminal", "ramp.kiss"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(run.out.substr(start, end - start));
    }
    ASSERT_GE(lines.size(), 20u) << run.out;
    EXPECT_EQ(lines[0], "ramp.kiss");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);  // no colours off a terminal
    const std::vector<std::string> rows(lines.begin() + 1, lines.begin() + 17);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_LE(CodePoints(lines[i]), 80u) << lines[i];
    for (const std::string& row : rows) EXPECT_EQ(CodePoints(row), 80u) << row;
    EXPECT_EQ(Trim(rows.front().substr(0, 9)), "20.70");
    EXPECT_EQ(Trim(rows.back().substr(0, 9)), "0.00");

    const std::vector<std::vector<bool>> dots = BrailleDots(rows);
    const int height = static_cast<int>(dots.size());
    int previousTop = height;
    for (int x = 0; x < 140; ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < height; ++y) {
            if (!dots[static_cast<size_t>(y)][static_cast<size_t>(x)]) continue;
            if (top < 0) top = y;
            bottom = y;
        }
        ASSERT_GE(top, 0) << "a gap in the line at dot column " << x;
        EXPECT_LE(top, previousTop) << "the ramp falls at dot column " << x;
        EXPECT_LE(bottom - top, 2) << "the line is a thin one at dot column " << x;
        previousTop = top;
        if (x == 0) {
            EXPECT_EQ(bottom, height - 1);
        }
        if (x == 139) {
            EXPECT_EQ(top, 0);
        }
    }
    EXPECT_NE(lines[18].find("frame"), std::string::npos) << lines[18];
    EXPECT_NE(lines[19].find("PACSAT 0 Bat Volts (V)"), std::string::npos) << lines[19];
}

// Plots drawn from series made here, so each case is exactly the readings
// it names: one PACSAT channel, its values a ramp.
constexpr int64_t kPlotStartMs = 1767571765000;  // 2026-01-05 00:09:25 UTC

exporter::PlotSeries PlotOf(const std::vector<int64_t>& at, bool byTime) {
    exporter::PlotSeries series{0, 0, "Bat Volts", "V", {}};
    for (size_t k = 0; k < at.size(); ++k) {
        series.points.push_back(exporter::PlotPoint{byTime ? static_cast<int>(k) + 1 : static_cast<int>(at[k]),
                                                    byTime, kPlotStartMs + at[k] * 1000, static_cast<double>(k)});
    }
    return series;
}

// Readings `count` times `step` seconds apart from `from`, as offsets.
std::vector<int64_t> Evenly(int64_t from, int count, int64_t step) {
    std::vector<int64_t> at;
    for (int k = 0; k < count; ++k) at.push_back(from + k * step);
    return at;
}

std::vector<int64_t> Joined(std::vector<int64_t> first, const std::vector<int64_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// What the SVG draws of its one series, in document order: the number of
// points of each line, 1 for a mark.
std::vector<size_t> SvgRuns(const std::string& document) {
    export_xml::Element svg;
    std::string error;
    EXPECT_TRUE(export_xml::Parse(document, svg, error)) << error;
    std::vector<size_t> runs;
    std::vector<const export_xml::Element*> drawn;
    for (const export_xml::Element* g : export_xml::FindAll(svg, "g")) {
        if (g->attributes.count("class") && g->attributes.at("class") == "lines") {
            for (const export_xml::Element& child : g->children) drawn.push_back(&child);
        }
    }
    for (const export_xml::Element* element : drawn) {
        if (element->name == "circle") {
            EXPECT_EQ(element->attributes.at("class"), "mark");
            runs.push_back(1);
            continue;
        }
        EXPECT_EQ(element->name, "polyline");
        // A line of one point draws nothing at all: 0.
        const std::string& points = element->attributes.at("points");
        const auto count = static_cast<size_t>(std::count(points.begin(), points.end(), ','));
        runs.push_back(count < 2 ? 0 : count);
    }
    return runs;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The dots of a terminal plot, [row][column].
std::vector<std::vector<bool>> TerminalDots(const std::string& drawing) {
    const std::vector<std::string> lines = Lines(drawing);
    EXPECT_GE(lines.size(), 17u) << drawing;
    return BrailleDots(std::vector<std::string>(lines.begin() + 1, lines.begin() + 17));
}

// The dot columns of a terminal plot that hold a dot.
std::vector<bool> LitColumns(const std::string& drawing) {
    std::vector<bool> lit(140, false);
    for (const std::vector<bool>& row : TerminalDots(drawing)) {
        for (size_t x = 0; x < row.size(); ++x) lit[x] = lit[x] || row[x];
    }
    return lit;
}

// A line breaks where the readings stop for more than ten times the
// median spacing of its series, and a reading with no neighbour left on
// its side of a break is a mark.
TEST(PlotTest, LinesBreakWhereReadingsAreMissing) {
    constexpr int64_t kDay = 86400;
    struct Case {
        const char* what;
        std::vector<int64_t> at;
        bool byTime;
        std::vector<size_t> runs;
    };
    const Case cases[] = {
        {"six months between two passes", Joined(Evenly(0, 10, 10), Evenly(182 * kDay + 10, 10, 50)), true, {10, 10}},
        {"nine readings missed in a row", Joined(Evenly(0, 10, 10), Evenly(190, 10, 10)), true, {20}},
        {"ten readings missed in a row", Joined(Evenly(0, 10, 10), Evenly(201, 10, 10)), true, {10, 10}},
        {"a reading alone a day later", Joined(Evenly(0, 10, 10), {kDay}), true, {10, 1}},
        {"a reading alone between passes",
         Joined(Joined(Evenly(0, 5, 10), {kDay}), Evenly(2 * kDay, 5, 10)),
         true,
         {5, 1, 5}},
        {"two readings, no spacing to go by", {0, 182 * kDay}, true, {2}},
        {"frames without the channel", Joined(Evenly(1, 10, 1), Evenly(500, 6, 1)), false, {10, 6}},
        {"one reading", {0}, true, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<exporter::PlotSeries> series{PlotOf(c.at, c.byTime)};
        EXPECT_EQ(SvgRuns(exporter::RenderSvg(series, "gaps")), c.runs);
    }

    // On the terminal the six months stay empty between the passes at
    // either edge.
    const std::vector<exporter::PlotSeries> apart{PlotOf(cases[0].at, true)};
    const std::vector<bool> lit = LitColumns(exporter::RenderTerminal(apart, "gaps", false));
    EXPECT_TRUE(lit[0]);
    EXPECT_TRUE(lit[139]);
    EXPECT_EQ(std::count(lit.begin() + 1, lit.end() - 1, true), 0);
    // ... and the missed readings within a pass are drawn across.
    const std::vector<exporter::PlotSeries> close{PlotOf(cases[1].at, true)};
    const std::vector<bool> joined = LitColumns(exporter::RenderTerminal(close, "gaps", false));
    EXPECT_EQ(std::count(joined.begin(), joined.end(), true), 140);
}

TEST(PlotTest, ALoneReadingIsAMarkThatCanBeSeen) {
    const std::vector<exporter::PlotSeries> one{PlotOf({0}, true)};
    export_xml::Element svg;
    std::string error;
    ASSERT_TRUE(export_xml::Parse(exporter::RenderSvg(one, "one"), svg, error)) << error;
    const std::vector<const export_xml::Element*> marks = export_xml::FindAll(svg, "circle");
    ASSERT_EQ(marks.size(), 1u);
    const std::vector<const export_xml::Element*> legend = export_xml::FindAll(svg, "line");
    EXPECT_EQ(marks[0]->attributes.at("fill"), legend.back()->attributes.at("stroke"));  // the series' colour
    EXPECT_GE(std::stod(marks[0]->attributes.at("r")), 2.0);
    ASSERT_EQ(marks[0]->children.size(), 1u);
    EXPECT_EQ(marks[0]->children[0].text, "PACSAT 0 Bat Volts (V)");

    // On the terminal: a whole braille cell, not one dot of eight.
    const std::vector<std::vector<bool>> dots = TerminalDots(exporter::RenderTerminal(one, "one", false));
    std::vector<std::pair<size_t, size_t>> lit;
    for (size_t y = 0; y < dots.size(); ++y) {
        for (size_t x = 0; x < dots[y].size(); ++x) {
            if (dots[y][x]) lit.emplace_back(y, x);
        }
    }
    ASSERT_EQ(lit.size(), 8u);
    for (const auto& [y, x] : lit) {
        EXPECT_EQ(y / 4, lit[0].first / 4);
        EXPECT_EQ(x / 2, lit[0].second / 2);
    }
}

TEST(PlotTest, AnAxisOverMoreThanADayCarriesItsDates) {
    constexpr int64_t kDay = 86400;
    const std::vector<exporter::PlotSeries> halfYear{
        PlotOf(Joined(Evenly(0, 10, 10), Evenly(182 * kDay + 10, 10, 50)), true)};
    const std::vector<std::string> lines = Lines(exporter::RenderTerminal(halfYear, "half a year", false));
    ASSERT_GE(lines.size(), 19u);
    const std::string& scale = lines[18];
    EXPECT_EQ(Trim(scale.substr(0, 21)), "01-05 00:09") << scale;
    EXPECT_NE(scale.find("time (UTC), 2026-01-05 to 2026-07-06"), std::string::npos) << scale;
    EXPECT_EQ(scale.substr(scale.size() - 11), "07-06 00:17") << scale;
    EXPECT_LE(CodePoints(scale), 80u);

    export_xml::Element svg;
    std::string error;
    ASSERT_TRUE(export_xml::Parse(exporter::RenderSvg(halfYear, "half a year"), svg, error)) << error;
    std::vector<std::string> ticks;
    std::string title;
    for (const export_xml::Element* text : export_xml::FindAll(svg, "text")) {
        if (text->attributes.count("class") && text->attributes.at("class") == "axis-title") title = text->text;
    }
    for (const export_xml::Element* g : export_xml::FindAll(svg, "g")) {
        if (!g->attributes.count("class") || g->attributes.at("class") != "labels") continue;
        for (const export_xml::Element& text : g->children) {
            if (text.attributes.at("text-anchor") == "middle") ticks.push_back(text.text);
        }
    }
    EXPECT_EQ(title, "time (UTC), 2026-01-05 to 2026-07-06");
    ASSERT_GE(ticks.size(), 3u);
    const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    for (const std::string& tick : ticks) EXPECT_TRUE(std::regex_match(tick, date)) << tick;

    // Within a day the clock alone, the day under the axis.
    const std::vector<exporter::PlotSeries> pass{PlotOf(Evenly(0, 47, 10), true)};
    const std::vector<std::string> short_ = Lines(exporter::RenderTerminal(pass, "a pass", false));
    ASSERT_GE(short_.size(), 19u);
    EXPECT_EQ(Trim(short_[18].substr(0, 18)), "00:09:25") << short_[18];
    EXPECT_NE(short_[18].find("time (UTC), 2026-01-05"), std::string::npos) << short_[18];
    EXPECT_EQ(short_[18].substr(short_[18].size() - 8), "00:17:05") << short_[18];
}

TEST_F(ExportTest, FailuresNameTheirCauseWithAStatus) {
    WritePacsatEquations();
    WriteFileBytes("pass.kiss", CaptureBytes(PassDescription()));
    WriteFileBytes("dove.kiss",
                   CaptureBytes(TelemetryFrame({{0, 1}}) + "frame DOVE-1>TLM-1; info 00 00 2A 10 00 05\n"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"missing.kiss"},
         2,
         "quorven-export: cannot read missing.kiss: No such file or directory\n"},
        {{"-o", "out.csv", "dove.kiss"},
         2,
         "quorven-export: frame 2 is from DOVE, but its equation file DOVE is not in the current "
         "directory\n"},
        {{"--config", "nowhere", "pass.kiss"},
         2,
         "quorven-export: cannot use the configuration directory nowhere: No such file or directory\n"},
        {{"--plot", "0,Nonsense", "--svg", "plot.svg", "pass.kiss"},
         2,
         "quorven-export: no telemetry frame of pass.kiss converts a channel \"Nonsense\" (give its number "
         "or "
         "its name in the equation file)\n"},
        {{"--plot", "47", "--terminal", "pass.kiss"},  // in the frame, but without an equation
         2,
         "quorven-export: no telemetry frame of pass.kiss converts a channel \"47\" (give its number or its "
         "name in the equation file)\n"},
        {{"-o", "no/such/dir/out.csv", "pass.kiss"},
         2,
         "quorven-export: cannot write no/such/dir/out.csv: No such file or directory\n"},
        {{"--plot", "0", "--svg", "no/such/plot.svg", "pass.kiss"},
         2,
         "quorven-export: cannot write no/such/plot.svg: No such file or directory\n"},
        {{"-o", "./pass.kiss", "pass.kiss"},
         1,
         "quorven-export: ./pass.kiss would overwrite the input\n"},
        {{"--jsonl", "-o", "t.json", "--plot", "0", "--svg", "t.json", "pass.kiss"},
         1,
         "quorven-export: t.json would overwrite the table\n"},
        {{"--csv", "--colour", "pass.kiss"},
         1,
         "quorven-export: unknown option --colour\nTry 'quorven-export --help'.\n"},
        {{}, 1, "quorven-export: no input given\nTry 'quorven-export --help'.\n"},
        {{"--plot", "0", "pass.kiss"},
         1,
         "quorven-export: --plot needs --svg FILE or --terminal\nTry 'quorven-export --help'.\n"},
        {{"--plot", "0,,1", "--terminal", "pass.kiss"},
         1,
         "quorven-export: --plot 0,,1 holds an empty channel\n"},
        {{"--terminal", "--csv", "--plot", "0", "pass.kiss"},
         1,
         "quorven-export: the table and --terminal both want standard output; give the table -o FILE\n"
         "Try 'quorven-export --help'.\n"},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& argument : c.arguments) command += " " + argument;
        SCOPED_TRACE(command);
        const ExportRun run = Export(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    // A failed run leaves none of the files it made, not even the start of
    // a table, and never touches the capture.
    EXPECT_EQ(capture_fixture::ReadFileBytes("pass.kiss"), CaptureBytes(PassDescription()));
    EXPECT_FALSE(FileExists("out.csv"));
    EXPECT_FALSE(FileExists("plot.svg"));
}

TEST_F(ExportTest, MissingEquationFileInTheConfigDirectoryIsNamedWithIt) {
    WriteFileBytes("pass.kiss", CaptureBytes(PassDescription()));
    ASSERT_EQ(system("mkdir empty"), 0);
    const ExportRun run = Export({"--config", "empty", "pass.kiss"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "quorven-export: frame 1 is from PACSAT, but its equation file PACSAT is not in empty\n");
    // The header was written before the decoding met the frame.
    EXPECT_EQ(run.out, "frame,time,satellite,channel,name,raw,value,units\r\n");
}

TEST_F(ExportTest, ConfigDirectoryServesTheSatelliteFilesAndLeavesTheDirectoryAsItWas) {
    ASSERT_EQ(system("mkdir config"), 0);
    WriteFileBytes("pass.kiss", CaptureBytes(PassDescription()));
    const std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(chdir("config"), 0);
    WritePacsatEquations();
    ASSERT_EQ(chdir(".."), 0);

    const ExportRun run = Export({"--config", "config", "-o", "out.csv", "pass.kiss"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    EXPECT_EQ(ParseCsv(FileText("out.csv")).size(), 1u + 4 + 11);
}

TEST_F(ExportTest, SatelliteFilesMissingHereComeFromQuorvenSatellites) {
    ASSERT_EQ(system("mkdir shared"), 0);
    WriteFileBytes("pass.kiss", CaptureBytes(PassDescription()));
    ASSERT_EQ(chdir("shared"), 0);
    WritePacsatEquations();
    const std::string shared = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(".."), 0);

    setenv("QUORVEN_SATELLITES", shared.c_str(), 1);
    const ExportRun run = Export({"-o", "out.csv", "pass.kiss"});
    unsetenv("QUORVEN_SATELLITES");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ParseCsv(FileText("out.csv")).size(), 1u + 4 + 11);
}

TEST_F(ExportTest, HelpListsTheOptionsWithAnExample) {
    const ExportRun run = Export({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* option : {"--csv", "--jsonl", "--output", "--config", "--plot", "--svg", "--terminal", "--version",
                               "Examples:", "quorven-export --config examples examples/demo-pass.kiss"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

// --- every input form --------------------------------------------------

// Frames of a pass as an input form would hold them: telemetry with raw
// readings C0 and DB (a FEND and a FESC), a clock frame and a status frame.
const char* const kFormFrames[] = {
    "frame PACSAT-1>TLM-1; info 00 00 2A 10 00 C0 01 DB\n",
    "frame PACSAT-1>TIME-1; info \"uptime is 1.  Time is Sat May 21 09:05:07 1994\\r\"\n",
    "frame PACSAT-1>TLM-1; info 00 00 2A 10 00 7B\n",
};
constexpr int64_t kFormStartMs = 769511119000;  // 1994-05-21 09:05:19 UTC, whole seconds
constexpr int64_t kFormStepMs = 60000;

std::string HexOf(const std::vector<uint8_t>& bytes, const char* between) {
    std::string hex;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        if (i > 0) hex += between;
        hex += digits;
    }
    return hex;
}

std::string UtcText(int64_t ms, char separator) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, separator, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// The time, the header and the first channel's raw reading of each frame
// of a JSON Lines export.
struct Seen {
    std::string time;
    std::string header;
    std::string firstRaw;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> SeenFrames(const std::string& jsonl) {
    std::vector<Seen> seen;
    for (const export_json::Value& frame : ParseJsonLines(jsonl)) {
        const export_json::Value* channels = frame.Find("channels");
        seen.push_back(Seen{Member(frame, "time").text, Member(frame, "header").text,
                            channels != nullptr && !channels->items.empty()
                                ? Member(channels->items[0], "raw").text
                                : std::string()});
    }
    return seen;
}

// The offsets of the closing FENDs of a capture whose frames each have
// their own two FENDs.
std::vector<uint64_t> ClosingFends(const std::vector<uint8_t>& capture) {
    std::vector<uint64_t> closing;
    bool open = false;
    for (size_t i = 0; i < capture.size(); ++i) {
        if (capture[i] != serial::kFend) continue;
        if (open) closing.push_back(i);
        open = !open;
    }
    return closing;
}

// A time index as the capture tap writes it: a line for every FEND.
void WriteIndex(const std::string& capture, const std::vector<uint8_t>& bytes,
                const std::map<uint64_t, int64_t>& times) {
    platform::Stream* index = nullptr;
    ASSERT_TRUE(serial::OpenTimeIndex(index, capture.c_str(), 0));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != serial::kFend) continue;
        const auto at = times.find(i);
        serial::WriteTimeIndexEntry(index, i, at != times.end() ? at->second : 1);
    }
    platform::CloseStream(index);
}

class InputFormTest : public TimeStampTest {
protected:
    void SetUp() override {
        TimeStampTest::SetUp();
        WritePacsatEquations();
        for (size_t k = 0; k < std::size(kFormFrames); ++k) {
            frames_.push_back(capture_fixture::FrameBytes(kFormFrames[k]));
            times_.push_back(kFormStartMs + static_cast<int64_t>(k) * kFormStepMs);
        }
    }

    std::string Description() const {
        std::string description;
        for (const char* frame : kFormFrames) description += frame;
        return description;
    }

    // The capture with its index: frame k's closing FEND arrived at times_[k].
    void WriteIndexedCapture(const std::string& name) {
        const std::vector<uint8_t> bytes = CaptureBytes(Description());
        WriteFileBytes(name, bytes);
        const std::vector<uint64_t> closing = ClosingFends(bytes);
        ASSERT_EQ(closing.size(), frames_.size());
        std::map<uint64_t, int64_t> times;
        for (size_t k = 0; k < closing.size(); ++k) times[closing[k]] = times_[k];
        WriteIndex(name, bytes, times);
    }

    std::vector<Seen> Expected(bool withTimes) const {
        std::vector<Seen> expected;
        const char* const headers[] = {"PACSAT-1>TLM-1  UI: PID=F0 ", "PACSAT-1>TIME-1  UI: PID=F0 ",
                                       "PACSAT-1>TLM-1  UI: PID=F0 "};
        const char* const raws[] = {"192", "", "123"};
        for (size_t k = 0; k < frames_.size(); ++k) {
            expected.push_back(Seen{withTimes ? exporter::TimeText(times_[k]) : std::string(), headers[k], raws[k]});
        }
        return expected;
    }

    std::vector<std::vector<uint8_t>> frames_;
    std::vector<int64_t> times_;
};

TEST_F(InputFormTest, EveryFormGivesTheSameFramesAndTimes) {
    WriteIndexedCapture("pass.kiss");
    std::string satnogs;
    std::string hex = "# a hex dump of the pass\n\n";
    for (size_t k = 0; k < frames_.size(); ++k) {
        satnogs += UtcText(times_[k], ' ') + "|" + HexOf(frames_[k], "") + "\r\n";  // as its CSV writer ends lines
        hex += HexOf(frames_[k], k % 2 == 0 ? " " : "") + "\n";
    }
    // The first frame's bytes hold a FEND and a FESC: a line form carries them as they are.
    ASSERT_NE(satnogs.find("C0"), std::string::npos);
    ASSERT_NE(satnogs.find("DB"), std::string::npos);
    WriteFileBytes("satnogs.csv", std::vector<uint8_t>(satnogs.begin(), satnogs.end()));
    WriteFileBytes("frames.hex", std::vector<uint8_t>(hex.begin(), hex.end()));

    struct Case {
        std::vector<std::string> arguments;
        bool times;
    };
    const Case cases[] = {
        {{"pass.kiss"}, true},
        {{"satnogs.csv"}, true},
        {{"frames.hex"}, false},
        {{"--format", "satnogs", "satnogs.csv"}, true},
        {{"--format", "hex", "frames.hex"}, false},
        {{"--format", "kiss", "pass.kiss"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--jsonl"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments.back());
        const ExportRun run = Export(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(SeenFrames(run.out), Expected(c.times));
        // The real ground time of the clock frame makes the comparison.
        const std::vector<export_json::Value> objects = ParseJsonLines(run.out);
        ASSERT_EQ(objects.size(), 3u);
        if (c.times) {
            EXPECT_EQ(Member(objects[1], "groundClock").text, "1994-05-21 09:06:19");
            EXPECT_EQ(Member(objects[1], "clockDifference").text, "72");
        } else {
            EXPECT_EQ(objects[1].Find("groundClock"), nullptr);
        }
    }
}

TEST_F(InputFormTest, CaptureTakesItsTimeIndexByItselfAndKssCarriesTheTimesOn) {
    WriteFileBytes("plain.kiss", CaptureBytes(Description()));
    const ExportRun plain = Export({"--jsonl", "plain.kiss"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(SeenFrames(plain.out), Expected(false));

    WriteIndexedCapture("pass.kiss");
    const ExportRun indexed = Export({"--jsonl", "pass.kiss"});
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    EXPECT_EQ(SeenFrames(indexed.out), Expected(true));

    // --kss alone writes no table; the export's own 0x09 reader finds the
    // same frames with the same times, with no index beside the file.
    const ExportRun kss = Export({"--kss", "stamped.kss", "pass.kiss"});
    ASSERT_EQ(kss.status, 0) << kss.err;
    EXPECT_EQ(kss.out, "");
    EXPECT_FALSE(FileExists("stamped.kss.times"));
    const ExportRun back = Export({"--jsonl", "stamped.kss"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, indexed.out);

    // The program's own de-framing passes over the time frames: the frames
    // are the capture's, byte for byte.
    EXPECT_EQ(DeframedFile("stamped.kss"), frames_);

    // A frame without a time keeps it so: no time frame goes before it.
    ASSERT_EQ(Export({"--kss", "plain.kss", "plain.kiss"}).status, 0);
    EXPECT_EQ(capture_fixture::ReadFileBytes("plain.kss"), CaptureBytes(Description()));
}

TEST_F(InputFormTest, KissutilFramesTakeTheirFilesTimesInTheOrderOfTheirNames) {
    ASSERT_EQ(system("mkdir received"), 0);
    struct File {
        const char* name;
        std::string text;
        int64_t timeMs;
    };
    // kissutil cuts an information field at its first zero byte, so its
    // frames are text; the second file has a -T stamp in its brackets.
    const File files[] = {
        {"received/20260101-120000-100", "[0] PACSAT-1>LSTAT:I P:0x3D0A o:0\n", kFormStartMs + 100},
        {"received/20260101-120001-250",
         "[0 12:00:01] PACSAT-1>TIME-1,RELAY-3*,WIDE2-1:uptime is 1.  Time is Sat May 21 09:05:07 1994\r\n",
         kFormStartMs + 61250},
        {"received/20260101-120002-000", "[0] Q1ABC>PACSAT-12:\n", kFormStartMs + 122000},
    };
    // Written in reverse, so the order is the names', not the directory's.
    for (int i = 2; i >= 0; --i) {
        WriteFileBytes(files[i].name, std::vector<uint8_t>(files[i].text.begin(), files[i].text.end()));
        const struct timespec times[2] = {{files[i].timeMs / 1000, files[i].timeMs % 1000 * 1000000},
                                          {files[i].timeMs / 1000, files[i].timeMs % 1000 * 1000000}};
        ASSERT_EQ(utimensat(AT_FDCWD, files[i].name, times, 0), 0);
    }
    const ExportRun run = Export({"--jsonl", "received"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<export_json::Value> frames = ParseJsonLines(run.out);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(Member(frames[k], "time").text, exporter::TimeText(files[k].timeMs));
    EXPECT_EQ(Member(frames[0], "kind").text, "lstat");
    EXPECT_EQ(Member(frames[0], "broadcast").text, "I P:0x3D0A o:0");
    EXPECT_EQ(Member(frames[1], "clockDifference").text, "73");  // 09:06:20 on the ground

    // The digipeaters, the one marked and every one before it repeated.
    const export_json::Value& path = Member(frames[1], "digipeaters");
    ASSERT_EQ(path.items.size(), 2u);
    EXPECT_EQ(Member(path.items[0], "callsign").text, "RELAY");
    EXPECT_EQ(Member(path.items[0], "ssid").text, "3");
    EXPECT_TRUE(Member(path.items[0], "repeated").boolean);
    EXPECT_FALSE(Member(path.items[1], "repeated").boolean);
    EXPECT_EQ(Member(frames[1], "text").text, "uptime is 1.  Time is Sat May 21 09:05:07 1994");
    EXPECT_EQ(Member(Member(frames[2], "destination"), "ssid").text, "12");

    // One of the files on its own.
    const ExportRun one = Export({"--jsonl", files[0].name});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Member(ParseJsonLines(one.out).at(0), "time").text, exporter::TimeText(files[0].timeMs));
}

TEST_F(InputFormTest, StandardInputIsReadInAnyForm) {
    std::string satnogs;
    for (size_t k = 0; k < frames_.size(); ++k) {
        satnogs += UtcText(times_[k], 'T') + ".000Z|" + HexOf(frames_[k], "") + "\n";
    }
    WriteFileBytes("in.txt", std::vector<uint8_t>(satnogs.begin(), satnogs.end()));
    WriteFileBytes("in.kiss", CaptureBytes(Description()));
    for (const char* file : {"in.txt", "in.kiss"}) {
        SCOPED_TRACE(file);
        const int saved = dup(STDIN_FILENO);
        const int input = open(file, O_RDONLY);
        ASSERT_GE(input, 0);
        ASSERT_EQ(dup2(input, STDIN_FILENO), STDIN_FILENO);
        close(input);
        const ExportRun run = Export({"--jsonl", "-"});
        dup2(saved, STDIN_FILENO);
        close(saved);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(SeenFrames(run.out), Expected(std::string(file) == "in.txt"));
    }
}

// The form is what most of the input is: a stray FEND in a text, a line
// that is not of the form, or a TNC's greeting before a capture do not
// change it, and an input that is much of two forms, or mostly of none, is
// refused with the way to name its form.
TEST_F(InputFormTest, FormIsWhatMostOfTheInputIsAndADoubtIsRefused) {
    auto satnogsLines = [&](int count) {
        std::string lines;
        for (int k = 0; k < count; ++k) {
            const size_t frame = static_cast<size_t>(k) % frames_.size();
            lines += UtcText(kFormStartMs + k * 1000, ' ') + "|" + HexOf(frames_[frame], "") + "\n";
        }
        return lines;
    };
    const std::vector<uint8_t> capture = CaptureBytes(Description());
    ASSERT_EQ(std::count(capture.begin(), capture.end(), '\n'), 0);
    const std::string binary(capture.begin(), capture.end());
    std::string hex;
    for (int k = 0; k < 5; ++k) {
        for (const std::vector<uint8_t>& frame : frames_) hex += HexOf(frame, " ") + "\n";
    }
    std::string flood;
    for (int k = 0; k < 20; ++k) flood += binary;

    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> format;
        size_t frames;
        std::string err;  // whole, or the start of a refusal
    };
    const std::string refusal = "its form is in doubt (";
    const Case cases[] = {
        {"one-binary-line.csv", satnogsLines(10) + binary + "\n" + satnogsLines(50), {}, 60,
         "quorven-export: one-binary-line.csv: 1 line passed over, the first: line 11 is not TIME|HEX with a "
         "UTC time such as 2024-03-01 12:34:56\n"},
        {"greeting.kiss", "cmd:KISS ON\r\n" + binary, {}, 3, ""},
        {"dump.hex", hex + "end of dump\n", {}, 15,
         "quorven-export: dump.hex: 1 line passed over, the first: line 16 holds no frame in hexadecimal\n"},
        // Most lines are SatNOGS lines, most bytes KISS frames.
        {"both.csv", satnogsLines(4) + flood + "\n", {}, 0, refusal},
        {"both.csv", "", {"--format", "satnogs"}, 4,
         "quorven-export: both.csv: 1 line passed over, the first: line 5 is not TIME|HEX with a UTC time such "
         "as 2024-03-01 12:34:56\n"},
        {"few.csv", satnogsLines(2) + "Dear operator,\nhere are\nthe frames.\n", {}, 0, refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.empty()) WriteFileBytes(c.name, std::vector<uint8_t>(c.content.begin(), c.content.end()));
        std::vector<std::string> arguments{"--jsonl"};
        arguments.insert(arguments.end(), c.format.begin(), c.format.end());
        arguments.push_back(c.name);
        const ExportRun run = Export(arguments);
        EXPECT_EQ(ParseJsonLines(run.out).size(), c.frames);
        if (c.err != refusal) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, c.err);
            continue;
        }
        EXPECT_EQ(run.status, 2);
        const std::string start = std::string("quorven-export: ") + c.name + ": " + refusal;
        const std::string end = "): name its form with --format\n";
        EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
        ASSERT_GE(run.err.size(), end.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - end.size()), end) << run.err;
    }
}

TEST_F(InputFormTest, WhatIsNoFrameIsPassedOverOrRefusedWithItsCause) {
    const std::string hexFrame = HexOf(frames_[0], "");
    const std::string lines = UtcText(times_[0], ' ') + "|" + hexFrame + "\n" +
                              "2026-02-30 10:00:00|" + hexFrame + "\n" +  // no such day
                              UtcText(times_[1], ' ') + "|C0DB\n" +       // two bytes
                              UtcText(times_[2], ' ') + "|" + hexFrame.substr(1) + "\n";
    WriteFileBytes("bad.csv", std::vector<uint8_t>(lines.begin(), lines.end()));
    const ExportRun partly = Export({"bad.csv"});
    EXPECT_EQ(partly.status, 0);
    EXPECT_EQ(partly.err,
              "quorven-export: bad.csv: 3 lines passed over, the first: line 2 is not TIME|HEX with a UTC time "
              "such as 2024-03-01 12:34:56\n");

    const std::string text = "Dear operator,\nhere are the frames.\n";
    WriteFileBytes("letter.txt", std::vector<uint8_t>(text.begin(), text.end()));
    WriteFileBytes("empty.kiss", {});
    // Far more than a frame's text, which is not read into memory whole.
    const std::string big = "[0] Q1ABC>CQ:" + std::string(70000, 'A') + "\n";
    WriteFileBytes("big.txt", std::vector<uint8_t>(big.begin(), big.end()));
    ASSERT_EQ(system("mkdir notes && echo hello > notes/a.txt"), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"letter.txt"},
         2,
         "quorven-export: letter.txt is none of the forms quorven-export reads: a KISS capture, SatNOGS frame "
         "lines (TIME|HEX), a kissutil frame file or directory, or a hex dump (name one with --format)\n"},
        {{"notes"},
         2,
         "quorven-export: notes is a directory, but notes/a.txt in it is not a frame file of kissutil -o "
         "(\"[0] SRC>DST:text\")\n"},
        {{"-o", "out.csv", "empty.kiss"}, 2, "quorven-export: empty.kiss holds no frame\n"},
        {{"--format", "hex", "letter.txt"},
         2,
         "quorven-export: letter.txt: 2 lines passed over, the first: line 1 holds no frame in hexadecimal\n"
         "quorven-export: letter.txt holds no frame\n"},
        {{"--format", "kiss", "notes"}, 2, "quorven-export: cannot read notes: Is a directory\n"},
        {{"--format", "kissutil", "big.txt"},
         2,
         "quorven-export: big.txt: 1 file passed over, the first: big.txt is longer than any frame's text\n"
         "quorven-export: big.txt holds no frame\n"},
        {{"--format", "ax25", "letter.txt"},
         1,
         "quorven-export: --format ax25 is none of kiss, satnogs, kissutil, hex\nTry 'quorven-export --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ExportRun run = Export(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message);
    }
    EXPECT_FALSE(FileExists("out.csv"));  // the empty capture's table is not left behind
}

TEST_F(ExportTest, SatelliteOptionKeepsOneSatellitesFrames) {
    WritePacsatEquations();
    ASSERT_EQ(system("cp PACSAT DOVE"), 0);
    WriteFileBytes("two.kiss", CaptureBytes(TelemetryFrame({{0, 1}}) + "frame DOVE-1>TLM-1; info 00 00 2A 10 00 02\n" +
                                            TelemetryFrame({{0, 3}}) + "frame DOVE-1>TLM-1; info 00 00 2A 10 00 04\n"));
    const ExportRun dove = Export({"--satellite", "dove", "two.kiss"});
    ASSERT_EQ(dove.status, 0) << dove.err;
    const std::vector<std::vector<std::string>> rows = ParseCsv(dove.out);
    ASSERT_EQ(rows.size(), 3u);
    // Frames keep their numbers in the input.
    EXPECT_EQ(rows[1][0], "2");
    EXPECT_EQ(rows[1][2], "DOVE");
    EXPECT_EQ(rows[2][0], "4");
    EXPECT_EQ(rows[2][5], "4");

    const ExportRun none = Export({"--satellite", "WEBER", "two.kiss"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "quorven-export: two.kiss holds no frame of WEBER\n");
    const ExportRun unknown = Export({"--satellite", "SPUTNIK", "two.kiss"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err,
              "quorven-export: --satellite SPUTNIK is none of PACSAT, DOVE, WEBER, LUSAT, ITMSAT, IY2SAT\n"
              "Try 'quorven-export --help'.\n");
}

TEST_F(ExportTest, JsonLinesCarryTheHeaderFieldsAndTheTextOfFramesThatAreNotTelemetry) {
    WritePacsatEquations();
    WriteFileBytes("fields.kiss",
                   CaptureBytes(TelemetryFrame({{0, 1}}) +
                                "frame Q1ABC-2>PACSAT-12,RELAY-3,WIDE2-1; control I nr=5 ns=2 pf=1; pid CC; "
                                "info \"hello\\rthere\"\n"
                                "frame Q1ABC>PACSAT; control SABM pf=1\n"));
    const ExportRun run = Export({"--jsonl", "fields.kiss"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<export_json::Value> frames = ParseJsonLines(run.out);
    ASSERT_EQ(frames.size(), 3u);

    EXPECT_EQ(Member(Member(frames[0], "source"), "callsign").text, "PACSAT");
    EXPECT_EQ(Member(Member(frames[0], "destination"), "callsign").text, "TLM");
    EXPECT_EQ(Member(frames[0], "frameType").text, "UI");
    EXPECT_EQ(Member(frames[0], "pid").text, "240");
    EXPECT_EQ(frames[0].Find("text"), nullptr);  // its information is its channels

    const export_json::Value& i = frames[1];
    EXPECT_EQ(Member(Member(i, "source"), "callsign").text, "Q1ABC");
    EXPECT_EQ(Member(Member(i, "source"), "ssid").text, "2");
    EXPECT_EQ(Member(Member(i, "destination"), "ssid").text, "12");
    const export_json::Value& path = Member(i, "digipeaters");
    ASSERT_EQ(path.items.size(), 2u);
    EXPECT_EQ(Member(path.items[1], "callsign").text, "WIDE2");
    EXPECT_EQ(Member(path.items[1], "ssid").text, "1");
    EXPECT_EQ(Member(i, "frameType").text, "I");
    EXPECT_EQ(Member(i, "control").text, std::to_string(5 << 5 | 1 << 4 | 2 << 1));
    EXPECT_EQ(Member(i, "pid").text, "204");
    EXPECT_EQ(Member(i, "text").text, "hello\nthere");

    EXPECT_EQ(Member(frames[2], "frameType").text, "SABM");
    EXPECT_EQ(Member(frames[2], "pid").type, export_json::Value::Type::Null);
    EXPECT_EQ(Member(frames[2], "text").text, "");
}

// The lines of an SVG plot: each legend entry's label and its line's colour,
// and the units of each panel.
struct SvgPlot {
    std::map<std::string, std::string> colours;
    std::vector<std::string> panels;
    std::vector<std::vector<std::string>> labelsOfPanel;
    std::vector<std::vector<std::string>> stylesOfPanel;  // colour and dashes of each line
};
SvgPlot ReadSvgPlot(const std::string& document) {
    SvgPlot plot;
    export_xml::Element svg;
    std::string error;
    EXPECT_TRUE(export_xml::Parse(document, svg, error)) << error;
    for (const export_xml::Element* g : export_xml::FindAll(svg, "g")) {
        if (!g->attributes.count("class") || g->attributes.at("class") != "panel") continue;
        plot.panels.push_back(g->attributes.at("data-units"));
        plot.labelsOfPanel.emplace_back();
        plot.stylesOfPanel.emplace_back();
        for (const export_xml::Element* line : export_xml::FindAll(*g, "polyline")) {
            const std::string label = line->children.empty() ? std::string() : line->children[0].text;
            plot.colours[label] = line->attributes.at("stroke");
            plot.labelsOfPanel.back().push_back(label);
            const auto dashes = line->attributes.find("stroke-dasharray");
            plot.stylesOfPanel.back().push_back(line->attributes.at("stroke") + " " +
                                                (dashes == line->attributes.end() ? "" : dashes->second));
        }
    }
    return plot;
}

TEST_F(ExportTest, SvgGivesEachUnitItsPanelAndEachChannelOneColourInEveryPlot) {
    WritePacsatEquations();
    std::string description;
    for (int k = 0; k < 5; ++k) description += TelemetryFrame({{0, 100 + k}, {1, k}, {2, 50}, {3, 9 * k}});
    WriteFileBytes("pass.kiss", CaptureBytes(description));

    ASSERT_EQ(Export({"--plot", "0,1,2,3", "--svg", "all.svg", "pass.kiss"}).status, 0);
    const SvgPlot all = ReadSvgPlot(FileText("all.svg"));
    // Channel 0 in volts, 1 and 3 in amperes, 2 in milliamperes.
    EXPECT_EQ(all.panels, (std::vector<std::string>{"V", "A", "mA"}));
    ASSERT_EQ(all.labelsOfPanel.size(), 3u);
    EXPECT_EQ(all.labelsOfPanel[1],
              (std::vector<std::string>{"PACSAT 1 Chan 1 (A)", "PACSAT 3 Chan 3 (A)"}));

    ASSERT_EQ(Export({"--plot", "3,1", "--svg", "two.svg", "pass.kiss"}).status, 0);
    const SvgPlot two = ReadSvgPlot(FileText("two.svg"));
    EXPECT_EQ(two.panels, (std::vector<std::string>{"A"}));
    for (const char* label : {"PACSAT 1 Chan 1 (A)", "PACSAT 3 Chan 3 (A)"}) {
        ASSERT_TRUE(two.colours.count(label)) << label;
        EXPECT_EQ(two.colours.at(label), all.colours.at(label)) << label;
    }

    // Forty-four lines of amperes on twenty colours: lines whose colours
    // fall together stay apart by their dashes.
    std::string many;
    for (int channel = 3; channel <= 46; ++channel) many += (many.empty() ? "" : ",") + std::to_string(channel);
    std::string wide;
    for (int k = 0; k < 3; ++k) {
        std::vector<std::pair<int, int>> pairs;
        for (int channel = 3; channel <= 46; ++channel) pairs.emplace_back(channel, k + channel);
        wide += TelemetryFrame(pairs);
    }
    WriteFileBytes("wide.kiss", CaptureBytes(wide));
    ASSERT_EQ(Export({"--plot", many, "--svg", "many.svg", "wide.kiss"}).status, 0);
    const SvgPlot crowded = ReadSvgPlot(FileText("many.svg"));
    ASSERT_EQ(crowded.stylesOfPanel.size(), 1u);
    std::vector<std::string> styles = crowded.stylesOfPanel[0];
    ASSERT_EQ(styles.size(), 44u);
    std::sort(styles.begin(), styles.end());
    EXPECT_EQ(std::adjacent_find(styles.begin(), styles.end()), styles.end());
}

TEST_F(ExportTest, VersionIsTheReleaseWithTheCommitOfACheckout) {
    for (const char* option : {"--version", "-V"}) {
        const ExportRun run = Export({option});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.err, "") << option;
        const std::regex version("quorven-export [0-9]+\\.[0-9]+\\.[0-9]+( \\([^()\n]+\\))?\n");
        EXPECT_TRUE(std::regex_match(run.out, version)) << run.out;
    }
    EXPECT_EQ(Export({"--version=2"}).status, 1);
}

}  // namespace
