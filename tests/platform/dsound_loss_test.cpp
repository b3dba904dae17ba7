// Outages and lost buffers: a device that goes away and comes back loses nothing (the mix goes on
// unheard); a buffer lost through the seam, and a Restore that keeps failing for a while.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/kernel/kernel.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_device_fixture.h"

namespace {

constexpr DWORD kFlags = 0x400E0;

class LossTest : public test_support::OfflineDeviceTest {
protected:
    LossTest() {
        for (size_t i = 0; i < m_tone.size(); ++i) m_tone[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    }
    IDirectSoundBuffer* Make(DWORD extraFlags = 0) {
        return MakeBuffer(kFlags | extraFlags, static_cast<DWORD>(m_tone.size() * 2));
    }
    static DWORD Status(IDirectSoundBuffer* b) {
        DWORD s = 0xFFFF;
        EXPECT_EQ(DS_OK, b->GetStatus(&s));
        return s;
    }
    // Periods [from, to) of 512 stereo frames of a render.
    static std::vector<int16_t> Periods(const std::vector<int16_t>& v, int from, int to) {
        return std::vector<int16_t>(v.begin() + from * 1024, v.begin() + to * 1024);
    }
    static bool Silent(const std::vector<int16_t>& v) {
        for (int16_t s : v)
            if (s != 0) return false;
        return true;
    }

    std::vector<int16_t> m_tone = std::vector<int16_t>(2 * 1024);
};

// What one run of OutageLosesNothing heard and signalled.
struct OutageRun {
    std::vector<int16_t> out;
    std::vector<DWORD> loopNotified, onceNotified;
    DWORD loopStatusDuring = 0, onceStatusDuring = 0, onceEndPosition = 0xDEAD;
};

// The same periods rendered with and without an outage over [GONE, BACK): a looping buffer with
// notifications, a one-shot that ends during the outage, a volume change (its ramp), a refill by
// Lock and a Play made meanwhile. During the outage the output is silence; from its end on the
// samples and every notification are those of the run without it.
TEST_F(LossTest, AnOutageLosesNothingAndOnlyReplacesSamplesBySilence) {
    constexpr int GONE = 3, BACK = 9, PERIODS = 14;
    dsound_test::RecordNotifications(m_pDS);
    std::vector<int16_t> other(m_tone.size() * 2);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<int16_t>(9000 - (i * 53) % 18000);
    auto run = [&](bool outage) {
        OutageRun r;
        IDirectSoundBuffer* loop = Make(DSBCAPS_CTRLPOSITIONNOTIFY);
        IDirectSoundBuffer* once = Make(DSBCAPS_CTRLPOSITIONNOTIFY);
        IDirectSoundBuffer* late = MakeBuffer(kFlags, static_cast<DWORD>(other.size() * 2));
        HANDLE events[3];
        for (HANDLE& e : events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        const DSBPOSITIONNOTIFY loopPoints[2] = {{0, events[0]}, {512 * 4 + 100, events[1]}};
        const DSBPOSITIONNOTIFY oncePoints[2] = {{300 * 4, events[2]}, {DSBPN_OFFSETSTOP, events[2]}};
        for (auto [b, points] : {std::pair{loop, loopPoints}, std::pair{once, oncePoints}}) {
            IDirectSoundNotify* notify = nullptr;
            EXPECT_EQ(S_OK, b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)));
            EXPECT_EQ(DS_OK, notify->SetNotificationPositions(2, points));
            notify->Release();
        }
        EXPECT_TRUE(Fill(loop, m_tone));
        EXPECT_TRUE(Fill(once, m_tone));
        EXPECT_TRUE(Fill(late, other));
        EXPECT_EQ(DS_OK, loop->Play(0, 0, DSBPLAY_LOOPING));
        for (int period = 0; period < PERIODS; ++period) {
            if (outage && period == GONE) dsound_test::DeviceGone(m_pDS);
            if (outage && period == BACK) dsound_test::DeviceBack(m_pDS);
            if (period == GONE - 1) {  // it ends during the outage
                EXPECT_EQ(DS_OK, once->Play(0, 0, 0));
            }
            if (period == GONE + 1) {
                EXPECT_EQ(DS_OK, loop->SetVolume(-600));
            }
            if (period == BACK - 2) {  // 2048 frames: the rest of it is heard after the outage
                EXPECT_EQ(DS_OK, late->Play(0, 0, 0));
            }
            if (period == GONE + 3) {  // a refill of the loop's first half, as a stream's worker does
                void* p = nullptr;
                DWORD n = 0;
                EXPECT_EQ(DS_OK, loop->Lock(0, 512 * 4, &p, &n, nullptr, nullptr, 0));
                std::memcpy(p, other.data(), n);
                EXPECT_EQ(DS_OK, loop->Unlock(p, n, nullptr, 0));
            }
            if (period == BACK - 1) {
                r.loopStatusDuring = Status(loop);
                r.onceStatusDuring = Status(once);
            }
            const std::vector<int16_t> piece = Render(512);
            r.out.insert(r.out.end(), piece.begin(), piece.end());
        }
        r.loopNotified = dsound_test::NotifiedOffsets(loop);
        r.onceNotified = dsound_test::NotifiedOffsets(once);
        EXPECT_EQ(DS_OK, once->GetCurrentPosition(&r.onceEndPosition, nullptr));
        for (IDirectSoundBuffer* x : {loop, once, late}) Release(x);
        for (HANDLE e : events) CloseHandle(e);
        return r;
    };
    const OutageRun heard = run(false);
    const OutageRun outage = run(true);
    EXPECT_EQ(Periods(heard.out, 0, GONE), Periods(outage.out, 0, GONE));
    EXPECT_FALSE(Silent(Periods(heard.out, GONE, BACK)));
    EXPECT_TRUE(Silent(Periods(outage.out, GONE, BACK)));
    EXPECT_EQ(Periods(heard.out, BACK, PERIODS), Periods(outage.out, BACK, PERIODS));
    EXPECT_FALSE(Silent(Periods(outage.out, BACK, PERIODS)));
    // Nothing is lost or stopped by the outage; the one-shot ended as it would have.
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, outage.loopStatusDuring);
    EXPECT_EQ(0u, outage.onceStatusDuring);
    EXPECT_EQ(0u, outage.onceEndPosition);
    EXPECT_EQ(heard.loopNotified, outage.loopNotified);
    EXPECT_EQ(heard.onceNotified, outage.onceNotified);
    EXPECT_EQ((std::vector<DWORD>{300 * 4, DSBPN_OFFSETSTOP}), outage.onceNotified);
    EXPECT_EQ(static_cast<size_t>(PERIODS), outage.loopNotified.size());  // two a pass of two periods
    EXPECT_EQ(0, dsound_test::CallCount(dsound_test::Op::Restore));
}

// A buffer lost while it plays plays on unheard: its cursor runs and its notifications fire (so a
// stream's worker waiting on them finds the loss at its next one), and Play and Lock are refused;
// once restored it is heard from where it has got to, the same samples and notifications as if it
// had never been lost.
TEST_F(LossTest, ALostBufferPlaysOnUnheardAndIsHeardWhereItGotToOnceRestored) {
    constexpr int LOST = 1, RESTORED = 5, PERIODS = 8;
    dsound_test::RecordNotifications(m_pDS);
    struct LossRun {
        std::vector<int16_t> out;
        std::vector<DWORD> notified;
        DWORD statusLost = 0;
        HRESULT hrPlayLost = DS_OK, hrLockLost = DS_OK;
    };
    auto run = [&](bool lose) {
        LossRun r;
        IDirectSoundBuffer* b = Make(DSBCAPS_CTRLPOSITIONNOTIFY);
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        const DSBPOSITIONNOTIFY points[2] = {{100 * 4, event}, {700 * 4, event}};
        IDirectSoundNotify* notify = nullptr;
        EXPECT_EQ(S_OK, b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)));
        EXPECT_EQ(DS_OK, notify->SetNotificationPositions(2, points));
        notify->Release();
        EXPECT_TRUE(Fill(b, m_tone));
        EXPECT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
        for (int period = 0; period < PERIODS; ++period) {
            if (lose && period == LOST) dsound_test::MarkLost(b);
            if (lose && period == LOST + 1) {
                r.statusLost = Status(b);
                r.hrPlayLost = b->Play(0, 0, DSBPLAY_LOOPING);
                void* p = nullptr;
                DWORD n = 0;
                r.hrLockLost = b->Lock(0, 4, &p, &n, nullptr, nullptr, 0);
            }
            if (lose && period == RESTORED) {
                EXPECT_EQ(DS_OK, b->Restore());
            }
            const std::vector<int16_t> piece = Render(512);
            r.out.insert(r.out.end(), piece.begin(), piece.end());
        }
        r.notified = dsound_test::NotifiedOffsets(b);
        Release(b);
        CloseHandle(event);
        return r;
    };
    const LossRun heard = run(false);
    const LossRun lost = run(true);
    EXPECT_EQ(Periods(heard.out, 0, LOST), Periods(lost.out, 0, LOST));
    EXPECT_TRUE(Silent(Periods(lost.out, LOST, RESTORED)));
    EXPECT_FALSE(Silent(Periods(heard.out, LOST, RESTORED)));
    EXPECT_EQ(Periods(heard.out, RESTORED, PERIODS), Periods(lost.out, RESTORED, PERIODS));
    EXPECT_EQ(heard.notified, lost.notified);
    EXPECT_EQ(static_cast<size_t>(PERIODS), lost.notified.size());  // two a pass of two periods
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST | DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, lost.statusLost);
    EXPECT_EQ(DSERR_BUFFERLOST, lost.hrPlayLost);
    EXPECT_EQ(DSERR_BUFFERLOST, lost.hrLockLost);
}

TEST_F(LossTest, OneLostBufferAndARestoreThatKeepsFailing) {
    IDirectSoundBuffer* lost = Make();
    IDirectSoundBuffer* other = Make();
    ASSERT_TRUE(Fill(other, m_tone));
    ASSERT_EQ(DS_OK, lost->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, other->Play(0, 0, DSBPLAY_LOOPING));
    dsound_test::MarkLost(lost);
    // The lost one plays on unheard.
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST | DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, Status(lost));
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, Status(other));
    EXPECT_EQ(m_tone, Render(1024));  // only the other one is heard

    dsound_test::RestoreKeepsFailing(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(DSERR_BUFFERLOST, lost->Restore()) << i;
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST | DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, Status(lost));
    EXPECT_EQ(DS_OK, lost->Restore());
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, Status(lost));
    EXPECT_EQ(DS_OK, other->Restore());  // not lost: nothing to do
    EXPECT_EQ(5, dsound_test::CallCount(dsound_test::Op::Restore));

    // The same with the device away: the injected failures first, then the restore.
    dsound_test::DeviceGone(m_pDS);
    ASSERT_EQ(DS_OK, lost->Stop());
    dsound_test::MarkLost(lost);
    dsound_test::RestoreKeepsFailing(2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(DSERR_BUFFERLOST, lost->Restore()) << i;
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, Status(lost));
    EXPECT_EQ(DS_OK, lost->Restore());
    EXPECT_EQ(0u, Status(lost));
    Release(lost);
    Release(other);
}

}  // namespace
