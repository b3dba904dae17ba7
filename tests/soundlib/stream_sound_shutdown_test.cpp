// StreamSound's destruction in every phase: right after Create, inside a refill, while paused or
// playing with the output rendering on another thread, which keeps signalling events that the
// destructor has already closed.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/offline_sound.h"

namespace stream_test {
namespace {

#ifdef BEXARO_SANITIZED
constexpr int ROUNDS = 4;
#else
constexpr int ROUNDS = 16;
#endif

// Renders the device's mix on its own thread, in uneven pieces, as an output callback would.
class RenderThread {
public:
    explicit RenderThread(IDirectSound8* pDS)
        : m_thread([this, pDS] {
              std::vector<int16_t> buf(4096 * 2);
              DWORD n = 97;
              while (!m_bStop) {
                  dsound_test::Render(pDS, buf.data(), n);
                  n = n * 7 % 4001 + 64;
              }
          }) {}
    ~RenderThread() {
        m_bStop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

TEST_F(StreamSoundTest, DestroyingRightAfterCreateWaitsForTheWorker) {
    WriteWave(CountingWave(3 * RING_FRAMES));
    for (int i = 0; i < ROUNDS; ++i) {
        StreamSound* p = MakeStream();
        ASSERT_EQ(S_OK, p->Create());
        Destroy(p);
        EXPECT_EQ(m_nLiveObjects, kernel_test::LiveObjectCount());
    }
}

// A stream of a class derived from StreamSound, destroyed right after Create: the destructors reset
// the object's virtual table while the worker may still be about to make its virtual ThreadProc call.
// Create returns only once the worker runs ThreadProc, so that call comes first (ThreadSanitizer
// reports the race otherwise).
TEST_F(StreamSoundTest, CreateReturnsOnceTheWorkerRunsSoADestructorNeverRacesItsVirtualCall) {
    class DerivedStream : public StreamSound {
    public:
        using StreamSound::StreamSound;
    };
    WriteWave(CountingWave(3 * RING_FRAMES));
    for (int i = 0; i < 4 * ROUNDS; ++i) {
        StreamSound* p = new DerivedStream(m_pDevice, "sound\\stream.wav");
        ASSERT_EQ(S_OK, p->Create());
        EXPECT_TRUE(StreamSoundProbe(p).ThreadRunning()) << "round " << i;
        delete p;
    }
    EXPECT_EQ(m_nLiveObjects, kernel_test::LiveObjectCount());
    EXPECT_TRUE(Failures().empty());
}

TEST_F(StreamSoundTest, DestroyingInEveryPhaseWhileTheOutputRendersLeavesNothingBehind) {
    using Step = std::function<void(StreamSound*)>;
    struct Case {
        const char* name;
        Step arrange;
    };
    const Case cases[] = {
        {"created", [](StreamSound*) {}},
        {"playing", [](StreamSound* p) { PlayPlain(p); }},
        {"fading in", [](StreamSound* p) { p->Play(0, 0, -100, 0xFFFFFFFF, 0, 180); }},
        {"paused",
         [](StreamSound* p) {
             PlayPlain(p);
             p->Pause();
         }},
        {"stopped",
         [](StreamSound* p) {
             PlayPlain(p);
             p->Stop();
         }},
        {"fading out",
         [](StreamSound* p) {
             PlayPlain(p);
             p->FadeOut(30);
             p->Update(1.0f);
         }},
    };
    WriteWave(CountingWave(RING_FRAMES / 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < ROUNDS; ++i) {
            RenderThread render(m_pDS);
            StreamSound* p = MakeStream();
            ASSERT_EQ(S_OK, p->Create());
            p->SetLoop(i % 2);
            c.arrange(p);
            // The worker refills while the control calls come: some calls between the two.
            for (int k = 0; k < i; ++k) {
                p->Update(1.0f);
                p->SetVolume(-100 * k, 0.0f);
            }
            Destroy(p);
        }
        EXPECT_EQ(m_nLiveObjects, kernel_test::LiveObjectCount());
        EXPECT_TRUE(Failures().empty());
    }
}

// The worker inside a refill (held in a file read) when the destructor starts: the refill
// finishes, then the worker ends and the destructor completes.
TEST_F(StreamSoundTest, DestroyingDuringARefillLetsTheRefillFinish) {
    StreamSound* p = CountingStream(3 * RING_FRAMES, TRUE);
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, PlayPlain(p));

    std::mutex mutex;
    std::condition_variable cv;
    bool bEntered = false, bRelease = false;
    mmio_test::SetHook(mmio_test::Op::GetInfo, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        bEntered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return bRelease; });
    });
    test_support::RenderS16(m_pDS, Periods(SEGMENT_FRAMES));
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return bEntered; });
    }
    const int nReads = mmio_test::CallCount(mmio_test::Op::GetInfo);

    std::thread destroyer([&] { Destroy(p); });
    while (!probe.Quitting()) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(mutex);
        bRelease = true;
    }
    cv.notify_all();
    destroyer.join();
    mmio_test::SetHook(mmio_test::Op::GetInfo, {});

    EXPECT_EQ(nReads, mmio_test::CallCount(mmio_test::Op::GetInfo));  // no refill after the quit
    EXPECT_TRUE(Failures().empty());
    EXPECT_EQ(m_nLiveObjects, kernel_test::LiveObjectCount());
}

// The destructor closes the notification events before it releases the buffer. A buffer that
// outlives the stream (here through a reference of the test's own) keeps playing and signalling
// those events: the counted handles make that harmless.
TEST_F(StreamSoundTest, ABufferThatOutlivesItsStreamSignalsTheClosedEventsHarmlessly) {
    StreamSound* p = CountingStream(3 * RING_FRAMES, TRUE);
    ASSERT_EQ(S_OK, PlayPlain(p));
    IDirectSoundBuffer* pBuffer = StreamSoundProbe(p).Buffer();
    pBuffer->AddRef();
    const HANDLE hEvent = StreamSoundProbe(p).NotifyEvent(0);
    Destroy(p);
    EXPECT_FALSE(SetEvent(hEvent));  // closed
    const std::vector<int16_t> out = test_support::RenderS16(m_pDS, Periods(2 * RING_FRAMES));
    EXPECT_EQ(-1, FirstMismatch(Decode(out), 0, RING_FRAMES, 0, 3 * RING_FRAMES));  // no refills now
    pBuffer->Release();
    EXPECT_TRUE(Failures().empty());
}

}  // namespace
}  // namespace stream_test
