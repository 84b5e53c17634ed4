// SPDX-License-Identifier: GPL-3.0-or-later
// CSV rows and JSON Lines objects of decoded frames.
#include "export/table_output.h"

#include <cmath>

#include "decode/satellite_config.h"
#include "platform/code_page.h"

namespace exporter {

namespace {

// One JSON object, built as text; keys are the program's own and need no escapes.
class JsonObject {
public:
    JsonObject& Key(const char* key) {
        text_ += first_ ? "{" : ",";
        first_ = false;
        text_ += '"';
        text_ += key;
        text_ += "\":";
        return *this;
    }
    JsonObject& String(std::string_view utf8) {
        text_ += JsonString(utf8);
        return *this;
    }
    JsonObject& Number(long long value) {
        text_ += std::to_string(value);
        return *this;
    }
    // JSON has no infinity: a value the equation overflowed is null.
    JsonObject& Decimal(double value) {
        text_ += std::isfinite(value) ? Decimals(value) : "null";
        return *this;
    }
    JsonObject& Bool(bool value) {
        text_ += value ? "true" : "false";
        return *this;
    }
    JsonObject& Null() {
        text_ += "null";
        return *this;
    }
    JsonObject& Raw(const std::string& json) {
        text_ += json;
        return *this;
    }
    std::string Close() {
        text_ += first_ ? "{}" : "}";
        first_ = true;
        return std::move(text_);
    }

private:
    std::string text_;
    bool first_ = true;
};

std::string HexDigits(const unsigned* digits, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char digit[16];
        std::snprintf(digit, sizeof digit, "%X", digits[i]);
        text += digit;
    }
    return text;
}

std::string StatusJson(const telemetry::StatusFields& f) {
    char line[64];
    telemetry::FormatStatusLine(f, line, sizeof line);
    JsonObject status;
    status.Key("line").String(line);
    if (f.form == telemetry::StatusForm::Dove) {
        status.Key("TXA").Number(f.txa).Key("TXB").Number(f.txb);
        status.Key("TX Pwr").Number(f.txPower).Key("SbT").Number(f.sbt);
        status.Key("BCR").Number(f.bcr);
    } else {
        status.Key("TX").String(HexDigits(f.tx, f.txDigits)).Key("BCR").Number(f.bcr);
        status.Key("PWRC").String(HexDigits(f.pwrc, 3)).Key("BT").Number(f.bt);
        status.Key("WC").Number(f.wc).Key("EDAC").Number(f.edac);
    }
    return status.Close();
}

// A frame's text as UTF-8 of its screen glyphs, its line breaks kept.
std::string LinesText(std::string_view bytes) {
    std::string text;
    for (size_t start = 0;;) {
        const size_t end = bytes.find('\n', start);
        text += ScreenText(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return text;
        text += '\n';
        start = end + 1;
    }
}

std::string AddressJson(const Ax25Address& address, bool digipeater) {
    JsonObject object;
    object.Key("callsign").String(ScreenText(address.callsign)).Key("ssid").Number(address.ssid);
    if (digipeater) object.Key("repeated").Bool(address.repeated);
    return object.Close();
}

void AddAx25Fields(JsonObject& frame, const Ax25Fields& fields) {
    frame.Key("source").Raw(AddressJson(fields.source, false));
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

std::string JsonString(std::string_view utf8) {
    std::string text = "\"";
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

std::string Decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

const char* SatelliteName(uint8_t satellite) {
    return satellite < decode::kSatelliteCount ? decode::SatelliteTable[satellite] : "";
}

const char* KindName(control::Display kind) {
    switch (kind) {
    case control::Display::Telemetry:
        return "telemetry";
    case control::Display::Status:
        return "status";
    case control::Display::Lstat:
        return "lstat";
    case control::Display::Bbstat:
        return "bbstat";
    case control::Display::Pblist:
        return "pblist";
    case control::Display::Uptime:
        return "uptime";
    case control::Display::None:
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
                     CsvField(ScreenText(reading.name)).c_str(), reading.raw, Decimals(reading.value).c_str(),
                     CsvField(ScreenText(reading.units)).c_str());
    }
}

void WriteJsonLine(std::FILE* out, const FrameRecord& record) {
    JsonObject frame;
    frame.Key("frame").Number(record.number);
    frame.Key("time");
    if (record.hasTime) {
        frame.String(TimeText(record.timeMs));
    } else {
        frame.Null();
    }
    frame.Key("satellite");
    if (record.satellite < decode::kSatelliteCount) {
        frame.String(SatelliteName(record.satellite));
    } else {
        frame.Null();
    }
    frame.Key("header").String(ScreenText(record.header));
    AddAx25Fields(frame, record.fields);
    frame.Key("kind").String(KindName(record.kind));
    // A telemetry frame's information is its channels.
    if (record.kind != control::Display::Telemetry) frame.Key("text").String(LinesText(record.text));

    switch (record.kind) {
    case control::Display::Telemetry: {
        std::string channels = "[";
        for (const ChannelReading& reading : record.channels) {
            if (channels.size() > 1) channels += ',';
            JsonObject channel;
            channel.Key("channel").Number(reading.channel).Key("name").String(ScreenText(reading.name));
            channel.Key("raw").Number(reading.raw).Key("value").Decimal(reading.value);
            channel.Key("units").String(ScreenText(reading.units));
            channels += channel.Close();
        }
        frame.Key("channels").Raw(channels + "]");
        if (record.hasPower) {
            const telemetry::PowerFigures& p = record.power;
            JsonObject power;
            power.Key("arrayC").Decimal(p.arrayC).Key("arrayP").Decimal(p.arrayP);
            power.Key("batChCur").Decimal(p.batChCur).Key("ifb").Decimal(p.ifb);
            power.Key("iPlus10V").Decimal(p.iPlus10V);
            frame.Key("power").Raw(power.Close());
        }
        break;
    }
    case control::Display::Status:
        if (record.status.form != telemetry::StatusForm::None) {
            frame.Key("status").Raw(StatusJson(record.status));
        }
        break;
    case control::Display::Lstat:
    case control::Display::Bbstat:
    case control::Display::Pblist:
        frame.Key("broadcast").String(ScreenText(record.broadcast));
        break;
    case control::Display::Uptime:
        if (record.clock != ClockKnown::None) {
            frame.Key("spacecraftClock").String(ClockText(record.clocks.spacecraft));
            frame.Key("spacecraftSeconds").Number(record.clocks.spacecraftSeconds);
        }
        if (record.clock == ClockKnown::Both) {
            frame.Key("groundClock").String(ClockText(record.clocks.ground));
            frame.Key("groundSeconds").Number(record.clocks.groundSeconds);
            frame.Key("clockDifference").Number(static_cast<long long>(record.clocks.difference));
        }
        break;
    case control::Display::None:
        break;
    }
    std::fprintf(out, "%s\n", frame.Close().c_str());
}

}  // namespace exporter
