// SPDX-License-Identifier: GPL-3.0-or-later
// The records directory's file names.
#include "station/record_names.h"

#include <cstdio>

#include "export/pass_decoder.h"

namespace station {

std::string DayCaptureName(int64_t utcMs) {
    const std::string time = exporter::TimeText(utcMs);
    return time.substr(0, time.find('T')) + ".kiss";
}

std::string ForwardJournalName(const std::string& url) {
    // FNV-1a: a name that stays the same from build to build, as
    // std::hash need not.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : url) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    char name[40];
    std::snprintf(name, sizeof name, "forward-%016llx.queue", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace station
