// StreamSound through an outage of the output device: each case is rendered twice in the same
// chunks, once with the device going away and coming back and once without. During the outage the
// output is silence; from the first period after the device is back the two are the same samples,
// so the outage only replaced samples by silence and never shifted, repeated or undid anything the
// stream did meanwhile (refills, fades, ramps, a pause, a new Play, the end of the data).
#include <functional>

#include "tests/soundlib/stream_sound_fixture.h"

namespace stream_test {
namespace {

constexpr DWORD CHUNK = 8 * PERIOD;    // under one segment: the worker refills between chunks
constexpr int GONE_AT = 4;             // the chunk before which the device goes
constexpr int BACK_AT = GONE_AT + 40;  // more than a ring's worth later it is back
constexpr int CHUNKS = BACK_AT + 20;
constexpr float PASS_FRAMES = static_cast<float>(CHUNK) * 60.0f / RATE;  // frames of 1/60 s a chunk

// What a case does to the stream at the start of chunk `chunk` (before it is rendered).
using Actions = std::function<void(StreamSound* p, int chunk)>;

struct Rendered {
    std::vector<int16_t> out;
    std::vector<std::string> reports;
    DWORD dwState;
    int nSleeps;
};

class StreamOutageTest : public StreamSoundTest {
protected:
    // A looping counting stream of three rings, driven as a main loop would: the case's actions,
    // the stream's Update for the chunk's time, then the chunk.
    Rendered RenderCase(DWORD dwFrames, BOOL bLoop, const Actions& actions, bool bOutage) {
        ClearReports();
        StreamSound* p = CountingStream(dwFrames, bLoop);
        const int nSleeps = kernel_test::SleepCalls();
        Rendered run;
        for (int chunk = 0; chunk < CHUNKS; ++chunk) {
            if (bOutage && chunk == GONE_AT) dsound_test::DeviceGone(m_pDS);
            if (bOutage && chunk == BACK_AT) dsound_test::DeviceBack(m_pDS);
            actions(p, chunk);
            p->Update(PASS_FRAMES);
            const std::vector<int16_t> piece = Render(CHUNK, p);
            run.out.insert(run.out.end(), piece.begin(), piece.end());
        }
        run.reports = Reports();
        run.dwState = StreamSoundProbe(p).State();
        run.nSleeps = kernel_test::SleepCalls() - nSleeps;
        Destroy(p);
        return run;
    }
};

// Samples [from, to) in frames of interleaved stereo.
std::vector<int16_t> Frames(const std::vector<int16_t>& s, size_t from, size_t to) {
    return std::vector<int16_t>(s.begin() + 2 * from, s.begin() + 2 * to);
}

bool Silent(const std::vector<int16_t>& s) {
    return std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
}

TEST_F(StreamOutageTest, AnOutageOnlyReplacesSamplesBySilence) {
    constexpr int DURING = GONE_AT + 2;
    struct Case {
        const char* name;
        DWORD dwFrames;
        BOOL bLoop;
        Actions actions;
        DWORD dwEndState;
        bool bHeardAfter;  // the reference still sounds after the outage
    };
    const auto play = [](StreamSound* p, int chunk, int at) {
        if (chunk == at) {
            EXPECT_EQ(S_OK, PlayPlain(p));
        }
    };
    const Case cases[] = {
        {"playing on, refilled through the outage", 3 * RING_FRAMES, TRUE,
         [&](StreamSound* p, int c) { play(p, c, 0); }, STREAM_PLAYING, true},
        {"a fade-in that runs through the outage", 3 * RING_FRAMES, TRUE,
         [](StreamSound* p, int c) {
             if (c == 2) {
                 EXPECT_EQ(S_OK, p->Play(0, 0, -100, 0xFFFFFFFF, 0, 180));
             }
         },
         STREAM_PLAYING, true},
        {"muted and unmuted during the outage", 3 * RING_FRAMES, TRUE,
         [&](StreamSound* p, int c) {
             play(p, c, 0);
             if (c == DURING) p->SetVolume(-9600, 6.0f);
             if (c == DURING + 10) p->SetVolume(-100, 6.0f);
         },
         STREAM_PLAYING, true},
        {"muted during the outage, still muted after it", 3 * RING_FRAMES, TRUE,
         [&](StreamSound* p, int c) {
             play(p, c, 0);
             if (c == BACK_AT - 2) p->SetVolume(-9600, 6.0f);
         },
         STREAM_PLAYING, false},  // -96 dB of the counting data rounds to zeros
        {"paused and resumed during the outage", 3 * RING_FRAMES, TRUE,
         [&](StreamSound* p, int c) {
             play(p, c, 0);
             if (c == DURING) {
                 EXPECT_EQ(S_OK, p->Pause());
             }
             if (c == DURING + 5) {
                 EXPECT_EQ(S_OK, PlayPlain(p));
             }
         },
         STREAM_PLAYING, true},
        {"paused during the outage, still paused after it", 3 * RING_FRAMES, TRUE,
         [&](StreamSound* p, int c) {
             play(p, c, 0);
             if (c == DURING) {
                 EXPECT_EQ(S_OK, p->Pause());
             }
         },
         STREAM_PAUSED, false},
        {"played from the start during the outage", 3 * RING_FRAMES, TRUE,
         [&](StreamSound* p, int c) {
             play(p, c, 0);
             play(p, c, DURING);
         },
         STREAM_PLAYING, true},
        {"first played during the outage", 3 * RING_FRAMES, TRUE,
         [&](StreamSound* p, int c) { play(p, c, DURING); }, STREAM_PLAYING, true},
        {"faded out to the stop during the outage", 3 * RING_FRAMES, TRUE,
         [&](StreamSound* p, int c) {
             play(p, c, 0);
             if (c == DURING) p->FadeOut(60);
         },
         STREAM_STOPPED, false},
        {"not looping, its data ending during the outage", RING_FRAMES + 3 * SEGMENT_FRAMES, FALSE,
         [&](StreamSound* p, int c) { play(p, c, 0); }, STREAM_STOPPED, false},
        {"not looping, its data ending after the outage", 2 * RING_FRAMES - 4 * SEGMENT_FRAMES, FALSE,
         [&](StreamSound* p, int c) { play(p, c, 0); }, STREAM_STOPPED, true},
    };
    const size_t nGone = static_cast<size_t>(GONE_AT) * CHUNK;
    const size_t nBack = static_cast<size_t>(BACK_AT) * CHUNK;
    const size_t nEnd = static_cast<size_t>(CHUNKS) * CHUNK;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered heard = RenderCase(c.dwFrames, c.bLoop, c.actions, false);
        const Rendered outage = RenderCase(c.dwFrames, c.bLoop, c.actions, true);
        EXPECT_EQ(Frames(heard.out, 0, nGone), Frames(outage.out, 0, nGone));
        EXPECT_TRUE(Silent(Frames(outage.out, nGone, nBack)));
        EXPECT_EQ(c.bHeardAfter, !Silent(Frames(heard.out, nBack, nEnd)));
        // Compared as a whole, then where they part, so a failure shows the frame.
        EXPECT_TRUE(Frames(heard.out, nBack, nEnd) == Frames(outage.out, nBack, nEnd));
        for (size_t f = nBack; f < nEnd; ++f) {
            if (heard.out[2 * f] != outage.out[2 * f] || heard.out[2 * f + 1] != outage.out[2 * f + 1]) {
                ADD_FAILURE() << "the renders part at frame " << f << ", " << f - nBack
                              << " after the outage";
                break;
            }
        }
        // Every refill and trace line as without the outage; nothing failed, nothing waited.
        EXPECT_EQ(heard.reports, outage.reports);
        EXPECT_EQ(std::vector<std::string>{}, Failures());
        EXPECT_EQ(0, outage.nSleeps);
        EXPECT_EQ(c.dwEndState, heard.dwState);
        EXPECT_EQ(c.dwEndState, outage.dwState);
    }
}

// The plain case read as positions: after the outage the stream is heard exactly where real time
// has brought it through the data, which it went on refilling meanwhile.
TEST_F(StreamOutageTest, AfterTheOutageTheStreamIsHeardWhereTheStandInBroughtIt) {
    const DWORD dwFrames = 3 * RING_FRAMES;
    const Rendered outage = RenderCase(
        dwFrames, TRUE,
        [](StreamSound* p, int c) {
            if (c == 0) {
                EXPECT_EQ(S_OK, PlayPlain(p));
            }
        },
        true);
    const std::vector<long> idx = Decode(outage.out);
    const size_t nBack = static_cast<size_t>(BACK_AT) * CHUNK;
    EXPECT_EQ(-1, FirstMismatch(idx, nBack, idx.size(), static_cast<long>(nBack), dwFrames));
}

}  // namespace
}  // namespace stream_test
