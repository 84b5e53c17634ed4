// SPDX-License-Identifier: GPL-3.0-or-later
// The station's log: one line per event on standard error, which the
// journal keeps. From any thread; each line is written whole.
//
// Under systemd (JOURNAL_STREAM names standard error) the journal stamps
// each line itself; anywhere else each line begins with its UTC time.
// Where standard error is a file, ReopenLog opens that file's name again,
// so a log moved away by logrotate is followed by a new one after SIGHUP.
#pragma once

#include <functional>
#include <string>

namespace station {

// Where a unit tells its events: Log, or a test's own.
using LogLine = std::function<void(const std::string& line)>;

// Once at the start: what standard error is.
void StartLog();
void Log(const std::string& line);
// Standard error opened again under the name it had at StartLog, when it
// was a file; otherwise nothing.
void ReopenLog();

}  // namespace station
