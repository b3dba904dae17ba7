// Lost buffers: a device that goes away (every buffer lost, Restore at once, the mix going on
// silently) and comes back, a single lost buffer, and a Restore that keeps failing for a while.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_testing.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr DWORD kFlags = 0x400E0;

class LossTest : public ::testing::Test {
protected:
    void SetUp() override {
        dsound_test::ResetFaults();
        dsound_test::UseOfflineOutput();
        ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
        for (size_t i = 0; i < m_tone.size(); ++i) m_tone[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    }
    void TearDown() override {
        m_pDS->Release();
        dsound_test::ResetFaults();
    }
    IDirectSoundBuffer* Make(DWORD extraFlags = 0) {
        const WAVEFORMATEX wfx = dsound_test::PcmFormat(2, 44100, 16);
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(DS_OK, dsound_test::CreateBuffer(m_pDS, kFlags | extraFlags, &wfx,
                                                   static_cast<DWORD>(m_tone.size() * 2), &b));
        return b;
    }
    HRESULT Fill(IDirectSoundBuffer* b) {
        void* p = nullptr;
        DWORD n = 0;
        const HRESULT hr = b->Lock(0, static_cast<DWORD>(m_tone.size() * 2), &p, &n, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        std::memcpy(p, m_tone.data(), n);
        return b->Unlock(p, n, nullptr, 0);
    }
    static DWORD Status(IDirectSoundBuffer* b) {
        DWORD s = 0xFFFF;
        EXPECT_EQ(DS_OK, b->GetStatus(&s));
        return s;
    }
    static bool Silent(const std::vector<int16_t>& v) {
        for (int16_t s : v)
            if (s != 0) return false;
        return true;
    }

    IDirectSound8* m_pDS = nullptr;
    std::vector<int16_t> m_tone = std::vector<int16_t>(2 * 1024);
};

TEST_F(LossTest, DeviceGoneLosesAndStopsEveryBufferAndRestoreSucceedsAtOnce) {
    IDirectSoundBuffer* a = Make();
    IDirectSoundBuffer* b = Make();
    ASSERT_EQ(DS_OK, Fill(a));
    ASSERT_EQ(DS_OK, a->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    EXPECT_FALSE(Silent(dsound_test::RenderS16(m_pDS, 512)));

    dsound_test::DeviceGone(m_pDS);
    for (IDirectSoundBuffer* x : {a, b}) {
        EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, Status(x));
        EXPECT_EQ(DSERR_BUFFERLOST, x->Play(0, 0, 0));
        EXPECT_EQ(DSERR_BUFFERLOST, Fill(x));
        EXPECT_EQ(DS_OK, x->SetVolume(-300));  // the controls still answer
    }
    EXPECT_TRUE(Silent(dsound_test::RenderS16(m_pDS, 2048)));
    // The device is still away, and Restore does not wait for it.
    for (IDirectSoundBuffer* x : {a, b}) {
        ASSERT_EQ(DS_OK, x->Restore());
        EXPECT_EQ(0u, Status(x));
        EXPECT_EQ(DS_OK, Fill(x));
    }
    EXPECT_EQ(2, dsound_test::CallCount(dsound_test::Op::Restore));
    ASSERT_EQ(DS_OK, a->Play(0, 0, DSBPLAY_LOOPING));
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, Status(a));
    EXPECT_TRUE(Silent(dsound_test::RenderS16(m_pDS, 2048)));
    for (IDirectSoundBuffer* x : {a, b}) x->Release();
}

// While the device is away a restored buffer plays on into nothing: its cursor advances and its
// notifications fire, so a stream keeps refilling, and what it refilled is heard once it is back.
TEST_F(LossTest, ARestoredBufferPlaysOnSilentlyWhileTheDeviceIsGoneAndIsHeardWhenItIsBack) {
    dsound_test::RecordNotifications(m_pDS);
    IDirectSoundBuffer* a = Make(DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundBuffer* stale = Make();  // lost and never restored
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(S_OK, a->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)));
    const DSBPOSITIONNOTIFY half{512 * 4, event};
    ASSERT_EQ(DS_OK, notify->SetNotificationPositions(1, &half));
    ASSERT_EQ(DS_OK, Fill(stale));
    ASSERT_EQ(DS_OK, stale->Play(0, 0, DSBPLAY_LOOPING));

    dsound_test::DeviceGone(m_pDS);
    IDirectSoundBuffer* late = Make();  // made while the device is away: usable at once
    EXPECT_EQ(0u, Status(late));
    ASSERT_EQ(DS_OK, a->Restore());
    ASSERT_EQ(DS_OK, Fill(a));
    ASSERT_EQ(DS_OK, a->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, late->Play(0, 0, DSBPLAY_LOOPING));       // silence in it: heard as nothing
    EXPECT_TRUE(Silent(dsound_test::RenderS16(m_pDS, 1536)));  // 1.5 passes of the buffer
    DWORD play = 0;
    ASSERT_EQ(DS_OK, a->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(512u * 4, play);
    EXPECT_EQ((std::vector<DWORD>{512 * 4}), dsound_test::NotifiedOffsets(a));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));

    dsound_test::DeviceBack(m_pDS);
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, Status(stale));  // until restored
    // Heard from where the cursor got to: the second half of the buffer, then the first.
    std::vector<int16_t> expected(m_tone.begin() + 512 * 2, m_tone.end());
    expected.insert(expected.end(), m_tone.begin(), m_tone.begin() + 512 * 2);
    EXPECT_EQ(expected, dsound_test::RenderS16(m_pDS, 1024));
    EXPECT_EQ((std::vector<DWORD>{512 * 4}), dsound_test::NotifiedOffsets(a));

    ASSERT_EQ(DS_OK, stale->Restore());
    EXPECT_EQ(0u, Status(stale));
    notify->Release();
    for (IDirectSoundBuffer* x : {a, stale, late}) x->Release();
    CloseHandle(event);
}

TEST_F(LossTest, OneLostBufferAndARestoreThatKeepsFailing) {
    IDirectSoundBuffer* lost = Make();
    IDirectSoundBuffer* other = Make();
    ASSERT_EQ(DS_OK, Fill(other));
    ASSERT_EQ(DS_OK, lost->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, other->Play(0, 0, DSBPLAY_LOOPING));
    dsound_test::MarkLost(lost);
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, Status(lost));
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, Status(other));
    EXPECT_EQ(m_tone, dsound_test::RenderS16(m_pDS, 1024));  // only the other one plays

    dsound_test::RestoreKeepsFailing(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(DSERR_BUFFERLOST, lost->Restore()) << i;
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, Status(lost));
    EXPECT_EQ(DS_OK, lost->Restore());
    EXPECT_EQ(0u, Status(lost));
    EXPECT_EQ(DS_OK, other->Restore());  // not lost: nothing to do
    EXPECT_EQ(5, dsound_test::CallCount(dsound_test::Op::Restore));

    // The same with the device away: the injected failures first, then the restore.
    dsound_test::DeviceGone(m_pDS);
    dsound_test::RestoreKeepsFailing(2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(DSERR_BUFFERLOST, lost->Restore()) << i;
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, Status(lost));
    EXPECT_EQ(DS_OK, lost->Restore());
    EXPECT_EQ(0u, Status(lost));
    lost->Release();
    other->Release();
}

}  // namespace
