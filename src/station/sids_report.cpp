// SPDX-License-Identifier: GPL-3.0-or-later
// The SiDS form and the back-off.
#include "station/sids_report.h"

#include <cmath>
#include <cstdio>

#include "decode/hex_digits.h"
#include "export/pass_decoder.h"
#include "quorven_version.h"

namespace station {

namespace {

constexpr auto kFirstBackoff = std::chrono::milliseconds(1000);
constexpr auto kLongestBackoff = std::chrono::milliseconds(60000);

// RFC 3986's unreserved characters stay; everything else is %XX, as a form
// body of application/x-www-form-urlencoded takes it.
std::string PercentEncoded(const std::string& text) {
    std::string encoded;
    for (const char character : text) {
        const auto c = static_cast<unsigned char>(character);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += decode::HexDigitOf(c >> 4);
            encoded += decode::HexDigitOf(c);
        }
    }
    return encoded;
}

}  // namespace

std::string SidsDegrees(double degrees, char positive, char negative) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::fabs(degrees));
    std::string shown = text;
    // "11.500000" is 11.5: the zeros say nothing, but one digit stays
    // behind the point.
    while (shown.size() > 2 && shown.back() == '0' && shown[shown.size() - 2] != '.') shown.pop_back();
    // A position that rounds to 0 has no side: it is on the positive one.
    const bool negativeSide = degrees < 0 && shown != "0.0";
    return shown + (negativeSide ? negative : positive);
}

std::string SidsFrameHex(const uint8_t* bytes, size_t count) {
    std::string hex;
    hex.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        hex += decode::HexDigitOf(bytes[i] >> 4);
        hex += decode::HexDigitOf(bytes[i]);
    }
    return hex;
}

std::string SidsForm(const SidsStation& station, int64_t norad, int64_t timeMs, const std::string& frameHex) {
    std::string form = "noradID=" + std::to_string(norad);
    form += "&source=" + PercentEncoded(station.callsign);
    form += "&timestamp=" + PercentEncoded(exporter::TimeText(timeMs));
    form += "&frame=" + frameHex;
    if (station.hasPosition) {
        form += "&locator=longLat";
        form += "&longitude=" + SidsDegrees(station.longitude, 'E', 'W');
        form += "&latitude=" + SidsDegrees(station.latitude, 'N', 'S');
    }
    form += "&version=" + PercentEncoded(std::string("quorven-station ") + kQuorvenVersion);
    return form;
}

std::chrono::milliseconds ForwardBackoff(int failures) {
    if (failures <= 1) return kFirstBackoff;
    // Doubling past a minute takes six steps; beyond them the shift would
    // only overflow.
    if (failures > 8) return kLongestBackoff;
    return std::min(kLongestBackoff, kFirstBackoff * (1 << (failures - 1)));
}

}  // namespace station
