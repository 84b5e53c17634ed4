// SPDX-License-Identifier: GPL-3.0-or-later
// The AX.25 header formatter.
//
// Frame positions are byte offsets from the start of the destination
// address. An address is 7 bytes: six callsign characters shifted left by
// one, then the SSID byte (SSID in bits 1-4, bit 0 marking the last address).
// Every read stays below `count`, whatever the address field claims, so a
// hostile frame shows the header of the addresses that fit and no more.
// The addresses are converted in the buffer; the information field is
// left as it came.
#include "decode/ax25_header.h"

#include <algorithm>
#include <cstring>

#include "decode/hex_digits.h"

namespace decode {

namespace {

constexpr int kAddressSize = 7;
constexpr int kCallsignSize = 6;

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
// count shows as empty. A zero byte would end the text early and hide the
// rest of the header, so it is left out like a blank.
void WriteAddress(TextWriter& writer, const uint8_t* frame, int count, int index) {
    int start = index * kAddressSize;
    if (start + kAddressSize <= count) {
        for (int i = start; i < start + kCallsignSize; ++i) {
            char c = static_cast<char>(frame[i]);
            if (c != ' ' && c != '\0') writer.Char(c);
        }
    }
    writer.Char('-');
    if (start + kAddressSize <= count && frame[start + kCallsignSize] != 0) {
        writer.Char(static_cast<char>(frame[start + kCallsignSize]));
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

    // The walk converts every address that lies wholly inside the count and
    // stops behind the one with the last-address mark.
    int addresses = 0;
    bool markFound = false;
    while (!markFound && (addresses + 1) * kAddressSize <= length) {
        uint8_t* address = frame + addresses * kAddressSize;
        markFound = (address[kCallsignSize] & 0x01) != 0;
        address[kCallsignSize] = static_cast<uint8_t>(SsidCharacter(address[kCallsignSize]));
        for (int i = 0; i < kCallsignSize; ++i) address[i] = static_cast<uint8_t>(address[i] >> 1);
        ++addresses;
    }

    TextWriter writer(received.text);
    WriteAddress(writer, frame, length, 1);
    writer.Char('>');
    WriteAddress(writer, frame, length, 0);
    writer.Char(' ');

    const int controlAt = addresses * kAddressSize;
    if (!markFound || controlAt >= length) return;  // no control byte within the count
    const uint8_t control = frame[controlAt];
    const unsigned nr = (control >> 5) & 0x07;
    const unsigned pf = (control >> 4) & 0x01;
    const unsigned ns = (control >> 1) & 0x07;

    const bool iFrame = (control & 0x01) == 0x00;
    const bool uiFrame = (control & 0x03) == 0x03 && (control & 0xEC) == 0x00;
    if (iFrame || uiFrame) {
        if (controlAt + 1 >= length) return;  // the count ends before the PID byte
        const uint8_t pid = frame[controlAt + 1];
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
