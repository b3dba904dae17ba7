// How long the worker may stall inside a file read, in simulated time, before anything heard is
// lost: the worker is held in the read of a refill while the offline output renders, then let go.
// Also how long an application call that needs the lock waits meanwhile.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/offline_sound.h"

namespace stream_test {
namespace {

class StreamStallTest : public StreamSoundTest {
protected:
    struct Outcome {
        bool bExact;            // every frame heard is the data, in order
        DWORD dwAppWaitFrames;  // frames rendered while SetLoop waited for the lock
    };

    // Holds the worker in the read of its first refill for `dwStall` rendered frames.
    Outcome Stall(DWORD dwStall) {
        const DWORD dwFrames = 4 * RING_FRAMES;
        StreamSound* p = CountingStream(dwFrames, TRUE);
        EXPECT_EQ(S_OK, PlayPlain(p));

        std::mutex mutex;
        std::condition_variable cv;
        bool bEntered = false, bRelease = false;
        mmio_test::SetHook(mmio_test::Op::GetInfo, [&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (bEntered) return;
            bEntered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return bRelease; });
        });
        std::vector<int16_t> out = test_support::RenderS16(m_pDS, Periods(SEGMENT_FRAMES));
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return bEntered; });
        }

        // The application makes a call that needs the lock as the stall begins.
        std::atomic<DWORD> dwStalled{0};
        std::atomic<DWORD> dwWaited{0};
        std::thread app([&] {
            p->SetLoop(TRUE);
            dwWaited = dwStalled.load();
        });
        for (DWORD n = 0; n < dwStall; n += PERIOD) {
            const std::vector<int16_t> piece = test_support::RenderS16(m_pDS, PERIOD);
            out.insert(out.end(), piece.begin(), piece.end());
            dwStalled += PERIOD;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            bRelease = true;
        }
        cv.notify_all();
        app.join();
        Drain(p);
        mmio_test::SetHook(mmio_test::Op::GetInfo, {});

        const std::vector<int16_t> rest = Render(Periods(2 * RING_FRAMES), p);
        out.insert(out.end(), rest.begin(), rest.end());
        const std::vector<long> idx = Decode(out);
        Outcome o{FirstMismatch(idx, 0, idx.size(), 0, dwFrames) == -1, dwWaited.load()};
        Destroy(p);
        return o;
    }
};

TEST_F(StreamStallTest, TheLongestStallThatLosesNothingIsAlmostTheWholeRing) {
    // Stalls of whole periods: exact at 0, not at one whole ring.
    ASSERT_TRUE(Stall(0).bExact);
    ASSERT_FALSE(Stall(Periods(RING_FRAMES)).bExact);
    DWORD lo = 0, hi = Periods(RING_FRAMES) / PERIOD;
    while (hi - lo > 1) {
        const DWORD mid = (lo + hi) / 2;
        (Stall(mid * PERIOD).bExact ? lo : hi) = mid;
    }
    const DWORD dwLongest = lo * PERIOD;
    const Outcome o = Stall(dwLongest);
    ASSERT_TRUE(o.bExact);

    std::printf("longest stall without loss: %u frames = %.3f s = %.4f of the %.3f s ring (15/16 = 0.9375)\n",
                dwLongest, dwLongest / double(RATE), dwLongest / double(RING_FRAMES),
                RING_FRAMES / double(RATE));
    std::printf("an application call made as the stall began waited %u frames = %.3f s\n", o.dwAppWaitFrames,
                o.dwAppWaitFrames / double(RATE));
    RecordProperty("longest_stall_frames", static_cast<int>(dwLongest));
    RecordProperty("app_wait_frames", static_cast<int>(o.dwAppWaitFrames));

    // The refill must finish before the cursor comes back to its segment: 15 segments less the
    // period in which the notification fired.
    EXPECT_GE(dwLongest, 14 * SEGMENT_FRAMES);
    EXPECT_LE(dwLongest, 15 * SEGMENT_FRAMES);
    // The lock is held for the whole read: the application waits as long as the stall.
    EXPECT_EQ(dwLongest, o.dwAppWaitFrames);
}

}  // namespace
}  // namespace stream_test
