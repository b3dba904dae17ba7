// The latency a program chose for the sound outputs it makes next (output_latency.h).
#include <atomic>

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

namespace dsound {

DWORD ChosenOutputLatencyMs() { return g_dwLatencyMs.load(std::memory_order_relaxed); }

}  // namespace dsound
