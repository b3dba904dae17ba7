// StreamSound's ring: geometry, creation failures, the data heard across refills, loop points and
// ends, the trace lines, refill failures, lost buffers and the rewind's stale notifications.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/offline_sound.h"

namespace stream_test {
namespace {

TEST_F(StreamSoundTest, GeometryFollowsTheFormat) {
    struct Case {
        WORD wChannels;
        DWORD dwRate;
        WORD wBits;
        DWORD dwSegment;
        DWORD dwRing;
    };
    const Case cases[] = {
        {2, 44100, 16, 33072, 529152},  // 33075 rounded down to whole 4-byte blocks
        {1, 22050, 8, 4134, 66144},
        {2, 48000, 16, 36000, 576000},
        {1, 11025, 16, 4134, 66144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwRate);
        WriteWave(wave_test::PcmWave(c.wChannels, c.dwRate, c.wBits, wave_test::Pattern(1000)));
        StreamSound* p = MakeStream();
        ASSERT_EQ(S_OK, p->Create());
        StreamSoundProbe probe(p);
        EXPECT_EQ(c.dwSegment, probe.NotifySize());
        EXPECT_EQ(c.dwRing, probe.BufferSize());
        EXPECT_EQ(STREAM_READY, probe.State());
        // The buffer is exactly one ring long.
        LPVOID pv = nullptr;
        DWORD dw = 0;
        EXPECT_EQ(DSERR_INVALIDPARAM, probe.Buffer()->Lock(0, c.dwRing + 1, &pv, &dw, nullptr, nullptr, 0));
        EXPECT_EQ(DS_OK, probe.Buffer()->Lock(0, c.dwRing, &pv, &dw, nullptr, nullptr, 0));
        EXPECT_EQ(c.dwRing, dw);
        probe.Buffer()->Unlock(pv, dw, nullptr, 0);
        Destroy(p);
    }
}

// Notification i fires once the cursor has passed byte (i + 1) * 33072 - 1, so the cursor read by
// its refill lies in the next segment; the 16th refill brings the write offset back to 0.
TEST_F(StreamSoundTest, NotificationsFireAtEachSegmentsLastByteAndRefillInRingOrder) {
    StreamSound* p = CountingStream(3 * RING_FRAMES, TRUE);
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, PlayPlain(p));
    ClearReports();
    DWORD dwRendered = 0;
    int nNext = 0;
    DWORD dwLastTotal = 0;
    while (dwRendered < RING_FRAMES + SEGMENT_FRAMES + PERIOD) {
        Render(PERIOD, p);
        dwRendered += PERIOD;
        const std::vector<std::string> r = Reports();
        if (r.empty()) continue;
        ClearReports();
        // One notification per segment end, in order, in the period that crosses it.
        ASSERT_EQ(2u, r.size()) << dwRendered;
        EXPECT_EQ("Notify:" + std::to_string(nNext % 16) + "\n", r[0]);
        const DWORD dwLastByte = (nNext % 16 + 1) * 33072 - 1 + (nNext / 16) * 529152;
        EXPECT_LT(dwLastByte, dwRendered * BLOCK);
        EXPECT_GE(dwLastByte, (dwRendered - PERIOD) * BLOCK);
        // The played total follows the cursor, across the ring's wrap too.
        const DWORD dwCursor = (dwRendered % RING_FRAMES) * BLOCK;
        char szWant[64];
        std::snprintf(szWant, sizeof szWant, "Progress:%x total %x\n", dwRendered * BLOCK - dwLastTotal,
                      dwRendered * BLOCK);
        EXPECT_EQ(szWant, r[1]);
        dwLastTotal = dwRendered * BLOCK;
        EXPECT_EQ(dwCursor, BufferPosition(p));
        ++nNext;
        EXPECT_EQ((nNext % 16) * 33072, probe.NextWriteOffset());
    }
    EXPECT_EQ(17, nNext);
}

// A counting wave streamed at volume 0 comes out bit-exact and in order, across refills, across
// the loop point and for data shorter than one segment (repeated within one refill). Data that is
// not a whole number of frames wraps at its last whole frame, so the channels never swap.
TEST_F(StreamSoundTest, LoopingDataIsHeardBitExactAcrossRefillsAndLoopPoints) {
    struct Case {
        const char* name;
        DWORD dwFrames;
        DWORD dwExtraBytes;
    };
    const Case cases[] = {
        {"longer than two rings", 2 * RING_FRAMES + 777, 0},
        {"between a segment and the ring", RING_FRAMES / 3 + 5, 0},
        {"one segment exactly", SEGMENT_FRAMES, 0},
        {"shorter than a segment", 3001, 0},
        {"a partial frame of 2 bytes at the end", 5 * SEGMENT_FRAMES + 1, 2},
        {"a partial frame of 3 bytes at the end", 2999, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSound* p = CountingStream(c.dwFrames, TRUE, c.dwExtraBytes);
        ASSERT_EQ(S_OK, PlayPlain(p));
        const DWORD dwTotal = Periods(std::max(2 * c.dwFrames, 3 * RING_FRAMES));
        const std::vector<long> idx = RenderIdx(dwTotal, p);
        EXPECT_EQ(-1, FirstMismatch(idx, 0, dwTotal, 0, c.dwFrames));
        EXPECT_EQ(STREAM_PLAYING, StreamSoundProbe(p).State());
        // The total is the cursor's whole advance, past the data size and its loop points: the
        // cursor of the last refill, at most a segment and a render piece behind the output.
        const DWORD dwPlayed = StreamSoundProbe(p).PlayedBytes();
        EXPECT_LE(dwPlayed, dwTotal * BLOCK);
        EXPECT_GT(dwPlayed, (dwTotal - SEGMENT_FRAMES - 16 * PERIOD) * BLOCK);
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

// While looping the played total keeps growing past the data size: a file of 50003 frames (200012
// bytes) rendered period by period. The whole ring fill has already wrapped twice; refills 3, 9 and
// 15 wrap again, and the totals from 0x39000 on are past the data size.
TEST_F(StreamSoundTest, TheTraceGivesTheCursorsAdvanceAndTheGrowingTotalAcrossLoopPoints) {
    const char* const progress[] = {
        "Progress:8800 total 8800\n",  "Progress:8000 total 10800\n", "Progress:8000 total 18800\n",
        "Progress:8000 total 20800\n", "Progress:8000 total 28800\n", "Progress:8000 total 30800\n",
        "Progress:8800 total 39000\n", "Progress:8000 total 41000\n", "Progress:8000 total 49000\n",
        "Progress:8000 total 51000\n", "Progress:8000 total 59000\n", "Progress:8000 total 61000\n",
        "Progress:8000 total 69000\n", "Progress:8800 total 71800\n", "Progress:8000 total 79800\n",
        "Progress:8000 total 81800\n", "Progress:8000 total 89800\n", "Progress:8000 total 91800\n",
        "Progress:8000 total 99800\n", "Progress:8000 total a1800\n",
    };
    std::vector<std::string> want;
    for (int i = 0; i < 20; ++i) {
        want.push_back("Notify:" + std::to_string(i % 16) + "\n");
        want.push_back(progress[i]);
    }
    StreamSound* p = CountingStream(50003, TRUE);
    ASSERT_EQ(S_OK, PlayPlain(p));
    ClearReports();
    std::vector<long> idx;
    for (DWORD n = 0; Reports().size() < want.size(); n += PERIOD) {
        ASSERT_LT(n, 2 * RING_FRAMES);
        const std::vector<long> piece = RenderIdx(PERIOD, p);
        idx.insert(idx.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(want, Reports());
    EXPECT_EQ(-1, FirstMismatch(idx, 0, idx.size(), 0, 50003));
}

// Without looping the data is followed by silence and the worker stops the stream at the first
// notification after the last data frame was heard, without a rewind.
TEST_F(StreamSoundTest, WithoutLoopingTheDataEndsInSilenceAndTheWorkerStops) {
    struct Case {
        const char* name;
        DWORD dwFrames;
        DWORD dwExtraBytes;
    };
    const Case cases[] = {
        {"longer than the ring", RING_FRAMES + 5000, 0},
        {"the ring exactly", RING_FRAMES, 0},
        {"shorter than a segment", 3001, 0},
        {"a partial frame at the end", 2 * SEGMENT_FRAMES + 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSound* p = CountingStream(c.dwFrames, FALSE, c.dwExtraBytes);
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, PlayPlain(p));
        std::vector<long> idx;
        const DWORD dwStopped = RenderUntilStopped(p, &idx, c.dwFrames + 2 * RING_FRAMES);
        EXPECT_EQ(-1, FirstMismatch(idx, 0, c.dwFrames, 0, c.dwFrames));
        EXPECT_TRUE(AllSilent(idx, c.dwFrames, idx.size()));
        EXPECT_GE(dwStopped, c.dwFrames);
        EXPECT_LE(dwStopped, c.dwFrames + SEGMENT_FRAMES + PERIOD);
        EXPECT_EQ(STREAM_STOPPED, probe.State());
        EXPECT_FALSE(BufferPlaying(p));
        EXPECT_NE(0u, BufferPosition(p));  // stopped where it was, not rewound
        EXPECT_TRUE(probe.FillSilence());
        // Stopped means stopped: later notifications do not come, the output stays silent.
        idx = RenderIdx(Periods(RING_FRAMES), p);
        EXPECT_TRUE(AllSilent(idx, 0, idx.size()));
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

// What a program sees from outside through GetState and GetPlayedBytes: the played total never runs
// ahead of what was rendered and lags it by at most a segment (plus the period being rendered), the
// state says when the data has been heard to its end, and a looping total taken modulo the data size
// follows the position in the file.
TEST_F(StreamSoundTest, StateAndPlayedTotalLetAProgramFollowThePlayback) {
    struct Case {
        const char* name;
        DWORD dwFrames;
        BOOL bLoop;
    } cases[] = {
        {"to the end", RING_FRAMES + 5000, FALSE},
        {"looping, shorter than the ring", 3 * SEGMENT_FRAMES + 11, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSound* p = CountingStream(c.dwFrames, c.bLoop);
        EXPECT_EQ(STREAM_READY, p->GetState());
        ASSERT_EQ(S_OK, PlayPlain(p));
        const DWORD dwDataBytes = c.dwFrames * BLOCK;
        const DWORD dwLag = (SEGMENT_FRAMES + PERIOD) * BLOCK;
        DWORD dwRendered = 0;  // frames
        DWORD dwLastPlayed = 0;
        const DWORD dwLimit = c.bLoop ? 3 * RING_FRAMES : c.dwFrames + 2 * RING_FRAMES;
        while (dwRendered < dwLimit && p->GetState() == STREAM_PLAYING) {
            RenderIdx(PERIOD, p);
            dwRendered += PERIOD;
            const DWORD dwPlayed = p->GetPlayedBytes();
            const DWORD dwHeard = dwRendered * BLOCK;
            if (c.bLoop) {
                const DWORD dwInFile = dwHeard % dwDataBytes;
                const DWORD dwBehind = (dwInFile + dwDataBytes - dwPlayed % dwDataBytes) % dwDataBytes;
                ASSERT_LE(dwBehind, dwLag) << "at frame " << dwRendered;
            } else {
                ASSERT_GE(dwPlayed, dwLastPlayed) << "at frame " << dwRendered;
                ASSERT_LE(dwPlayed, dwHeard) << "at frame " << dwRendered;
                ASSERT_LE(dwHeard - dwPlayed, dwLag) << "at frame " << dwRendered;
            }
            dwLastPlayed = dwPlayed;
        }
        if (c.bLoop) {
            EXPECT_EQ(STREAM_PLAYING, p->GetState());
            EXPECT_EQ(S_OK, p->Pause());
            EXPECT_EQ(STREAM_PAUSED, p->GetState());
        } else {
            EXPECT_EQ(STREAM_STOPPED, p->GetState());
            EXPECT_GE(p->GetPlayedBytes(), dwDataBytes);
            EXPECT_LE(dwRendered, c.dwFrames + SEGMENT_FRAMES + PERIOD);
        }
        Destroy(p);
    }
}

// Padding is silence of the sample size: 0x80 for 8-bit data, 0 otherwise.
TEST_F(StreamSoundTest, TheFirstFillPadsShortDataWithTheFormatsSilence) {
    struct Case {
        WORD wBits;
        BYTE bSilence;
    };
    for (const Case& c : {Case{8, 0x80}, Case{16, 0x00}}) {
        SCOPED_TRACE(c.wBits);
        const wave_test::Bytes data = wave_test::Pattern(1000, 7);
        WriteWave(wave_test::PcmWave(1, 22050, c.wBits, data));
        StreamSound* p = MakeStream();
        ASSERT_EQ(S_OK, p->Create());
        const wave_test::Bytes ring = RingBytes(p);
        ASSERT_EQ(StreamSoundProbe(p).BufferSize(), ring.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), ring.begin()));
        EXPECT_EQ(ring.size() - data.size(),
                  static_cast<size_t>(std::count(ring.begin() + data.size(), ring.end(), c.bSilence)));
        Destroy(p);
    }
}

// Pause keeps the played total; Play resumes the file there (modulo the data once it has looped),
// so at most one segment heard before the pause is heard again.
TEST_F(StreamSoundTest, PlayAfterPauseResumesAtThePlayedTotal) {
    struct Case {
        const char* name;
        DWORD dwFrames;
        DWORD dwPauseAt;
    };
    const Case cases[] = {
        {"in the first pass", 3 * RING_FRAMES, Periods(2 * RING_FRAMES)},
        {"after the loop point", RING_FRAMES + RING_FRAMES / 3, Periods(2 * RING_FRAMES)},
        {"before the first notification", 3 * RING_FRAMES, 4 * PERIOD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSound* p = CountingStream(c.dwFrames, TRUE);
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, PlayPlain(p));
        std::vector<long> idx = RenderIdx(c.dwPauseAt, p);
        ASSERT_EQ(-1, FirstMismatch(idx, 0, c.dwPauseAt, 0, c.dwFrames));

        ASSERT_EQ(S_OK, p->Pause());
        EXPECT_EQ(STREAM_PAUSED, probe.State());
        EXPECT_EQ(STREAM_PLAYING, probe.PendingState());
        idx = RenderIdx(4 * PERIOD, p);
        EXPECT_TRUE(AllSilent(idx, TAIL, idx.size()));
        EXPECT_FALSE(BufferPlaying(p));

        const long lResume = static_cast<long>(probe.PlayedBytes() / BLOCK % c.dwFrames);
        const long lHeard = static_cast<long>(c.dwPauseAt % c.dwFrames);
        const long lOverlap =
            (lHeard - lResume + static_cast<long>(c.dwFrames)) % static_cast<long>(c.dwFrames);
        EXPECT_LE(lOverlap, static_cast<long>(SEGMENT_FRAMES + PERIOD));

        // Of the arguments only priority and flags count on a resume.
        ASSERT_EQ(S_OK, p->Play(0, 0, -2000, 22050, 5000, 180));
        EXPECT_EQ(STREAM_PLAYING, probe.State());
        EXPECT_EQ(0, BufferVolume(p));
        idx = RenderIdx(Periods(RING_FRAMES + SEGMENT_FRAMES), p);
        EXPECT_EQ(-1, FirstMismatch(idx, 0, idx.size(), lResume, c.dwFrames));
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

// An audio server may ask for short pieces of uneven length (PulseAudio's run from 130 to 141 frames
// and 254), and the mixer then mixes periods of a few 64-frame slices, a notification's segment end
// anywhere in them: the file is still heard frame by frame across the refills and a wrap of the ring,
// and a pause and a resume hear again no more than the segment before the pause.
TEST_F(StreamSoundTest, ShortUnevenRenderPiecesHearTheFileInOrderThroughAPauseAndAResume) {
    constexpr DWORD kFrames = 3 * RING_FRAMES;
    constexpr DWORD kPieces[] = {130, 254, 133, 254, 141, 137};
    constexpr long kSlice = 64;  // the mixer's periods are whole slices: it may have mixed this much more
    StreamSound* p = CountingStream(kFrames, TRUE);
    StreamSoundProbe probe(p);
    size_t nPiece = 0;
    // At least `frames`, in the pieces above, each rendered as Render does (the worker drained after it).
    auto renderPieces = [&](DWORD frames) {
        std::vector<long> idx;
        while (idx.size() < frames) {
            const DWORD n = kPieces[nPiece++ % std::size(kPieces)];
            EnterCriticalSection(probe.Lock());
            const std::vector<int16_t> piece = test_support::RenderS16(m_pDS, n);
            LeaveCriticalSection(probe.Lock());
            Drain(p);
            const std::vector<long> decoded = Decode(piece);
            idx.insert(idx.end(), decoded.begin(), decoded.end());
        }
        return idx;
    };

    ASSERT_EQ(S_OK, PlayPlain(p));
    std::vector<long> idx = renderPieces(RING_FRAMES + RING_FRAMES / 3);
    const long lHeard = static_cast<long>(idx.size());
    ASSERT_EQ(-1, FirstMismatch(idx, 0, idx.size(), 0, kFrames));
    const long lPlayed = static_cast<long>(probe.PlayedBytes() / BLOCK);
    EXPECT_LE(lPlayed, lHeard + kSlice);
    EXPECT_LE(lHeard - lPlayed, static_cast<long>(SEGMENT_FRAMES + 254));

    ASSERT_EQ(S_OK, p->Pause());
    idx = renderPieces(4 * PERIOD);
    EXPECT_TRUE(AllSilent(idx, TAIL, idx.size()));
    EXPECT_EQ(lPlayed, static_cast<long>(probe.PlayedBytes() / BLOCK));

    ASSERT_EQ(S_OK, PlayPlain(p));
    EXPECT_EQ(STREAM_PLAYING, probe.State());
    idx = renderPieces(RING_FRAMES + SEGMENT_FRAMES);
    // What was mixed before the resume and not yet handed out is the silence after the pause.
    const auto heard = std::find_if(idx.begin(), idx.end(), [](long i) { return i != SILENT; });
    const size_t nFirst = static_cast<size_t>(heard - idx.begin());
    EXPECT_LT(nFirst, static_cast<size_t>(kSlice));
    EXPECT_EQ(-1, FirstMismatch(idx, nFirst, idx.size(), lPlayed % static_cast<long>(kFrames), kFrames));
    EXPECT_TRUE(Failures().empty());
    Destroy(p);
}

// A notification that is signalled, or already taken from the wait, when Play, Stop or Pause
// rewinds the ring must not refill the segment being heard.
TEST_F(StreamSoundTest, ControlCallsWithANotificationPendingCorruptNothingHeard) {
    enum Op { PLAY, STOP_PLAY, PAUSE_PLAY };
    const DWORD dwFrames = 3 * RING_FRAMES;
    for (Op op : {PLAY, STOP_PLAY, PAUSE_PLAY}) {
        SCOPED_TRACE(op);
        StreamSound* p = CountingStream(dwFrames, TRUE);
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, PlayPlain(p));
        RenderIdx(Periods(RING_FRAMES / 2), p);

        // Two segment ends pass: the worker takes the first notification and waits for the lock,
        // the second stays signalled.
        EnterCriticalSection(probe.Lock());
        test_support::RenderS16(m_pDS, Periods(2 * SEGMENT_FRAMES));
        long lStart = 0;
        if (op == STOP_PLAY) {
            EXPECT_EQ(S_OK, p->Stop());
        }
        if (op == PAUSE_PLAY) {
            EXPECT_EQ(S_OK, p->Pause());
            lStart = static_cast<long>(probe.PlayedBytes() / BLOCK);
        }
        EXPECT_EQ(S_OK, PlayPlain(p));
        LeaveCriticalSection(probe.Lock());
        Drain(p);

        // Skip the stop's fade-out tail, which the restart is mixed with.
        const DWORD dwTotal = 2 * Periods(RING_FRAMES);
        const std::vector<long> idx = RenderIdx(dwTotal, p);
        EXPECT_EQ(-1, FirstMismatch(idx, TAIL, dwTotal, lStart + static_cast<long>(TAIL), dwFrames));
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

// Switching looping off after the file has looped: the data still in the ring, up to the end of
// the pass being read, is heard to its last frame, then the stream stops.
TEST_F(StreamSoundTest, LoopingSwitchedOffLatePlaysTheRingOutBeforeStopping) {
    struct Case {
        const char* name;
        DWORD dwFrames;
        DWORD dwSwitchAt;
    };
    const Case cases[] = {
        {"a pass of 1.5 rings, off in the fourth pass", RING_FRAMES * 3 / 2, Periods(RING_FRAMES * 5)},
        {"a pass of 2.3 rings, off just after a wrap", RING_FRAMES * 23 / 10,
         Periods(RING_FRAMES * 23 / 10 * 3 - RING_FRAMES)},
        // The ring holds more than one pass: all of them are heard.
        {"a pass of half a ring", RING_FRAMES / 2, Periods(RING_FRAMES * 3 + 1000)},
        {"a pass shorter than a segment", 3001, Periods(RING_FRAMES * 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSound* p = CountingStream(c.dwFrames, TRUE);
        ASSERT_EQ(S_OK, PlayPlain(p));
        std::vector<long> idx = RenderIdx(c.dwSwitchAt, p);
        p->SetLoop(FALSE);
        const DWORD dwStopped = c.dwSwitchAt + RenderUntilStopped(p, &idx, 3 * c.dwFrames + 2 * RING_FRAMES);
        ASSERT_EQ(STREAM_STOPPED, StreamSoundProbe(p).State());

        size_t last = idx.size();
        while (last > 0 && idx[last - 1] == SILENT) --last;
        ASSERT_GT(last, c.dwSwitchAt + RING_FRAMES - SEGMENT_FRAMES);  // what the ring held was heard
        EXPECT_EQ(static_cast<long>(c.dwFrames) - 1, idx[last - 1]);   // up to the last frame of a pass
        EXPECT_EQ(-1, FirstMismatch(idx, 0, last, 0, c.dwFrames));
        EXPECT_LE(dwStopped, last + SEGMENT_FRAMES + PERIOD);
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

// The end rule counts the bytes still to be heard, not the played total: a total that passes 2^32
// (after 6.8 hours of looping) neither holds the stream past its end nor ends it early. The total
// itself goes on growing across 2^32, refill by refill.
TEST_F(StreamSoundTest, LoopingSwitchedOffStopsAtTheEndOfTheDataWhileTheTotalPasses2To32) {
    const DWORD dwFrames = RING_FRAMES * 3 / 2;
    const DWORD dwNearEnd = 0xFFFFF000;
    for (bool bAfterTheEnd : {false, true}) {
        SCOPED_TRACE(bAfterTheEnd ? "the total set once the data has ended"
                                  : "the total set as looping stops");
        StreamSound* p = CountingStream(dwFrames, TRUE);
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, PlayPlain(p));
        const DWORD dwSwitchAt = Periods(RING_FRAMES * 5);
        std::vector<long> idx = RenderIdx(dwSwitchAt, p);
        p->SetLoop(FALSE);
        if (bAfterTheEnd) {
            while (!probe.FillSilence()) {
                ASSERT_LT(idx.size(), dwSwitchAt + dwFrames + RING_FRAMES);
                const std::vector<long> piece = RenderIdx(PERIOD, p);
                idx.insert(idx.end(), piece.begin(), piece.end());
            }
        }
        ClearReports();
        probe.SetPlayedBytes(dwNearEnd);
        RenderUntilStopped(p, &idx, 3 * dwFrames + 2 * RING_FRAMES);
        ASSERT_EQ(STREAM_STOPPED, probe.State());

        size_t last = idx.size();
        while (last > 0 && idx[last - 1] == SILENT) --last;
        ASSERT_GT(last, dwSwitchAt + RING_FRAMES - SEGMENT_FRAMES);  // what the ring held was heard
        EXPECT_EQ(static_cast<long>(dwFrames) - 1, idx[last - 1]);   // up to the last frame of a pass
        EXPECT_EQ(-1, FirstMismatch(idx, 0, last, 0, dwFrames));
        EXPECT_LE(idx.size(), last + SEGMENT_FRAMES + PERIOD);

        const std::vector<std::pair<DWORD, DWORD>> lines = ProgressLines();
        ASSERT_FALSE(lines.empty());
        DWORD dwTotal = dwNearEnd;
        for (const auto& [dwAdvance, dwLineTotal] : lines) {
            dwTotal += dwAdvance;
            EXPECT_EQ(dwTotal, dwLineTotal);
        }
        EXPECT_LT(dwTotal, dwNearEnd);  // it has passed 2^32
        EXPECT_TRUE(Failures().empty());
        Destroy(p);
    }
}

}  // namespace
}  // namespace stream_test
