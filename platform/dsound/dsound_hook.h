// The software DirectSound's test hook. A program leaves it null, so an operation costs one atomic
// load more; the testing target sets it before main. Private to the sound output's sources and the
// testing target.
#pragma once

#include <atomic>
#include <memory>

#include "platform/dsound/dsound.h"
#include "platform/dsound/output/audio_output.h"

namespace dsound_internal {

// The operations a test can count or make fail.
enum class Op {
    DirectSoundCreate8,
    SetCooperativeLevel,
    CreateSoundBuffer,      // primary or secondary
    CreatePrimaryBuffer,    // only CreateSoundBuffer with DSBCAPS_PRIMARYBUFFER
    CreateSecondaryBuffer,  // only CreateSoundBuffer without DSBCAPS_PRIMARYBUFFER
    DuplicateSoundBuffer,
    SetFormat,
    QueryInterface,
    SetNotificationPositions,
    GetStatus,
    GetCurrentPosition,
    SetCurrentPosition,
    Lock,
    Unlock,
    Play,
    Stop,
    SetVolume,
    SetPan,
    SetFrequency,
    Restore,
};
constexpr int OP_COUNT = static_cast<int>(Op::Restore) + 1;

class TestHook {
public:
    // Counts one call of `op`; the failure code the test injected, or DS_OK to go on.
    virtual HRESULT CheckFault(Op op) = 0;
    // True while Restore should answer DSERR_BUFFERLOST whatever the device's state; consumes one.
    virtual bool ConsumeRestoreFailure() = 0;
    // The output a test chose for the next device, or null for the default one (PulseAudio's when
    // its server answers, else SDL2's).
    virtual std::unique_ptr<AudioOutput> CreateOutput() = 0;

protected:
    ~TestHook() = default;
};

extern std::atomic<TestHook*> g_pTestHook;

inline TestHook* CurrentTestHook() { return g_pTestHook.load(std::memory_order_acquire); }

inline HRESULT CheckFault(Op op) {
    TestHook* pHook = CurrentTestHook();
    return pHook ? pHook->CheckFault(op) : DS_OK;
}

inline bool ConsumeRestoreFailure() {
    TestHook* pHook = CurrentTestHook();
    return pHook && pHook->ConsumeRestoreFailure();
}

}  // namespace dsound_internal
