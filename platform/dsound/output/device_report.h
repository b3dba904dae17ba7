// The lines an output says about its audio device, one report each through the debug report
// channel: a program's report hook sees them first and may take them (to silence or redirect
// them); otherwise each is one line on stderr.
#pragma once

namespace dsound_internal {

// No device could be opened at all; `why` is the output's own reason.
void ReportNoDevice(const char* why);
// The device went away: the mix goes on unheard.
void ReportDeviceLost();
void ReportDeviceBack();
// The server ran out of sound, so the output keeps `ms` queued from now on.
void ReportLatencyGrown(unsigned ms);

}  // namespace dsound_internal
