// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the AX.25 header fields of a frame.
#include "export/ax25_fields.h"

namespace exporter {

namespace {

constexpr int kAddressSize = 7;

Ax25Address AddressAt(const uint8_t* bytes) {
    Ax25Address address{};
    for (int i = 0; i < 6; ++i) {
        const char c = static_cast<char>(bytes[i] >> 1);
        if (c != ' ') address.callsign += c;
    }
    address.ssid = static_cast<uint8_t>(bytes[6] >> 1 & 0x0F);
    address.repeated = (bytes[6] & 0x80) != 0;
    return address;
}

const char* FrameType(uint8_t control) {
    if ((control & 0x01) == 0) return "I";
    if ((control & 0x03) == 0x01) {
        static constexpr const char* kSupervisory[] = {"RR", "RNR", "REJ", "SREJ"};
        return kSupervisory[control >> 2 & 0x03];
    }
    switch (control & 0xEF) {  // the poll/final bit aside
        case 0x03:
            return "UI";
        case 0x0F:
            return "DM";
        case 0x2F:
            return "SABM";
        case 0x6F:
            return "SABME";
        case 0x43:
            return "DISC";
        case 0x63:
            return "UA";
        case 0x87:
            return "FRMR";
        case 0xAF:
            return "XID";
        case 0xE3:
            return "TEST";
        default:
            return "U";
    }
}

}  // namespace

Ax25Fields ReadAx25Fields(const uint8_t* frame, int count) {
    Ax25Fields fields{};
    fields.destination = AddressAt(frame);
    fields.source = AddressAt(frame + kAddressSize);
    fields.frameType = "";
    int at = 2 * kAddressSize;
    bool last = (frame[at - 1] & 0x01) != 0;
    while (!last && at + kAddressSize <= count) {
        fields.digipeaters.push_back(AddressAt(frame + at));
        at += kAddressSize;
        last = (frame[at - 1] & 0x01) != 0;
    }
    if (!last || at >= count) {
        fields.digipeaters.clear();
        return fields;
    }
    fields.complete = true;
    fields.control = frame[at];
    fields.frameType = FrameType(fields.control);
    const bool carriesPid = (fields.control & 0x01) == 0 || (fields.control & 0xEF) == 0x03;
    if (carriesPid && at + 1 < count) fields.pid = frame[at + 1];
    return fields;
}

}  // namespace exporter
