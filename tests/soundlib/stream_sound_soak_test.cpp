// A soak of StreamSound, bounded in wall time: random Play, Pause, Stop, FadeOut, SetVolume, SetLoop
// and Update calls between renders of a looping stream. Every state reached must be the one the
// state table gives; spans played at volume 0 without fades must be the data, bit-exact; nothing
// may leak or hang (the fixture counts kernel objects, and every wait for the worker has a time-out).
#include <chrono>
#include <random>

#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/offline_sound.h"

namespace stream_test {
namespace {

#ifdef BEXARO_SANITIZED
constexpr double BUDGET_SECONDS = 4.0;
#else
constexpr double BUDGET_SECONDS = 12.0;
#endif
constexpr int OPS_PER_SEED = 400;
// Seeds 1, 2, ... up to this many, or as many as the time allows: a fast machine runs no seed a
// slower one has not been seen to pass.
constexpr uint32_t MAX_SEEDS = 300;

bool Playing(DWORD dwState) { return dwState >= STREAM_FADEIN && dwState <= STREAM_FADEOUT; }

class StreamSoakTest : public StreamSoundTest {
protected:
    // One run of random calls on a fresh stream; false once a check failed.
    bool Run(uint32_t seed) {
        const DWORD dwFrames = RING_FRAMES * 6 / 5 + 13;
        StreamSound* p = CountingStream(dwFrames, TRUE);
        StreamSoundProbe probe(p);
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };

        BOOL bLoop = TRUE;
        bool bLoopWasOff = false;  // since the last fresh start: the worker may end the stream
        bool bSpan = false;        // the output is checkable
        long lSpanIndex = 0;       // data index of the next frame of the span
        DWORD dwSpanSkip = 0;      // frames still to skip (a stop's fade-out tail)

        for (int op = 0; op < OPS_PER_SEED; ++op) {
            // Now and then the call comes while a notification is pending: the output has passed a
            // segment end and the worker waits for the lock.
            const int nOp = pick(9);
            const bool bHeld = nOp < 7 && pick(3) == 0;
            if (bHeld) {
                EnterCriticalSection(probe.Lock());
                const DWORD n = PERIOD * (1 + pick(24));
                if (!CheckSpan(Decode(test_support::RenderS16(m_pDS, n)), dwFrames, &bSpan, &lSpanIndex,
                               &dwSpanSkip))
                    return Fail(seed, op, "render before a call");
            }
            const DWORD before = probe.State();
            const DWORD pendingBefore = probe.PendingState();
            const DWORD dwTotalBefore = probe.PlayedBytes();
            DWORD want = before;
            bool bKeepsSpan = false;
            switch (nOp) {
                case 0:
                case 1: {
                    const LONG lVolume = pick(2) ? 0 : -100 * pick(30);
                    const int nFade = pick(2) ? 0 : 1 + pick(90);
                    const HRESULT hr = p->Play(0, 0, lVolume, 0xFFFFFFFF, 0, nFade);
                    if (before == STREAM_PAUSED) {
                        want = hr == S_FALSE ? STREAM_PAUSED : pendingBefore;
                    } else {
                        want = nFade ? STREAM_FADEIN : STREAM_PLAYING;
                        bLoopWasOff = !bLoop;
                    }
                    if (FAILED(hr)) return Fail(seed, op, "Play failed");
                    // Checkable: playing at volume 0 without a fade or ramp, looping.
                    bSpan = want == STREAM_PLAYING && probe.Volume() == 0 && probe.RampLength() == 0.0f &&
                            bLoop && hr == S_OK;
                    lSpanIndex = static_cast<long>(probe.PlayedBytes() / BLOCK);
                    dwSpanSkip = TAIL;
                    bKeepsSpan = bSpan;
                    break;
                }
                case 2:
                    p->Pause();
                    if (Playing(before)) want = STREAM_PAUSED;
                    break;
                case 3:
                    p->Stop();
                    if (Playing(before) || before == STREAM_PAUSED) want = STREAM_STOPPED;
                    break;
                case 4:
                    p->FadeOut(pick(60));
                    if (before == STREAM_PLAYING || before == STREAM_FADEIN) want = STREAM_FADEOUT;
                    break;
                case 5: {
                    const bool bAtOnce = pick(2);
                    const LONG lVolume = pick(2) ? 0 : -100 * pick(30);
                    p->SetVolume(lVolume, bAtOnce ? 0.0f : static_cast<float>(1 + pick(8)));
                    bKeepsSpan = bAtOnce && lVolume == 0;
                    break;
                }
                case 6:
                    bLoop = pick(4) != 0;
                    p->SetLoop(bLoop);
                    bLoopWasOff = bLoopWasOff || !bLoop;
                    bKeepsSpan = bLoop;
                    break;
                default: {
                    // A few frames of the main loop: Update, then that much output.
                    for (int k = 1 + pick(30); k > 0; --k) {
                        const DWORD dwState = probe.State();
                        const float fElapsed = probe.FadeElapsed() + 1.0f;
                        p->Update(1.0f);
                        const DWORD dwAfter = probe.State();
                        bool bOk = dwAfter == dwState;
                        if (dwState == STREAM_FADEIN && fElapsed > probe.FadeLength())
                            bOk = dwAfter == STREAM_PLAYING;
                        if (dwState == STREAM_FADEOUT) bOk = bOk || dwAfter == STREAM_STOPPED;
                        if (!bOk) return Fail(seed, op, "Update");
                        if (dwState != STREAM_PLAYING || probe.RampLength() != 0.0f) bSpan = false;
                        if (!RenderChecked(p, PERIOD * (1 + pick(3)), dwFrames, bLoopWasOff, &bSpan,
                                           &lSpanIndex, &dwSpanSkip))
                            return Fail(seed, op, "render");
                    }
                    want = probe.State();
                    bKeepsSpan = bSpan;
                    break;
                }
            }
            if (!bKeepsSpan) bSpan = false;
            if (bHeld) {
                LeaveCriticalSection(probe.Lock());
                Drain(p);
            }
            const DWORD now = probe.State();
            // A notification pending across the call may find the data ended (looping off) and stop
            // the stream, also one that the call has just paused.
            const bool bWorkerMayEnd =
                bHeld && bLoopWasOff && (Playing(want) || (want == STREAM_PAUSED && Playing(before)));
            if (now != want && !(bWorkerMayEnd && now == STREAM_STOPPED)) return Fail(seed, op, "state");
            // The played total only grows, past the data size too, until a rewind clears it or a
            // resume sets it within the data.
            const DWORD dwTotal = probe.PlayedBytes();
            if (dwTotal < dwTotalBefore && dwTotal != 0 && nOp != 0 && nOp != 1)
                return Fail(seed, op, "played total fell");
            if (!RenderChecked(p, PERIOD * (1 + pick(24)), dwFrames, bLoopWasOff, &bSpan, &lSpanIndex,
                               &dwSpanSkip))
                return Fail(seed, op, "render");
        }
        Destroy(p);
        return !HasFailure();
    }

    // Renders; checks the span's frames and that only the worker's end of the data changed the state.
    bool RenderChecked(StreamSound* p, DWORD dwFrames, DWORD dwDataFrames, bool bLoopWasOff, bool* pbSpan,
                       long* plIndex, DWORD* pdwSkip) {
        const DWORD dwBefore = StreamSoundProbe(p).State();
        const std::vector<long> idx = RenderIdx(dwFrames, p);
        const DWORD dwAfter = StreamSoundProbe(p).State();
        if (dwAfter != dwBefore && !(Playing(dwBefore) && dwAfter == STREAM_STOPPED && bLoopWasOff))
            return false;
        return CheckSpan(idx, dwDataFrames, pbSpan, plIndex, pdwSkip);
    }

    // Checks rendered frames against the data while a span is open.
    bool CheckSpan(const std::vector<long>& idx, DWORD dwDataFrames, bool* pbSpan, long* plIndex,
                   DWORD* pdwSkip) {
        if (!*pbSpan) return true;
        const DWORD dwFrames = static_cast<DWORD>(idx.size());
        const DWORD dwSkip = std::min(*pdwSkip, dwFrames);
        *plIndex += static_cast<long>(dwSkip);
        if (FirstMismatch(idx, dwSkip, idx.size(), *plIndex % static_cast<long>(dwDataFrames),
                          static_cast<long>(dwDataFrames)) != -1)
            return false;
        *plIndex += static_cast<long>(dwFrames - dwSkip);
        m_qwChecked += dwFrames - dwSkip;
        *pdwSkip -= dwSkip;
        return true;
    }

    uint64_t m_qwChecked = 0;  // frames compared with the data

    bool Fail(uint32_t seed, int op, const char* what) {
        ADD_FAILURE() << "seed " << seed << ", call " << op << ": " << what;
        return false;
    }
};

TEST_F(StreamSoakTest, RandomControlCallsBetweenRendersKeepTheStateTableAndTheData) {
    const auto start = std::chrono::steady_clock::now();
    uint32_t seed = 1;
    do {
        ASSERT_TRUE(Run(seed)) << "seed " << seed;
        EXPECT_TRUE(Failures().empty()) << "seed " << seed;
        ++seed;
    } while (seed <= MAX_SEEDS &&
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
                 BUDGET_SECONDS);
    std::printf("soak: %u runs of %d calls, %.1f s of output compared with the data\n", seed - 1,
                OPS_PER_SEED, static_cast<double>(m_qwChecked) / RATE);
    EXPECT_GT(m_qwChecked, 0u);
}

}  // namespace
}  // namespace stream_test
