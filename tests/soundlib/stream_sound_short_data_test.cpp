// A stream of a file that holds less data than its header declares: cut short when written, left
// with the size 0xFFFFFFFF by a writer to a pipe, or truncated in place while it streams. All the data
// the file holds is heard; then the stream ends as at the end of its data (silence, then stopped), or
// wraps when looping. Each early end gives the reader's report, then "Read".
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/soundlib/stream_sound_fixture.h"

namespace stream_test {
namespace {

const std::vector<std::string> EARLY_END = {"mmioinfo.pchNext", "Read"};

// A counting wave whose data chunk declares `declaredBytes` and holds `frames` frames.
wave_test::Bytes ShortWave(DWORD frames, uint32_t declaredBytes) {
    return wave_test::WaveBuilder()
        .FmtPcm(2, RATE, 16)
        .Data(CountingData(frames), {.declaredSize = declaredBytes})
        .Build();
}

TEST_F(StreamSoundTest, AFileShorterThanItsHeaderIsHeardToItsLastByteThenEnds) {
    struct Case {
        const char* name;
        DWORD dwWrittenFrames;  // in the file as written
        uint32_t dwDeclared;    // the data size its header declares
        DWORD dwPresentFrames;  // in the file once it streams (truncated after Create when fewer)
        size_t nEarlyEnds;      // reads that meet the early end: one, or two when both fills (Create's
                                // and Play's) meet it
    };
    const Case cases[] = {
        {"shorter than declared", 2 * RING_FRAMES + 5000, 6 * RING_FRAMES * BLOCK, 2 * RING_FRAMES + 5000, 1},
        {"shorter than the ring", 3001, 10 * RING_FRAMES * BLOCK, 3001, 2},
        {"size 0xFFFFFFFF", RING_FRAMES + 3000, 0xFFFFFFFFu, RING_FRAMES + 3000, 1},
        {"truncated in place while streamed", 3 * RING_FRAMES, 3 * RING_FRAMES * BLOCK, RING_FRAMES + 2000,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWave(ShortWave(c.dwWrittenFrames, c.dwDeclared));
        StreamSound* p = MakeStream();
        ASSERT_EQ(S_OK, p->Create());
        if (c.dwPresentFrames < c.dwWrittenFrames) {
            ASSERT_EQ(0, truncate((m_strDir + "/sound/stream.wav").c_str(), 44 + c.dwPresentFrames * BLOCK));
        }
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, PlayPlain(p));
        std::vector<long> idx;
        const DWORD dwStopped = RenderUntilStopped(p, &idx, c.dwPresentFrames + 2 * RING_FRAMES);
        EXPECT_EQ(-1, FirstMismatch(idx, 0, c.dwPresentFrames, 0, c.dwPresentFrames)) << "all it holds";
        EXPECT_TRUE(AllSilent(idx, c.dwPresentFrames, idx.size()));
        EXPECT_GE(dwStopped, c.dwPresentFrames);
        EXPECT_LE(dwStopped, c.dwPresentFrames + SEGMENT_FRAMES + PERIOD) << "stopped at the data present";
        EXPECT_EQ(STREAM_STOPPED, probe.State());
        EXPECT_TRUE(probe.FillSilence());
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.nEarlyEnds; ++i)
            expected.insert(expected.end(), EARLY_END.begin(), EARLY_END.end());
        EXPECT_EQ(expected, Failures());
        ClearReports();
        Destroy(p);
    }
}

// Looping, the early end wraps to the start of the data as its end would, on every pass, with the
// two reports each time; the resume after a pause counts the passes of the data present.
TEST_F(StreamSoundTest, ALoopingFileShorterThanItsHeaderWrapsWhereItsDataEnds) {
    const DWORD dwPresent = RING_FRAMES / 2 + 1001;
    WriteWave(ShortWave(dwPresent, 0xFFFFFFFFu));
    StreamSound* p = MakeStream();
    ASSERT_EQ(S_OK, p->Create());
    p->SetLoop(TRUE);
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, PlayPlain(p));
    const DWORD dwFrames = Periods(4 * dwPresent);
    const std::vector<long> idx = RenderIdx(dwFrames, p);
    EXPECT_EQ(-1, FirstMismatch(idx, 0, dwFrames, 0, dwPresent));
    EXPECT_EQ(STREAM_PLAYING, probe.State());
    const std::vector<std::string> failures = Failures();
    ASSERT_GE(failures.size(), 6u) << "a pair of reports on each pass";
    for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(EARLY_END[i % 2], failures[i]) << i;
    // Paused and resumed: it goes on from the position in the data present.
    ASSERT_EQ(S_OK, p->Pause());
    RenderIdx(4 * PERIOD, p);  // the stop's tail
    const DWORD dwPlayed = probe.PlayedBytes();
    ASSERT_EQ(S_OK, PlayPlain(p));
    const std::vector<long> after = RenderIdx(Periods(SEGMENT_FRAMES), p);
    EXPECT_EQ(-1, FirstMismatch(after, 0, after.size(), static_cast<long>(dwPlayed / BLOCK % dwPresent),
                                dwPresent));
}

}  // namespace
}  // namespace stream_test
