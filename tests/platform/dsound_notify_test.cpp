// Position notifications: which offsets fire, in what order, how often, and what never fires.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/kernel/kernel.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_device_fixture.h"

namespace {

// Plays one looping or single-shot buffer on the offline output and checks which notification
// offsets are reported as the rendered frames carry the play position past them. MakeRing builds
// the buffer and puts one event on each segment's last byte; some tests then register their own
// points over it. Render moves playback on by a known number of frames, so the expected offsets
// follow from frame arithmetic at four bytes a frame. NotifiedOffsets returns what fired since it
// was last called, so each expectation covers just the renders before it. The recording behind it
// starts in SetUp, ahead of any Play.
constexpr DWORD kFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                         DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCSOFTWARE;

// Owns the notify interface and the events, while the buffers belong to the base fixture. An event
// that a test creates and pushes onto m_events is closed in TearDown.
class NotifyTest : public test_support::OfflineDeviceTest {
protected:
    void SetUp() override {
        OfflineDeviceTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is checked
        // here before the device is used.
        if (!HasFatalFailure()) dsound_test::RecordNotifications(m_pDS);
    }
    void TearDown() override {
        // Still null when no ring was made. It is released before the base class gives up the
        // buffer it was queried from.
        if (m_pNotify != nullptr) m_pNotify->Release();
        for (HANDLE h : m_events) CloseHandle(h);
        OfflineDeviceTest::TearDown();  // the buffers and the device
    }

    // A 16-bit stereo buffer of `segments` segments of `segmentFrames`, an event on each
    // segment's last byte, as a stream sets them up.
    void MakeRing(DWORD segments, DWORD segmentFrames, DWORD rate = 44100) {
        // Four bytes a frame: two channels of 16 bits. MakeRing(4, 300) gives 4800 bytes.
        m_pBuffer = MakeBuffer(kFlags, segments * segmentFrames * 4, test_support::PcmFormat(2, rate, 16));
        ASSERT_NE(nullptr, m_pBuffer);
        ASSERT_EQ(S_OK,
                  m_pBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&m_pNotify)));
        std::vector<DSBPOSITIONNOTIFY> points;
        for (DWORD i = 0; i < segments; ++i) {
            // Auto-reset and initially unset, so a successful wait clears the event and a second
            // wait would time out.
            m_events.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            // For 300-frame segments the offsets are 1199, 2399, 3599 and 4799. The last one is
            // still inside the 4800-byte buffer.
            points.push_back({(i + 1) * segmentFrames * 4 - 1, m_events.back()});
        }
        ASSERT_EQ(DS_OK, m_pNotify->SetNotificationPositions(segments, points.data()));
        m_dwSegmentBytes = segmentFrames * 4;
    }
    DWORD Last(DWORD segment) const { return (segment + 1) * m_dwSegmentBytes - 1; }

    IDirectSoundBuffer* m_pBuffer = nullptr;
    IDirectSoundNotify* m_pNotify = nullptr;
    std::vector<HANDLE> m_events;
    DWORD m_dwSegmentBytes = 0;
};

TEST_F(NotifyTest, EachOffsetOncePerPassInOrderAcrossTheWrap) {
    MakeRing(4, 300);  // 1200 frames: periods of 512 end inside segments 1, 3, 0, ...
    ASSERT_EQ(DS_OK, m_pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    Render(512);
    EXPECT_EQ((std::vector<DWORD>{Last(0)}), dsound_test::NotifiedOffsets(m_pBuffer));
    Render(512);
    EXPECT_EQ((std::vector<DWORD>{Last(1), Last(2)}), dsound_test::NotifiedOffsets(m_pBuffer));
    Render(512);  // 1024 .. 1536 crosses the end: segment 3, then 0 of the next pass
    EXPECT_EQ((std::vector<DWORD>{Last(3), Last(0)}), dsound_test::NotifiedOffsets(m_pBuffer));
    Render(512 * 7);  // from frame 1536 (segment 1 of pass 2) to 5120 (segment 1 of pass 5)
    std::vector<DWORD> expected;
    // Counted over all passes, the span holds the ends of segments 5 to 16, twelve in all. Taken
    // modulo 4 that is the sequence 1, 2, 3, 0 three times, and every pass adds its own entries.
    for (DWORD i = 1; i < 13; ++i) expected.push_back(Last(i % 4));
    EXPECT_EQ(expected, dsound_test::NotifiedOffsets(m_pBuffer));
    // The events themselves are set.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_events[0], 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_events[3], 0));
}

TEST_F(NotifyTest, SeveralOffsetsInOnePeriodAllFireInOrder) {
    MakeRing(16, 64);  // eight segments a period
    ASSERT_EQ(DS_OK, m_pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    Render(512);
    std::vector<DWORD> expected;
    // 512 frames are 2048 bytes and segment 7 ends at byte 2047, so an offset on the last byte of
    // a period belongs to that period.
    for (DWORD s = 0; s < 8; ++s) expected.push_back(Last(s));
    EXPECT_EQ(expected, dsound_test::NotifiedOffsets(m_pBuffer));
    for (DWORD s = 0; s < 16; ++s)
        EXPECT_EQ(s < 8 ? WAIT_OBJECT_0 : DWORD{WAIT_TIMEOUT}, WaitForSingleObject(m_events[s], 0));
}

TEST_F(NotifyTest, PitchMovesTheNotificationsWithTheCursor) {
    MakeRing(4, 300, 22050);  // half the output rate: 256 source frames a period
    ASSERT_EQ(DS_OK, m_pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    Render(512);
    // The cursor is at source frame 256, short of segment 0's end at 300. The next period takes it
    // to 512.
    EXPECT_TRUE(dsound_test::NotifiedOffsets(m_pBuffer).empty());
    Render(512);
    EXPECT_EQ((std::vector<DWORD>{Last(0)}), dsound_test::NotifiedOffsets(m_pBuffer));
    ASSERT_EQ(DS_OK, m_pBuffer->SetFrequency(88200));  // now 1024 source frames a period: 512 to 1536
    Render(512);
    // Source frames 512 to 1536 pass the segment ends at 600, 900, 1200 and 1500, the last of them
    // in the second pass.
    EXPECT_EQ((std::vector<DWORD>{Last(1), Last(2), Last(3), Last(0)}),
              dsound_test::NotifiedOffsets(m_pBuffer));
}

TEST_F(NotifyTest, AStopTailFiresNoPositionButTheStopEventFires) {
    MakeRing(4, 300);
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_events.push_back(stop);
    std::vector<DSBPOSITIONNOTIFY> points = {
        {Last(0), m_events[0]}, {Last(1), m_events[1]}, {DSBPN_OFFSETSTOP, stop}};
    ASSERT_EQ(DS_OK, m_pNotify->SetNotificationPositions(3, points.data()));
    ASSERT_EQ(DS_OK, m_pBuffer->SetCurrentPosition(250 * 4));
    ASSERT_EQ(DS_OK, m_pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, m_pBuffer->Stop());  // before any period: nothing played
    Render(2048);                         // the tail would pass segment 0's end within 50 frames
    EXPECT_EQ((std::vector<DWORD>{DSBPN_OFFSETSTOP}), dsound_test::NotifiedOffsets(m_pBuffer));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stop, 0));
    EXPECT_EQ(DWORD{WAIT_TIMEOUT}, WaitForSingleObject(m_events[0], 0));
    DWORD play = 0;
    ASSERT_EQ(DS_OK, m_pBuffer->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(250u * 4, play);
}

TEST_F(NotifyTest, ASinglePlayFiresUpToItsEndAndThenStops) {
    MakeRing(4, 300);
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_events.push_back(stop);
    // Listed out of order on purpose of the check: the offsets are expected by position, 0 first
    // and the stop last. Segments 1 and 2 are absent from the result, so this registration
    // replaced MakeRing's.
    std::vector<DSBPOSITIONNOTIFY> points = {
        {Last(3), m_events[3]}, {DSBPN_OFFSETSTOP, stop}, {0, m_events[0]}};
    ASSERT_EQ(DS_OK, m_pNotify->SetNotificationPositions(3, points.data()));
    ASSERT_EQ(DS_OK, m_pBuffer->Play(0, 0, 0));
    // The 1200 frames end in the third period. Rewinding to the start at the end does not fire
    // offset 0 again.
    Render(4096);
    EXPECT_EQ((std::vector<DWORD>{0, Last(3), DSBPN_OFFSETSTOP}), dsound_test::NotifiedOffsets(m_pBuffer));
}

TEST_F(NotifyTest, RefusedRegistrations) {
    // 200 frames make 800 bytes, so 799 is the highest offset accepted.
    MakeRing(2, 100);
    HANDLE closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(closed);
    struct Case {
        const char* name;
        DSBPOSITIONNOTIFY point;
        HRESULT expected;
    };
    const Case cases[] = {
        {"past the end", {800, m_events[0]}, DSERR_INVALIDPARAM},
        {"no event", {10, nullptr}, DSERR_INVALIDPARAM},
        {"closed event", {10, closed}, DSERR_INVALIDPARAM},
        {"last byte", {799, m_events[0]}, DS_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, m_pNotify->SetNotificationPositions(1, &c.point)) << c.name;
    EXPECT_EQ(DSERR_INVALIDPARAM, m_pNotify->SetNotificationPositions(1, nullptr));
    EXPECT_EQ(DS_OK, m_pNotify->SetNotificationPositions(0, nullptr));
    ASSERT_EQ(DS_OK, m_pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    EXPECT_EQ(DSERR_INVALIDCALL,
              m_pNotify->SetNotificationPositions(1, &cases[3].point));  // only while stopped
    ASSERT_EQ(DS_OK, m_pBuffer->Stop());

    // Without the control the registration is refused.
    IDirectSoundBuffer* plain = MakeBuffer(DSBCAPS_CTRLVOLUME, 400);
    ASSERT_NE(nullptr, plain);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(S_OK, plain->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)));
    // Offset 799 also lies past this 400-byte buffer, yet the missing control is what gets
    // reported.
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, notify->SetNotificationPositions(1, &cases[3].point));
    notify->Release();
    Release(plain);
}

TEST_F(NotifyTest, EventsClosedByTheApplicationStaySafe) {
    MakeRing(4, 128);
    for (HANDLE h : m_events) CloseHandle(h);
    // Emptied so that TearDown does not close the same handles a second time.
    m_events.clear();
    ASSERT_EQ(DS_OK, m_pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    Render(2048);
    // The ring is 512 frames long, so 2048 frames are four passes of four offsets. They are
    // recorded even though their events are gone.
    EXPECT_EQ(16u, dsound_test::NotifiedOffsets(m_pBuffer).size());
}

}  // namespace
