// The fixture of the sound output's tests: one device on the offline output. The set-up chooses the
// offline output, creates the device, sets the priority level and the primary format (44100 Hz,
// 16 bits, stereo); the tear-down releases the buffers made here and the device, clears the faults
// and chooses the SDL output again. A test that creates its device itself starts with kNoDevice.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_sound.h"

namespace test_support {

// Volume, pan and frequency: the controls the buffers of the mixing tests carry.
inline constexpr DWORD kBufferControls = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

class OfflineDeviceTest : public ::testing::Test {
protected:
    enum class Start { kDevice, kNoDevice };
    explicit OfflineDeviceTest(Start start = Start::kDevice) : m_start(start) {}

    void SetUp() override;
    void TearDown() override;

    // Sets the output's format through a primary buffer.
    void SetOutputFormat(const WAVEFORMATEX& format);

    // A secondary buffer of `bytes` in `format` (read whole, so an extensible one may be passed by
    // its first member). The test fails when the buffer is not created, and gets null. The fixture
    // releases it at the tear-down: release it earlier with Release, never with its own Release.
    IDirectSoundBuffer* MakeBuffer(DWORD flags, DWORD bytes,
                                   const WAVEFORMATEX& format = PcmFormat(2, 44100, 16));
    // Writes `bytes` of `data` from the start of `buffer` through Lock and Unlock.
    ::testing::AssertionResult Fill(IDirectSoundBuffer* buffer, const void* data, DWORD bytes);
    template <typename Sample>
    ::testing::AssertionResult Fill(IDirectSoundBuffer* buffer, const std::vector<Sample>& samples) {
        return Fill(buffer, samples.data(), static_cast<DWORD>(samples.size() * sizeof(Sample)));
    }
    // A buffer of exactly `bytes` holding `data` (MakeBuffer, then Fill).
    IDirectSoundBuffer* MakeFilledBuffer(const WAVEFORMATEX& format, const void* data, DWORD bytes,
                                         DWORD flags = kBufferControls);
    // The same for 16-bit samples.
    IDirectSoundBuffer* MakeFilledBuffer(const std::vector<int16_t>& samples, WORD channels = 2,
                                         DWORD rate = 44100, DWORD flags = kBufferControls);
    // The buffers made here and not yet released, oldest first.
    const std::vector<IDirectSoundBuffer*>& Buffers() const { return m_buffers; }
    // Releases `buffer` (and forgets it, when it was made here); the count Release gave.
    ULONG Release(IDirectSoundBuffer* buffer);
    // Releases every buffer made here.
    void ReleaseBuffers();

    // The next `frames` frames of the mix as 16-bit samples (RenderS16).
    std::vector<int16_t> Render(DWORD frames) { return RenderS16(m_pDS, frames); }

    IDirectSound8* m_pDS = nullptr;

private:
    Start m_start;
    std::vector<IDirectSoundBuffer*> m_buffers;
};

}  // namespace test_support
