// The LSTAT, BBS status and PB list lines of page 1.
//
// The information text is FrameBuffer from byte 16 (behind a header without
// digipeaters) up to its first zero or the end of the buffer. Columns and
// rows are 1-based. Each line ends in LF CR, which only move the cursor of
// page 1; the BBS line (columns 1..45) and the PB list line (46..79) share a
// row, and each rewrites only its own part of it.
#include "telemetry/broadcast_lines.h"

#include <cstdio>
#include <cstring>

#include "decode/satellite_config.h"
#include "link/frame_assembly.h"
#include "screen/console_screen.h"

namespace telemetry {

namespace {

constexpr int kInformationStart = 16;
constexpr int kLineSize = 82;  // "LSTAT: ", 72 characters, LF CR and the zero

struct BroadcastLine {
    const char* prefix;
    int width;
    int column;
    int defaultRow;
    decode::SpecialLine place;
};

constexpr BroadcastLine kLstat{"LSTAT: ", 72, 1, 22, decode::kLstatLine};
constexpr BroadcastLine kBbstat{"BBS: ", 40, 1, 23, decode::kBbsPbStatusLine};
constexpr BroadcastLine kPblist{"", 34, 46, 23, decode::kBbsPbStatusLine};

// Line breaks of the text become blanks in the frame buffer itself, so the
// line stays on its row. Returns the length of the text.
int BlankLineBreaks() {
    char* const text = reinterpret_cast<char*>(serial::FrameBuffer) + kInformationStart;
    const int room = serial::kFrameBufferSize - kInformationStart;
    const void* zero = std::memchr(text, '\0', room);
    const int length = zero ? static_cast<int>(static_cast<const char*>(zero) - text) : room;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    }
    return length;
}

void ShowBroadcastLine(const BroadcastLine& kind) {
    const int length = BlankLineBreaks();

    int row = kind.defaultRow;
    if (decode::LayoutLoaded) {
        const decode::SpecialLineEntry& entry = decode::SpecialLineTable[kind.place];
        if (!entry.hasLayout) return;
        row = entry.row;
    }

    const char* const text = reinterpret_cast<const char*>(serial::FrameBuffer) + kInformationStart;
    const int shown = length < kind.width ? length : kind.width;
    char line[kLineSize];
    std::snprintf(line, sizeof line, "%s%-*.*s\n\r", kind.prefix, kind.width, shown, text);
    screen::WriteStringAt(screen::kTelemetryPage, kind.column, row, screen::kNormal, line);
}

}  // namespace

std::string_view BroadcastText() {
    const int length = BlankLineBreaks();
    return std::string_view(reinterpret_cast<const char*>(serial::FrameBuffer) + kInformationStart,
                            static_cast<size_t>(length));
}

void ShowLstatLine() {
    ShowBroadcastLine(kLstat);
}

void ShowBbstatLine() {
    ShowBroadcastLine(kBbstat);
}

void ShowPblistLine() {
    ShowBroadcastLine(kPblist);
}

}  // namespace telemetry
