// SPDX-License-Identifier: GPL-3.0-or-later
// Plots of chosen channels over a pass: an SVG picture and a terminal
// drawing in Unicode braille, 80 columns wide.
//
// A line is one channel of one satellite. The x axis is the reception time
// (UTC) when every plotted point has one, and the frame number otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/pass_decoder.h"

namespace exporter {

constexpr int kTerminalPlotWidth = 80;

struct PlotPoint {
    int frame;
    bool hasTime;
    int64_t timeMs;
    double value;
};

struct PlotSeries {
    uint8_t satellite;
    uint8_t channel;
    std::string name;   // UTF-8
    std::string units;  // UTF-8
    std::vector<PlotPoint> points;
};

// The channels asked for ("30,Bat V": numbers or names, names compared
// without regard to case) and the lines found for them.
class PlotSelection {
public:
    // False when the list holds an empty item.
    bool Parse(const std::string& list);
    void Take(const FrameRecord& record);

    // The first item that matched no converted channel of the pass, or "".
    std::string Unmatched() const;
    const std::vector<PlotSeries>& Series() const { return series_; }

private:
    bool Matches(const std::string& item, const ChannelReading& reading) const;

    std::vector<std::string> items_;
    std::vector<bool> matched_;
    std::vector<PlotSeries> series_;
};

std::string PlotLabel(const PlotSeries& series);

std::string RenderSvg(const std::vector<PlotSeries>& series, const std::string& title);

// Ends every line with "\n"; `colour` adds ANSI colours, one a line.
std::string RenderTerminal(const std::vector<PlotSeries>& series, const std::string& title, bool colour);

// Whether a terminal drawing on `out` takes colours: only on a terminal,
// and not where NO_COLOR is set.
bool TerminalColour(std::FILE* out);

}  // namespace exporter
