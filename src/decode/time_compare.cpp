// SPDX-License-Identifier: GPL-3.0-or-later
// The spacecraft clock of "uptime" frames against the ground clock, and the
// log "TIMEDIFF.DAT".
//
// Owns MonthTable; the log's stream is its caller's. The spacecraft keeps UTC, so its
// clock text is read as UTC; the ground clock is the system's, which counts
// UTC seconds whatever zone the program shows. The difference is then the
// same under every TZ, in the log and in every program that compares the
// clocks; only the ground date text of the log is in the program's zone.
// Both readings are whole seconds since 1970 in unsigned 32 bits.
#include "decode/time_compare.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>


namespace decode {

const char* const MonthTable[13] = {" ",   "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr int kGroundTextSize = 25;  // "25 Sep 1993 09:05:07 " and room to spare

ClockReading ReadingOf(const std::tm& time) {
    return ClockReading{static_cast<uint16_t>(time.tm_year + 1900),
                        static_cast<uint8_t>(time.tm_mon + 1),
                        static_cast<uint8_t>(time.tm_mday),
                        static_cast<uint8_t>(time.tm_hour),
                        static_cast<uint8_t>(time.tm_min),
                        static_cast<uint8_t>(time.tm_sec),
                        0};
}

// Calendar fields read as UTC to seconds since 1970. False when the result
// does not fit 32 bits.
bool ToUtcSeconds(const ClockReading& reading, uint32_t& seconds) {
    std::tm time{};
    time.tm_year = reading.year - 1900;
    time.tm_mon = reading.month - 1;
    time.tm_mday = reading.day;
    time.tm_hour = reading.hour;
    time.tm_min = reading.minute;
    time.tm_sec = reading.second;
    const std::time_t converted = timegm(&time);
    if (converted < 0 || converted > static_cast<std::time_t>(UINT32_MAX)) return false;
    seconds = static_cast<uint32_t>(converted);
    return true;
}

// The text from "Time" on, e.g. "Time is Sat Sep 25 09:05:07 1993": the
// word itself and two more are passed over, then month word, day, hour,
// any separator, minute, any separator, second and year.
bool ParseSpacecraftClock(const char* text, ClockReading& reading) {
    char monthWord[16];
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int year = 0;
    if (std::sscanf(text, "%*s %*s %*s %15s %d %2d %*c %2d %*c %d %d", monthWord, &day, &hour,
                    &minute, &second, &year) != 6) {
        return false;
    }
    // Index 0 is a blank, which no word read by %s can equal.
    int month = 0;
    while (month < 13 && std::strcmp(monthWord, MonthTable[month]) != 0) ++month;
    if (month == 13) return false;
    reading = ClockReading{static_cast<uint16_t>(year),   static_cast<uint8_t>(month),
                           static_cast<uint8_t>(day),     static_cast<uint8_t>(hour),
                           static_cast<uint8_t>(minute),  static_cast<uint8_t>(second),
                           0};
    return true;
}

// The log is read by people and programs that expect English month names,
// whatever locale the terminal set up for its own use.
void FormatGroundTime(const std::tm& time, char (&text)[kGroundTextSize]) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0) ||
        strftime_l(text, sizeof text, "%d %b %Y %X ", &time, cLocale) == 0) {
        text[0] = '\0';
    }
}

}  // namespace

void BeginTimeDiffSection(platform::Stream*& log, const char* satelliteName) {
    if (log != nullptr) platform::CloseStream(log);
    // A log that cannot be opened leaves no section: later time frames are
    // shown on the top line and not logged.
    if (!platform::OpenStream(log, kTimeDiffFileName, "at")) return;
    // The three header lines are one record. A header that did not go
    // leaves no section either: its records would read as the last
    // satellite's.
    if (!platform::StreamPrintRecord(log,
                                     "\n\n\nGround Station - Spacecraft Time Comparison Data for %s\n"
                                     "\n<-------GROUND STATION TIME-------> <-SATELLITE TIME-> <--DIFFERENCE-->\n"
                                     "                                                       "
                                     "<--(SECONDS)--->\n\n",
                                     satelliteName)) {
        platform::CloseStream(log);
    }
}

bool ReadSpacecraftClock(const char* timeText, ClockReading& reading, uint32_t& seconds) {
    return ParseSpacecraftClock(timeText, reading) && ToUtcSeconds(reading, seconds);
}

bool CompareClocks(const char* timeText, std::time_t groundTime, ClockComparison& comparison) {
    if (groundTime < 0 || groundTime > static_cast<std::time_t>(UINT32_MAX)) return false;
    std::tm ground{};
    if (gmtime_r(&groundTime, &ground) == nullptr) return false;
    comparison.ground = ReadingOf(ground);
    comparison.groundSeconds = static_cast<uint32_t>(groundTime);
    if (!ReadSpacecraftClock(timeText, comparison.spacecraft, comparison.spacecraftSeconds)) return false;
    // Positive when the ground clock is ahead.
    comparison.difference = static_cast<double>(comparison.groundSeconds) -
                            static_cast<double>(comparison.spacecraftSeconds);
    return true;
}

void FindTimeText(ReceivedFrame& frame) { frame.infoPointer = std::strstr(frame.text, "Time"); }

void LogSpacecraftTime(platform::Stream* log, const char* timeText, std::time_t now) {
    if (log == nullptr || timeText == nullptr) return;

    ClockComparison comparison{};
    if (!CompareClocks(timeText, now, comparison)) return;
    // The log's reader sees the station's time in the program's zone.
    std::tm ground{};
    localtime_r(&now, &ground);
    char groundText[kGroundTextSize];
    FormatGroundTime(ground, groundText);
    // A record that does not go (a full disk) is lost whole; the next one,
    // once there is room again, is a line of its own.
    platform::StreamPrintRecord(log, " %s %10lu %15lu %17.0f\n", groundText,
                                static_cast<unsigned long>(comparison.groundSeconds),
                                static_cast<unsigned long>(comparison.spacecraftSeconds),
                                comparison.difference);
}

}  // namespace decode
