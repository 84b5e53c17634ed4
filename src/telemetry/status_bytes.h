// The status-byte line of page 1: binary forms for PACSAT, WEBER, LUSAT and
// ITMSAT, the hexadecimal text form for DOVE.
#pragma once

namespace telemetry {

enum class StatusForm : unsigned char {
    None,    // IY2SAT, or no satellite: no line
    Pacsat,  // binary, four TX digits
    Dove,    // hexadecimal text
    Binary,  // WEBER, LUSAT, ITMSAT: binary, three TX digits
};

// The fields of one status frame, each as the line shows it (TX digits
// already inverted where the line inverts them).
struct StatusFields {
    StatusForm form;
    unsigned tx[4];  // binary forms: the TX digits, txDigits of them
    int txDigits;
    unsigned bcr;      // every form
    unsigned pwrc[3];  // binary forms: the PWRC digits in the line's order
    unsigned bt;
    unsigned wc;
    unsigned edac;
    unsigned txa;  // DOVE
    unsigned txb;
    unsigned txPower;
    unsigned sbt;
};

// The status fields of the frame in FrameBuffer for CurrentSatellite.
StatusFields DecodeStatusBytes();

// The status-byte line of the fields into `line`; false, with `line`
// untouched, for a form without one.
bool FormatStatusLine(const StatusFields& fields, char* line, int size);

void ShowStatusBytes();

}  // namespace telemetry
