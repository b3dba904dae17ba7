// Test seams of the software DirectSound: the choice of output, offline rendering, device loss,
// fault injection and the mixer's loop sets. Part of bexaro::testing, which only test programs link.
// Tests select the offline output before DirectSoundCreate8 and then pull the mix themselves.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_hook.h"

namespace dsound_test {

// Chooses by name the output every later DirectSoundCreate8 builds, until chosen again:
//   "default"  the output a program gets: PulseAudio's when its server answers, else SDL2's (the
//              default choice);
//   "sdl"      the default device through SDL2;
//   "pulse"    the default sink of the PulseAudio server (no fallback);
//   "offline"  no thread and no device: the mix moves only when a test pulls it with Render, at
//              the primary format set with SetFormat (before that, 44100 Hz, 16 bits, stereo).
// Devices made before keep their output. False, changing nothing, for any other name. Reset chooses
// "default" again.
bool SelectOutput(std::string_view name);

// Renders the next `frames` frames of `ds`'s mix into `dest` in the output's format. Does nothing
// unless `ds` was created on the offline output. The mixer works in its own periods of at most 512
// frames whatever `frames` is, so any split of the same span gives the same bytes.
void Render(IDirectSound8* ds, void* dest, DWORD frames);
// The layout Render writes for `ds` (channels, rate, bits; PCM, or IEEE float for 32-bit float
// output); false when `ds` is not on the offline output.
bool RenderFormat(IDirectSound8* ds, WAVEFORMATEX* format);

// How long `ds`'s render (on any output) waited for the mixer's lock so far: `counts[i]` waits under
// 2^i µs (the last count: longer), the longest wait, and the renders that found the lock free.
struct RenderWaits {
    std::vector<uint64_t> counts;
    uint64_t longestNs = 0;
    uint64_t unwaited = 0;
};
RenderWaits RenderLockWaits(IDirectSound8* ds);

// The frames of the audio device's buffer behind `ds`'s mix, as the device granted them: what the
// latency chosen with DirectSoundSetOutputLatency became. 0 when `ds` has no device open (offline,
// or the device is away).
DWORD DeviceFrames(IDirectSound8* ds);
// On the offline output: the frames its output says it holds queued ahead of the speakers
// (AudioOutput::QueuedFrames, which DirectSoundGetOutputDelay reports); 0 at first.
void SetOfflineQueuedFrames(IDirectSound8* ds, DWORD frames);

// The output device goes away and comes back, as the SDL output's stand-in sees it; each takes
// effect at the next period. In between nothing is lost or stopped: the mix goes on exactly as
// without the outage (cursors advance, notifications fire, plays end) but Render gives silence;
// from the first period after DeviceBack the same mix is heard.
void DeviceGone(IDirectSound8* ds);
void DeviceBack(IDirectSound8* ds);

// Marks one buffer lost (Play and Lock answer DSERR_BUFFERLOST until Restore). A buffer that plays
// plays on unheard: its cursor runs and its notifications fire, as they do while the device is gone,
// so that a stream's worker finds the loss at its next notification; Restore makes it heard again
// where it has got to.
void MarkLost(IDirectSoundBuffer* buffer);
// The next `count` calls of Restore (any buffer) answer DSERR_BUFFERLOST even if restoring is possible.
void RestoreKeepsFailing(int count);
// The status GetStatus would give `buffer` (DSBSTATUS_*), without counting a call or meeting an
// injected failure, so that a checker can look without disturbing what it checks; 0 for a buffer
// that is not a secondary buffer of ours.
DWORD StatusOf(IDirectSoundBuffer* buffer);

using Op = dsound_internal::Op;

// After `skip` more calls of `op` that work normally, the next `count` calls fail with `code`
// (count < 0: every call from then on). A failing call changes nothing. The same order as the file
// functions' mmio_test::InjectFailure, with the code last. A setting for an operation outside Op
// does nothing (and its CallCount is 0).
void InjectFailure(Op op, int skip = 0, int count = 1, HRESULT code = DSERR_GENERIC);
// Number of calls of `op` made since the last Reset (failed ones included).
int CallCount(Op op);
// Clears every injected fault (InjectFailure, RestoreKeepsFailing) and call count, and chooses the
// "default" output again.
void Reset();

// From now on `ds`'s mixer records which notification offsets each buffer passes, in the order
// it signals them (DSBPN_OFFSETSTOP for a stop); NotifiedOffsets hands out and forgets them.
void RecordNotifications(IDirectSound8* ds);
std::vector<DWORD> NotifiedOffsets(IDirectSoundBuffer* buffer);

// The sets of the mixer's inner loops. A device's mixer takes the widest its processor runs;
// tests swap in each of the others to check them all on one machine.
enum class MixKernelSet { Avx512, Avx2, Sse2, Portable };
// The sets this build and processor can run, widest first.
std::vector<MixKernelSet> MixKernelSets();
// `ds`'s mixer mixes with `set` from its next period on; false, changing nothing, when `set`
// cannot run here.
bool UseMixKernels(IDirectSound8* ds, MixKernelSet set);

}  // namespace dsound_test
