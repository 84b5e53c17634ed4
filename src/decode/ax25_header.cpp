// SPDX-License-Identifier: GPL-3.0-or-later
// The AX.25 header formatter.
//
// The frame's bytes are left as they came but for the zero stored behind
// them: the callsigns and SSIDs are converted as they are written into the
// text. An address the walk did not reach (the source of a frame whose
// destination is marked last) is shown as its bytes stand, as the
// formatter of old showed the address it had not converted in place.
#include "decode/ax25_header.h"

#include <algorithm>
#include <cstring>

#include "decode/ax25_reading.h"
#include "decode/hex_digits.h"

namespace decode {

namespace {

// Appends to the frame's text and never passes its last byte; an append
// that does not fit is cut, as snprintf cuts it. The text's zero is stored
// when the writer goes, whichever way the formatter returns. The header's
// fields are put together here rather than by printf, whose general path
// was most of what a frame's header cost.
struct TextWriter {
    explicit TextWriter(char* frameText) : text(frameText) {}
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    ~TextWriter() { text[length] = '\0'; }

    char* const text;
    int length = 0;

    void Char(char c) {
        if (length < kFrameTextSize - 1) text[length++] = c;
    }

    void Append(const char* characters, size_t count) {
        const size_t taken = std::min(count, static_cast<size_t>(kFrameTextSize - 1 - length));
        std::memcpy(text + length, characters, taken);
        length += static_cast<int>(taken);
    }

    void Append(const char* zeroTerminated) { Append(zeroTerminated, std::strlen(zeroTerminated)); }

    // "%1u" of a value below 10.
    void Digit(unsigned value) { Char(static_cast<char>('0' + value)); }

    // "%X" of a byte, or "%2X" with `padded`.
    void Hex(unsigned byte, bool padded) {
        if (byte >= 16) {
            Char(HexDigitOf(byte >> 4));
        } else if (padded) {
            Char(' ');
        }
        Char(HexDigitOf(byte));
    }
};

char SsidCharacter(uint8_t ssidByte) { return HexDigitOf(ssidByte >> 1u); }

// One side of the header: the callsign without blanks, "-", the SSID
// character. Only bytes inside the count are read; an address cut by the
// count shows as empty. A zero would end the text early and hide the rest
// of the header, so it is left out like a blank.
void WriteAddress(TextWriter& writer, const uint8_t* frame, int count, int index, bool walked) {
    const int start = index * kAddressSize;
    const bool inside = start + kAddressSize <= count;
    if (inside) {
        for (int i = start; i < start + kCallsignSize; ++i) {
            const char c = static_cast<char>(walked ? frame[i] >> 1 : frame[i]);
            if (c != ' ' && c != '\0') writer.Char(c);
        }
    }
    writer.Char('-');
    if (!inside) return;
    const uint8_t ssid = frame[start + kCallsignSize];
    if (walked) {
        writer.Char(SsidCharacter(ssid));
    } else if (ssid != 0) {
        writer.Char(static_cast<char>(ssid));
    }
}

}  // namespace

void CarriageReturnsToLineFeeds(char* text, size_t length) {
    for (auto* p = static_cast<char*>(std::memchr(text, '\r', length)); p != nullptr;
         p = static_cast<char*>(std::memchr(p + 1, '\r', length - static_cast<size_t>(p + 1 - text)))) {
        *p = '\n';
    }
}

void FormatFrameText(ReceivedFrame& received) {
    uint8_t* const frame = received.buffer;
    const int length = received.count;
    frame[length] = 0;
    received.infoField = nullptr;
    const Ax25Reading reading = ReadAx25Reading(frame, length);

    // The header line is kept apart as well: the live print and the WOD
    // marker change the text, and the archive keeps the line as formatted.
    struct HeaderLine {
        ReceivedFrame& received;
        ~HeaderLine() {
            const size_t taken = std::min(std::strcspn(received.text, "\n"), sizeof received.headerLine - 1);
            std::memcpy(received.headerLine, received.text, taken);
            received.headerLine[taken] = '\0';
        }
    } headerLine{received};
    TextWriter writer(received.text);
    WriteAddress(writer, frame, length, 1, reading.addressCount > 1);
    writer.Char('>');
    WriteAddress(writer, frame, length, 0, reading.addressCount > 0);
    writer.Char(' ');

    if (!reading.hasControl) return;  // no control byte within the count
    const int controlAt = reading.controlAt;
    const uint8_t control = reading.control;
    const unsigned nr = (control >> 5) & 0x07;
    const unsigned pf = (control >> 4) & 0x01;
    const unsigned ns = (control >> 1) & 0x07;

    const bool iFrame = IsIFrame(control);
    if (reading.carriesPid) {
        if (!reading.hasPid) return;  // the count ends before the PID byte
        const uint8_t pid = reading.pid;
        // At most frame + count, which holds the zero. The field's bytes stay
        // as received: the telemetry and status bytes are read there, and a
        // 0x0D among them is a number, not a line end.
        char* infoText = reinterpret_cast<char*>(frame + controlAt + 2);
        const size_t infoLength = std::strlen(infoText);
        received.infoField = infoText;
        if (iFrame) {
            // "NR=%1u P/F=%1u NS=%1u PID=%2X\n%s"
            writer.Append("NR=");
            writer.Digit(nr);
            writer.Append(" P/F=");
            writer.Digit(pf);
            writer.Append(" NS=");
            writer.Digit(ns);
            writer.Append(" PID=");
            writer.Hex(pid, true);
        } else {
            // " UI: PID=%X \n%s"
            received.infoPointer = infoText;
            writer.Append(" UI: PID=");
            writer.Hex(pid, false);
            writer.Char(' ');
        }
        writer.Char('\n');
        const int infoStart = writer.length;
        writer.Append(infoText, infoLength);
        CarriageReturnsToLineFeeds(received.text + infoStart, static_cast<size_t>(writer.length - infoStart));
        if (received.text[writer.length - 1] != '\n') writer.Char('\n');
        return;
    }

    if ((control & 0x03) == 0x01) {
        static const char* const kSupervisory[] = {"RR", "RNR", "REJ", nullptr};
        const char* name = kSupervisory[(control & 0x0C) >> 2];
        if (name != nullptr) {
            // "%s NR=%1u P/F=%1u\n"
            writer.Append(name);
            writer.Append(" NR=");
            writer.Digit(nr);
            writer.Append(" P/F=");
            writer.Digit(pf);
            writer.Char('\n');
        }
        return;
    }

    struct Unnumbered {
        uint8_t bits;
        const char* text;
    };
    static const Unnumbered kUnnumbered[] = {
        {0x0C, " DM\n"}, {0x2C, " SABM\n"}, {0x40, " DISC\n"}, {0x60, " UA\n"}, {0x84, " FRMR\n"},
    };
    for (const Unnumbered& kind : kUnnumbered) {
        if ((control & 0xEC) == kind.bits) writer.Append(kind.text);
    }
}

}  // namespace decode
