// SPDX-License-Identifier: GPL-3.0-or-later
// CSV rows and JSON Lines objects of decoded frames.
#include "export/table_output.h"

#include <strings.h>

#include <cstdlib>

#include "decode/satellite_config.h"
#include "platform/code_page.h"
#include "telemetry/decimal_text.h"

namespace exporter {

namespace {

std::string StatusJson(const std::vector<StatusField>& fields) {
    JsonObject status;
    for (const StatusField& field : fields) {
        status.Key(field.name.c_str());
        if (field.number) {
            status.Number(std::strtoll(field.text.c_str(), nullptr, 10));
        } else {
            status.String(field.text);
        }
    }
    return status.Close();
}

}  // namespace

std::string ScreenLines(std::string_view bytes) {
    std::string text;
    for (size_t start = 0;;) {
        const size_t end = bytes.find('\n', start);
        text += ScreenText(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return text;
        text += '\n';
        start = end + 1;
    }
}

namespace {

std::string AddressJson(const Ax25Address& address, bool digipeater) {
    JsonObject object;
    object.Key("callsign").String(ScreenText(address.callsign)).Key("ssid").Number(address.ssid);
    if (digipeater) object.Key("repeated").Bool(address.repeated);
    return object.Close();
}

void AddAx25Fields(JsonObject& frame, const Ax25Fields& fields) {
    frame.Key("source");
    if (fields.hasSource) {
        frame.Raw(AddressJson(fields.source, false));
    } else {
        frame.Null();
    }
    frame.Key("destination").Raw(AddressJson(fields.destination, false));
    std::string digipeaters = "[";
    for (const Ax25Address& digipeater : fields.digipeaters) {
        if (digipeaters.size() > 1) digipeaters += ',';
        digipeaters += AddressJson(digipeater, true);
    }
    frame.Key("digipeaters").Raw(digipeaters + "]");
    frame.Key("control");
    if (fields.complete) {
        frame.Number(fields.control).Key("frameType").String(fields.frameType);
    } else {
        frame.Null().Key("frameType").Null();
    }
    frame.Key("pid");
    if (fields.pid) {
        frame.Number(*fields.pid);
    } else {
        frame.Null();
    }
}

}  // namespace

std::string ScreenText(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        char utf8[4];
        const size_t length = platform::EncodeUtf8(platform::Cp437Glyph(static_cast<uint8_t>(c)), utf8);
        text.append(utf8, length);
    }
    return text;
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

const char* SatelliteName(uint8_t satellite) {
    return satellite < decode::kSatelliteCount ? decode::SatelliteTable[satellite] : "";
}

uint8_t SatelliteNamed(const std::string& name) {
    for (uint8_t satellite = 0; satellite < decode::kSatelliteCount; ++satellite) {
        if (strcasecmp(name.c_str(), decode::SatelliteTable[satellite]) == 0) return satellite;
    }
    return decode::kNoSatellite;
}

const char* KindName(chain::Display kind) {
    switch (kind) {
    case chain::Display::Telemetry:
        return "telemetry";
    case chain::Display::Status:
        return "status";
    case chain::Display::Lstat:
        return "lstat";
    case chain::Display::Bbstat:
        return "bbstat";
    case chain::Display::Pblist:
        return "pblist";
    case chain::Display::Uptime:
        return "uptime";
    case chain::Display::None:
        break;
    }
    return "other";
}

std::string ClockText(const decode::ClockReading& clock) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{clock.year}, unsigned{clock.month},
                  unsigned{clock.day}, unsigned{clock.hour}, unsigned{clock.minute}, unsigned{clock.second});
    return text;
}

void WriteCsvHeader(std::FILE* out) {
    std::fputs("frame,time,satellite,channel,name,raw,value,units\r\n", out);
}

void WriteCsvRows(std::FILE* out, const FrameRecord& record) {
    const std::string time = record.hasTime ? TimeText(record.timeMs) : std::string();
    for (const ChannelReading& reading : record.channels) {
        std::fprintf(out, "%d,%s,%s,%u,%s,%u,%s,%s\r\n", record.number, time.c_str(),
                     SatelliteName(record.satellite), reading.channel,
                     CsvField(ScreenText(reading.name)).c_str(), reading.raw, telemetry::ThreeDecimals(reading.value).c_str(),
                     CsvField(ScreenText(reading.units)).c_str());
    }
}

std::vector<StatusField> StatusFieldList(const telemetry::StatusFields& f) {
    std::vector<StatusField> fields;
    char line[64];
    if (!telemetry::FormatStatusLine(f, line, sizeof line)) return fields;
    fields.push_back({"line", ScreenText(line), false});
    telemetry::StatusLineField parts[telemetry::kStatusFieldCount];
    const int count = telemetry::StatusFieldsOf(f, parts);
    for (int i = 0; i < count; ++i) {
        const telemetry::StatusLineField& part = parts[i];
        if (part.number) {
            fields.push_back({part.name, std::to_string(part.value[0]), true});
        } else {
            char digits[64];
            telemetry::FormatStatusDigits(part, digits, sizeof digits);
            fields.push_back({part.name, digits, false});
        }
    }
    return fields;
}

FrameJson JsonOfRecord(const FrameRecord& record) {
    FrameJson frame{};
    frame.number = record.number;
    if (record.hasTime) frame.timeMs = record.timeMs;
    frame.satellite = SatelliteName(record.satellite);
    frame.header = ScreenText(record.header);
    frame.fields = record.fields;
    frame.kind = record.kind;
    frame.text = ScreenLines(record.text);
    for (const ChannelReading& reading : record.channels) {
        frame.channels.push_back(
            {reading.channel, ScreenText(reading.name), reading.raw, reading.value, ScreenText(reading.units)});
    }
    if (record.hasPower) frame.power = record.power;
    frame.status = StatusFieldList(record.status);
    frame.broadcast = ScreenText(record.broadcast);
    if (record.clock != ClockKnown::None) {
        const decode::ClockComparison& c = record.clocks;
        const bool both = record.clock == ClockKnown::Both;
        frame.clock = JsonClock{ClockText(c.spacecraft), c.spacecraftSeconds, both,
                                both ? ClockText(c.ground) : std::string(), both ? int64_t{c.groundSeconds} : 0,
                                both ? static_cast<int64_t>(c.difference) : 0};
    }
    return frame;
}

std::string FrameJsonText(const FrameJson& f) {
    JsonObject frame;
    frame.Key("frame").Number(f.number);
    frame.Key("time");
    if (f.timeMs) {
        frame.String(TimeText(*f.timeMs));
    } else {
        frame.Null();
    }
    frame.Key("satellite");
    if (!f.satellite.empty()) {
        frame.String(f.satellite);
    } else {
        frame.Null();
    }
    frame.Key("header").String(f.header);
    AddAx25Fields(frame, f.fields);
    frame.Key("kind").String(KindName(f.kind));
    // A telemetry frame's information is its channels.
    if (f.kind != chain::Display::Telemetry) frame.Key("text").String(f.text);

    switch (f.kind) {
    case chain::Display::Telemetry: {
        JsonArray channels;
        for (const JsonChannel& reading : f.channels) {
            JsonObject channel;
            channel.Key("channel").Number(reading.channel).Key("name").String(reading.name);
            channel.Key("raw").Number(reading.raw).Key("value").Decimal(reading.value);
            channel.Key("units").String(reading.units);
            channels.Add(channel.Close());
        }
        frame.Key("channels").Raw(channels.Close());
        if (f.power) {
            const telemetry::PowerFigures& p = *f.power;
            JsonObject power;
            power.Key("arrayC").Decimal(p.arrayC).Key("arrayP").Decimal(p.arrayP);
            power.Key("batChCur").Decimal(p.batChCur).Key("ifb").Decimal(p.ifb);
            power.Key("iPlus10V").Decimal(p.iPlus10V);
            frame.Key("power").Raw(power.Close());
        }
        break;
    }
    case chain::Display::Status:
        if (!f.status.empty()) frame.Key("status").Raw(StatusJson(f.status));
        break;
    case chain::Display::Lstat:
    case chain::Display::Bbstat:
    case chain::Display::Pblist:
        frame.Key("broadcast").String(f.broadcast);
        break;
    case chain::Display::Uptime:
        if (f.clock) {
            frame.Key("spacecraftClock").String(f.clock->spacecraft);
            frame.Key("spacecraftSeconds").Number(f.clock->spacecraftSeconds);
            if (f.clock->hasGround) {
                frame.Key("groundClock").String(f.clock->ground);
                frame.Key("groundSeconds").Number(f.clock->groundSeconds);
                frame.Key("clockDifference").Number(f.clock->difference);
            }
        }
        break;
    case chain::Display::None:
        break;
    }
    std::string text = frame.Close();
    if (!f.more.empty()) text.insert(text.size() - 1, "," + f.more);
    return text;
}

void WriteJsonLine(std::FILE* out, const FrameRecord& record) {
    std::fprintf(out, "%s\n", FrameJsonText(JsonOfRecord(record)).c_str());
}

}  // namespace exporter
