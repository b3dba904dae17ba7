// StreamSound as music: its length, the position heard (against what the offline output renders),
// seeks in every state, PlayFrom, loop regions heard sample for sample, and the end callback's
// thread and count.
#include <functional>
#include <thread>

#include "tests/soundlib/stream_sound_fixture.h"

namespace stream_test {
namespace {

constexpr DWORD FRAMES = 2 * RING_FRAMES + 12345;  // about 6.3 s: the ring holds under half of it

struct EndLog {
    int nCalls = 0;
    std::thread::id thread;
    std::function<void(StreamSound*)> then;  // what the callback does besides counting
};

void OnEnd(SoundObject* pSound, void* pContext) {
    auto* log = static_cast<EndLog*>(pContext);
    ++log->nCalls;
    log->thread = std::this_thread::get_id();
    if (log->then) log->then(static_cast<StreamSound*>(pSound));
}

class StreamMusicTest : public StreamSoundTest {
protected:
    // Renders `periods` periods; before each, the position the stream tells must be the frame the
    // period then starts with (when that frame is data), or every frame has been heard. Returns the
    // frames heard.
    std::vector<long> RenderFollowing(StreamSound* p, DWORD periods, DWORD skipPeriods = 0) {
        std::vector<long> idx;
        for (DWORD n = 0; n < periods; ++n) {
            const DWORD dwPosition = p->GetPositionFrames();
            const std::vector<long> piece = RenderIdx(PERIOD, p);
            if (n >= skipPeriods && piece[0] >= 0) {
                EXPECT_EQ(static_cast<DWORD>(piece[0]), dwPosition) << "period " << n;
                if (static_cast<DWORD>(piece[0]) != dwPosition) skipPeriods = periods;  // once is enough
            }
            idx.insert(idx.end(), piece.begin(), piece.end());
        }
        return idx;
    }
};

// The frame `f` frames after a start at `first` plays, looping in [start, end) after the intro.
long LoopedFrame(DWORD first, DWORD f, DWORD start, DWORD end) {
    const uint64_t at = static_cast<uint64_t>(first) + f;
    if (at < end) return static_cast<long>(at);
    return static_cast<long>(start + (at - start) % (end - start));
}

TEST_F(StreamMusicTest, TheDurationIsTheDataInFramesAndSeconds) {
    StreamSound* pNone = MakeStream();
    EXPECT_EQ(0u, pNone->GetDurationFrames());
    EXPECT_EQ(0.0, pNone->GetDurationSeconds());
    EXPECT_EQ(0u, pNone->GetPositionFrames());
    StreamSound* p = CountingStream(FRAMES, FALSE, 3);  // a partial frame at the end does not count
    EXPECT_EQ(FRAMES, p->GetDurationFrames());
    EXPECT_DOUBLE_EQ(static_cast<double>(FRAMES) / RATE, p->GetDurationSeconds());
    EXPECT_EQ(0u, p->GetPositionFrames());
}

TEST_F(StreamMusicTest, ThePositionIsTheFrameHeardThroughAPlayToTheEndAndStaysThere) {
    StreamSound* p = CountingStream(FRAMES, FALSE);
    ASSERT_EQ(S_OK, p->Play());
    std::vector<long> idx = RenderFollowing(p, Periods(FRAMES) / PERIOD);
    EXPECT_EQ(-1, FirstMismatch(idx, 0, FRAMES, 0, FRAMES));
    RenderUntilStopped(p, &idx, RING_FRAMES);
    EXPECT_EQ(STREAM_STOPPED, p->GetState());
    EXPECT_EQ(FRAMES, p->GetPositionFrames());
    EXPECT_DOUBLE_EQ(p->GetDurationSeconds(), p->GetPositionSeconds());
    ASSERT_EQ(S_OK, p->Play());
    ASSERT_EQ(S_OK, p->Stop());
    EXPECT_EQ(0u, p->GetPositionFrames());
}

TEST_F(StreamMusicTest, ThePositionFollowsTheOutputsQueueToTheFrameNeverBeforeTheStart) {
    StreamSound* p = CountingStream(FRAMES, FALSE);
    const DWORD dwQueued = 1024;
    dsound_test::SetOfflineQueuedFrames(m_pDS, dwQueued);
    ASSERT_EQ(S_OK, p->PlayFrom(5000));
    for (DWORD dwRendered : {0u, 512u, 1024u, 1536u, 40960u, 204800u}) {
        SCOPED_TRACE(dwRendered);
        ASSERT_EQ(S_OK, p->PlayFrom(5000));
        RenderIdx(dwRendered, p);
        const DWORD dwHeard = dwRendered > dwQueued ? dwRendered - dwQueued : 0;
        EXPECT_EQ(5000 + dwHeard, p->GetPositionFrames());
    }
    // Paused, the queue has nothing more of it to play out: the frame where the cursor stopped.
    ASSERT_EQ(S_OK, p->Pause());
    EXPECT_EQ(5000 + 204800u, p->GetPositionFrames());
}

// Seeks in each state and to each kind of place: the ring holds about 2.8 s from where it was
// filled or refilled.
TEST_F(StreamMusicTest, ASeekGoesOnFromTheFrameAsAResumeDoes) {
    const struct Case {
        const char* what;
        DWORD dwPlayedBefore;  // frames rendered before the seek
        DWORD dwTarget;
        bool bPause;            // paused for the seek, resumed after it
        int nFadeIn;            // a fade-in running during the seek
        bool bFadeOut = false;  // a fade-out running during the seek
    } cases[] = {
        {"back, before the ring's data", 3 * SEGMENT_FRAMES, 100, false, 0},
        {"to the start", 3 * SEGMENT_FRAMES, 0, false, 0},
        {"ahead, inside the ring's data", 2 * SEGMENT_FRAMES, 9 * SEGMENT_FRAMES + 7, false, 0},
        {"ahead, past the ring's data", 2 * SEGMENT_FRAMES, 2 * RING_FRAMES, false, 0},
        {"to the last frame", SEGMENT_FRAMES, FRAMES - 1, false, 0},
        {"paused", 5 * SEGMENT_FRAMES, 123456, true, 0},
        {"in a fade-in", 2 * SEGMENT_FRAMES, 77777, false, 180},
        {"paused in a fade-in", 2 * SEGMENT_FRAMES, 77777, true, 180},
        {"in a fade-out", 2 * SEGMENT_FRAMES, 77777, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamSound* p = CountingStream(FRAMES, FALSE);
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, p->Play(0, 0, 0, SOUND_FREQUENCY_UNCHANGED, 0, c.nFadeIn));
        if (c.bFadeOut) p->FadeOut(180);
        for (int i = 0; i < 30 && (c.nFadeIn || c.bFadeOut); ++i) p->Update(1.0f);
        RenderIdx(Periods(c.dwPlayedBefore), p);
        if (c.bPause) {
            ASSERT_EQ(S_OK, p->Pause());
        }
        const DWORD dwState = probe.State();
        const LONG lVolume = probe.BufferVolume();
        const float fElapsed = probe.FadeElapsed();

        ASSERT_EQ(S_OK, p->SeekFrame(c.dwTarget));
        EXPECT_EQ(dwState, probe.State());
        EXPECT_EQ(c.dwTarget * BLOCK, p->GetPlayedBytes());
        EXPECT_EQ(c.dwTarget, p->GetPositionFrames());
        EXPECT_EQ(fElapsed, probe.FadeElapsed());  // the fade goes on from where it was
        if (c.bPause) {
            EXPECT_FALSE(BufferPlaying(p));
            ASSERT_EQ(S_OK, p->Play());
        }
        EXPECT_EQ(lVolume, probe.BufferVolume());
        // The old play's stop fades out over the first frames, on top of the new one.
        const DWORD dwHeard = std::min<DWORD>(FRAMES - c.dwTarget, RING_FRAMES);
        if (c.nFadeIn == 0 && !c.bFadeOut) {
            const std::vector<long> idx = RenderFollowing(p, Periods(dwHeard) / PERIOD, 1);
            EXPECT_EQ(-1, FirstMismatch(idx, TAIL, dwHeard, static_cast<long>(c.dwTarget + TAIL), FRAMES));
        } else {
            // Faded, the samples are no frame numbers: the position goes by what was rendered.
            RenderIdx(8 * PERIOD, p);
            EXPECT_EQ(c.dwTarget + 8 * PERIOD, p->GetPositionFrames());
            EXPECT_EQ(STREAM_FADEIN + (c.bFadeOut ? 2 : 0), probe.State());
        }
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

TEST_F(StreamMusicTest, ASeekPastTheEndOrWithNothingPlayingChangesNothing) {
    StreamSound* pNone = MakeStream();
    EXPECT_EQ(CO_E_NOTINITIALIZED, pNone->SeekFrame(0));
    StreamSound* p = CountingStream(FRAMES, FALSE);
    EXPECT_EQ(S_FALSE, p->SeekFrame(1000));  // ready: Play starts from the beginning
    ASSERT_EQ(S_OK, p->Play());
    RenderIdx(4096, p);
    for (DWORD dwFrame : {FRAMES, FRAMES + 1, 0xFFFFFFFFu}) EXPECT_EQ(E_INVALIDARG, p->SeekFrame(dwFrame));
    EXPECT_EQ(4096u, p->GetPositionFrames());
    std::vector<long> idx = RenderIdx(2048, p);
    EXPECT_EQ(-1, FirstMismatch(idx, 0, idx.size(), 4096, FRAMES));
    ASSERT_EQ(S_OK, p->Stop());
    EXPECT_EQ(S_FALSE, p->SeekFrame(1000));
    ASSERT_EQ(S_OK, p->Play());
    idx = RenderIdx(2048, p);
    EXPECT_EQ(-1, FirstMismatch(idx, TAIL, idx.size(), TAIL, FRAMES));
}

TEST_F(StreamMusicTest, PlayFromStartsAtTheFrameFromEveryStateAPlayStartsFrom) {
    const struct {
        const char* what;
        void (*before)(StreamSound*);
    } cases[] = {
        {"ready", [](StreamSound*) {}},
        {"playing", [](StreamSound* p) { p->Play(); }},
        {"paused",
         [](StreamSound* p) {
             p->Play();
             p->Pause();
         }},
        {"stopped",
         [](StreamSound* p) {
             p->Play();
             p->Stop();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamSound* p = CountingStream(FRAMES, FALSE);
        c.before(p);
        RenderIdx(2048, p);
        ASSERT_EQ(S_OK, p->PlayFrom(54321, -600));
        EXPECT_EQ(STREAM_PLAYING, p->GetState());
        EXPECT_EQ(-600, BufferVolume(p));
        EXPECT_EQ(54321u * BLOCK, p->GetPlayedBytes());
        p->SetVolume(0, 0.0f);
        const std::vector<long> idx = RenderFollowing(p, 40, 1);
        EXPECT_EQ(-1, FirstMismatch(idx, TAIL, idx.size(), 54321 + TAIL, FRAMES));
        EXPECT_EQ(E_INVALIDARG, p->PlayFrom(FRAMES));
        EXPECT_EQ(STREAM_PLAYING, p->GetState());
        Destroy(p);
    }
}

// Intro and loop, five passes, each frame as it should be; the position told before every period.
TEST_F(StreamMusicTest, ALoopRegionPlaysTheIntroThenLoopsSampleForSample) {
    const struct {
        const char* what;
        DWORD dwStart, dwEnd;  // as given
        DWORD dwLoopEnd;       // as it applies
    } cases[] = {
        {"an intro, then a loop inside the data", 30011, 30011 + 3 * SEGMENT_FRAMES + 5,
         30011 + 3 * SEGMENT_FRAMES + 5},
        {"a loop of one segment", 4 * SEGMENT_FRAMES, 5 * SEGMENT_FRAMES, 5 * SEGMENT_FRAMES},
        {"a loop to the end of the data", 100000, 0, FRAMES},
        {"an end past the data", 100000, FRAMES + 5000, FRAMES},
        {"the whole data", 0, FRAMES, FRAMES},
        {"a loop of 300 frames, more jumps than are kept", 50000, 50300, 50300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamSound* p = CountingStream(FRAMES, TRUE);
        ASSERT_EQ(S_OK, p->SetLoopRegion(c.dwStart, c.dwEnd));
        ASSERT_EQ(S_OK, p->Play());
        const DWORD dwFrames =
            Periods(c.dwLoopEnd + 5 * std::max<DWORD>(c.dwLoopEnd - c.dwStart, RING_FRAMES / 5));
        const std::vector<long> idx = RenderFollowing(p, dwFrames / PERIOD);
        for (DWORD f = 0; f < dwFrames; ++f)
            ASSERT_EQ(LoopedFrame(0, f, c.dwStart, c.dwLoopEnd), idx[f]) << "frame " << f;
        EXPECT_EQ(STREAM_PLAYING, p->GetState());
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

TEST_F(StreamMusicTest, PausedInTheLoopAResumeMapsThePlayedTotalIntoTheRegion) {
    const DWORD dwStart = 20000, dwEnd = 20000 + 2 * SEGMENT_FRAMES;
    StreamSound* p = CountingStream(FRAMES, TRUE);
    ASSERT_EQ(S_OK, p->SetLoopRegion(dwStart, dwEnd));
    ASSERT_EQ(S_OK, p->Play());
    RenderIdx(Periods(dwEnd + 3 * (dwEnd - dwStart) + 1000), p);
    ASSERT_EQ(S_OK, p->Pause());
    const DWORD dwPlayed = p->GetPlayedBytes() / BLOCK;
    ASSERT_GT(dwPlayed, dwEnd + 2 * (dwEnd - dwStart));
    const long lResume = LoopedFrame(0, dwPlayed, dwStart, dwEnd);
    ASSERT_EQ(S_OK, p->Play());
    const std::vector<long> idx = RenderFollowing(p, 2 * (dwEnd - dwStart) / PERIOD, 1);
    for (DWORD f = TAIL; f < idx.size(); ++f)
        ASSERT_EQ(LoopedFrame(static_cast<DWORD>(lResume), f, dwStart, dwEnd), idx[f]) << "frame " << f;
}

TEST_F(StreamMusicTest, PausedASeekPastTheRegionResumesThereAndPlaysOnToTheEndThenIntoTheLoop) {
    const DWORD dwStart = 4000, dwEnd = 30000, dwTarget = FRAMES - RING_FRAMES / 2;
    StreamSound* p = CountingStream(FRAMES, TRUE);
    ASSERT_EQ(S_OK, p->SetLoopRegion(dwStart, dwEnd));
    ASSERT_EQ(S_OK, p->Play());
    RenderIdx(Periods(dwEnd + 10000), p);
    ASSERT_EQ(S_OK, p->Pause());
    ASSERT_EQ(S_OK, p->SeekFrame(dwTarget));
    ASSERT_EQ(S_OK, p->Play());
    const std::vector<long> idx = RenderFollowing(p, Periods(RING_FRAMES) / PERIOD, 1);
    for (DWORD f = TAIL; f < idx.size(); ++f) {
        const DWORD at = dwTarget + f;
        const long want = at < FRAMES ? static_cast<long>(at)
                                      : static_cast<long>(dwStart + (at - FRAMES) % (dwEnd - dwStart));
        ASSERT_EQ(want, idx[f]) << "frame " << f;
    }
}

TEST_F(StreamMusicTest, WithLoopingSwitchedOffTheStreamPlaysOnPastTheRegionToTheEndAndCallsBackOnce) {
    const DWORD dwStart = 10000, dwEnd = 10000 + 3 * SEGMENT_FRAMES;
    StreamSound* p = CountingStream(FRAMES, TRUE);
    EndLog log;
    p->SetEndCallback(OnEnd, &log);
    ASSERT_EQ(S_OK, p->SetLoopRegion(dwStart, dwEnd));
    ASSERT_EQ(S_OK, p->Play());
    std::vector<long> idx = RenderFollowing(p, Periods(dwEnd + 2 * (dwEnd - dwStart)) / PERIOD);
    p->SetLoop(FALSE);
    // What the ring held still loops; from the next refill on the data runs to its end.
    std::vector<long> rest = RenderFollowing(p, Periods(RING_FRAMES + FRAMES) / PERIOD);
    idx.insert(idx.end(), rest.begin(), rest.end());
    p->Update(1.0f);
    EXPECT_EQ(STREAM_STOPPED, p->GetState());
    EXPECT_EQ(1, log.nCalls);
    EXPECT_EQ(FRAMES, p->GetPositionFrames());
    // The last pass: from the region's start through its end to the end of the data, then silence.
    size_t last = idx.size();
    while (last > 0 && idx[last - 1] == SILENT) --last;
    ASSERT_GT(last, FRAMES - dwStart);
    const size_t first = last - (FRAMES - dwStart);
    EXPECT_EQ(-1, FirstMismatch(idx, first, last, dwStart, FRAMES));
    for (size_t f = 0; f < first; ++f) ASSERT_EQ(LoopedFrame(0, f, dwStart, dwEnd), idx[f]) << "frame " << f;
}

TEST_F(StreamMusicTest, TheEndCallsBackOnceFromUpdateOnTheApplicationThreadNotForAStopOrAFade) {
    StreamSound* p = CountingStream(RING_FRAMES / 3, FALSE);
    EndLog log;
    p->SetEndCallback(OnEnd, &log);
    ASSERT_EQ(S_OK, p->Play());
    std::vector<long> idx;
    RenderUntilStopped(p, &idx, 2 * RING_FRAMES);
    ASSERT_EQ(STREAM_STOPPED, p->GetState());
    EXPECT_EQ(0, log.nCalls);  // the worker stopped it; only Update calls back
    m_pDevice->Update();
    EXPECT_EQ(1, log.nCalls);
    EXPECT_EQ(std::this_thread::get_id(), log.thread);
    for (int i = 0; i < 5; ++i) m_pDevice->Update();
    EXPECT_EQ(1, log.nCalls);

    // Stopped, faded out, or played again before the Update: no call.
    ASSERT_EQ(S_OK, p->Play());
    RenderIdx(4096, p);
    ASSERT_EQ(S_OK, p->Stop());
    p->Update(1.0f);
    ASSERT_EQ(S_OK, p->Play());
    p->FadeOut(2);
    for (int i = 0; i < 4; ++i) p->Update(1.0f);
    ASSERT_EQ(STREAM_STOPPED, p->GetState());
    ASSERT_EQ(S_OK, p->Play());
    idx.clear();
    RenderUntilStopped(p, &idx, 2 * RING_FRAMES);
    ASSERT_EQ(S_OK, p->Play());
    p->Update(1.0f);
    EXPECT_EQ(1, log.nCalls);
}

TEST_F(StreamMusicTest, TheCallbackMayPlayTheStreamAgainFromAFrame) {
    const DWORD dwFrames = RING_FRAMES / 3;
    StreamSound* p = CountingStream(dwFrames, FALSE);
    EndLog log;
    log.then = [](StreamSound* s) { EXPECT_EQ(S_OK, s->PlayFrom(1000)); };
    p->SetEndCallback(OnEnd, &log);
    ASSERT_EQ(S_OK, p->Play());
    for (int n = 1; n <= 3; ++n) {
        std::vector<long> idx;
        RenderUntilStopped(p, &idx, 2 * RING_FRAMES);
        m_pDevice->Update();
        EXPECT_EQ(n, log.nCalls);
        EXPECT_EQ(STREAM_PLAYING, p->GetState());
        idx = RenderIdx(2048, p);
        EXPECT_EQ(-1, FirstMismatch(idx, TAIL, idx.size(), 1000 + TAIL, dwFrames));
    }
}

TEST_F(StreamMusicTest, ALoopRegionOutsideTheDataIsRefused) {
    StreamSound* pNone = MakeStream();
    EXPECT_EQ(CO_E_NOTINITIALIZED, pNone->SetLoopRegion(0, 10));
    StreamSound* p = CountingStream(FRAMES, TRUE);
    EXPECT_EQ(E_INVALIDARG, p->SetLoopRegion(500, 500));
    EXPECT_EQ(E_INVALIDARG, p->SetLoopRegion(600, 500));
    EXPECT_EQ(E_INVALIDARG, p->SetLoopRegion(FRAMES, 0));
    EXPECT_EQ(E_INVALIDARG, p->SetLoopRegion(FRAMES, FRAMES + 10));
    EXPECT_EQ(S_OK, p->SetLoopRegion(0, 0));
    ASSERT_EQ(S_OK, p->Play());
    const std::vector<long> idx = RenderIdx(Periods(FRAMES + 5000), p);
    EXPECT_EQ(-1, FirstMismatch(idx, 0, idx.size(), 0, FRAMES));
}

}  // namespace
}  // namespace stream_test
