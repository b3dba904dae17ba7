// The audio output behind the software DirectSound: something that runs at a format and pulls
// frames from a source (the mixer). The PulseAudio and SDL2 devices implement it, and a test's
// offline renderer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dsound/dsound.h"
#include "platform/dsound/formats.h"

namespace dsound_internal {

// What an output pulls its frames from.
class OutputSource {
public:
    // Fills `frames` frames of the output format into `dest`. Real-time: called on the output's
    // thread (or the caller's, offline); never blocks for long, never allocates.
    virtual void RenderOutput(void* dest, DWORD frames) = 0;
    // The device went away (the mix goes on, unheard) or is usable again.
    virtual void OutputLost() = 0;
    virtual void OutputBack() = 0;

protected:
    ~OutputSource() = default;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens (or reopens) the output at `format`, pulling from `source`, and starts it.
    // Fails with a DirectSound code, having reported why (device_report.h).
    virtual HRESULT Open(const SampleFormat& format, OutputSource* source) = 0;
    // Stops pulling; after Close no call reaches the source any more. Open may follow.
    virtual void Close() = 0;
    // Closes for good (no Open follows) and lets go of what the output holds for the whole process.
    virtual void Shutdown() { Close(); }
    // The frames the open device holds in its buffer, as the device granted them; 0 with no device.
    virtual DWORD DeviceFrames() const { return 0; }
    // About how many frames of the mix are queued ahead of the speakers: a frame mixed now is heard
    // that much later. The device's buffer unless an output knows better; 0 with no device. Read from
    // any thread.
    virtual DWORD QueuedFrames() const { return DeviceFrames(); }
};

// The byte that fills silence in samples of type `t`.
inline uint8_t SilenceByte(SampleType t) { return t == SampleType::U8 ? 0x80 : 0; }

// The latency DirectSoundSetOutputLatency chose, in milliseconds (0: the output's default).
DWORD ChosenOutputLatencyMs();

// The default output device through SDL2's audio API.
std::unique_ptr<AudioOutput> CreateSdlOutput();
// The default sink of the PulseAudio server, through its client library. Its first Open fails
// quietly (DSERR_NODRIVER, no report) when no server answers, for the caller to try another.
std::unique_ptr<AudioOutput> CreatePulseOutput();
// PulseAudio's output when its server answers, else SDL2's (default_output.cpp).
std::unique_ptr<AudioOutput> CreateDefaultOutput();

}  // namespace dsound_internal
