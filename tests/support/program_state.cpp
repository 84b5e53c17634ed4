#include "support/program_state.h"

#include "control/frame_handling.h"
#include "control/main_loop.h"
#include "control/settings.h"
#include "decode/satellite_config.h"
#include "decode/time_compare.h"
#include "link/frame_assembly.h"
#include "link/port_spec.h"
#include "link/receive_driver.h"
#include "platform/clock.h"
#include "platform/conio.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "support/fake_terminal.h"
#include "telemetry/tlm_display.h"

void ResetProgramState() {
    platform::SetClockHook(nullptr);
    platform::ResetRuntime();
    platform::ResetVideo();
    platform::ResetConio();
    fake_terminal::ClearKeys();
    control::ResetProgramSettings();
    control::ResetMainLoop();
    control::ResetFrameHandling();
    serial::ResetReceiveDriver();
    serial::ResetPortSpec();
    serial::ResetFrameAssembly();
    decode::ResetSatelliteConfig();
    decode::ResetTimeCompare();
    telemetry::ResetTlmDisplay();
}
