// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing chosen channels over a pass, as SVG and as braille on a terminal.
//
// SVG coordinates are pixels from the top left corner. A braille cell holds
// 2 x 4 dots; dot columns and rows count from the top left of the drawing,
// and a dot's bit in the cell follows the Unicode braille pattern block
// (U+2800 plus dots 1 to 8).
#include "export/plot.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "decode/satellite_config.h"
#include "platform/code_page.h"
#include "export/table_output.h"

namespace exporter {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool ByTime(const std::vector<PlotSeries>& series) {
    bool any = false;
    for (const PlotSeries& s : series) {
        for (const PlotPoint& p : s.points) {
            if (!p.hasTime) return false;
            any = true;
        }
    }
    return any;
}

double XOf(const PlotPoint& point, bool byTime) {
    return byTime ? static_cast<double>(point.timeMs) / 1000.0 : point.frame;
}

struct Range {
    double lo;
    double hi;
};

// A line breaks where its readings stop for longer than this many times
// the median spacing of its series: a few frames lost in a fade are drawn
// across, the hours between passes are not.
constexpr double kGapSpacings = 10.0;

struct Spot {
    double x;
    double value;
};

// The stretches of a series drawn as one line each: cut at a reading with
// no value that can be drawn and at every gap of more than kGapSpacings
// median spacings (the spacing of successive readings, those at the same
// x left out). A stretch of one reading is drawn as a mark.
std::vector<std::vector<Spot>> Stretches(const PlotSeries& series, bool byTime) {
    std::vector<double> spacings;
    for (size_t i = 1; i < series.points.size(); ++i) {
        const PlotPoint& a = series.points[i - 1];
        const PlotPoint& b = series.points[i];
        if (!std::isfinite(a.value) || !std::isfinite(b.value)) continue;
        const double spacing = std::fabs(XOf(b, byTime) - XOf(a, byTime));
        if (spacing > 0) spacings.push_back(spacing);
    }
    double longest = INFINITY;  // no spacing to go by: no break
    if (!spacings.empty()) {
        const auto middle = spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2);
        std::nth_element(spacings.begin(), middle, spacings.end());
        double median = *middle;
        // Of an even count, halfway between the two middle spacings.
        if (spacings.size() % 2 == 0) median = (median + *std::max_element(spacings.begin(), middle)) / 2;
        longest = kGapSpacings * median;
    }

    std::vector<std::vector<Spot>> stretches;
    bool open = false;
    for (const PlotPoint& p : series.points) {
        if (!std::isfinite(p.value)) {
            open = false;
            continue;
        }
        const Spot spot{XOf(p, byTime), p.value};
        if (!open || std::fabs(spot.x - stretches.back().back().x) > longest) stretches.emplace_back();
        stretches.back().push_back(spot);
        open = true;
    }
    return stretches;
}

// The extent of x or of y over every point; non-finite values are left
// out, as nothing can be drawn for them. A flat or empty extent is widened
// so that every scale below has room.
Range Extent(const std::vector<PlotSeries>& series, bool byTime, bool ofX) {
    Range range{INFINITY, -INFINITY};
    for (const PlotSeries& s : series) {
        for (const PlotPoint& p : s.points) {
            const double v = ofX ? XOf(p, byTime) : p.value;
            if (!std::isfinite(v)) continue;
            range.lo = std::min(range.lo, v);
            range.hi = std::max(range.hi, v);
        }
    }
    if (range.lo > range.hi) range = Range{0.0, 1.0};
    if (range.lo == range.hi) range = Range{range.lo - 1.0, range.hi + 1.0};
    return range;
}

// A step of 1, 2 or 5 times a power of ten that cuts the range into about
// `ticks` parts.
double NiceStep(double span, int ticks) {
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (raw <= m * power) return m * power;
    }
    return 10.0 * power;
}

// Clock steps read better in whole seconds, minutes and hours.
double TimeStep(double span, int ticks) {
    static constexpr double kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                        600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    const double raw = span / ticks;
    for (const double step : kSteps) {
        if (raw <= step) return step;
    }
    return NiceStep(span / 86400.0, ticks) * 86400.0;
}

int DecimalsFor(double step) {
    if (step >= 1.0) return 0;
    return std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

std::string NumberLabel(double value, int decimals) {
    char text[64];
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;  // no "-0.0"
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

enum class UtcForm { Date, DayAndMinute, Clock };

// Written from the tables' own time text, so a plot and a table give the
// same instant the same digits.
std::string UtcLabel(double seconds, UtcForm form) {
    const std::string text = TimeText(static_cast<int64_t>(std::floor(seconds)) * 1000);
    const size_t clock = text.find('T');
    if (clock == std::string::npos || clock < 5) return "?";
    switch (form) {
        case UtcForm::Date:
            return text.substr(0, clock);
        case UtcForm::DayAndMinute:
            return text.substr(clock - 5, 5) + " " + text.substr(clock + 1, 5);
        case UtcForm::Clock:
            return text.substr(clock + 1, 8);
    }
    return "?";
}

// Over more than a day a clock alone is ambiguous: the date goes with it,
// and ticks a whole number of days apart fall at midnight, where the date
// alone says it all. `step` is 0 for a label that is no tick.
UtcForm AxisForm(Range x, double step) {
    if (x.hi - x.lo <= 86400.0) return UtcForm::Clock;
    return step >= 86400.0 ? UtcForm::Date : UtcForm::DayAndMinute;
}

std::string XLabel(double x, bool byTime, int decimals, UtcForm form) {
    if (!byTime) return NumberLabel(x, decimals);
    return UtcLabel(x, form);
}

// "time (UTC), 1994-05-21", or the first and last day of a longer span.
std::string XTitle(Range x, bool byTime) {
    if (!byTime) return "frame";
    const std::string first = UtcLabel(x.lo, UtcForm::Date);
    const std::string last = UtcLabel(x.hi, UtcForm::Date);
    return "time (UTC), " + first + (first == last ? std::string() : " to " + last);
}

std::string XmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
    // The string's own terminator takes the zero vsnprintf writes.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Twenty colours that stay apart on white; a line's colour is picked from
// them by its satellite's name and channel number alone, so the same channel
// has the same colour in every plot.
constexpr const char* kSvgColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                       "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#393b79",
                                       "#637939", "#8c6d31", "#843c39", "#7b4173", "#3182bd",
                                       "#e6550d", "#31a354", "#756bb1", "#636363", "#d6616b"};
constexpr size_t kSvgColourCount = sizeof kSvgColours / sizeof kSvgColours[0];

// Lines of one panel that drew the same colour are told apart by dashes.
constexpr const char* kDashes[] = {"", "6 3", "2 2", "8 3 2 3"};  // the first is a solid line
constexpr size_t kDashCount = sizeof kDashes / sizeof kDashes[0];

// The terminal's eight bright foreground colours but black and white.
constexpr int kAnsiColours[] = {36, 31, 32, 33, 35, 34, 96, 91};
constexpr int kAnsiColourCount = sizeof kAnsiColours / sizeof kAnsiColours[0];

// Cut after `columns` characters of a UTF-8 text.
std::string CutToColumns(const std::string& text, size_t columns) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::string Braille(uint8_t dots) {
    char utf8[4];
    const size_t length = platform::EncodeUtf8(static_cast<char16_t>(0x2800 + dots), utf8);
    return std::string(utf8, length);
}

}  // namespace

bool PlotSelection::Parse(const std::string& list) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string item =
            Trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (item.empty()) return false;
        items_.push_back(item);
        matched_.push_back(false);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool PlotSelection::Matches(const std::string& item, const ChannelReading& reading) const {
    char* end = nullptr;
    const long number = std::strtol(item.c_str(), &end, 10);
    if (end != item.c_str() && *end == '\0') return number == reading.channel;
    return Lower(item) == Lower(reading.name);
}

void PlotSelection::Take(const FrameRecord& record) {
    for (const ChannelReading& reading : record.channels) {
        bool wanted = false;
        for (size_t i = 0; i < items_.size(); ++i) {
            if (Matches(items_[i], reading)) wanted = matched_[i] = true;
        }
        if (!wanted) continue;
        auto line = std::find_if(series_.begin(), series_.end(), [&](const PlotSeries& s) {
            return s.satellite == record.satellite && s.channel == reading.channel;
        });
        if (line == series_.end()) {
            series_.push_back(PlotSeries{
                record.satellite, reading.channel, ScreenText(reading.name), ScreenText(reading.units), {}});
            line = series_.end() - 1;
        }
        line->points.push_back(PlotPoint{record.number, record.hasTime, record.timeMs, reading.value});
    }
}

std::string PlotSelection::Unmatched() const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!matched_[i]) return items_[i];
    }
    return std::string();
}

namespace {

// A series of no known satellite still needs a mark in its label.
const char* LabelSatellite(uint8_t satellite) {
    return satellite < decode::kSatelliteCount ? decode::SatelliteTable[satellite] : "?";
}

}  // namespace

std::string PlotLabel(const PlotSeries& series) {
    std::string label = Format("%s %u %s", LabelSatellite(series.satellite), series.channel, series.name.c_str());
    if (!series.units.empty()) label += " (" + series.units + ")";
    return label;
}

namespace {

const char* SeriesColour(const PlotSeries& series) {
    // FNV-1a of "SATELLITE/CHANNEL".
    const std::string key = Format("%s/%u", LabelSatellite(series.satellite), series.channel);
    uint32_t hash = 2166136261u;
    for (const char c : key) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return kSvgColours[hash % kSvgColourCount];
}

}  // namespace

std::string RenderSvg(const std::vector<PlotSeries>& series, const std::string& title) {
    constexpr double kWidth = 960;
    constexpr double kLeft = 80;
    constexpr double kRight = 690;
    constexpr double kTitleSpace = 50;    // above the first panel
    constexpr double kPanelHeight = 200;  // the plotting area of one panel
    constexpr double kPanelGap = 40;
    constexpr double kAxisSpace = 60;  // below the last panel: tick labels and the axis title

    // One panel for each unit, in the order the units first appear.
    std::vector<std::string> units;
    std::vector<std::vector<size_t>> members;
    for (size_t i = 0; i < series.size(); ++i) {
        const auto at = std::find(units.begin(), units.end(), series[i].units);
        if (at == units.end()) {
            units.push_back(series[i].units);
            members.emplace_back();
        }
        members[static_cast<size_t>(std::find(units.begin(), units.end(), series[i].units) - units.begin())]
            .push_back(i);
    }
    if (units.empty()) {
        units.emplace_back();
        members.emplace_back();
    }
    const size_t panels = units.size();
    const double height = kTitleSpace + static_cast<double>(panels) * kPanelHeight +
                          static_cast<double>(panels - 1) * kPanelGap + kAxisSpace;

    const bool byTime = ByTime(series);
    const Range x = Extent(series, byTime, true);
    const double xStep = byTime ? TimeStep(x.hi - x.lo, 8) : NiceStep(x.hi - x.lo, 8);
    const UtcForm tickForm = AxisForm(x, xStep);
    auto px = [&](double v) { return kLeft + (v - x.lo) / (x.hi - x.lo) * (kRight - kLeft); };

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += Format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
        kWidth, height, kWidth, height);
    svg += "<title>" + XmlText(title) + "</title>\n";
    svg += Format("<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", kWidth, height);
    svg += Format("<text x=\"%.1f\" y=\"30\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
                  (kLeft + kRight) / 2, XmlText(title).c_str());

    const int xDecimals = byTime ? 0 : DecimalsFor(xStep);
    double bottom = 0;
    for (size_t panel = 0; panel < panels; ++panel) {
        const double top = kTitleSpace + static_cast<double>(panel) * (kPanelHeight + kPanelGap);
        bottom = top + kPanelHeight;
        std::vector<PlotSeries> own;
        for (const size_t i : members[panel]) own.push_back(series[i]);
        const Range yData = Extent(own, byTime, false);
        const double yStep = NiceStep(yData.hi - yData.lo, 5);
        // The value axis reaches out to whole steps; time and frames keep
        // their own extent, so the lines start and end at the plot's edges.
        const Range y{std::floor(yData.lo / yStep) * yStep, std::ceil(yData.hi / yStep) * yStep};
        auto py = [&](double v) { return bottom - (v - y.lo) / (y.hi - y.lo) * kPanelHeight; };

        svg += Format("<g class=\"panel\" data-units=\"%s\">\n", XmlText(units[panel]).c_str());
        svg += "<g class=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
        std::string labels;
        const int yDecimals = DecimalsFor(yStep);
        for (double v = y.lo; v <= y.hi + yStep * 1e-6; v += yStep) {
            svg += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", kLeft, py(v), kRight,
                          py(v));
            labels += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", kLeft - 6,
                             py(v) + 4, NumberLabel(v, yDecimals).c_str());
        }
        for (double v = std::ceil(x.lo / xStep) * xStep; v <= x.hi + xStep * 1e-6; v += xStep) {
            svg += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", px(v), top, px(v),
                          bottom);
            // Only the last panel carries the labels of the shared axis.
            if (panel + 1 == panels) {
                labels += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", px(v),
                                 bottom + 18, XmlText(XLabel(v, byTime, xDecimals, tickForm)).c_str());
            }
        }
        svg += "</g>\n";
        svg += Format(
            "<g class=\"axes\" stroke=\"black\" stroke-width=\"1\"><line x1=\"%.1f\" y1=\"%.1f\" "
            "x2=\"%.1f\" y2=\"%.1f\"/><line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/></g>\n",
            kLeft, top, kLeft, bottom, kLeft, bottom, kRight, bottom);
        svg += "<g class=\"labels\">\n" + labels + "</g>\n";
        const double middle = (top + bottom) / 2;
        svg += Format(
            "<text class=\"units\" x=\"20\" y=\"%.1f\" text-anchor=\"middle\" "
            "transform=\"rotate(-90 20 %.1f)\">%s</text>\n",
            middle, middle, XmlText(units[panel].empty() ? std::string("value") : units[panel]).c_str());

        std::vector<const char*> used;
        svg += "<g class=\"lines\" fill=\"none\" stroke-width=\"1.5\">\n";
        std::string legend = "<g class=\"legend\">\n";
        for (size_t k = 0; k < own.size(); ++k) {
            const char* colour = SeriesColour(own[k]);
            const auto repeats = static_cast<size_t>(std::count(used.begin(), used.end(), colour));
            used.push_back(colour);
            const std::string dash =
                repeats == 0 ? std::string()
                             : Format(" stroke-dasharray=\"%s\"", kDashes[1 + (repeats - 1) % (kDashCount - 1)]);
            const std::string label = XmlText(PlotLabel(own[k]));
            for (const std::vector<Spot>& stretch : Stretches(own[k], byTime)) {
                if (stretch.size() == 1) {
                    svg += Format(
                        "<circle class=\"mark\" cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\" stroke=\"none\">"
                        "<title>%s</title></circle>\n",
                        px(stretch[0].x), py(stretch[0].value), colour, label.c_str());
                    continue;
                }
                std::string points;
                for (const Spot& spot : stretch) {
                    if (!points.empty()) points += ' ';
                    points += Format("%.1f,%.1f", px(spot.x), py(spot.value));
                }
                svg += Format(
                    "<polyline class=\"series\" stroke=\"%s\"%s points=\"%s\"><title>%s</title></polyline>\n",
                    colour, dash.c_str(), points.c_str(), label.c_str());
            }
            const double row = top + 10 + 22 * static_cast<double>(k);
            legend += Format(
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\"%s stroke-width=\"3\"/>\n",
                kRight + 20, row, kRight + 44, row, colour, dash.c_str());
            legend += Format("<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", kRight + 52, row + 4, label.c_str());
        }
        svg += "</g>\n" + legend + "</g>\n</g>\n";
    }
    svg += Format("<text class=\"axis-title\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                  (kLeft + kRight) / 2, bottom + 44, XmlText(XTitle(x, byTime)).c_str());
    svg += "</svg>\n";
    return svg;
}

std::string RenderTerminal(const std::vector<PlotSeries>& series, const std::string& title, bool colour) {
    constexpr int kLabelWidth = 9;
    constexpr int kCells = kTerminalPlotWidth - kLabelWidth - 1;  // behind the axis
    constexpr int kRowsOfCells = 16;
    constexpr int kDotsX = kCells * 2;
    constexpr int kDotsY = kRowsOfCells * 4;

    const bool byTime = ByTime(series);
    const Range x = Extent(series, byTime, true);
    const Range y = Extent(series, byTime, false);

    std::vector<uint8_t> dots(kCells * kRowsOfCells, 0);
    std::vector<int> owner(kCells * kRowsOfCells, -1);  // the line drawn last in the cell
    auto plot = [&](int dx, int dy, int line) {
        if (dx < 0 || dx >= kDotsX || dy < 0 || dy >= kDotsY) return;
        static constexpr uint8_t kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
        const auto cell = static_cast<size_t>((dy / 4) * kCells + dx / 2);
        dots[cell] |= kBits[dy % 4][dx % 2];
        owner[cell] = line;
    };
    auto dotOf = [&](const Spot& spot) {
        return std::pair<int, int>{
            static_cast<int>(std::lround((spot.x - x.lo) / (x.hi - x.lo) * (kDotsX - 1))),
            static_cast<int>(std::lround((y.hi - spot.value) / (y.hi - y.lo) * (kDotsY - 1)))};
    };
    for (size_t i = 0; i < series.size(); ++i) {
        const int line = static_cast<int>(i);
        for (const std::vector<Spot>& stretch : Stretches(series[i], byTime)) {
            if (stretch.size() == 1) {
                // One dot of eight is lost on a screen: a lone reading
                // fills its cell.
                const auto [dx, dy] = dotOf(stretch[0]);
                for (int cy = dy / 4 * 4; cy < dy / 4 * 4 + 4; ++cy) {
                    for (int cx = dx / 2 * 2; cx < dx / 2 * 2 + 2; ++cx) plot(cx, cy, line);
                }
                continue;
            }
            auto [cx, cy] = dotOf(stretch[0]);
            plot(cx, cy, line);
            for (size_t k = 1; k < stretch.size(); ++k) {
                // Bresenham from the previous point, so a line has no gaps.
                const auto [dx, dy] = dotOf(stretch[k]);
                const int sx = dx > cx ? 1 : -1;
                const int sy = dy > cy ? 1 : -1;
                const int ax = std::abs(dx - cx);
                const int ay = -std::abs(dy - cy);
                int error = ax + ay;
                for (;;) {
                    plot(cx, cy, line);
                    if (cx == dx && cy == dy) break;
                    const int twice = 2 * error;
                    if (twice >= ay) {
                        error += ay;
                        cx += sx;
                    }
                    if (twice <= ax) {
                        error += ax;
                        cy += sy;
                    }
                }
            }
        }
    }

    auto paint = [&](const std::string& text, int line) {
        if (!colour || line < 0) return text;
        return Format("\x1b[%dm", kAnsiColours[line % kAnsiColourCount]) + text + "\x1b[0m";
    };

    const double span = y.hi - y.lo;
    const int decimals = span >= 100 ? 1 : span >= 10 ? 2 : 3;
    auto yLabel = [&](double v) {
        std::string text = NumberLabel(v, decimals);
        if (text.size() > static_cast<size_t>(kLabelWidth)) text = Format("%.3g", v);
        return std::string(kLabelWidth - std::min<size_t>(kLabelWidth, text.size()), ' ') + text;
    };

    std::string out = CutToColumns(title, kTerminalPlotWidth) + "\n";
    for (int row = 0; row < kRowsOfCells; ++row) {
        if (row == 0) {
            out += yLabel(y.hi) + "┤";
        } else if (row == kRowsOfCells - 1) {
            out += yLabel(y.lo) + "┤";
        } else if (row == kRowsOfCells / 2) {
            out += yLabel((y.hi + y.lo) / 2) + "┤";
        } else {
            out += std::string(kLabelWidth, ' ') + "│";
        }
        for (int c = 0; c < kCells; ++c) {
            const auto cell = static_cast<size_t>(row * kCells + c);
            out += paint(Braille(dots[cell]), owner[cell]);
        }
        out += "\n";
    }
    out += std::string(kLabelWidth, ' ') + "└";
    for (int c = 0; c < kCells; ++c) out += "─";
    out += "\n";

    const int xDecimals = byTime ? 0 : DecimalsFor(NiceStep(x.hi - x.lo, 8));
    const std::string first = XLabel(x.lo, byTime, xDecimals, AxisForm(x, 0));
    const std::string last = XLabel(x.hi, byTime, xDecimals, AxisForm(x, 0));
    const std::string axisName = XTitle(x, byTime);
    std::string scale(kLabelWidth + 1, ' ');
    scale += first;
    const size_t middle = kLabelWidth + 1 + (kCells - axisName.size()) / 2;
    if (scale.size() + 1 < middle && middle + axisName.size() + 1 + last.size() <= kTerminalPlotWidth) {
        scale += std::string(middle - scale.size(), ' ') + axisName;
    }
    if (scale.size() + 1 + last.size() <= kTerminalPlotWidth) {
        scale += std::string(kTerminalPlotWidth - scale.size() - last.size(), ' ') + last;
    }
    out += scale + "\n";

    for (size_t i = 0; i < series.size(); ++i) {
        out += CutToColumns("  " + paint("⣿⣿", static_cast<int>(i)) + " " + PlotLabel(series[i]),
                            kTerminalPlotWidth + (colour ? 9 : 0)) +
               "\n";
    }
    return out;
}

bool TerminalColour(std::FILE* out) { return isatty(fileno(out)) && std::getenv("NO_COLOR") == nullptr; }

}  // namespace exporter
