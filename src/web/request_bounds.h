// SPDX-License-Identifier: GPL-3.0-or-later
// The parameters of a request, read with the same rules as the command
// line's and held to sizes the server can answer: a parameter that is too
// long, a time that is not one, a range that ends before it starts or a
// count beyond its limit is refused with a message for a 400 answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_queries.h"

namespace web {

// The query of a request, as the HTTP server hands it over.
using Parameters = std::multimap<std::string, std::string>;

constexpr size_t kLongestParameter = 64;
constexpr int64_t kMostPasses = 500;      // a page of the passes, /api/passes
constexpr int64_t kMostFrames = 1000;     // /api/frames
constexpr int64_t kMostReadings = 20000;  // each channel of /plot and /api/series
constexpr size_t kMostChannels = 8;

// station, satellite, from and to into `selection`; "" when they are all
// fine, else why not. An empty parameter is the same as none.
std::string ReadSelection(const Parameters& parameters, archive::Selection& selection);

// limit=N, 1..most, `most` when not given.
std::string ReadLimit(const Parameters& parameters, int64_t most, int64_t& limit);

// channels=30,Battery Volts: at most kMostChannels items, none empty.
std::string ReadChannels(const Parameters& parameters, std::vector<std::string>& channels);

// A whole number of 1..most from a path or a parameter ("12"), or nullopt.
std::optional<int64_t> WholeNumber(const std::string& text, int64_t most);

// "ADDRESS:PORT" of --listen: an IPv4 address or a name, or [IPv6] in
// brackets, and a port of 0..65535 (0: any free one); "" when fine, else
// why not.
std::string ReadListen(const std::string& listen, std::string& address, int& port);

// Whether an address is one of the host's own (127.0.0.0/8, ::1, localhost).
bool IsLoopback(const std::string& address);

}  // namespace web
