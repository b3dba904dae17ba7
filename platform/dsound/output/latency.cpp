// The latency a program chose for the sound outputs it makes next (output_latency.h).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/dsound/device.h"
#include "platform/dsound/mixer/mixer.h"
#include "platform/dsound/output/audio_output.h"
#include "platform/dsound/output_latency.h"

namespace {

std::atomic<DWORD> g_dwLatencyMs{0};  // 0: the default

}  // namespace

HRESULT DirectSoundSetOutputLatency(DWORD dwMilliseconds) {
    if (dwMilliseconds > OUTPUT_LATENCY_MAX_MS) return DSERR_INVALIDPARAM;
    g_dwLatencyMs.store(dwMilliseconds, std::memory_order_relaxed);
    return DS_OK;
}

HRESULT DirectSoundGetOutputDelay(LPDIRECTSOUND8 pDS, DWORD* pdwMicroseconds) {
    if (pdwMicroseconds == nullptr) return DSERR_INVALIDPARAM;
    *pdwMicroseconds = 0;
    dsound_internal::Mixer* mixer = dsound_internal::MixerOf(pDS);
    if (mixer == nullptr) return DSERR_INVALIDPARAM;
    DWORD dwRate = 0;
    {
        std::lock_guard<std::mutex> lock(mixer->Mutex());
        dwRate = mixer->OutputRateLocked();
    }
    const uint64_t qwFrames = mixer->Output().QueuedFrames();
    // To the nearest microsecond, so that a caller rounding back to frames at the same rate gets them.
    if (dwRate != 0) *pdwMicroseconds = static_cast<DWORD>((qwFrames * 1000000u + dwRate / 2) / dwRate);
    return DS_OK;
}

namespace dsound_internal {

DWORD ChosenOutputLatencyMs() { return g_dwLatencyMs.load(std::memory_order_relaxed); }

}  // namespace dsound_internal
