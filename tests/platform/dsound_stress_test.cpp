// Concurrency: one thread locking and refilling, one changing volume, pan, frequency and play
// state, one rendering, for a bounded number of periods. ThreadSanitizer judges the races; the
// test judges that every call still answers as it should.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_device_fixture.h"

namespace {

using DsoundStress = test_support::OfflineDeviceTest;

// The refill and control threads loop until the render loop on the test's own thread has run its
// fixed number of periods and sets done. They report only through an atomic count, which is
// compared once, after both have been joined.
TEST_F(DsoundStress, RefillControlAndRenderThreads) {
    IDirectSound8* ds = m_pDS;
    constexpr DWORD kSegment = 4096, kSegments = 8;
    IDirectSoundBuffer* stream = MakeBuffer(0x101E8, kSegment * kSegments);
    IDirectSoundBuffer* one = MakeBuffer(0x400E0, 20000);
    ASSERT_TRUE(stream != nullptr && one != nullptr);
    ASSERT_EQ(DS_OK, stream->Play(0, 0, DSBPLAY_LOOPING));

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto check = [&](HRESULT hr) {
        // FAILED looks at the sign of the HRESULT, so success codes other than DS_OK are not
        // counted.
        if (FAILED(hr)) ++failures;
    };
    std::thread refill([&] {
        for (DWORD i = 0; !done; ++i) {
            void* p1 = nullptr;
            void* p2 = nullptr;
            DWORD n1 = 0, n2 = 0;
            // The buffer holds 8 * 4096 = 32768 bytes. For i = 7 the offset is 28672 + 2 = 28674,
            // so a 4096-byte lock runs 2 bytes past the end and they come back as the second
            // region.
            const DWORD offset = (i % kSegments) * kSegment + (i % 3) * 2;  // some locks wrap
            check(stream->Lock(offset, kSegment, &p1, &n1, &p2, &n2, 0));
            std::memset(p1, static_cast<int>(i), n1);
            if (p2 != nullptr) std::memset(p2, static_cast<int>(i), n2);
            check(stream->Unlock(p1, n1, p2, n2));
            DWORD play = 0, write = 0;
            check(stream->GetCurrentPosition(&play, &write));
        }
    });
    std::thread control([&] {
        for (LONG i = 0; !done; ++i) {
            check(stream->SetVolume(-(i % 3000)));
            check(stream->SetPan((i % 2001) - 1000));
            check(one->SetFrequency(22050 + (i % 50000)));
            // Even steps stop the buffer; odd steps play it, looping for i = 1, 5, 9 and once
            // through for i = 3, 7, 11.
            check(i % 2 ? one->Play(0, 0, i % 4 == 1 ? DSBPLAY_LOOPING : 0) : one->Stop());
            // The largest offset is below 4999 * 4 = 19996, so it stays inside the 20000-byte
            // buffer.
            if (i % 16 == 0) check(one->SetCurrentPosition(static_cast<DWORD>(i % 5000) * 4));
            if (i % 64 == 0) {
                IDirectSoundBuffer* dup = nullptr;
                check(ds->DuplicateSoundBuffer(one, &dup));
                if (dup != nullptr) {
                    check(dup->Play(0, 0, 0));
                    // The duplicate is released right after Play, so its end can fall in the
                    // middle of a render.
                    dup->Release();
                }
            }
            DWORD status = 0;
            check(one->GetStatus(&status));
        }
    });
    std::vector<int16_t> out(2 * 700);
    for (int i = 0; i < 1500; ++i) dsound_test::Render(ds, out.data(), 700);
    done = true;
    refill.join();
    control.join();
    EXPECT_EQ(0, failures.load());
}

}  // namespace
