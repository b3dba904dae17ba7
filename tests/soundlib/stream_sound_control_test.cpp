// StreamSound's playback control: the volumes of fades and ramps frame by frame, and the state
// machine of Play, Stop, Pause, FadeOut and Update.
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "tests/soundlib/stream_sound_fixture.h"

namespace stream_test {
namespace {

class StreamControlTest : public StreamSoundTest {
protected:
    StreamSound* Stream() { return CountingStream(3 * RING_FRAMES, TRUE); }
    // Update(1.0) n times; the buffer's volume after each.
    static std::vector<LONG> Frames(StreamSound* p, int n) {
        std::vector<LONG> v;
        for (int i = 0; i < n; ++i) {
            p->Update(1.0f);
            v.push_back(BufferVolume(p));
        }
        return v;
    }
};

// The fade-in's terms are each rounded to float and added in double: -9944 after one frame (a
// float sum would give -9945).
TEST_F(StreamControlTest, FadeInRisesFromSilenceToTheSetVolume) {
    StreamSound* p = Stream();
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 180));
    EXPECT_EQ(STREAM_FADEIN, probe.State());
    EXPECT_EQ(-10000, BufferVolume(p));
    const std::vector<LONG> v = Frames(p, 180);
    const std::map<int, LONG> want = {{1, -9944}, {45, -7525}, {90, -5050}, {179, -155}, {180, -100}};
    for (const auto& [frame, volume] : want) EXPECT_EQ(volume, v[frame - 1]) << frame;
    // Elapsed equal to the length is still the fade-in; the 181st Update ends it.
    EXPECT_EQ(STREAM_FADEIN, probe.State());
    p->Update(1.0f);
    EXPECT_EQ(STREAM_PLAYING, probe.State());
    EXPECT_EQ(-100, BufferVolume(p));
    EXPECT_EQ(180.0f, probe.FadeElapsed());
}

// A fade-out started during a fade-in starts at the level reached: 45 of 180 frames in, it begins
// at 135 of 180 and the level stays at -7525.
TEST_F(StreamControlTest, FadeOutDuringAFadeInStartsAtTheLevelReached) {
    StreamSound* p = Stream();
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 180));
    ASSERT_EQ(-7525, Frames(p, 45).back());
    p->FadeOut(180);
    EXPECT_EQ(STREAM_FADEOUT, probe.State());
    EXPECT_EQ(135.0f, probe.FadeElapsed());
    EXPECT_EQ(180.0f, probe.FadeLength());
    p->Update(0.0f);
    EXPECT_EQ(-7525, BufferVolume(p));
    EXPECT_EQ(-7580, Frames(p, 1).back());
}

TEST_F(StreamControlTest, FadeOutFallsToSilenceThenStopsAndRewindsWithoutAFinalWrite) {
    StreamSound* p = Stream();
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
    Render(4 * PERIOD, p);
    p->FadeOut(180);
    const std::vector<LONG> v = Frames(p, 179);
    EXPECT_EQ(-155, v[0]);
    EXPECT_EQ(-5050, v[89]);
    EXPECT_EQ(-9944, v[178]);
    EXPECT_EQ(STREAM_FADEOUT, probe.State());
    p->Update(1.0f);
    EXPECT_EQ(STREAM_STOPPED, probe.State());
    EXPECT_EQ(-9944, BufferVolume(p));
    EXPECT_FALSE(BufferPlaying(p));
    EXPECT_EQ(0u, BufferPosition(p));
}

// A fade of no length feeds no division into a volume: it is over at the next Update, also when
// the elapsed frames are negative (the device passes those on unchanged).
TEST_F(StreamControlTest, AFadeOutOfNoLengthStopsAtTheNextUpdate) {
    for (int nFadeIn : {0, 30}) {  // from playing, and converted from a fade-in
        for (float fFrames : {1.0f, 0.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << nFadeIn << " " << fFrames);
            StreamSound* p = Stream();
            StreamSoundProbe probe(p);
            ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, nFadeIn));
            p->Update(1.0f);
            p->FadeOut(0);
            EXPECT_EQ(STREAM_FADEOUT, probe.State());
            EXPECT_FALSE(std::isnan(probe.FadeElapsed()));
            p->Update(fFrames);
            EXPECT_EQ(STREAM_STOPPED, probe.State());
            EXPECT_FALSE(BufferPlaying(p));
            Destroy(p);
        }
    }
}

TEST_F(StreamControlTest, RampsMoveTheVolumeOverTheirFrames) {
    struct Case {
        LONG lFrom;
        LONG lTo;
        std::vector<LONG> want;
    };
    const Case cases[] = {
        {-100, -9600, {-1683, -3266, -4850, -6433, -8016, -9600}},
        {-100, 0, {-83, -66, -50, -33, -16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lTo);
        StreamSound* p = Stream();
        ASSERT_EQ(S_OK, p->Play(0, 0, c.lFrom, 0xFFFFFFFF, 0, 0));
        p->SetVolume(c.lTo, 6.0f);
        EXPECT_EQ(c.lFrom, BufferVolume(p));  // nothing written until Update
        EXPECT_EQ(c.want, Frames(p, 6));
        EXPECT_EQ(0.0f, StreamSoundProbe(p).RampLength());
        Destroy(p);
    }
}

// The members the design leaves unset start at 0: a ramp before the first Play starts from 0.
TEST_F(StreamControlTest, ARampBeforeTheFirstPlayStartsFromVolumeZero) {
    StreamSound* p = Stream();
    p->SetVolume(-9600, 6.0f);
    EXPECT_EQ((std::vector<LONG>{-1600, -3200}), Frames(p, 2));
    EXPECT_EQ(STREAM_READY, StreamSoundProbe(p).State());
}

TEST_F(StreamControlTest, SetVolumeAtOnceDuringAFadeBecomesTheFadesTarget) {
    StreamSound* p = Stream();
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 180));
    Frames(p, 45);
    p->SetVolume(-3000, 0.0f);
    EXPECT_EQ(-7525, BufferVolume(p));
    EXPECT_EQ(-8211, Frames(p, 1).back());
}

TEST_F(StreamControlTest, SetVolumeAtOnceDuringARampIsWrittenAndTheRampGoesOn) {
    StreamSound* p = Stream();
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
    p->SetVolume(-9600, 6.0f);
    Frames(p, 2);
    p->SetVolume(-500, 0.0f);
    EXPECT_EQ(-500, BufferVolume(p));
    EXPECT_EQ((std::vector<LONG>{-4850, -6433, -8016, -9600}), Frames(p, 4));
}

TEST_F(StreamControlTest, PlayWhilePlayingRestartsWithTheNewArgumentsAndCancelsTheRamp) {
    StreamSound* p = Stream();
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
    p->SetVolume(-9600, 6.0f);
    Frames(p, 2);
    ASSERT_EQ(S_OK, p->Play(0, 0, -700, 22050, -2500, 0));
    EXPECT_EQ((std::vector<LONG>{-700, -700}), Frames(p, 2));
    DWORD dwFrequency = 0;
    LONG lPan = 0;
    StreamSoundProbe(p).Buffer()->GetFrequency(&dwFrequency);
    StreamSoundProbe(p).Buffer()->GetPan(&lPan);
    EXPECT_EQ(22050u, dwFrequency);
    EXPECT_EQ(-2500, lPan);
    // 0xFFFFFFFF leaves the frequency as it was.
    ASSERT_EQ(S_OK, p->Play(0, 0, -700, 0xFFFFFFFF, 0, 0));
    StreamSoundProbe(p).Buffer()->GetFrequency(&dwFrequency);
    EXPECT_EQ(22050u, dwFrequency);
}

// Volumes far outside -10000..0 and absurd frame counts give defined volumes, never an undefined
// float-to-integer conversion.
TEST_F(StreamControlTest, ExtremeVolumesAndFramesGiveDefinedVolumes) {
    const LONG lMax = std::numeric_limits<LONG>::max();
    const LONG lMin = std::numeric_limits<LONG>::min();
    StreamSound* p = Stream();
    StreamSoundProbe probe(p);
    // A ramp from and to the largest volume: the rounded terms add up to 2^31.
    p->SetVolume(lMax, 0.0f);
    p->SetVolume(lMax, 3.0f);
    p->Update(1.0f);
    EXPECT_EQ(lMax, probe.Volume());
    p->SetVolume(lMin, 0.0f);
    p->SetVolume(lMin, 3.0f);
    p->Update(1.0f);
    EXPECT_EQ(lMin, probe.Volume());
    // A frame count that is not a number ends a ramp and leaves a fade-in silent.
    p->SetVolume(-100, 0.0f);
    p->SetVolume(-500, 3.0f);
    p->Update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(-500, probe.Volume());
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 60));
    p->Update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(-10000, BufferVolume(p));
}

// Every row of the state table, one fresh stream per row.
TEST_F(StreamControlTest, StateTable) {
    using Step = std::function<HRESULT(StreamSound*)>;
    const Step play = [](StreamSound* p) { return p->Play(0, 0, -100, 0xFFFFFFFF, 0, 0); };
    const Step playFade = [](StreamSound* p) { return p->Play(0, 0, -100, 0xFFFFFFFF, 0, 180); };
    const Step stop = [](StreamSound* p) { return p->Stop(); };
    const Step pause = [](StreamSound* p) { return p->Pause(); };
    const Step fadeOut = [](StreamSound* p) {
        p->FadeOut(180);
        return S_OK;
    };
    const Step pastFade = [](StreamSound* p) {
        p->Update(200.0f);
        return S_OK;
    };
    const Step update = [](StreamSound* p) {
        p->Update(1.0f);
        return S_OK;
    };
    constexpr DWORD ANY = 0xFFFF;
    struct Row {
        const char* name;
        std::vector<Step> arrange;
        Step act;
        HRESULT hr;
        DWORD dwState;
        DWORD dwPending;
        bool bPlaying;
    };
    const std::vector<Row> rows = {
        {"ready, Play", {}, play, S_OK, STREAM_PLAYING, ANY, true},
        {"ready, Play with a fade-in", {}, playFade, S_OK, STREAM_FADEIN, ANY, true},
        {"ready, Stop", {}, stop, S_OK, STREAM_READY, ANY, false},
        {"ready, Pause", {}, pause, S_OK, STREAM_READY, ANY, false},
        {"ready, FadeOut", {}, fadeOut, S_OK, STREAM_READY, ANY, false},
        {"playing, Play", {play}, play, S_OK, STREAM_PLAYING, ANY, true},
        {"playing, Play with a fade-in", {play}, playFade, S_OK, STREAM_FADEIN, ANY, true},
        {"playing, Pause", {play}, pause, S_OK, STREAM_PAUSED, STREAM_PLAYING, false},
        {"playing, Stop", {play}, stop, S_OK, STREAM_STOPPED, ANY, false},
        {"playing, FadeOut", {play}, fadeOut, S_OK, STREAM_FADEOUT, ANY, true},
        {"fade-in, Update past its length", {playFade}, pastFade, S_OK, STREAM_PLAYING, ANY, true},
        {"fade-in, Pause", {playFade}, pause, S_OK, STREAM_PAUSED, STREAM_FADEIN, false},
        {"fade-in, FadeOut", {playFade}, fadeOut, S_OK, STREAM_FADEOUT, ANY, true},
        {"fade-in, Stop", {playFade}, stop, S_OK, STREAM_STOPPED, ANY, false},
        {"fade-out, FadeOut", {play, fadeOut}, fadeOut, S_OK, STREAM_FADEOUT, ANY, true},
        {"fade-out, Update past its length", {play, fadeOut}, pastFade, S_OK, STREAM_STOPPED, ANY, false},
        {"fade-out, Pause", {play, fadeOut}, pause, S_OK, STREAM_PAUSED, STREAM_FADEOUT, false},
        {"fade-out, Stop", {play, fadeOut}, stop, S_OK, STREAM_STOPPED, ANY, false},
        {"fade-out, Play", {play, fadeOut}, play, S_OK, STREAM_PLAYING, ANY, true},
        {"paused, Pause again", {play, pause}, pause, S_OK, STREAM_PAUSED, STREAM_PLAYING, false},
        {"paused, Update", {playFade, pause}, update, S_OK, STREAM_PAUSED, STREAM_FADEIN, false},
        {"paused, Play", {play, pause}, play, S_OK, STREAM_PLAYING, ANY, true},
        {"paused from a fade-in, Play", {playFade, pause}, play, S_OK, STREAM_FADEIN, ANY, true},
        {"paused, FadeOut", {play, pause}, fadeOut, S_OK, STREAM_PAUSED, STREAM_FADEOUT, false},
        {"paused from a fade-in, FadeOut",
         {playFade, pause},
         fadeOut,
         S_OK,
         STREAM_PAUSED,
         STREAM_FADEOUT,
         false},
        {"paused from a fade-out, FadeOut",
         {play, fadeOut, pause},
         fadeOut,
         S_OK,
         STREAM_PAUSED,
         STREAM_FADEOUT,
         false},
        {"paused, FadeOut, Play", {play, pause, fadeOut}, play, S_OK, STREAM_FADEOUT, ANY, true},
        {"paused, Stop", {play, pause}, stop, S_OK, STREAM_STOPPED, ANY, false},
        {"stopped, Play", {play, stop}, play, S_OK, STREAM_PLAYING, ANY, true},
        {"stopped, Play with a fade-in", {play, stop}, playFade, S_OK, STREAM_FADEIN, ANY, true},
        {"stopped, Stop", {play, stop}, stop, S_OK, STREAM_STOPPED, ANY, false},
        {"stopped, Pause", {play, stop}, pause, S_OK, STREAM_STOPPED, ANY, false},
        {"stopped, FadeOut", {play, stop}, fadeOut, S_OK, STREAM_STOPPED, ANY, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StreamSound* p = Stream();
        StreamSoundProbe probe(p);
        for (const Step& s : row.arrange) ASSERT_EQ(S_OK, s(p));
        EXPECT_EQ(row.hr, row.act(p));
        EXPECT_EQ(row.dwState, probe.State());
        if (row.dwPending != ANY) {
            EXPECT_EQ(row.dwPending, probe.PendingState());
        }
        EXPECT_EQ(row.bPlaying, BufferPlaying(p));
        if (row.dwState == STREAM_STOPPED) {
            EXPECT_EQ(0u, BufferPosition(p));  // rewound
        }
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

// A resume from a pause that FadeOut turned into a fade-out starts at the full set volume.
TEST_F(StreamControlTest, AResumedFadeOutStartsAtTheSetVolume) {
    StreamSound* p = Stream();
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
    ASSERT_EQ(S_OK, p->Pause());
    p->FadeOut(180);
    ASSERT_EQ(S_OK, p->Play(0, 0, -9000, 0xFFFFFFFF, 0, 0));
    EXPECT_EQ(-100, BufferVolume(p));
    EXPECT_EQ(-155, Frames(p, 1).back());
}

TEST_F(StreamControlTest, AFailedBufferStartLeavesTheStateAndReportsNothing) {
    StreamSound* p = Stream();
    dsound_test::InjectFailure(dsound_test::Op::Play, 0, 1, DSERR_BUFFERLOST);
    EXPECT_EQ(DSERR_BUFFERLOST, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
    EXPECT_EQ(STREAM_READY, StreamSoundProbe(p).State());
    EXPECT_TRUE(Failures().empty());
}

// A buffer that will not stop plays on: the stream says so (it stays in its state, where it was)
// instead of claiming to be stopped, and the next Stop stops and rewinds it.
TEST_F(StreamControlTest, AFailedBufferStopIsReportedAndTheStreamPlaysOnUntilAStopWorks) {
    StreamSound* p = Stream();
    ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
    Render(4 * PERIOD, p);
    dsound_test::InjectFailure(dsound_test::Op::Stop, 0, 1, DSERR_INVALIDCALL);
    EXPECT_EQ(DSERR_INVALIDCALL, p->Stop());
    EXPECT_EQ(STREAM_PLAYING, StreamSoundProbe(p).State());
    EXPECT_EQ(std::vector<std::string>{"Stop"}, Failures());
    EXPECT_TRUE(BufferPlaying(p));
    EXPECT_EQ(4 * PERIOD * BLOCK, BufferPosition(p));  // not rewound

    EXPECT_EQ(S_OK, p->Stop());
    EXPECT_EQ(STREAM_STOPPED, StreamSoundProbe(p).State());
    EXPECT_FALSE(BufferPlaying(p));
    EXPECT_EQ(0u, BufferPosition(p));
}

// Whatever asks the buffer to stop (a Pause, the end of a fade-out, the worker at a refill that
// fails), a buffer that will not stop leaves the stream in its playing state, the buffer playing,
// and the next try, once the buffer stops, gives the state that was asked for.
TEST_F(StreamControlTest, ABufferThatWillNotStopLeavesTheStreamPlayingUntilItDoes) {
    struct Case {
        const char* name;
        std::function<void(StreamSound*)> ask;    // asks for the stop once
        std::function<void(StreamSound*)> again;  // the next try
        DWORD dwWhileFailing, dwAfter;
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"Pause",
         [](StreamSound* p) { EXPECT_EQ(DSERR_INVALIDCALL, p->Pause()); },
         [](StreamSound* p) { EXPECT_EQ(S_OK, p->Pause()); },
         STREAM_PLAYING,
         STREAM_PAUSED,
         {"Stop"}},
        {"the end of a fade-out",
         [](StreamSound* p) {
             p->FadeOut(2);
             p->Update(1.0f);
             p->Update(1.0f);
         },
         [](StreamSound* p) { p->Update(1.0f); },
         STREAM_FADEOUT,
         STREAM_STOPPED,
         {"Stop"}},
        {"a refill that fails",
         [this](StreamSound* p) {
             dsound_test::InjectFailure(dsound_test::Op::Lock, 0, 1, DSERR_INVALIDCALL);
             Render(Periods(SEGMENT_FRAMES), p);
         },
         [this](StreamSound* p) {
             dsound_test::InjectFailure(dsound_test::Op::Lock, 0, 1, DSERR_INVALIDCALL);
             Render(Periods(SEGMENT_FRAMES), p);
         },
         STREAM_PLAYING,
         STREAM_STOPPED,
         {"Lock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSound* p = Stream();
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
        Render(4 * PERIOD, p);
        ClearReports();
        dsound_test::InjectFailure(dsound_test::Op::Stop, 0, 1, DSERR_INVALIDCALL);
        c.ask(p);
        EXPECT_EQ(c.dwWhileFailing, probe.State());
        EXPECT_TRUE(BufferPlaying(p));
        EXPECT_EQ(c.reports, Failures());
        c.again(p);
        EXPECT_EQ(c.dwAfter, probe.State());
        EXPECT_FALSE(BufferPlaying(p));
        dsound_test::Reset();
        Destroy(p);
    }
}

// A resume with the whole data heard and looping off has nothing to play: the stream stays paused.
TEST_F(StreamControlTest, AResumeAfterTheEndWithoutLoopingStaysPaused) {
    const DWORD dwFrames = RING_FRAMES * 13 / 10;
    StreamSound* p = CountingStream(dwFrames, TRUE);
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, p->Play(0, 0, 0, 0xFFFFFFFF, 0, 0));
    // Between two loop points the played total runs past the data size.
    for (DWORD n = 0; probe.PlayedBytes() < dwFrames * BLOCK; n += PERIOD) {
        ASSERT_LT(n, 2 * RING_FRAMES);
        Render(PERIOD, p);
    }
    ASSERT_EQ(S_OK, p->Pause());
    p->SetLoop(FALSE);
    EXPECT_EQ(S_FALSE, p->Play(0, 0, 0, 0xFFFFFFFF, 0, 0));
    EXPECT_EQ(STREAM_PAUSED, probe.State());
    EXPECT_FALSE(BufferPlaying(p));
    // With looping back on, the resume wraps to the played total modulo the data.
    p->SetLoop(TRUE);
    const long lResume = static_cast<long>(probe.PlayedBytes() / BLOCK % dwFrames);
    ASSERT_EQ(S_OK, p->Play(0, 0, 0, 0xFFFFFFFF, 0, 0));
    const std::vector<long> idx = RenderIdx(Periods(RING_FRAMES), p);
    EXPECT_EQ(-1, FirstMismatch(idx, TAIL, idx.size(), lResume + static_cast<long>(TAIL), dwFrames));
    EXPECT_TRUE(Failures().empty());
}

// Once a looping stream has passed the end of its data, the played total stays past the data size,
// so with looping switched off a Pause during the last pass cannot be resumed, wherever in the data
// the cursor stands: Play leaves it paused and nothing is heard. Stop and Play start it afresh.
TEST_F(StreamControlTest, AResumeAfterLoopingWasSwitchedOffPastTheEndStaysPausedWhereverTheCursorIs) {
    const DWORD dwFrames = 50003;
    for (DWORD dwTwelfths = 0; dwTwelfths < 12; ++dwTwelfths) {
        // Twelve places over two passes, from one ring on: the data has wrapped twice by then.
        const DWORD dwPauseAt = Periods(RING_FRAMES + dwTwelfths * 2 * dwFrames / 12);
        SCOPED_TRACE(testing::Message() << "paused after " << dwPauseAt << " frames");
        StreamSound* p = CountingStream(dwFrames, TRUE);
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, PlayPlain(p));
        RenderIdx(dwPauseAt, p);
        p->SetLoop(FALSE);
        ASSERT_EQ(S_OK, p->Pause());

        EXPECT_EQ(S_FALSE, PlayPlain(p));
        EXPECT_EQ(STREAM_PAUSED, probe.State());
        EXPECT_EQ(STREAM_PLAYING, probe.PendingState());
        EXPECT_FALSE(BufferPlaying(p));
        std::vector<long> idx = RenderIdx(Periods(RING_FRAMES), p);
        EXPECT_TRUE(AllSilent(idx, TAIL, idx.size()));

        ASSERT_EQ(S_OK, p->Stop());
        ASSERT_EQ(S_OK, PlayPlain(p));
        idx = RenderIdx(Periods(2 * SEGMENT_FRAMES), p);
        EXPECT_EQ(-1, FirstMismatch(idx, TAIL, idx.size(), TAIL, dwFrames));
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

}  // namespace
}  // namespace stream_test
