// StaticSound against the offline output: the voice pool, the numbers of ramps and fades, what is
// heard, loading and its failures, lost buffers, and per-voice control.
#include <climits>
#include <cmath>
#include <limits>

#include "tests/soundlib/static_sound_fixture.h"

namespace static_test {
namespace {

using ReportList = std::vector<std::string>;
using Indices = std::vector<DWORD>;

// In DirectSound's hundredths of a decibel, so 1 dB below full. The fade figures further down
// start from it: a stop fade heads for -9600, and halfway there the buffer stands at -100 + (-9500
// * 0.5) = -4850.
constexpr LONG DEMO_VOLUME = -100;

// Plays with the arguments most tests leave alone held at 0. The default frequency of all ones
// leaves the buffer at the rate of its file; GetFrequency then gives the same all ones back, not
// that rate.
HRESULT PlayAt(StaticSound* pSound, LONG lVolume, DWORD dwFlags = 0, DWORD dwFrequency = 0xFFFFFFFF,
               LONG lPan = 0) {
    return pSound->Play(0, dwFlags, lVolume, dwFrequency, lPan, 0);
}

// ---- the pool ----

TEST_F(StaticSoundTest, ConstructionBuildsThePathAndAFreeListInIndexOrder) {
    ProbeSound* pSound = MakeSound(3);
    std::string strExpected = m_strDir + "/sound/test.wav";
    // The fixture's directory comes with forward slashes, while the sound keeps its whole path
    // with backslashes, so the expected string is converted before the comparison.
    for (char& c : strExpected)
        if (c == '/') c = '\\';
    EXPECT_STREQ(strExpected.c_str(), pSound->Path());
    // FreeOrder names the voice that the next Play takes first, and a voice given back joins at
    // the end. The tests below rely on this to know which index a Play will use.
    EXPECT_EQ((Indices{0, 1, 2}), pSound->FreeOrder());
    EXPECT_TRUE(pSound->PlayOrder().empty());
    for (DWORD i = 0; i < 3; ++i) {
        // Construction makes no buffers; they appear at Load. Until then a voice holds just its
        // recorded settings, with all ones standing for a frequency nobody has set.
        EXPECT_EQ(nullptr, pSound->Buffer(i));
        EXPECT_EQ(static_cast<DWORD>(VOICE_IDLE), pSound->VoiceAt(i).dwState);
        EXPECT_EQ(0xFFFFFFFFu, pSound->VoiceAt(i).dwFrequency);
        EXPECT_EQ(0, pSound->VoiceAt(i).lVolume);
    }
    // The rate is the reciprocal of the stop fade's length in frames: 1 / 2.0 = 0.5 of the fade
    // for each frame.
    EXPECT_EQ(0.5f, pSound->StopFadeRate());
}

TEST_F(StaticSoundTest, LoadMakesOneBufferAndADuplicatePerFurtherVoiceAndFillsOnce) {
    WriteSound(ToneWave(200));
    for (DWORD dwVoices : {1u, 2u, 5u}) {
        SCOPED_TRACE(dwVoices);
        // Sets the call counts back, so the figures below belong to this voice count alone.
        dsound_test::Reset();
        ProbeSound* pSound = MakeSound(dwVoices);
        EXPECT_EQ(S_OK, pSound->Load());
        EXPECT_EQ(1, dsound_test::CallCount(dsound_test::Op::CreateSecondaryBuffer));
        // Voice 0 owns the created buffer and the others are duplicates of it: 5 voices make 1
        // creation and 4 duplications.
        EXPECT_EQ(static_cast<int>(dwVoices) - 1,
                  dsound_test::CallCount(dsound_test::Op::DuplicateSoundBuffer));
        // A duplicate shares the sample memory of its original, so one fill under one lock serves
        // all voices. A second lock would mean that the same data was written twice.
        EXPECT_EQ(1, dsound_test::CallCount(dsound_test::Op::Lock));
        for (DWORD i = 0; i < dwVoices; ++i) EXPECT_NE(nullptr, pSound->Buffer(i));
        EXPECT_TRUE(m_reports.empty());
    }
}

TEST_F(StaticSoundTest, AVoiceCountOfZeroIsRefused) {
    WriteSound(ToneWave(200));
    ProbeSound* pSound = MakeSound(0);
    // The count is checked before any buffer is made, hence no creation call. The rest of the test
    // walks through the public calls to show that an object with no voices can still be used
    // without failing in an unexpected way.
    EXPECT_EQ(E_INVALIDARG, pSound->Load());
    EXPECT_EQ(0, dsound_test::CallCount(dsound_test::Op::CreateSecondaryBuffer));
    EXPECT_EQ(E_FAIL, PlayAt(pSound, DEMO_VOLUME));
    LONG l = 7;
    EXPECT_EQ(E_FAIL, pSound->GetVolume(0, &l));
    // An index outside the pool means every voice. With no voices that is an empty loop and
    // succeeds, while the getter above needs one particular voice and fails.
    EXPECT_EQ(S_OK, pSound->SetVolume(-1, -500, 0.0f));
    pSound->Update(1.0f);
    EXPECT_EQ(S_OK, pSound->Stop());
    EXPECT_EQ(0, pSound->IsPlaying());
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(StaticSoundTest, TwoVoicesASecondPlayFadesTheFirstWhichReturnsTwoFramesLater) {
    ProbeSound* pSound = LoadedTone(2);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    // PlayOrder starts with the voice started last, so its end is the voice that has been in use
    // longest.
    EXPECT_EQ((Indices{0}), pSound->PlayOrder());
    // Moves the play position off 0. Without this the check for a rewound buffer at the end would
    // pass even if nothing had been rewound.
    Render(FRAMES_PER_PASS);

    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    // Overlap is off, so starting voice 1 puts voice 0 into its stop fade. A fading voice stays in
    // the play list and is not free yet.
    EXPECT_EQ((Indices{1, 0}), pSound->PlayOrder());
    EXPECT_EQ(static_cast<DWORD>(VOICE_STOPPING), pSound->VoiceAt(0).dwState);
    EXPECT_EQ(static_cast<DWORD>(VOICE_PLAYING), pSound->VoiceAt(1).dwState);

    Pass(pSound);
    EXPECT_EQ(static_cast<DWORD>(VOICE_STOPPING), pSound->VoiceAt(0).dwState);
    // One of the fade's two frames has passed: -100 + (-9500 * 1 * 0.5) = -4850.
    EXPECT_EQ(-4850, BufferVolume(pSound->Buffer(0)));
    // The second frame completes the fade. The pass then stops the buffer, rewinds it and moves
    // the voice to the free list, so its next Play starts from the beginning.
    Pass(pSound);
    EXPECT_EQ((Indices{1}), pSound->PlayOrder());
    EXPECT_EQ((Indices{0}), pSound->FreeOrder());
    EXPECT_EQ(0u, BufferStatus(pSound->Buffer(0)) & DSBSTATUS_PLAYING);
    EXPECT_EQ(0u, BufferPosition(pSound->Buffer(0)));
    EXPECT_NE(0u, BufferStatus(pSound->Buffer(1)) & DSBSTATUS_PLAYING);
    EXPECT_TRUE(pSound->ListsConsistent());
}

TEST_F(StaticSoundTest, AThirdPlayInsideTheFadeStealsTheVoiceStartedLongestAgo) {
    ProbeSound* pSound = LoadedTone(2);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    Render(FRAMES_PER_PASS);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    Pass(pSound);
    // Guards the test itself: only a position above 0 lets the later check for 0 prove that the
    // stolen buffer was rewound.
    ASSERT_GT(BufferPosition(pSound->Buffer(0)), 0u);

    // Voice 0 is still fading and voice 1 is playing, so the free list is empty and the end of the
    // play list, voice 0, is taken. Voice 1 then starts its own fade because overlap is off.
    ASSERT_EQ(S_OK, PlayAt(pSound, -300, DSBPLAY_LOOPING));
    EXPECT_EQ((Indices{0, 1}), pSound->PlayOrder());
    EXPECT_TRUE(pSound->FreeOrder().empty());
    EXPECT_EQ(static_cast<DWORD>(VOICE_PLAYING), pSound->VoiceAt(0).dwState);
    EXPECT_EQ(static_cast<DWORD>(VOICE_STOPPING), pSound->VoiceAt(1).dwState);
    EXPECT_EQ(0u, BufferPosition(pSound->Buffer(0)));  // halted and rewound before it started again
    // The half-finished fade had left the buffer at -4850. The new Play must put its own volume in
    // place, and must also clear the elapsed fade time below, or the voice's next stop would begin
    // partway through.
    EXPECT_EQ(-300, BufferVolume(pSound->Buffer(0)));
    LONG l = 0;
    EXPECT_EQ(S_OK, pSound->GetVolume(0, &l));
    EXPECT_EQ(-300, l);
    EXPECT_EQ(0.0f, pSound->VoiceAt(0).fFadeElapsed);
    EXPECT_TRUE(pSound->ListsConsistent());
}

TEST_F(StaticSoundTest, WithOverlapEachPlayOnAFullPoolStealsTheOldestAndLeavesTheOthers) {
    ProbeSound* pSound = LoadedTone(3);
    // With overlap on, a Play leaves the voices already in use playing; with it off, they would go
    // into their stop fade.
    pSound->SetOverlap(1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
        Render(100);
    }
    EXPECT_EQ((Indices{2, 1, 0}), pSound->PlayOrder());
    // A stolen voice moves to the head of the play list, so the steals go round the pool. From
    // 2,1,0 the lists become 0,2,1, then 1,0,2, then 2,1,0, then 0,2,1.
    const DWORD expectedFronts[] = {0, 1, 2, 0};
    for (DWORD dwStolen : expectedFronts) {
        ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
        EXPECT_EQ(dwStolen, pSound->PlayOrder().front());
        for (DWORD i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<DWORD>(VOICE_PLAYING), pSound->VoiceAt(i).dwState);
        Render(100);
    }
    // The setting takes effect at the next Play. That one steals voice 1, the oldest in 0,2,1, and
    // sends the others into their fade, including voice 2, which was not the latest one started.
    pSound->SetOverlap(0);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    EXPECT_EQ(static_cast<DWORD>(VOICE_STOPPING), pSound->VoiceAt(2).dwState);
}

TEST_F(StaticSoundTest, PlayWithoutBuffersFails) {
    ProbeSound* pSound = MakeSound(2);
    EXPECT_EQ(E_FAIL, PlayAt(pSound, DEMO_VOLUME));  // before Load
    EXPECT_NE(S_OK, pSound->Load());                 // the file is missing
    EXPECT_EQ(E_FAIL, PlayAt(pSound, DEMO_VOLUME));
    // A refused Play must not use up a voice, so the free list still has the order it was built
    // with.
    EXPECT_EQ((Indices{0, 1}), pSound->FreeOrder());
    // Reports run from the innermost call outward. All three come from the failed Load; neither
    // refused Play adds one.
    EXPECT_EQ((ReportList{"mmioDescend", "ReadMMIO", "Open"}), m_reports);
}

// ---- the numbers ----

TEST_F(StaticSoundTest, ARampOfSixFramesStepsOncePerPassAndEndsOnTarget) {
    ProbeSound* pSound = LoadedTone(1);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    ASSERT_EQ(S_OK, pSound->SetVolume(0, -9600, 6.0f));
    // Each step is computed from the ramp's start and total elapsed time, then cut toward zero:
    // -100 - 9500 * 1/6 = -1683.3 gives -1683, and 2/6 gives -3266. Because the rounded results
    // are not added up, the sixth pass lands exactly on -9600.
    for (LONG lExpected : {-1683, -3266, -4850, -6433, -8016, -9600}) {
        Pass(pSound);
        LONG l = 0;
        ASSERT_EQ(S_OK, pSound->GetVolume(0, &l));
        EXPECT_EQ(lExpected, l);
        EXPECT_EQ(lExpected, BufferVolume(pSound->Buffer(0)));
    }
    // A length of 0 is the mark for no ramp running, so later passes leave the volume alone.
    EXPECT_EQ(0.0f, pSound->VoiceAt(0).fRampLength);
}

TEST_F(StaticSoundTest, AnImmediateVolumeDuringARampHoldsUntilTheNextPassWhichGoesOnWithTheRamp) {
    ProbeSound* pSound = LoadedTone(1);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    ASSERT_EQ(S_OK, pSound->SetVolume(0, -9600, 6.0f));
    Pass(pSound);
    // A ramp length of 0 sets the volume at once but does not cancel the ramp under way, whose
    // start and elapsed time stay as they were.
    ASSERT_EQ(S_OK, pSound->SetVolume(0, -300, 0.0f));
    EXPECT_EQ(-300, BufferVolume(pSound->Buffer(0)));
    Pass(pSound);
    // The second step of the ramp from -100, -100 - 9500 * 2/6, as if -300 had not been set. A
    // caller who wants an immediate volume to last has to let the ramp finish first.
    EXPECT_EQ(-3266, BufferVolume(pSound->Buffer(0)));
}

TEST_F(StaticSoundTest, StopFadesOverTheStopFadeLength) {
    struct Case {
        const char* name;
        float fStopFade;
        std::vector<float> passes;
        std::vector<LONG> bufferVolumes;  // after each pass, while the voice is still stopping
    };
    // The expected volumes follow -100 - 9500 * elapsed / length. For four frames the first pass
    // gives -100 - 9500/4 = -2475; half-frame passes over a two-frame fade reach the same quarter
    // points. The pass that completes the fade has no entry, since it stops the voice instead of
    // setting a volume.
    const Case cases[] = {
        {"default, one frame a pass", 2.0f, {1.0f, 1.0f}, {-4850}},
        {"default, one pass of 2.0 frames", 2.0f, {2.0f}, {}},
        {"four frames, one frame a pass", 4.0f, {1.0f, 1.0f, 1.0f, 1.0f}, {-2475, -4850, -7225}},
        {"half frames", 2.0f, {0.5f, 0.5f, 0.5f, 0.5f}, {-2475, -4850, -7225}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the previous case's sound, so that one is neither heard nor counted here.
        m_sounds.clear();
        ProbeSound* pSound = LoadedTone(1);
        pSound->SetStopFade(c.fStopFade);
        ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
        Render(FRAMES_PER_PASS);
        // Taken after Play, which sets a volume itself, so the difference at the end holds just
        // the calls made by the fade.
        int nSetVolumeBefore = dsound_test::CallCount(dsound_test::Op::SetVolume);
        EXPECT_EQ(S_OK, pSound->Stop());
        for (size_t i = 0; i < c.passes.size(); ++i) {
            Pass(pSound, c.passes[i]);
            if (i < c.bufferVolumes.size()) {
                EXPECT_EQ(static_cast<DWORD>(VOICE_STOPPING), pSound->VoiceAt(0).dwState);
                EXPECT_EQ(c.bufferVolumes[i], BufferVolume(pSound->Buffer(0)));
                LONG l = 0;
                EXPECT_EQ(S_OK, pSound->GetVolume(0, &l));
                // The fade writes to the buffer alone. If it changed the recorded volume as well,
                // each pass would compute from an already lowered start and the fade would no
                // longer be linear.
                EXPECT_EQ(DEMO_VOLUME, l);  // the recorded volume is where the fade started
            }
        }
        // One call for each pass before the last. The default fade makes 1 call in 2 passes, and a
        // single pass of 2.0 frames makes none.
        EXPECT_EQ(static_cast<int>(c.bufferVolumes.size()),
                  dsound_test::CallCount(dsound_test::Op::SetVolume) - nSetVolumeBefore);
        EXPECT_EQ((Indices{0}), pSound->FreeOrder());
        EXPECT_EQ(0u, BufferStatus(pSound->Buffer(0)) & DSBSTATUS_PLAYING);
        EXPECT_EQ(0u, BufferPosition(pSound->Buffer(0)));
    }
}

// With no fade length there is nothing for a later pass to finish, so Stop halts the buffer itself
// and leaves its position. The list and state change only when the next pass finds the buffer
// idle, and that pass does not rewind either.
TEST_F(StaticSoundTest, AStopFadeOfZeroHaltsWithoutRewindingAndTheNextPlayGoesOnFromThere) {
    for (bool bRewind : {false, true}) {
        SCOPED_TRACE(bRewind ? "rewound before the Update" : "not rewound");
        m_sounds.clear();
        ProbeSound* pSound = LoadedTone(1);
        pSound->SetStopFade(0.0f);
        // 1 / 0.0f is infinity in IEEE arithmetic, so the rate has to be handled as a special
        // value and not multiplied by an elapsed time of 0, which would give a not-a-number.
        EXPECT_TRUE(std::isinf(pSound->StopFadeRate()));
        ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
        Render(2000);
        EXPECT_EQ(S_OK, pSound->Stop());
        DWORD dwHalted = BufferPosition(pSound->Buffer(0));
        EXPECT_GT(dwHalted, 0u);
        EXPECT_EQ(0, pSound->IsPlaying());  // halted, though still in the play list
        EXPECT_EQ((Indices{0}), pSound->PlayOrder());
        // The state lags behind the buffer here: it still says playing until an Update. IsPlaying
        // gives 0 all the same because it asks the buffers.
        EXPECT_EQ(static_cast<DWORD>(VOICE_PLAYING), pSound->VoiceAt(0).dwState);
        // The halted voice is still in the play list, so Rewind reaches it. This is how a caller
        // gets a fresh start after a stop without a fade.
        if (bRewind) {
            EXPECT_EQ(S_OK, pSound->Rewind());
        }
        Pass(pSound);
        EXPECT_EQ((Indices{0}), pSound->FreeOrder());
        ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
        // Not rewound, the second Play continues at the halted position; a pause and resume can be
        // built on this.
        EXPECT_EQ(bRewind ? 0u : dwHalted, BufferPosition(pSound->Buffer(0)));
    }
}

// Converting a float outside the range of LONG is undefined in C++, so the result has to be
// limited before the cast. The cases push the ramp's formula past both ends and feed it infinite,
// negative and not-a-number times.
TEST_F(StaticSoundTest, RampsFarOutOfRangeSaturateInsteadOfOverflowing) {
    struct Case {
        const char* name;
        LONG lTarget;
        float fRamp;
        float fPass;
        LONG lExpected;
    };
    const float fInf = std::numeric_limits<float>::infinity();
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // In the first case the elapsed time is -3 of 1 frame: -100 + (INT32_MIN + 100) * -3 is about
    // 6.4e9, which is held at INT32_MAX. The second mirrors it at the bottom. Infinite and
    // negative lengths, and a pass that is not a number, end the ramp on its target.
    const Case cases[] = {
        {"backwards past the top", INT32_MIN, 1.0f, -3.0f, INT32_MAX},
        {"backwards past the bottom", INT32_MAX, 1.0f, -3.0f, INT32_MIN},
        {"infinite ramp", -5000, fInf, 1.0f, -5000},
        {"not-a-number pass ends the ramp", -5000, 4.0f, fNaN, -5000},
        {"negative ramp ends in the first pass", -9600, -2.0f, 1.0f, -9600},
        {"in range", -9600, 6.0f, 1.0f, -1683},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sounds.clear();
        ProbeSound* pSound = LoadedTone(1);
        ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
        ASSERT_EQ(S_OK, pSound->SetVolume(0, c.lTarget, c.fRamp));
        // Update is called directly because the pass lengths include values that stand for no real
        // time.
        pSound->Update(c.fPass);
        LONG l = 0;
        ASSERT_EQ(S_OK, pSound->GetVolume(0, &l));
        EXPECT_EQ(c.lExpected, l);
    }
}

TEST_F(StaticSoundTest, StopFadesFromVolumesFarOutOfRangeStayDefined) {
    const LONG volumes[] = {INT32_MIN, INT32_MAX, -10000, 0};
    const float passes[] = {-10.0f, 0.25f, std::numeric_limits<float>::quiet_NaN()};
    for (LONG lVolume : volumes) {
        for (float fPass : passes) {
            SCOPED_TRACE(testing::Message() << lVolume << " / " << fPass);
            m_sounds.clear();
            ProbeSound* pSound = LoadedTone(1);
            ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
            // INT32_MIN and INT32_MAX lie outside DirectSound's volume range of -10000 to 0, so
            // the result is not part of the expectation. What matters is that the recorded volume
            // becomes the start of the fade.
            pSound->SetVolume(0, lVolume, 0.0f);
            pSound->Stop();
            pSound->Update(fPass);
            if (lVolume == 0 && fPass == 0.25f) {
                EXPECT_EQ(-1200, BufferVolume(pSound->Buffer(0)));  // 0 + (-9600 * 0.25 * 0.5)
            }
            // Must end the fade whatever the pass before it did. After a pass of -10 frames the
            // elapsed time is -10 + 100 = 90, well beyond the fade's 2 frames.
            pSound->Update(100.0f);
            EXPECT_EQ((Indices{0}), pSound->FreeOrder());
        }
    }
}

TEST_F(StaticSoundTest, IsPlayingCountsFadingVoicesAndNotHaltedOnes) {
    ProbeSound* pSound = LoadedTone(2);
    EXPECT_EQ(0, pSound->IsPlaying());
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    EXPECT_EQ(1, pSound->IsPlaying());
    // The fade takes two passes, so the voice still counts after the first and no longer after the
    // second.
    pSound->Stop();
    Pass(pSound);
    EXPECT_EQ(1, pSound->IsPlaying());  // fading out
    Pass(pSound);
    EXPECT_EQ(0, pSound->IsPlaying());
}

TEST_F(StaticSoundTest, ASinglePlayEndsByItselfAndItsVoiceReturnsAtTheNextUpdate) {
    ProbeSound* pSound = LoadedTone(1, 20);  // 2000 frames
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
    // Twice the sound's length, so the buffer has run out by itself. No Update has run, which is
    // why the voice is idle to IsPlaying but still in the play list.
    Render(4000);
    EXPECT_EQ(0, pSound->IsPlaying());
    EXPECT_EQ((Indices{0}), pSound->PlayOrder());
    // A pass of zero length is enough: the voice is given back because its buffer reports that it
    // stopped, not because time went by.
    pSound->Update(0.0f);
    EXPECT_EQ((Indices{0}), pSound->FreeOrder());
    EXPECT_EQ(0u, BufferPosition(pSound->Buffer(0)));
}

TEST_F(StaticSoundTest, VoicesEndingInOnePassReturnOldestFirstSoTheNewestIsTakenLast) {
    ProbeSound* pSound = LoadedTone(3, 20);  // 2000 frames
    pSound->SetOverlap(1);
    // Voices 0 and 1 are started, and voice 2 stays free throughout. It therefore remains the next
    // to be taken, ahead of the two that come back.
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
    EXPECT_EQ((Indices{1, 0}), pSound->PlayOrder());
    Render(4000);
    pSound->Update(1.0f);
    // The walk goes from the back of the play list: voice 0 reaches the free list's front first.
    EXPECT_TRUE(pSound->PlayOrder().empty());
    EXPECT_EQ((Indices{2, 0, 1}), pSound->FreeOrder());
    EXPECT_TRUE(pSound->ListsConsistent());
}

TEST_F(StaticSoundTest, AFailedStatusQueryLeavesTheVoiceAloneForThatPass) {
    ProbeSound* pSound = LoadedTone(1);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    pSound->Stop();
    // The arguments after the operation are how many calls to let through first and how many to
    // fail: here the very next status query, once.
    dsound_test::InjectFailure(dsound_test::Op::GetStatus, 0, 1, DSERR_INVALIDCALL);
    // Long enough to finish the whole fade, yet nothing happens. A voice whose status is unknown
    // is skipped, and the pass is not counted in its elapsed time either.
    pSound->Update(2.0f);
    EXPECT_EQ(static_cast<DWORD>(VOICE_STOPPING), pSound->VoiceAt(0).dwState);
    EXPECT_EQ(0.0f, pSound->VoiceAt(0).fFadeElapsed);
    // The query works again, and the fade runs its full two frames from 0.
    pSound->Update(2.0f);
    EXPECT_EQ((Indices{0}), pSound->FreeOrder());
}

// A buffer that will not stop is never forgotten: at the end of its stop fade its voice stays in
// use, stopping (IsPlaying and Stop still reach it), and the next pass stops it; a voice to be
// stolen whose buffer will not stop is not taken, and Play fails with the voice left as it was.
// No voice in the free list ever plays.
TEST_F(StaticSoundTest, ABufferThatWillNotStopKeepsItsVoiceInUseUntilItStops) {
    ProbeSound* pSound = LoadedTone(1);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    pSound->Stop();
    dsound_test::InjectFailure(dsound_test::Op::Stop, 0, 1, DSERR_INVALIDCALL);
    pSound->Update(2.0f);  // the fade's end, whose stop fails
    EXPECT_EQ((Indices{0}), pSound->PlayOrder());
    EXPECT_EQ(static_cast<DWORD>(VOICE_STOPPING), pSound->VoiceAt(0).dwState);
    EXPECT_NE(0u, BufferStatus(pSound->Buffer(0)) & DSBSTATUS_PLAYING);
    EXPECT_EQ(1, pSound->IsPlaying());
    // The elapsed time is already past the fade's end, so a pass of any further length tries the
    // stop again. This time it succeeds, and the voice is rewound and freed.
    pSound->Update(1.0f);
    EXPECT_EQ((Indices{0}), pSound->FreeOrder());
    EXPECT_EQ(0u, BufferStatus(pSound->Buffer(0)) & DSBSTATUS_PLAYING);
    EXPECT_EQ(0u, BufferPosition(pSound->Buffer(0)));
    EXPECT_EQ(0, pSound->IsPlaying());

    // Stealing: the one voice plays, overlap on, so the next Play must steal it.
    pSound->SetOverlap(1);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    Render(FRAMES_PER_PASS);
    dsound_test::InjectFailure(dsound_test::Op::Stop, 0, 1, DSERR_INVALIDCALL);
    // Counted before the refused Play, to show that it gives up before reaching the buffer's own
    // Play.
    const int nPlays = dsound_test::CallCount(dsound_test::Op::Play);
    EXPECT_EQ(E_FAIL, PlayAt(pSound, -300, DSBPLAY_LOOPING));
    EXPECT_EQ(nPlays, dsound_test::CallCount(dsound_test::Op::Play));  // no start was tried
    EXPECT_EQ((Indices{0}), pSound->PlayOrder());
    EXPECT_EQ(static_cast<DWORD>(VOICE_PLAYING), pSound->VoiceAt(0).dwState);
    EXPECT_NE(0u, BufferPosition(pSound->Buffer(0)));  // not rewound either
    EXPECT_TRUE(pSound->ListsConsistent());
}

// The other tests pass time to the sound by hand. Here the device does it: its Update measures the
// frames since its last pass and hands them to the sounds registered with it, so the sound's
// deletion must take it out of that registry.
TEST_F(StaticSoundTest, TheDeviceUpdateDrivesTheFadeUntilTheSoundIsDeleted) {
    ProbeSound* pSound = LoadedTone(1);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    pSound->Stop();
    m_pDevice->Update();  // the first pass measures from the device's construction: 0 frames
    kernel_test::AdvanceFakeCounter(1);
    m_pDevice->Update();
    EXPECT_EQ(-4850, BufferVolume(pSound->Buffer(0)));
    kernel_test::AdvanceFakeCounter(1);
    m_pDevice->Update();
    EXPECT_EQ((Indices{0}), pSound->FreeOrder());
    // Destroys the sound while the device lives on. A pointer left in the registry would be
    // followed by the next device Update.
    m_sounds.clear();
    kernel_test::AdvanceFakeCounter(1);
    m_pDevice->Update();  // a deleted sound is no longer in the registry (ASan would see it)
}

// ---- what is heard ----

TEST_F(StaticSoundTest, ThePlayedSoundIsHeardAtTheLevelItsVolumeSays) {
    for (LONG lVolume : {0L, -100L, -600L, -2000L}) {
        SCOPED_TRACE(lVolume);
        m_sounds.clear();
        ProbeSound* pSound = LoadedTone(1);
        ASSERT_EQ(S_OK, PlayAt(pSound, lVolume, DSBPLAY_LOOPING));
        // The first 2048 frames are left out of the measurement, so the start of the sound does
        // not affect the level. Offsets are doubled because the output holds left and right
        // samples in turn.
        std::vector<int16_t> out = Render(2048 + 4410);
        double dExpected = TONE_AMPLITUDE * GainOf(lVolume);
        // One percent relative, plus 2 sample steps for rounding. At -2000 the gain is 0.1, so
        // rounding weighs more there than at full level.
        EXPECT_NEAR(dExpected, Peak(out, 2048 * 2), dExpected * 0.01 + 2);
    }
}

TEST_F(StaticSoundTest, ASecondPlayFadesTheFirstOutWithinTheStopFadeAndWithoutAClick) {
    ProbeSound* pSound = LoadedTone(2);
    // The largest jump between neighbouring samples in the plain tone. A voice cut off in mid-wave
    // would make a bigger one, so this is the measure for a click.
    const int nToneStep = MaxStep(ToneSamples(1));
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    std::vector<int16_t> out = Render(2 * FRAMES_PER_PASS);
    // Confirms that the first voice is really heard: -100 is a gain of about 0.89, above the 0.85
    // asked for. The later checks for silence would mean nothing otherwise.
    ASSERT_GT(Peak(out, FRAMES_PER_PASS * 2), TONE_AMPLITUDE * 0.85);

    // The second play is silent, so whatever is heard is the first voice leaving.
    ASSERT_EQ(S_OK, PlayAt(pSound, -10000, DSBPLAY_LOOPING));
    // Two passes are the default stop fade. The output is joined to what came before, so a jump at
    // a boundary between renders is found too.
    for (int i = 0; i < 2; ++i) {
        std::vector<int16_t> pass = Pass(pSound);
        out.insert(out.end(), pass.begin(), pass.end());
    }
    std::vector<int16_t> after = Render(2048);
    out.insert(out.end(), after.begin(), after.end());
    EXPECT_EQ((Indices{0}), pSound->FreeOrder());
    EXPECT_LE(MaxStep(out), nToneStep + 2);
    EXPECT_LE(Peak(after, 1024 * 2), 1);  // gone within one mixer period after the fade
}

TEST_F(StaticSoundTest, PanAndFrequencyGivenToPlayReachTheBuffer) {
    ProbeSound* pSound = LoadedTone(1);
    // A pan of 10000 is fully right. DirectSound pans by lowering the other channel, so the right
    // one keeps its full level and the left all but disappears.
    ASSERT_EQ(S_OK, PlayAt(pSound, 0, DSBPLAY_LOOPING, 22050, 10000));
    DWORD dw = 0;
    EXPECT_EQ(DS_OK, pSound->Buffer(0)->GetFrequency(&dw));
    EXPECT_EQ(22050u, dw);
    std::vector<int16_t> out = Render(4096);
    int nLeft = 0, nRight = 0;
    // Starts on an even index and steps by 2, so index i is the left sample and i + 1 the right
    // one of the same frame.
    for (size_t i = 2048 * 2; i < out.size(); i += 2) {
        nLeft = std::max(nLeft, std::abs(static_cast<int>(out[i])));
        nRight = std::max(nRight, std::abs(static_cast<int>(out[i + 1])));
    }
    EXPECT_NEAR(TONE_AMPLITUDE, nRight, TONE_AMPLITUDE * 0.01);
    EXPECT_LE(nLeft, 1);
    // The value recorded in the voice, as opposed to the buffer's own value read above. Play has
    // to set both.
    ASSERT_EQ(S_OK, pSound->GetFrequency(0, &dw));
    EXPECT_EQ(22050u, dw);
}

// ---- loading and its failures ----

TEST_F(StaticSoundTest, AMissingFileReportsOpenAndTheObjectStaysUsable) {
    ProbeSound* pSound = MakeSound(2);
    EXPECT_EQ(E_FAIL, pSound->Load());
    EXPECT_EQ((ReportList{"mmioDescend", "ReadMMIO", "Open"}), m_reports);
    // A reader that failed to open is not kept, so a later Load or refill cannot use it by
    // mistake.
    EXPECT_FALSE(pSound->HasReader());
    // The file appears after the first failure, and the same object loads it: a failed Load leaves
    // nothing behind that blocks another try.
    WriteSound(ToneWave(200));
    m_reports.clear();
    EXPECT_EQ(S_OK, pSound->Load());
    EXPECT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(StaticSoundTest, AnEmptyDataChunkFailsAtBufferCreationWithoutAReport) {
    // No sample data means a buffer size of 0, which the creation call refuses. Load passes that
    // failure on, and the reader it had opened is dropped.
    WriteSound(wave_test::PcmWave(2, RATE, 16, {}));
    ProbeSound* pSound = MakeSound(2);
    HRESULT hr = pSound->Load();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(1, dsound_test::CallCount(dsound_test::Op::CreateSecondaryBuffer));
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(nullptr, pSound->Buffer(0));
    EXPECT_FALSE(pSound->HasReader());
}

TEST_F(StaticSoundTest, DuplicationFailingForVoiceIKeepsTheBuffersBeforeIt) {
    WriteSound(ToneWave(200));
    for (DWORD dwFailing : {1u, 2u}) {
        SCOPED_TRACE(dwFailing);
        m_sounds.clear();
        m_reports.clear();
        dsound_test::Reset();
        ProbeSound* pSound = MakeSound(3);
        // Voice 0 uses the created buffer, so the first duplication belongs to voice 1. Letting
        // dwFailing - 1 calls through makes the failure hit the voice with index dwFailing.
        dsound_test::InjectFailure(dsound_test::Op::DuplicateSoundBuffer, static_cast<int>(dwFailing) - 1, 1,
                                   DSERR_OUTOFMEMORY);
        EXPECT_EQ(DSERR_OUTOFMEMORY, pSound->Load());
        EXPECT_EQ((ReportList{"DuplicateSoundBuffer"}), m_reports);
        // With the failure at voice 2, voices 0 and 1 keep their buffers and voice 2 has none.
        for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(i < dwFailing, pSound->Buffer(i) != nullptr);
        EXPECT_FALSE(pSound->HasReader());
        // The fill comes after the last duplication, so the buffers that remain exist but were not
        // given the sound.
        EXPECT_EQ(0, dsound_test::CallCount(dsound_test::Op::Lock));

        // A refill of the unfilled buffer has nothing to read from: refused, never locked.
        EXPECT_EQ(CO_E_NOTINITIALIZED, pSound->FillBufferWithSound(pSound->Buffer(0)));
        // A lost buffer sends Play down the path of restoring and refilling. The refill fails for
        // want of a reader, and Play returns that error and gives the voice back.
        dsound_test::MarkLost(pSound->Buffer(0));
        m_reports.clear();
        EXPECT_EQ(CO_E_NOTINITIALIZED, PlayAt(pSound, DEMO_VOLUME));
        EXPECT_EQ((ReportList{"FillBufferWithSound"}), m_reports);
        EXPECT_EQ(0, dsound_test::CallCount(dsound_test::Op::Lock));
        EXPECT_EQ((Indices{1, 2, 0}), pSound->FreeOrder());  // voice 0 back at the front
    }
}

TEST_F(StaticSoundTest, ADataChunkLongerThanTheFileFailsTheFillButNotTheLoad) {
    // The header promises twice the bytes that follow. The buffer is made for the promised size,
    // and the read runs out halfway.
    wave_test::Bytes data = wave_test::Samples16(ToneSamples(10));
    WriteSound(wave_test::WaveBuilder()
                   .FmtPcm(2, RATE, 16)
                   .Data(data, {.declaredSize = static_cast<uint32_t>(data.size() * 2)})
                   .Build());
    ProbeSound* pSound = MakeSound(1);
    EXPECT_EQ(S_OK, pSound->Load());
    EXPECT_EQ((ReportList{"mmioinfo.pchNext", "Read"}), m_reports);
    EXPECT_EQ(1, dsound_test::CallCount(dsound_test::Op::Lock));
    // The lock has to be matched by an unlock even though the read failed in between; Load then
    // still succeeds and the sound can be played.
    EXPECT_EQ(1, dsound_test::CallCount(dsound_test::Op::Unlock));
    EXPECT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
}

// Truncated in place while Load reads it (after its first window of data): the read ends where the
// file now ends, with the reports of a file cut short, and the load keeps what it read; never a
// fault in the read.
TEST_F(StaticSoundTest, AFileTruncatedWhileItLoadsLoadsWhatItStillHeld) {
    const wave_test::Bytes data = wave_test::Samples16(ToneSamples(44100));
    WriteSound(wave_test::PcmWave(2, RATE, 16, data));
    const std::string path = m_strDir + "/sound/test.wav";
    // A small window makes the reader advance many times through about 17 MB of data, so the cut
    // falls in the middle of the load.
    mmio_test::SetBuffer(4096);
    bool bTruncated = false;
    mmio_test::SetHook(mmio_test::Op::Advance, [&] {
        if (!bTruncated) {
            // 44 bytes are the header of a plain PCM file (12 for RIFF, 24 for the format chunk, 8
            // for the data chunk's head), which leaves 8192 bytes of samples. The flag makes the
            // cut happen once, though the hook runs at each advance.
            EXPECT_EQ(0, truncate(path.c_str(), 44 + 8192));
        }
        bTruncated = true;
    });
    ProbeSound* pSound = MakeSound(1);
    EXPECT_EQ(S_OK, pSound->Load());
    // The hook holds references to locals of this test, so it is taken out before they go away.
    mmio_test::SetHook(mmio_test::Op::Advance, {});
    EXPECT_TRUE(bTruncated);
    EXPECT_EQ((ReportList{"mmioinfo.pchNext", "Read"}), m_reports);
    EXPECT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
}

TEST_F(StaticSoundTest, AFailedLoadSendsVoicesThatLostTheirBufferBackToTheFreeList) {
    struct Case {
        const char* name;
        bool bMissingFile;  // else duplication fails for voice 1
        Indices play;       // voices left in use, with a buffer
    };
    // With the file missing, both voices lose their buffers and leave the play list. With the
    // duplication for voice 1 failing, voice 0 has its new buffer and stays in use, and only voice
    // 1 goes back.
    const Case cases[] = {{"missing file", true, {}}, {"duplication fails", false, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sounds.clear();
        ProbeSound* pSound = LoadedTone(2);
        pSound->SetOverlap(1);
        ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
        ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
        if (c.bMissingFile) {
            RemoveSound();
        } else {
            dsound_test::InjectFailure(dsound_test::Op::DuplicateSoundBuffer, 0, 1, DSERR_OUTOFMEMORY);
        }
        EXPECT_TRUE(FAILED(pSound->Load()));
        EXPECT_EQ(c.play, pSound->PlayOrder());
        EXPECT_TRUE(pSound->ListsConsistent());
        // None of these may call a missing buffer.
        EXPECT_EQ(0, pSound->IsPlaying());
        EXPECT_EQ(S_OK, pSound->SetVolume(-1, -500, 0.0f));
        EXPECT_EQ(S_OK, pSound->SetPan(-1, 100));
        EXPECT_EQ(S_OK, pSound->SetFrequency(-1, 22050));
        EXPECT_EQ(S_OK, pSound->Rewind());
        pSound->Stop();
        // Voice 0 may still be in the play list with a new buffer that was not started. The passes
        // find it idle and free it.
        pSound->Update(1.0f);
        pSound->Update(1.0f);
        EXPECT_TRUE(pSound->PlayOrder().empty());
        EXPECT_LE(Peak(Render(2048), 1024 * 2), 1);  // the old buffers are gone, and so is their sound
        WriteSound(ToneWave(200));
    }
}

TEST_F(StaticSoundTest, ReleasingTheBuffersFromOutsideLeavesNoVoiceInUseWithoutOne) {
    ProbeSound* pSound = LoadedTone(3);
    pSound->SetOverlap(1);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME, DSBPLAY_LOOPING));
    // Both voices in use lose their buffers here, outside of Load. They must go to the free list
    // in the same step, since the calls below go through the play list and use the buffers of the
    // voices in it.
    pSound->ReleaseVoiceBuffers();
    for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(nullptr, pSound->Buffer(i));
    EXPECT_TRUE(pSound->PlayOrder().empty());
    EXPECT_TRUE(pSound->ListsConsistent());
    // None of these may call a missing buffer.
    EXPECT_EQ(0, pSound->IsPlaying());
    EXPECT_EQ(S_OK, pSound->SetVolume(-1, -500, 0.0f));
    EXPECT_EQ(S_OK, pSound->Stop());
    EXPECT_EQ(S_OK, pSound->Rewind());
    pSound->Update(1.0f);
    // The same answer as before the first Load. A new Load makes the sound playable again.
    EXPECT_EQ(E_FAIL, PlayAt(pSound, DEMO_VOLUME));
    EXPECT_LE(Peak(Render(2048), 1024 * 2), 1);
    ASSERT_EQ(S_OK, pSound->Load());
    EXPECT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(StaticSoundTest, ASecondLoadWhileVoicesPlayReplacesTheSound) {
    ProbeSound* pSound = LoadedTone(2);
    ASSERT_EQ(S_OK, PlayAt(pSound, 0, DSBPLAY_LOOPING));
    Render(2048);
    // Half the amplitude, so the last check can tell the new sound from the old one.
    WriteSound(ToneWave(200, TONE_AMPLITUDE / 2));
    ASSERT_EQ(S_OK, pSound->Load());
    // IsPlaying asks the new buffers, which nobody has started; the play list still shows voice 0
    // from before the Load.
    EXPECT_EQ(0, pSound->IsPlaying());
    EXPECT_EQ((Indices{0}), pSound->PlayOrder());  // until the next Update sees the new buffer idle
    EXPECT_LE(Peak(Render(2048), 1024 * 2), 1);
    pSound->Update(1.0f);
    EXPECT_EQ((Indices{1, 0}), pSound->FreeOrder());
    ASSERT_EQ(S_OK, PlayAt(pSound, 0, DSBPLAY_LOOPING));
    // Voice 0 was given back behind voice 1, so voice 1 is the next one used.
    EXPECT_EQ((Indices{1}), pSound->PlayOrder());
    EXPECT_NEAR(TONE_AMPLITUDE / 2, Peak(Render(4096), 2048 * 2), TONE_AMPLITUDE * 0.01);
}

// The fill reads on after a rewind that fails, from where the reader stood: at Load that is the first
// data byte (Open has just found it), so the buffer holds the data; at the refill of a lost buffer it
// is the end of the data (Load read it all), so the buffer becomes silence of the sample size. Only
// the reader speaks.
TEST_F(StaticSoundTest, AFillReadsOnAfterAFailedRewind) {
    struct Case {
        const char* name;
        bool bLostRefill;  // else the fill of Load
        mmio_test::Op op;
        WORD wBits;
        ReportList reports;
    };
    // Open makes one seek and three descents (RIFF, "fmt ", "data") before Load's fill.
    const Case cases[] = {
        {"Load, the rewind's seek fails", false, mmio_test::Op::Seek, 16, {"mmioSeek"}},
        {"Load, the rewind's chunk search fails", false, mmio_test::Op::Descend, 8, {"mmioDescend"}},
        {"a lost buffer's refill, 16-bit", true, mmio_test::Op::Descend, 16, {"mmioDescend"}},
        {"a lost buffer's refill, 8-bit", true, mmio_test::Op::Seek, 8, {"mmioSeek"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sounds.clear();
        mmio_test::Reset();
        const wave_test::Bytes data = wave_test::Pattern(4000, 1);
        WriteSound(wave_test::PcmWave(1, RATE, c.wBits, data));
        ProbeSound* pSound = MakeSound(1);
        m_reports.clear();
        if (c.bLostRefill) {
            ASSERT_EQ(S_OK, pSound->Load());
            dsound_test::MarkLost(pSound->Buffer(0));
            // Load has already made its own seeks and descents, so the next call of either kind is
            // the refill's rewind.
            mmio_test::InjectFailure(c.op);
            EXPECT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
        } else {
            // Lets the calls made by Open pass, one seek or three descents, so that the failure
            // hits the rewind just before the fill and not the opening of the file.
            mmio_test::InjectFailure(c.op, c.op == mmio_test::Op::Seek ? 1 : 3);
            EXPECT_EQ(S_OK, pSound->Load());
        }
        EXPECT_EQ(c.reports, m_reports);
        void* p = nullptr;
        DWORD dw = 0;
        // Locks the whole buffer to read back what the fill wrote. The bytes are copied before the
        // unlock because the pointer is valid only until then.
        ASSERT_EQ(DS_OK, pSound->Buffer(0)->Lock(0, 4000, &p, &dw, nullptr, nullptr, 0));
        ASSERT_EQ(4000u, dw);
        const wave_test::Bytes bytes(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + dw);
        pSound->Buffer(0)->Unlock(p, dw, nullptr, 0);
        // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit PCM is signed and silent at
        // 0. Zeros in an 8-bit buffer would be a full negative level.
        const uint8_t bySilence = c.wBits == 8 ? 0x80 : 0x00;
        EXPECT_EQ(c.bLostRefill ? wave_test::Bytes(4000, bySilence) : data, bytes);
    }
}

// ---- lost buffers ----

TEST_F(StaticSoundTest, ALostBufferIsRestoredAndRefilledByPlay) {
    ProbeSound* pSound = LoadedTone(2);
    dsound_test::MarkLost(pSound->Buffer(0));
    // Play should add exactly one lock to this count: the single refill after the restore.
    int nLocks = dsound_test::CallCount(dsound_test::Op::Lock);
    ASSERT_EQ(S_OK, PlayAt(pSound, 0, DSBPLAY_LOOPING));
    EXPECT_EQ(nLocks + 1, dsound_test::CallCount(dsound_test::Op::Lock));
    EXPECT_NEAR(TONE_AMPLITUDE, Peak(Render(4096), 2048 * 2), TONE_AMPLITUDE * 0.01);
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(0, kernel_test::SleepCalls());
}

TEST_F(StaticSoundTest, RestoreIsRetriedEveryTenMillisecondsForAboutHalfASecond) {
    struct Case {
        int nFailing;
        HRESULT hrPlay;
        int nSleeps;
    };
    // Each failed restore is followed by one wait, up to the limit. With as many failures as
    // waits, the try after the last wait succeeds; one failure more and Play gives up with the
    // buffer still lost, having waited no longer.
    const Case cases[] = {
        {3, S_OK, 3},
        {STATIC_RESTORE_MAX_WAITS, S_OK, STATIC_RESTORE_MAX_WAITS},
        {STATIC_RESTORE_MAX_WAITS + 1, DSERR_BUFFERLOST, STATIC_RESTORE_MAX_WAITS},
        {100000, DSERR_BUFFERLOST, STATIC_RESTORE_MAX_WAITS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nFailing);
        m_sounds.clear();
        m_reports.clear();
        dsound_test::Reset();
        // Installed again for each case, so the sleeps counted below are this case's alone.
        kernel_test::InstallCountingSleep();
        ProbeSound* pSound = LoadedTone(1);
        dsound_test::MarkLost(pSound->Buffer(0));
        dsound_test::RestoreKeepsFailing(c.nFailing);
        EXPECT_EQ(c.hrPlay, PlayAt(pSound, DEMO_VOLUME));
        EXPECT_EQ(c.nSleeps, kernel_test::SleepCalls());
        EXPECT_EQ(10u * c.nSleeps, kernel_test::SleptMilliseconds());
        if (SUCCEEDED(c.hrPlay)) {
            EXPECT_TRUE(m_reports.empty());
            EXPECT_EQ((Indices{0}), pSound->PlayOrder());
            // Restored late, refilled all the same.
            EXPECT_NEAR(TONE_AMPLITUDE * GainOf(DEMO_VOLUME), Peak(Render(4096), 2048 * 2),
                        TONE_AMPLITUDE * 0.01);
        } else {
            EXPECT_EQ((ReportList{"RestoreBuffer"}), m_reports);
            // Giving up must not cost the pool a voice: the one taken for this Play is free again.
            EXPECT_EQ((Indices{0}), pSound->FreeOrder());
        }
    }
}

// An outage of the output device loses nothing: a one-shot playing when it starts goes on unheard,
// ends and gives its voice back; a Play meanwhile starts at once (nothing to restore or refill, no
// wait) and is heard, from where it has got to, once the device is back.
TEST_F(StaticSoundTest, AnOutageLosesNothingAndAPlayDuringItIsHeardWhereItGotTo) {
    ProbeSound* pSound = LoadedTone(1, 20);  // 2000 frames
    ASSERT_EQ(S_OK, PlayAt(pSound, 0));
    Render(512);
    dsound_test::DeviceGone(m_pDS);
    // Compared with the whole status, not just the playing bit, so a buffer marked as lost would
    // fail here.
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING}, BufferStatus(pSound->Buffer(0)));
    // 512 + 2048 frames are more than the sound's 2000, so it runs out during the outage. The
    // position moves on even though the output is silent.
    EXPECT_EQ(0, Peak(Render(2048)));
    EXPECT_EQ(0u, BufferStatus(pSound->Buffer(0)));  // ended, in silence
    pSound->Update(0.0f);
    EXPECT_EQ((Indices{0}), pSound->FreeOrder());

    const int nLocks = dsound_test::CallCount(dsound_test::Op::Lock);
    ASSERT_EQ(S_OK, PlayAt(pSound, 0, DSBPLAY_LOOPING));
    EXPECT_EQ(0, kernel_test::SleepCalls());
    EXPECT_EQ(nLocks, dsound_test::CallCount(dsound_test::Op::Lock));  // nothing to refill
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ((Indices{0}), pSound->PlayOrder());
    EXPECT_EQ(0, Peak(Render(1024)));
    dsound_test::DeviceBack(m_pDS);
    const std::vector<int16_t> tone = ToneSamples(20);
    // The loop has run 1024 unheard frames, so it is heard from frame 1024: the remaining 976
    // frames, then the first 1024 again, 2000 in all. Volume 0 leaves the samples unchanged, which
    // allows an exact comparison.
    std::vector<int16_t> expected(tone.begin() + 2 * 1024, tone.end());
    expected.insert(expected.end(), tone.begin(), tone.begin() + 2 * 1024);
    EXPECT_EQ(expected, Render(2000));
}

TEST_F(StaticSoundTest, FillAndRestoreRefuseAMissingBuffer) {
    ProbeSound* pSound = LoadedTone(1);
    // Neither TRUE nor FALSE, so the check below shows that the call wrote the flag. S_FALSE means
    // the buffer was not lost and needs no refill.
    BOOL b = 7;
    EXPECT_EQ(CO_E_NOTINITIALIZED, pSound->RestoreBuffer(nullptr, &b));
    EXPECT_EQ(CO_E_NOTINITIALIZED, pSound->FillBufferWithSound(nullptr));
    EXPECT_EQ(S_FALSE, pSound->RestoreBuffer(pSound->Buffer(0), &b));
    EXPECT_EQ(FALSE, b);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(StaticSoundTest, FailuresInsidePlayReturnTheVoiceToTheFreeList) {
    struct Case {
        dsound_test::Op op;
        bool bLost;
        HRESULT hr;
        ReportList reports;
    };
    // The buffer's own Play failing gives no report, just the error. A lock happens inside Play
    // only for a refill, so that case needs a lost buffer first.
    const Case cases[] = {
        {dsound_test::Op::Play, false, DSERR_INVALIDCALL, {}},
        {dsound_test::Op::GetStatus, false, DSERR_INVALIDCALL, {"GetStatus", "RestoreBuffer"}},
        {dsound_test::Op::Lock, true, DSERR_INVALIDCALL, {"Lock", "FillBufferWithSound"}},
    };
    for (const Case& c : cases) {
        m_sounds.clear();
        ProbeSound* pSound = LoadedTone(2);
        if (c.bLost) dsound_test::MarkLost(pSound->Buffer(0));
        m_reports.clear();
        // AcquireVoice's own status query comes first; the failure hits the one after it.
        dsound_test::InjectFailure(c.op, c.op == dsound_test::Op::GetStatus ? 1 : 0, 1, c.hr);
        EXPECT_EQ(c.hr, PlayAt(pSound, DEMO_VOLUME));
        EXPECT_EQ(c.reports, m_reports);
        // Voice 0 was taken and given back, so it now stands behind voice 1. Its state must be
        // idle again as well, or the list and the state would disagree.
        EXPECT_EQ((Indices{1, 0}), pSound->FreeOrder());  // voice 0 back at the front
        EXPECT_EQ(static_cast<DWORD>(VOICE_IDLE), pSound->VoiceAt(0).dwState);
        dsound_test::Reset();
    }
}

// ---- per-voice control ----

TEST_F(StaticSoundTest, SettersAndGettersAddressOneVoiceOrEveryVoice) {
    // Three voices: 0 and 1 in use, 2 idle.
    struct Case {
        int nIndex;
        HRESULT hrSet;
        HRESULT hrGet;
        std::vector<bool> addressed;
    };
    // For a setter, an index outside 0 to 2 addresses all voices and gives S_OK, although the idle
    // one merely records the value. A getter needs one voice in use, so the same indices give
    // E_FAIL. Both extremes of int are included because the index is compared with an unsigned
    // voice count.
    const Case cases[] = {
        {0, S_OK, S_OK, {true, false, false}},       {1, S_OK, S_OK, {false, true, false}},
        {2, E_FAIL, E_FAIL, {false, false, true}},  // idle: recorded, not applied
        {-1, S_OK, E_FAIL, {true, true, true}},      {3, S_OK, E_FAIL, {true, true, true}},  // m_dwVoices
        {INT_MIN, S_OK, E_FAIL, {true, true, true}}, {INT_MAX, S_OK, E_FAIL, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nIndex);
        m_sounds.clear();
        ProbeSound* pSound = LoadedTone(3);
        pSound->SetOverlap(1);
        ASSERT_EQ(S_OK, PlayAt(pSound, -100, DSBPLAY_LOOPING, 44100, -1000));
        ASSERT_EQ(S_OK, PlayAt(pSound, -100, DSBPLAY_LOOPING, 44100, -1000));

        EXPECT_EQ(c.hrSet, pSound->SetVolume(c.nIndex, -700, 0.0f));
        EXPECT_EQ(c.hrSet, pSound->SetPan(c.nIndex, 2500));
        EXPECT_EQ(c.hrSet, pSound->SetFrequency(c.nIndex, 22050));
        for (DWORD i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            Voice& v = pSound->VoiceAt(i);
            bool bInUse = i < 2;
            // An addressed voice has the new value recorded whether in use or not; one not
            // addressed keeps what Play gave it, or its initial value if it was never played.
            EXPECT_EQ(c.addressed[i] ? -700 : (bInUse ? -100 : 0), v.lVolume);
            EXPECT_EQ(c.addressed[i] ? 2500 : (bInUse ? -1000 : 0), v.lPan);
            EXPECT_EQ(c.addressed[i] ? 22050u : (bInUse ? 44100u : 0xFFFFFFFFu), v.dwFrequency);
            LONG lVolume = 1, lPan = 1;
            DWORD dwFrequency = 1;
            pSound->Buffer(i)->GetVolume(&lVolume);
            pSound->Buffer(i)->GetPan(&lPan);
            pSound->Buffer(i)->GetFrequency(&dwFrequency);
            // Reaching the buffer takes both: the voice was addressed and is in use. An idle voice
            // needs no such call, as the next Play brings its own settings.
            bool bApplied = c.addressed[i] && bInUse;
            if (bInUse) {
                EXPECT_EQ(bApplied ? -700 : -100, lVolume);
                EXPECT_EQ(bApplied ? 2500 : -1000, lPan);
                EXPECT_EQ(bApplied ? 22050u : 44100u, dwFrequency);
            } else {
                EXPECT_EQ(0, lVolume);  // never touched
                EXPECT_EQ(0, lPan);
            }
        }

        // 99 is none of the values set above, so finding it unchanged after a failed getter shows
        // that the output was not written.
        LONG lVolume = 99, lPan = 99;
        DWORD dwFrequency = 99;
        EXPECT_EQ(c.hrGet, pSound->GetVolume(c.nIndex, &lVolume));
        EXPECT_EQ(c.hrGet, pSound->GetPan(c.nIndex, &lPan));
        EXPECT_EQ(c.hrGet, pSound->GetFrequency(c.nIndex, &dwFrequency));
        EXPECT_EQ(SUCCEEDED(c.hrGet) ? -700 : 99, lVolume);
        EXPECT_EQ(SUCCEEDED(c.hrGet) ? 2500 : 99, lPan);
        EXPECT_EQ(SUCCEEDED(c.hrGet) ? 22050u : 99u, dwFrequency);
    }
}

TEST_F(StaticSoundTest, GetFrequencyGivesAllOnesAfterAPlayThatLeftTheFrequencyAlone) {
    ProbeSound* pSound = LoadedTone(1);
    ASSERT_EQ(S_OK, PlayAt(pSound, DEMO_VOLUME));
    DWORD dw = 0;
    ASSERT_EQ(S_OK, pSound->GetFrequency(0, &dw));
    EXPECT_EQ(0xFFFFFFFFu, dw);
    EXPECT_EQ(DS_OK, pSound->Buffer(0)->GetFrequency(&dw));
    EXPECT_EQ(RATE, dw);  // the file's rate
}

TEST_F(StaticSoundTest, ARampOnAnIdleVoiceIsRecordedOnly) {
    ProbeSound* pSound = LoadedTone(2);
    EXPECT_EQ(E_FAIL, pSound->SetVolume(0, -500, 0.0f));
    // An idle voice gets no ramp: the target is recorded at once and the length stays 0. A ramp
    // kept here could otherwise start moving the volume of a later Play.
    EXPECT_EQ(E_FAIL, pSound->SetVolume(1, -500, 4.0f));
    EXPECT_EQ(-500, pSound->VoiceAt(1).lVolume);
    EXPECT_EQ(0.0f, pSound->VoiceAt(1).fRampLength);
    EXPECT_EQ(0, dsound_test::CallCount(dsound_test::Op::SetVolume));
}

}  // namespace
}  // namespace static_test
