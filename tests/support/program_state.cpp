// SPDX-License-Identifier: GPL-3.0-or-later
#include "chain/capture_tap.h"
#include "support/program_state.h"

#include "link/frame_assembly.h"
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "platform/conio.h"
#include "platform/runtime.h"
#include "platform/video.h"

#include <memory>

// The unit tests and the fuzz targets stand on the fake platform, whose
// records go back to their start too; the device tests stand on the real
// devices, which hold nothing a test leaves behind once the ports are
// stopped (ResetReceiveDriver).
#if QUORVEN_FAKE_PLATFORM
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_program.h"
#include "platform/fake/fake_serial_port.h"
#include "platform/fake/fake_terminal.h"
#endif

namespace {

// Made anew in its place, so a pointer a test took into it (a tap, the
// frame's buffer) goes on naming the fresh one.
const std::unique_ptr<control::Program> Held = std::make_unique<control::Program>();

}  // namespace

control::Program& TestProgram() { return *Held; }

void ResetProgramState() {
#if QUORVEN_FAKE_PLATFORM
    fake_clock::Reset();
#endif
    platform::ResetRuntime();
    platform::ResetVideo();
    platform::ResetConio();
#if QUORVEN_FAKE_PLATFORM
    fake_terminal::ClearKeys();
    fake_program::Reset();
#endif
    std::destroy_at(Held.get());
    std::construct_at(Held.get());
    serial::ResetReceiveDriver();
#if QUORVEN_FAKE_PLATFORM
    fake_serial::Reset();
#endif
    serial::ResetPortSpec();
}
