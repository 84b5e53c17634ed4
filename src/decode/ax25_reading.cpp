// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the address and control fields of a frame.
#include "decode/ax25_reading.h"

namespace decode {

// Walks whole addresses inside the count until one carries the mark, then reads what follows: two
// addresses put the control byte at 14 and the PID at 15.
Ax25Reading ReadAx25Reading(const uint8_t* frame, int count) {
    Ax25Reading reading{};
    while (!reading.lastMarked && (reading.addressCount + 1) * kAddressSize <= count) {
        reading.lastMarked = (frame[reading.addressCount * kAddressSize + kCallsignSize] & 0x01) != 0;
        ++reading.addressCount;
    }
    reading.controlAt = reading.addressCount * kAddressSize;
    reading.hasControl = reading.lastMarked && reading.controlAt < count;
    if (!reading.hasControl) return reading;
    reading.control = frame[reading.controlAt];
    reading.carriesPid = IsIFrame(reading.control) || IsUiFrame(reading.control);
    reading.hasPid = reading.carriesPid && reading.controlAt + 1 < count;
    if (reading.hasPid) reading.pid = frame[reading.controlAt + 1];
    return reading;
}

}  // namespace decode
