// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the AX.25 header fields of a frame.
#include "export/ax25_fields.h"

#include <cstddef>

#include "decode/ax25_reading.h"

namespace exporter {

namespace {

Ax25Address AddressAt(const uint8_t* bytes) {
    Ax25Address address{};
    // Gathered first and stored in one assignment: a string grown a
    // character at a time cost more than the rest of the frame's fields.
    char call[6];
    size_t length = 0;
    for (int i = 0; i < 6; ++i) {
        const char c = static_cast<char>(bytes[i] >> 1);
        if (c != ' ') call[length++] = c;
    }
    address.callsign.assign(call, length);
    address.ssid = static_cast<uint8_t>(bytes[6] >> 1 & 0x0F);
    address.repeated = (bytes[6] & 0x80) != 0;
    return address;
}

const char* FrameType(uint8_t control) {
    if (decode::IsIFrame(control)) return "I";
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
    const decode::Ax25Reading reading = decode::ReadAx25Reading(frame, count);
    Ax25Fields fields{};
    fields.destination = AddressAt(frame);
    fields.hasSource = reading.addressCount > 1 || !reading.lastMarked;
    if (fields.hasSource) fields.source = AddressAt(frame + decode::kAddressSize);
    fields.frameType = "";
    // Without the mark the walk's addresses are not known to be addresses:
    // only the destination and the source are taken.
    if (!reading.hasControl) return fields;
    for (int i = 2; i < reading.addressCount; ++i) {
        fields.digipeaters.push_back(AddressAt(frame + i * decode::kAddressSize));
    }
    fields.complete = true;
    fields.control = reading.control;
    fields.frameType = FrameType(fields.control);
    if (reading.hasPid) fields.pid = reading.pid;
    return fields;
}

}  // namespace exporter
