// The voices of a StaticSound share one sample memory: N voices cost about one copy of the sound,
// where N separate one-voice sounds cost N copies. Measured as the growth of the process's resident
// anonymous memory, against the growth one loaded sound causes.
#include <fstream>

#include "tests/soundlib/static_sound_fixture.h"

namespace static_test {
namespace {

// RssAnon of /proc/self/status, in KiB.
long ResidentAnonKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    }
    return -1;
}

using StaticSoundMemoryTest = StaticSoundTest;

TEST_F(StaticSoundMemoryTest, ManyVoicesCostOneCopyOfTheSound) {
    constexpr DWORD VOICES = 16;
    WriteSound(ToneWave(2700));  // 270000 frames: about 1 MiB of samples
    {
        ProbeSound warmUp(m_pDevice, "sound\\test.wav", 1);  // first-use allocations of the path
        ASSERT_EQ(S_OK, warmUp.Load());
    }
    ASSERT_GT(ResidentAnonKiB(), 0);

    long lBefore = ResidentAnonKiB();
    ProbeSound* pOne = MakeSound(1);
    ASSERT_EQ(S_OK, pOne->Load());
    long lOneCopy = ResidentAnonKiB() - lBefore;

    lBefore = ResidentAnonKiB();
    ProbeSound* pShared = MakeSound(VOICES);
    ASSERT_EQ(S_OK, pShared->Load());
    pShared->SetOverlap(1);
    for (DWORD i = 0; i < VOICES; ++i)
        ASSERT_EQ(S_OK, pShared->Play(0, DSBPLAY_LOOPING, 0, 0xFFFFFFFF, 0, 0));
    Render(4096);
    long lShared = ResidentAnonKiB() - lBefore;

    // The peer: the same number of voices as separate sounds, each with its own memory.
    lBefore = ResidentAnonKiB();
    for (DWORD i = 0; i < VOICES; ++i) ASSERT_EQ(S_OK, MakeSound(1)->Load());
    long lSeparate = ResidentAnonKiB() - lBefore;

    RecordProperty("one_copy_kib", std::to_string(lOneCopy));
    RecordProperty("shared_16_voices_kib", std::to_string(lShared));
    RecordProperty("separate_16_sounds_kib", std::to_string(lSeparate));
    EXPECT_GT(lOneCopy, 900);  // the measure sees a copy of the sound
    EXPECT_LT(lShared, 2 * lOneCopy);
    EXPECT_GT(lSeparate, (VOICES - 2) * lOneCopy);
}

}  // namespace
}  // namespace static_test
