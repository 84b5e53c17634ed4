// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML of the web view's pages, built as text from what the archive
// and the replay hand over. Every text of a frame, a station or a request
// goes in through HtmlText; the pages carry no script or style of their
// own, only links to the served assets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_queries.h"
#include "web/pass_replay.h"
#include "web/request_bounds.h"

namespace web {

// The values a filter form shows again, as they were asked for.
struct FilterForm {
    std::string station;
    std::string satellite;
    std::string from;
    std::string to;
    std::string channels;  // the plot's
};
FilterForm FormOf(const Parameters& parameters);

// The whole page around a body: title, the bar of links with `current`
// marked, the style sheet and the scripts named (paths of assets).
std::string PageHtml(const std::string& title, const char* current, const std::string& body,
                     const std::vector<const char*>& scripts = {});

std::string ErrorBody(const std::string& message);

std::string PassesBody(const FilterForm& form, const std::vector<archive::PassRow>& passes, int64_t limit,
                       const std::string& error);

// A pass after `frame` of its `frames` frames (1-based); `header` the
// header text of that frame (UTF-8).
std::string PassBody(const archive::PassRow& pass, const ReplayedPages& pages, size_t frame, size_t frames,
                     const std::string& header);

struct LiveSatellite {
    std::string satellite;
    archive::PassRow pass;
    std::unique_ptr<ReplayedPages> pages;
};
struct HeardFrame {
    int64_t id;
    std::string time;  // as TimeText writes it, "" for none
    std::string station;
    std::string satellite;
    std::string header;  // UTF-8
};
// The part of /live that the events replace.
std::string LiveFragment(const std::vector<LiveSatellite>& satellites, const std::vector<HeardFrame>& heard);
std::string LiveBody(const std::string& fragment);

std::string PlotBody(const FilterForm& form, const std::string& svg, const std::string& error);

}  // namespace web
