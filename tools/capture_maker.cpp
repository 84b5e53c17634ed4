// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-capture-maker: writes a raw capture file (the KISS byte stream as
// a TNC sends it) from a readable description of frames.
//
//   quorven-capture-maker DESCRIPTION.txt OUT.kiss     ("-" for stdin / stdout)
//
// The output file is replaced. Errors name the line ("line 7: ...") and end
// the tool with status 1 before anything is written.
//
// The description, one statement a line (";" also separates statements,
// "#" starts a comment outside quotes):
//
//   frame SOURCE>DEST[,DIGI1,DIGI2...]   starts a frame. A callsign is 1 to 6
//                                characters with an optional -SSID (0-15);
//                                "_" stands for a blank inside it (AB_C).
//                                The address field is destination, source,
//                                digipeaters, as AX.25 carries it.
//   control TYPE [nr=N] [ns=N] [pf=N]
//                                UI (the default), I (nr, ns, pf), RR, RNR,
//                                REJ (nr, pf), SABM, DISC, UA, DM, FRMR (pf);
//                                or a raw control byte in hex (control 6F);
//                                or "control none": the frame ends behind
//                                its addresses.
//   pid NN | none                PID byte in hex; I and UI frames carry F0
//                                unless told, other frames none.
//   info ITEMS...                appends to the information field, escaped
//                                for KISS (C0 and DB become FESC pairs).
//   rawinfo ITEMS...             appends bytes to the frame exactly as they
//                                stand, unescaped: broken escapes, stray FENDs.
//   command NN                   the KISS command byte (default 00).
//   nolast                       no address carries the last-address mark.
//   noopen / noclose             leave out the frame's opening or closing FEND
//                                (frames sharing a FEND, a file ending
//                                mid-frame).
//   verbatim [ITEMS...]          starts a frame whose content is exactly its
//                                items and info lines, KISS-escaped, with no
//                                address field: short and oversize frames.
//                                Takes info, rawinfo, command, noopen, noclose.
//   raw ITEMS...                 bytes between frames, written as they stand.
//
// A frame ends at the next frame, verbatim or raw statement, or at the end.
//
// ITEMS are hex bytes (41 or 0x41) and quoted texts ("PB: Empty\r") with the
// escapes \r \n \t \0 \\ \" \xNN; either may be followed by *COUNT (00*40,
// "AB"*3) to repeat it.
//
// Example, a UI frame, an I frame, a stray byte and a frame cut short:
//
//   frame PACSAT-1>TLM-1; info "Hello\r"
//   frame G0ABC>PACSAT-2; control I nr=3 ns=1 pf=1; info "DIR\r"
//   raw 55
//   verbatim "ABC"; noclose
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture_description.h"

namespace {

bool ReadAll(const char* name, std::string& text) {
    bool useStdin = std::strcmp(name, "-") == 0;
    FILE* input = useStdin ? stdin : std::fopen(name, "rb");
    if (input == nullptr) return false;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, input)) > 0) text.append(chunk, got);
    bool ok = !std::ferror(input);
    if (!useStdin) std::fclose(input);
    return ok;
}

bool WriteAll(const char* name, const std::vector<uint8_t>& bytes) {
    bool useStdout = std::strcmp(name, "-") == 0;
    FILE* output = useStdout ? stdout : std::fopen(name, "wb");
    if (output == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
    ok = (useStdout ? std::fflush(output) : std::fclose(output)) == 0 && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorven-capture-maker DESCRIPTION OUT   (\"-\" for stdin or stdout)\n");
        return 1;
    }
    std::string description;
    if (!ReadAll(argv[1], description)) {
        std::fprintf(stderr, "quorven-capture-maker: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!capture::BuildCapture(description, bytes, error)) {
        std::fprintf(stderr, "quorven-capture-maker: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!WriteAll(argv[2], bytes)) {
        std::fprintf(stderr, "quorven-capture-maker: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
