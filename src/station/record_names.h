// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the files the station keeps in its records directory.
#pragma once

#include <cstdint>
#include <string>

namespace station {

// "2027-01-02.kiss": the capture of the UTC day of `utcMs`.
std::string DayCaptureName(int64_t utcMs);

// "forward-0123456789abcdef.queue": the journal of the target at `url`,
// named by the url's hash, so a target keeps its queue wherever it stands in
// the station file.
std::string ForwardJournalName(const std::string& url);

}  // namespace station
