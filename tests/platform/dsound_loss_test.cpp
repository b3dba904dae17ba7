// Lost buffers: a device that goes away and comes back, a single lost buffer, and a Restore
// that keeps failing for a while.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_testing.h"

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
    IDirectSoundBuffer* Make() {
        const WAVEFORMATEX wfx = dsound_test::PcmFormat(2, 44100, 16);
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(DS_OK,
                  dsound_test::CreateBuffer(m_pDS, kFlags, &wfx, static_cast<DWORD>(m_tone.size() * 2), &b));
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

TEST_F(LossTest, DeviceGoneLosesEveryBufferUntilItIsBackThenRefillsAreHeard) {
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
        EXPECT_EQ(DSERR_BUFFERLOST, x->Restore());
        EXPECT_EQ(DS_OK, x->SetVolume(-300));  // the controls still answer
    }
    EXPECT_TRUE(Silent(dsound_test::RenderS16(m_pDS, 2048)));
    IDirectSoundBuffer* late = Make();  // made while the device is away: lost as well
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, Status(late));

    dsound_test::DeviceBack(m_pDS);
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, Status(a));  // until restored
    for (IDirectSoundBuffer* x : {a, b, late}) {
        ASSERT_EQ(DS_OK, x->Restore());
        EXPECT_EQ(0u, Status(x));
        ASSERT_EQ(DS_OK, Fill(x));
    }
    ASSERT_EQ(DS_OK, a->SetVolume(0));
    ASSERT_EQ(DS_OK, a->SetCurrentPosition(0));
    ASSERT_EQ(DS_OK, a->Play(0, 0, DSBPLAY_LOOPING));
    const std::vector<int16_t> out = dsound_test::RenderS16(m_pDS, 1024);
    EXPECT_EQ(m_tone, out);
    for (IDirectSoundBuffer* x : {a, b, late}) x->Release();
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
    lost->Release();
    other->Release();
}

}  // namespace
