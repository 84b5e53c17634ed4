// quorven-export: its tables against the telemetry page of the same frames,
// reception times from 0x09 frames, the SVG and terminal plots, and its
// errors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "control/frame_chain.h"
#include "decode/received_frame.h"
#include "decode/satellite_config.h"
#include "export/export_command.h"
#include "export/pass_decoder.h"
#include "link/frame_assembly.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "support/capture_fixture.h"
#include "support/export_json.h"
#include "support/export_xml.h"
#include "support/program_state.h"

namespace {

using capture_fixture::CaptureBytes;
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

// A KISS frame of command 0x09 holding a reception time.
std::string StampFrame(uint64_t timeMs) {
    std::string frame = "verbatim";
    char byte[8];
    for (int shift = 56; shift >= 0; shift -= 8) {
        std::snprintf(byte, sizeof byte, " %02X", static_cast<unsigned>(timeMs >> shift & 0xFF));
        frame += byte;
    }
    return frame + "; command 09\n";
}

struct ExportRun {
    int status;
    std::string out;
    std::string err;
};

std::string ReadAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

ExportRun Export(const std::vector<std::string>& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = exporter::RunExport(arguments, out, err);
    return ExportRun{status, ReadAll(out), ReadAll(err)};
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
    auto outcome = std::make_unique<control::FrameOutcome>();
    while ((frame->count = serial::ReadFileFrame(frame->buffer, input)) >= 0) {
        EXPECT_EQ(control::RunFrameChain(*frame, control::FrameMode::Decode, *outcome), control::ChainEnd::Done);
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

TEST_F(TimeStampTest, TheProgramsDeframingPassesOverTheStamps) {
    WriteFileBytes("stamped.kiss", CaptureBytes(StampedPass()));
    std::string plain = StampedPass();
    for (size_t at; (at = plain.find("verbatim")) != std::string::npos;) {
        plain.erase(at, plain.find('\n', at) + 1 - at);
    }
    WriteFileBytes("plain.kiss", CaptureBytes(plain));

    auto frames = [](const char* name) {
        std::vector<std::vector<uint8_t>> all;
        platform::Stream* input = nullptr;
        EXPECT_TRUE(platform::OpenStream(input, name, "rb"));
        uint8_t buffer[serial::kFrameBufferSize];
        for (int16_t count; (count = serial::ReadFileFrame(buffer, input)) >= 0;) {
            all.emplace_back(buffer, buffer + count);
        }
        platform::CloseStream(input);
        return all;
    };
    const std::vector<std::vector<uint8_t>> stamped = frames("stamped.kiss");
    EXPECT_EQ(stamped.size(), 4u);
    EXPECT_EQ(stamped, frames("plain.kiss"));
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
    EXPECT_NE(svg.find(">time (UTC)<"), std::string::npos);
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
         "quorven-export: cannot read capture file missing.kiss: No such file or directory\n"},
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
         "quorven-export: ./pass.kiss would overwrite the capture file\n"},
        {{"--jsonl", "-o", "t.json", "--plot", "0", "--svg", "t.json", "pass.kiss"},
         1,
         "quorven-export: t.json would overwrite the table\n"},
        {{"--csv", "--colour", "pass.kiss"},
         1,
         "quorven-export: unknown option --colour\nTry 'quorven-export --help'.\n"},
        {{}, 1, "quorven-export: no capture file given\nTry 'quorven-export --help'.\n"},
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
