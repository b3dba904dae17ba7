// Test fixture for StaticSound: an initialised SoundDevice on the offline output whose base directory
// is a fresh temp directory, a counting Sleep, a fake counter, captured reports, our own test tones,
// and a probe subclass that shows the voice pool.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/debug/debug_report.h"
#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "testing/mmio/mmio_testing.h"
#include "tests/support/offline_sound.h"
#include "tests/support/program_folder.h"
#include "tests/support/sound_device_fixture.h"
#include "tests/support/wave_builder.h"

namespace static_test {

constexpr DWORD RATE = 44100;
constexpr DWORD FRAMES_PER_PASS = RATE / 60;  // one frame of the frame clock, in output frames
constexpr int TONE_PERIOD = 100;              // samples per cycle: 441 Hz at 44100 Hz
constexpr int TONE_AMPLITUDE = 8000;

// Shows the pool of a StaticSound; adds no virtual operation.
class ProbeSound final : public StaticSound {
public:
    using StaticSound::StaticSound;

    Voice& VoiceAt(DWORD i) { return m_pVoices[i]; }
    IDirectSoundBuffer* Buffer(DWORD i) { return m_pVoices[i].pDSBuffer; }
    DWORD VoiceCount() const { return m_dwVoices; }
    const char* Path() const { return m_pszFilePath; }
    float StopFadeRate() const { return m_fStopFadeRate; }
    bool HasReader() const { return m_pSource != nullptr; }

    // Free list in the order Play takes its voices (back first).
    std::vector<DWORD> FreeOrder() const { return Walk(m_pFreeList, false); }
    // Play list from the front (most recently started) to the back.
    std::vector<DWORD> PlayOrder() const { return Walk(m_pPlayList, true); }
    // Both lists are closed rings whose links agree in both directions.
    bool ListsConsistent() const { return Consistent(m_pFreeList) && Consistent(m_pPlayList); }

private:
    static std::vector<DWORD> Walk(VoiceLink* pHead, bool bForward) {
        std::vector<DWORD> indices;
        for (VoiceLink* p = bForward ? pHead->pNext : pHead->pPrev; p != pHead;
             p = bForward ? p->pNext : p->pPrev)
            indices.push_back(static_cast<Voice*>(p)->dwIndex);
        return indices;
    }
    static bool Consistent(VoiceLink* pHead) {
        int n = 0;
        for (VoiceLink* p = pHead->pNext; p != pHead; p = p->pNext) {
            if (p->pNext->pPrev != p || ++n > 1000) return false;
        }
        return pHead->pNext->pPrev == pHead;
    }
};

// A 441 Hz sine, identical in both channels, of whole cycles so that it loops without a seam.
inline std::vector<int16_t> ToneSamples(int nCycles, int nAmplitude = TONE_AMPLITUDE, WORD wChannels = 2) {
    std::vector<int16_t> samples;
    for (int n = 0; n < nCycles * TONE_PERIOD; ++n) {
        auto s = static_cast<int16_t>(std::lround(nAmplitude * std::sin(2.0 * M_PI * n / TONE_PERIOD)));
        for (WORD c = 0; c < wChannels; ++c) samples.push_back(s);
    }
    return samples;
}

inline wave_test::Bytes ToneWave(int nCycles, int nAmplitude = TONE_AMPLITUDE) {
    return wave_test::PcmWave(2, RATE, 16, wave_test::Samples16(ToneSamples(nCycles, nAmplitude)));
}

// Largest absolute sample in [begin, end) of interleaved samples.
inline int Peak(const std::vector<int16_t>& s, size_t begin = 0, size_t end = SIZE_MAX) {
    int peak = 0;
    for (size_t i = begin; i < s.size() && i < end; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}

// Largest difference between neighbouring samples of one channel (stereo interleaved).
inline int MaxStep(const std::vector<int16_t>& s) {
    int step = 0;
    for (size_t i = 2; i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 2]));
    return step;
}

inline double GainOf(LONG lVolume) { return std::pow(10.0, lVolume / 2000.0); }

// The device of the sounds' fixture, with a fake counter of one count per frame of 1/60 s. The
// static sounds have no thread of their own, so the tests read m_reports directly.
class StaticSoundTest : public test_support::SoundDeviceTest {
protected:
    StaticSoundTest() : SoundDeviceTest("static_sound") {}

    void SetUp() override {
        kernel_test::InstallFakeCounter(60);
        SoundDeviceTest::SetUp();
    }

    void TearDown() override {
        m_sounds.clear();  // every sound goes before its device
        for (const std::string& name : m_files) unlink(name.c_str());
        SoundDeviceTest::TearDown();
    }

    // Writes sound\<name> in the base directory. A new file replaces the old one whole, so a reader
    // that still has the old one open keeps reading it.
    void WriteSound(const wave_test::Bytes& bytes, const std::string& name = "test.wav") {
        std::string path = m_strDir + "/sound/" + name;
        std::string temp = path + ".new";
        FILE* f = fopen(temp.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), f));
        fclose(f);
        ASSERT_EQ(0, rename(temp.c_str(), path.c_str()));
        m_files.push_back(path);
    }
    void RemoveSound(const std::string& name = "test.wav") { unlink((m_strDir + "/sound/" + name).c_str()); }
    // Overwrites bytes of a written sound in place (the open reader sees the change).
    void PatchSound(long offset, const std::string& bytes, const std::string& name = "test.wav") {
        FILE* f = fopen((m_strDir + "/sound/" + name).c_str(), "r+b");
        ASSERT_NE(nullptr, f);
        fseek(f, offset, SEEK_SET);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    ProbeSound* MakeSound(DWORD dwVoices, const char* pszName = "sound\\test.wav") {
        m_sounds.emplace_back(new ProbeSound(m_pDevice, pszName, dwVoices));
        return m_sounds.back().get();
    }
    // A loaded sound of whole tone cycles (200 cycles: 20000 frames, under half a second).
    ProbeSound* LoadedTone(DWORD dwVoices, int nCycles = 200) {
        WriteSound(ToneWave(nCycles));
        ProbeSound* pSound = MakeSound(dwVoices);
        EXPECT_EQ(S_OK, pSound->Load());
        return pSound;
    }

    std::vector<int16_t> Render(DWORD frames) { return test_support::RenderS16(m_pDS, frames); }
    // One main-loop pass: Update with `frames`, then that much output.
    std::vector<int16_t> Pass(StaticSound* pSound, float frames = 1.0f) {
        pSound->Update(frames);
        return Render(static_cast<DWORD>(frames * FRAMES_PER_PASS));
    }

    static LONG BufferVolume(IDirectSoundBuffer* pDSB) {
        LONG l = 12345;
        EXPECT_EQ(DS_OK, pDSB->GetVolume(&l));
        return l;
    }
    static DWORD BufferStatus(IDirectSoundBuffer* pDSB) {
        DWORD dw = 0xDEAD;
        EXPECT_EQ(DS_OK, pDSB->GetStatus(&dw));
        return dw;
    }
    static DWORD BufferPosition(IDirectSoundBuffer* pDSB) {
        DWORD dw = 0xDEAD;
        EXPECT_EQ(DS_OK, pDSB->GetCurrentPosition(&dw, nullptr));
        return dw;
    }

    std::vector<std::string> m_files;
    std::vector<std::unique_ptr<ProbeSound>> m_sounds;
};

}  // namespace static_test
