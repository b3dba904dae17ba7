// StaticSound's play from a frame and its end callback, against the offline output: where the play
// starts, which ends call back (only a voice heard to its end), how often, on which thread.
#include <thread>

#include "tests/soundlib/static_sound_fixture.h"
#include "tests/soundlib/stream_sound_fixture.h"

namespace static_test {
namespace {

using stream_test::CountingWave;
using stream_test::Decode;
using stream_test::Periods;
using stream_test::SILENT;

// A little over four passes of 735 output frames, so a few passes are enough to hear the sound
// out.
constexpr DWORD FRAMES = 3000;

struct EndLog {
    int nCalls = 0;
    std::thread::id thread;
    SoundObject* pSound = nullptr;
    // What the callback does: nothing, or play the sound again.
    bool bPlayAgain = false;
};

// Runs inside the sound's Update. With bPlayAgain set, it calls Play while that Update is still at
// work, which is the re-entry the last test checks. The cast holds because these tests register it
// on StaticSound objects only.
void OnEnd(SoundObject* pSound, void* pContext) {
    auto* log = static_cast<EndLog*>(pContext);
    ++log->nCalls;
    log->thread = std::this_thread::get_id();
    log->pSound = pSound;
    if (log->bPlayAgain) static_cast<StaticSound*>(pSound)->Play();
}

class StaticSoundEndTest : public StaticSoundTest {
protected:
    // Uses EXPECT for the load because the ASSERT macros need a function that returns void.
    ProbeSound* LoadedCounting(DWORD dwVoices) {
        WriteSound(CountingWave(FRAMES));
        ProbeSound* pSound = MakeSound(dwVoices);
        EXPECT_EQ(S_OK, pSound->Load());
        return pSound;
    }
};

TEST_F(StaticSoundEndTest, PlayFromStartsAtTheFrameAndPlaysOnToTheEnd) {
    for (DWORD dwFrame : {0u, 1u, 1234u, FRAMES - 1}) {
        SCOPED_TRACE(dwFrame);
        // Destroys the sound of the previous round, so that the output decoded below comes from
        // this round's sound alone.
        m_sounds.clear();
        ProbeSound* pSound = LoadedCounting(1);
        ASSERT_EQ(S_OK, pSound->PlayFrom(dwFrame));
        const std::vector<long> idx = Decode(Render(Periods(FRAMES + 1024)));  // a play starts on a period
        // For dwFrame 1234, output frame 0 must decode to 1234 and output frame 1765 to 2999, the
        // last of the sound; silence is required from 1766 on. The start at FRAMES - 1 leaves a
        // single audible frame.
        for (DWORD f = 0; f < FRAMES - dwFrame; ++f) ASSERT_EQ(static_cast<long>(dwFrame + f), idx[f]) << f;
        for (size_t f = FRAMES - dwFrame; f < idx.size(); ++f) ASSERT_EQ(SILENT, idx[f]) << f;
    }
}

TEST_F(StaticSoundEndTest, PlayFromALoopingPlayStartsAtTheFrameThenLoopsTheWholeSound) {
    ProbeSound* pSound = LoadedCounting(1);
    ASSERT_EQ(S_OK, pSound->PlayFrom(2500, DSBPLAY_LOOPING));
    const std::vector<long> idx = Decode(Render(2 * FRAMES));
    // Output frames 0 to 499 carry 2500 to 2999, and output frame 500 must be frame 0: the loop
    // goes back to the start of the sound, not to the frame the play began at.
    for (DWORD f = 0; f < 2 * FRAMES; ++f) ASSERT_EQ(static_cast<long>((2500 + f) % FRAMES), idx[f]) << f;
}

TEST_F(StaticSoundEndTest, PlayFromPastTheEndOrWithoutASoundIsRefusedAndChangesNothing) {
    ProbeSound* pEmpty = MakeSound(1, "sound\\missing.wav");
    // Frame 0 is refused here for want of a loaded sound, so the result is E_FAIL and not the
    // E_INVALIDARG of a bad frame.
    EXPECT_EQ(E_FAIL, pEmpty->PlayFrom(0));
    ProbeSound* pSound = LoadedCounting(1);
    ASSERT_EQ(S_OK, pSound->Play(0, DSBPLAY_LOOPING));
    // FRAMES itself is the first invalid index, since the last frame is 2999. The pool has one
    // voice and it is looping, so a refused play that had already taken it would show in the two
    // checks below.
    for (DWORD dwFrame : {FRAMES, FRAMES + 1, 0xFFFFFFFFu})
        EXPECT_EQ(E_INVALIDARG, pSound->PlayFrom(dwFrame));
    EXPECT_EQ(1, pSound->IsPlaying());
    EXPECT_EQ(VOICE_PLAYING, pSound->VoiceAt(0).dwState);
}

// How a voice stops, and whether that is the end of the sound.
TEST_F(StaticSoundEndTest, OnlyAVoiceHeardToItsEndCallsBack) {
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*act)(ProbeSound*);
        int nCalls;
    } cases[] = {
        {"heard to its end", [](ProbeSound*) {}, 1},
        {"stopped with the stop fade", [](ProbeSound* p) { p->Stop(); }, 0},
        {"halted by a stop fade of 0",
         [](ProbeSound* p) {
             p->SetStopFade(0.0f);
             p->Stop();
         },
         0},
        {"stolen by the next play",
         [](ProbeSound* p) {
             p->SetStopFade(0.0f);
             // The pool has one voice, so this play has to take it from the first. The one
             // expected call belongs to this second play, whose silent volume does not keep it
             // from being heard to its end; the stolen play adds none.
             p->Play(0, 0, SOUND_VOLUME_SILENT);  // heard to its end too
         },
         1},
        {"reloaded", [](ProbeSound* p) { p->Load(); }, 0},
        {"released", [](ProbeSound* p) { p->ReleaseVoiceBuffers(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sounds.clear();
        ProbeSound* pSound = LoadedCounting(1);
        EndLog log;
        pSound->SetEndCallback(OnEnd, &log);
        ASSERT_EQ(S_OK, pSound->Play());
        // Puts each action in the middle of the sound, at about 1024 of its 3000 frames.
        Render(1024);
        c.act(pSound);
        // Pass updates before it renders, so the last Update comes after 7 * 735 = 5145 more
        // frames, enough even for a play that began anew in the action.
        for (int i = 0; i < 8; ++i) Pass(pSound);  // well past the end
        EXPECT_EQ(c.nCalls, log.nCalls);
    }
}

TEST_F(StaticSoundEndTest, EachVoiceEndingCallsBackOnceOnTheUpdatingThreadNeverALoopingOne) {
    ProbeSound* pSound = LoadedCounting(3);
    pSound->SetOverlap(1);
    EndLog log;
    pSound->SetEndCallback(OnEnd, &log);
    ASSERT_EQ(S_OK, pSound->Play());
    ASSERT_EQ(S_OK, pSound->PlayFrom(FRAMES / 2));
    ASSERT_EQ(S_OK, pSound->Play(0, DSBPLAY_LOOPING));
    // Renders 2100 frames: the play from frame 1500 has run out, while the one from frame 0 still
    // has some 900 to go. The extra 600 allow for a play that starts late, on a period.
    Render(FRAMES / 2 + 600);
    EXPECT_EQ(0, log.nCalls);  // nothing is called back before an Update
    pSound->Update(1.0f);
    EXPECT_EQ(1, log.nCalls);
    Render(FRAMES);
    // The first of these Updates can report the second ending; the others show that a voice is not
    // reported twice.
    for (int i = 0; i < 4; ++i) pSound->Update(1.0f);
    EXPECT_EQ(2, log.nCalls);
    EXPECT_EQ(std::this_thread::get_id(), log.thread);
    EXPECT_EQ(pSound, log.pSound);
    EXPECT_EQ(1, pSound->IsPlaying());  // the looping voice plays on

    // Through the device's Update, as a program has it.
    pSound->Stop();
    // Gives the stopped looping voice time to fade out before the next play.
    for (int i = 0; i < 4; ++i) Pass(pSound);
    pSound->SetEndCallback(nullptr, nullptr);
    ASSERT_EQ(S_OK, pSound->Play());
    Render(FRAMES + 600);
    m_pDevice->Update();
    // The count stays at 2 although another play has ended, because the callback was removed
    // before it.
    EXPECT_EQ(2, log.nCalls);
}

TEST_F(StaticSoundEndTest, TheCallbackMayPlayTheSoundAgain) {
    ProbeSound* pSound = LoadedCounting(2);
    EndLog log;
    log.bPlayAgain = true;
    pSound->SetEndCallback(OnEnd, &log);
    ASSERT_EQ(S_OK, pSound->Play());
    // In each round the render runs the current play out, and the single Update both reports that
    // end and, through the callback, starts the next play. That is why one voice is playing again
    // as soon as Update returns. The lists are checked because Play takes its voice from the free
    // list in the middle of that Update.
    for (int n = 1; n <= 3; ++n) {
        Render(FRAMES + 600);
        pSound->Update(1.0f);
        EXPECT_EQ(n, log.nCalls);
        EXPECT_EQ(1, pSound->IsPlaying());
        EXPECT_TRUE(pSound->ListsConsistent());
    }
}

}  // namespace
}  // namespace static_test
