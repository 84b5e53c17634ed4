// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/request_bounds.h"

#include <cctype>
#include <iterator>

#include "decode/satellite_config.h"
#include "export/table_output.h"

namespace web {

namespace {

// The one value of a parameter; a parameter given twice is refused, as a
// second value could only be a mistake or a probe.
std::string Single(const Parameters& parameters, const char* name, std::string& value) {
    // An absent, repeated or overlong parameter leaves `value` empty, so a caller tells "not
    // given" from "refused" by the returned message alone.
    const auto [first, last] = parameters.equal_range(name);
    value.clear();
    if (first == last) return "";
    if (std::next(first) != last) return std::string(name) + " is given more than once";
    // The length is tested before the copy and the message leaves the text out; 64 characters
    // still pass, 65 do not.
    if (first->second.size() > kLongestParameter) {
        return std::string(name) + " is longer than " + std::to_string(kLongestParameter) + " characters";
    }
    value = first->second;
    return "";
}

}  // namespace

// Only digits count, so a sign, a blank or a decimal point gives nullopt, while leading zeros are
// accepted: "007" is 7.
std::optional<int64_t> WholeNumber(const std::string& text, int64_t most) {
    // Eighteen digits reach at most 999999999999999999, below the top of int64_t, so the sum in
    // the loop cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t number = 0;
    for (const char c : text) {
        // isdigit is undefined for negative values, which a plain char may hold for bytes above
        // 127.
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > most) return std::nullopt;
    return number;
}

// The fields are filled one after the other and the first refusal returns, so `selection` may be
// partly filled when the result is not "".
std::string ReadSelection(const Parameters& parameters, archive::Selection& selection) {
    std::string value;
    std::string error = Single(parameters, "satellite", value);
    if (!error.empty()) return error;
    if (!value.empty()) {
        const uint8_t satellite = exporter::SatelliteNamed(value);
        if (satellite == decode::kNoSatellite)
            return "satellite " + value + " is none of PACSAT, DOVE, WEBER, LUSAT, ITMSAT, IY2SAT";
        // The table's name for the number found is stored, not the text as it was typed.
        selection.satellite = exporter::SatelliteName(satellite);
    }
    error = Single(parameters, "station", value);
    if (!error.empty()) return error;
    selection.station = value;
    // The flag beside each name serves twice: it tells ParseTime which end of the range is read
    // and picks the field to fill.
    for (const auto& [name, end] : {std::pair{"from", false}, std::pair{"to", true}}) {
        error = Single(parameters, name, value);
        if (!error.empty()) return error;
        if (value.empty()) continue;
        const std::optional<int64_t> ms = archive::ParseTime(value, end);
        if (!ms) return value + " is not a UTC time such as 2026-12-22 or 2026-12-22T13:11:36";
        (end ? selection.toMs : selection.fromMs) = ms;
    }
    if (selection.fromMs && selection.toMs && *selection.toMs < *selection.fromMs) {
        return "the range ends before it starts";
    }
    return "";
}

std::string ReadLimit(const Parameters& parameters, int64_t most, int64_t& limit) {
    std::string value;
    const std::string error = Single(parameters, "limit", value);
    if (!error.empty()) return error;
    // Set before the empty check, so a missing limit means `most`.
    limit = most;
    if (value.empty()) return "";
    const std::optional<int64_t> number = WholeNumber(value, most);
    if (!number) return "limit " + value + " is not a number from 1 to " + std::to_string(most);
    limit = *number;
    return "";
}

std::string ReadChannels(const Parameters& parameters, std::vector<std::string>& channels) {
    std::string value;
    const std::string error = Single(parameters, "channels", value);
    if (!error.empty()) return error;
    channels.clear();
    if (value.empty()) return "";
    size_t start = 0;
    // "30, Battery Volts" splits at index 2 into "30"; the rest loses its leading blank, and with
    // no comma left the loop returns.
    for (;;) {
        const size_t comma = value.find(',', start);
        std::string item =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // A blank after a comma is the way people write lists.
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        // This also catches a comma at the end: for "30," start equals the length, where substr
        // still gives an empty text.
        if (item.empty()) return "channels " + value + " holds an empty channel";
        channels.push_back(item);
        if (channels.size() > kMostChannels) {
            return "channels holds more than " + std::to_string(kMostChannels) + " channels";
        }
        if (comma == std::string::npos) return "";
        start = comma + 1;
    }
}

std::string ReadListen(const std::string& listen, std::string& address, int& port) {
    // The last colon splits, so those inside an IPv6 address stay with it: "[::1]:8080" gives
    // "[::1]" and "8080".
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return "--listen " + listen + " is not ADDRESS:PORT";
    address = listen.substr(0, colon);
    if (address.front() == '[') {
        if (address.size() < 3 || address.back() != ']') return "--listen " + listen + " is not [IPv6]:PORT";
        address = address.substr(1, address.size() - 2);
    } else if (address.find(':') != std::string::npos) {
        return "--listen " + listen + ": an IPv6 address goes in brackets, [::1]:8080";
    }
    // Port 0 asks the system for a free one, which the server then names.
    const std::string digits = listen.substr(colon + 1);
    // WholeNumber starts at 1, so "0" is let through by itself; "00" is refused.
    const std::optional<int64_t> number =
        digits == "0" ? std::optional<int64_t>(0) : WholeNumber(digits, 65535);
    if (!number) return "--listen " + listen + ": the port is not a number from 0 to 65535";
    port = static_cast<int>(*number);
    return "";
}

// Expects the address without brackets, as ReadListen leaves it.
bool IsLoopback(const std::string& address) {
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

}  // namespace web
