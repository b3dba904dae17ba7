// The outputs' lines about their device (device_report.h), as warnings of the report channel.
#include "platform/dsound/output/device_report.h"

#include "platform/debug/debug_report.h"

namespace dsound_internal {

// Each function sends one sentence as a CRT_WARN report without file, line or module. No state is
// kept, so repeats are not filtered here: whoever calls decides when an event deserves a line.
// DeviceNotes makes the last three calls from its reporting thread.
void ReportNoDevice(const char* why) {
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "bexaro: no audio output device could be opened (%s)", why);
}

void ReportDeviceLost() {
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr,
                 "bexaro: the audio output device was lost; playing silently until it is back");
}

void ReportDeviceBack() {
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "bexaro: the audio output device is back");
}

void ReportLatencyGrown(unsigned ms) {
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr,
                 "bexaro: the audio output ran short of sound; it keeps %u ms queued from now on", ms);
}

}  // namespace dsound_internal
