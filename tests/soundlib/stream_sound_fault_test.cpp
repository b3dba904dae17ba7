// StreamSound under failure: Create's refusals and reports, refills that fail and stop the stream,
// lost buffers at a notification and at Play, the bounded restore, and fills whose file position
// cannot be set.
#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/offline_sound.h"

namespace stream_test {
namespace {

using dsound_test::Op;

// "CreateSoundBuffer 失敗 0x%x" and "QueryInterface 失敗 0x%x" with their codes.
const std::string CREATE_BUFFER_FAILED = "CreateSoundBuffer \x8e\xb8\x94\x73 0x8007000e";
const std::string QUERY_INTERFACE_FAILED = "QueryInterface \x8e\xb8\x94\x73 0x80004002";
// "WAVE ファイルにデータがありません。"
const std::string NO_DATA =
    "WAVE \x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc9\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\x81\x42";
// "サウンドバッファが再生可能になっていません。"
const std::string NOT_PLAYABLE =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x6f\x83\x62\x83\x74\x83\x40\x82\xaa\x8d\xc4\x90\xb6\x89\xc2\x94\x5c"
    "\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42";

// A 16-byte PCM format with the given block size, whatever the other fields say.
wave_test::Bytes FormatWithBlock(WORD wChannels, DWORD dwRate, WORD wBits, WORD wBlock) {
    wave_test::Bytes fmt = wave_test::FormatBytes(WAVE_FORMAT_PCM, wChannels, dwRate, wBits);
    fmt[12] = static_cast<uint8_t>(wBlock);
    fmt[13] = static_cast<uint8_t>(wBlock >> 8);
    return fmt;
}

class StreamFaultTest : public StreamSoundTest {
protected:
    // Clears the faults and checks the worker still serves a fresh Play from the start of the data.
    void ExpectRecovers(StreamSound* p, DWORD dwFrames) {
        dsound_test::Reset();
        mmio_test::Reset();
        ASSERT_EQ(S_OK, PlayPlain(p));
        const std::vector<long> idx = RenderIdx(Periods(RING_FRAMES + SEGMENT_FRAMES), p);
        EXPECT_EQ(-1, FirstMismatch(idx, TAIL, idx.size(), TAIL, dwFrames));
        EXPECT_EQ(STREAM_PLAYING, StreamSoundProbe(p).State());
    }
};

TEST_F(StreamFaultTest, CreateRefusesBadFilesAndFormatsWithAReport) {
    struct Case {
        const char* name;
        wave_test::Bytes file;  // empty: no file at all
        std::function<void()> arm;
        HRESULT hr;
        std::vector<std::string> lastReports;
        bool bBuffer;  // a buffer was made before the failure
    };
    const wave_test::Bytes data = CountingData(1000);
    const std::vector<Case> cases = {
        {"no file", {}, {}, E_FAIL, {"ReadMMIO", "Open"}, false},
        {"an empty data chunk", wave_test::PcmWave(2, RATE, 16, {}), {}, E_FAIL, {NO_DATA}, false},
        {"less data than one frame",
         wave_test::PcmWave(2, RATE, 16, {1, 2, 3}),
         {},
         E_FAIL,
         {NO_DATA},
         false},
        {"an empty data chunk with a block of 0 bytes",
         wave_test::WaveBuilder().Fmt(FormatWithBlock(2, RATE, 16, 0)).Data({}).Build(),
         {},
         E_FAIL,
         {NO_DATA},
         false},
        {"a block of 0 bytes",
         wave_test::WaveBuilder().Fmt(FormatWithBlock(2, RATE, 16, 0)).Data(data).Build(),
         {},
         E_FAIL,
         {"nBlockAlign"},
         false},
        {"a segment of 0 bytes", wave_test::PcmWave(2, 1, 16, data), {}, E_FAIL, {"m_dwNotifySize"}, false},
        {"a ring beyond 4 GiB",
         wave_test::PcmWave(2, 0xFFFFFFFF, 16, data),
         {},
         E_FAIL,
         {"m_dwNotifySize"},
         false},
        // The kernel objects, in the order Create makes them: the 16 segment events, then (after the
        // buffer) the stop event, the event the worker sets when it runs, and the worker.
        {"no first segment event",
         wave_test::PcmWave(2, RATE, 16, data),
         [] { kernel_test::InjectFailure(kernel_test::Op::CreateEvent); },
         E_FAIL,
         {"CreateEventA"},
         false},
        {"no last segment event",
         wave_test::PcmWave(2, RATE, 16, data),
         [] { kernel_test::InjectFailure(kernel_test::Op::CreateEvent, STREAM_NOTIFY_COUNT - 1); },
         E_FAIL,
         {"CreateEventA"},
         false},
        {"no stop event",
         wave_test::PcmWave(2, RATE, 16, data),
         [] { kernel_test::InjectFailure(kernel_test::Op::CreateEvent, STREAM_NOTIFY_COUNT); },
         E_FAIL,
         {"CreateEventA"},
         true},
        {"no event for the worker's start",
         wave_test::PcmWave(2, RATE, 16, data),
         [] { kernel_test::InjectFailure(kernel_test::Op::CreateEvent, STREAM_NOTIFY_COUNT + 1); },
         E_FAIL,
         {"CreateEventA"},
         true},
        {"no worker",
         wave_test::PcmWave(2, RATE, 16, data),
         [] { kernel_test::InjectFailure(kernel_test::Op::CreateThread); },
         E_FAIL,
         {"CreateThread"},
         true},
        {"no buffer",
         wave_test::PcmWave(2, RATE, 16, data),
         [] { dsound_test::InjectFailure(Op::CreateSecondaryBuffer, 0, 1, DSERR_OUTOFMEMORY); },
         DSERR_OUTOFMEMORY,
         {CREATE_BUFFER_FAILED},
         false},
        {"the file cannot be rewound",
         wave_test::PcmWave(2, RATE, 16, data),
         [] { mmio_test::InjectFailure(mmio_test::Op::Seek, 1, 1); },
         E_FAIL,
         {"mmioSeek", "ResetFile"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((m_strDir + "/sound/stream.wav").c_str());
        if (!c.file.empty()) WriteWave(c.file);
        StreamSound* p = MakeStream();
        StreamSoundProbe probe(p);
        if (c.arm) c.arm();
        ClearReports();
        EXPECT_EQ(c.hr, p->Create());
        mmio_test::Reset();
        dsound_test::Reset();
        const std::vector<std::string> r = Reports();
        ASSERT_GE(r.size(), c.lastReports.size());
        EXPECT_EQ(c.lastReports, std::vector<std::string>(r.end() - c.lastReports.size(), r.end()));
        EXPECT_EQ(STREAM_NONE, probe.State());
        EXPECT_FALSE(probe.HasReader());
        EXPECT_EQ(nullptr, probe.Thread());
        EXPECT_EQ(nullptr, probe.NotifyEvent(0));
        EXPECT_EQ(c.bBuffer, probe.Buffer() != nullptr);
        // Closed events live on only while a buffer's notifications hold them.
        if (!c.bBuffer) {
            EXPECT_EQ(m_nLiveObjects, kernel_test::LiveObjectCount());
        }

        // A stream that failed to be created plays nothing and says why.
        ClearReports();
        EXPECT_EQ(E_FAIL, PlayPlain(p));
        EXPECT_EQ(std::vector<std::string>{c.bBuffer ? NOT_PLAYABLE : "No Sound Buffer"}, Reports());
        EXPECT_EQ(CO_E_NOTINITIALIZED, p->Pause());
        EXPECT_EQ(S_OK, p->Stop());
        Destroy(p);
    }
}

// Without its notifications nothing would ever refill the ring (the stream would repeat its first
// seconds for ever and never end): when they cannot be set, Create says why and fails, and the
// stream refuses to play as after any failed Create with a buffer.
TEST_F(StreamFaultTest, NotificationSetUpFailuresAreReportedAndFailCreate) {
    struct Case {
        Op op;
        HRESULT hr;
        std::string report;
    };
    const Case cases[] = {
        {Op::QueryInterface, E_NOINTERFACE, QUERY_INTERFACE_FAILED},
        {Op::SetNotificationPositions, DSERR_INVALIDPARAM, "SetNotificationPositions"},
    };
    WriteWave(CountingWave(1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        StreamSound* p = MakeStream();
        ClearReports();
        dsound_test::InjectFailure(c.op, 0, 1, c.hr);
        EXPECT_EQ(c.hr, p->Create());
        EXPECT_EQ(std::vector<std::string>{c.report}, Reports());
        EXPECT_EQ(STREAM_NONE, StreamSoundProbe(p).State());
        EXPECT_EQ(nullptr, StreamSoundProbe(p).Thread());  // no worker
        EXPECT_FALSE(StreamSoundProbe(p).HasReader());
        ClearReports();
        EXPECT_EQ(E_FAIL, PlayPlain(p));
        EXPECT_EQ(std::vector<std::string>{NOT_PLAYABLE}, Reports());
        EXPECT_FALSE(BufferPlaying(p));
        Destroy(p);
    }
}

// A refill that fails stops the buffer and the stream where it is (no rewind); the worker keeps
// waiting and serves the next Play.
TEST_F(StreamFaultTest, AFailedRefillStopsTheStreamAndTheWorkerServesTheNextPlay) {
    struct Case {
        const char* name;
        DWORD dwFrames;
        std::function<void(StreamSound*)> arm;
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"Lock",
         3 * RING_FRAMES,
         [](StreamSound*) { dsound_test::InjectFailure(Op::Lock, 0, 1, DSERR_INVALIDCALL); },
         {"Lock"}},
        {"GetCurrentPosition",
         3 * RING_FRAMES,
         [](StreamSound*) { dsound_test::InjectFailure(Op::GetCurrentPosition, 0, 1, E_FAIL); },
         {"GetCurrentPosition"}},
        {"GetStatus",
         3 * RING_FRAMES,
         [](StreamSound*) { dsound_test::InjectFailure(Op::GetStatus, 0, 1, E_FAIL); },
         {"GetStatus", "RestoreBuffer"}},
        {"a file read",
         3 * RING_FRAMES,
         [](StreamSound*) { mmio_test::InjectFailure(mmio_test::Op::GetInfo, 0, 1); },
         {"mmioGetInfo", "Read"}},
        {"the rewind of a short looping file",
         3001,
         [](StreamSound*) { mmio_test::InjectFailure(mmio_test::Op::Seek, 0, 1); },
         {"mmioSeek", "ResetFile"}},
        // Half a second of Restore answering DSERR_BUFFERLOST, then the restore gives up; the
        // refill reports it in its one line.
        {"a lost buffer that cannot be restored",
         3 * RING_FRAMES,
         [](StreamSound* p) {
             dsound_test::RestoreKeepsFailing(1000);
             dsound_test::MarkLost(StreamSoundProbe(p).Buffer());
         },
         {"RestoreBuffer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSound* p = CountingStream(c.dwFrames, TRUE);
        StreamSoundProbe probe(p);
        ASSERT_EQ(S_OK, PlayPlain(p));
        Render(Periods(SEGMENT_FRAMES / 2), p);
        ClearReports();
        const int nSleeps = kernel_test::SleepCalls();
        const uint64_t qwSlept = kernel_test::SleptMilliseconds();

        // The arming and the segment end happen while the worker waits for the lock.
        EnterCriticalSection(probe.Lock());
        test_support::RenderS16(m_pDS, Periods(SEGMENT_FRAMES / 2 + PERIOD));
        c.arm(p);
        LeaveCriticalSection(probe.Lock());
        Drain(p);

        EXPECT_EQ(STREAM_STOPPED, probe.State());
        EXPECT_EQ(c.reports, Failures());
        EXPECT_FALSE(BufferPlaying(p));
        if (c.reports == std::vector<std::string>{"RestoreBuffer"}) {  // the lost buffer
            EXPECT_EQ(50, kernel_test::SleepCalls() - nSleeps);
            EXPECT_EQ(500u, kernel_test::SleptMilliseconds() - qwSlept);
        } else {
            EXPECT_NE(0u, BufferPosition(p));  // not rewound
        }
        ExpectRecovers(p, c.dwFrames);
        Destroy(p);
    }
}

// A buffer lost before a notification is handled is restored and refilled from the start of the
// data; the played total starts again from 0.
TEST_F(StreamFaultTest, ALostBufferFoundAtANotificationIsRefilledFromTheStart) {
    const DWORD dwFrames = 3 * RING_FRAMES;
    StreamSound* p = CountingStream(dwFrames, TRUE);
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, PlayPlain(p));
    Render(Periods(RING_FRAMES / 2), p);
    ClearReports();
    EnterCriticalSection(probe.Lock());
    test_support::RenderS16(m_pDS, Periods(SEGMENT_FRAMES));
    dsound_test::MarkLost(probe.Buffer());
    LeaveCriticalSection(probe.Lock());
    Drain(p);

    EXPECT_TRUE(Failures().empty());
    EXPECT_EQ(0u, probe.PlayedBytes());
    const wave_test::Bytes ring = RingBytes(p);
    const wave_test::Bytes data = CountingData(RING_FRAMES);
    EXPECT_TRUE(ring == data);
    ExpectRecovers(p, dwFrames);
}

// A buffer lost while the stream plays keeps its cursor and notifications: at the next notification
// the worker restores it and refills the ring from the start of the data, and a stream that does
// not loop still ends, heard again once restored, instead of saying it plays in silence for ever.
TEST_F(StreamFaultTest, ABufferLostWhileItPlaysIsRestoredAtTheNextNotificationAndTheStreamEnds) {
    const DWORD dwFrames = RING_FRAMES + RING_FRAMES / 2;
    StreamSound* p = CountingStream(dwFrames, FALSE);
    StreamSoundProbe probe(p);
    ASSERT_EQ(S_OK, PlayPlain(p));
    Render(Periods(SEGMENT_FRAMES / 2), p);
    ClearReports();
    dsound_test::MarkLost(probe.Buffer());
    const std::vector<long> lost = RenderIdx(Periods(SEGMENT_FRAMES / 2 + PERIOD), p);
    EXPECT_TRUE(AllSilent(lost, 0, lost.size()));
    EXPECT_EQ(0u, probe.PlayedBytes());  // restored at the notification: counted from 0 again
    DWORD dwStatus = 0;
    ASSERT_EQ(DS_OK, probe.Buffer()->GetStatus(&dwStatus));
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, dwStatus);
    EXPECT_EQ(STREAM_PLAYING, probe.State());

    std::vector<long> idx;
    const DWORD n = RenderUntilStopped(p, &idx, 4 * (RING_FRAMES + dwFrames));
    EXPECT_EQ(STREAM_STOPPED, probe.State());
    EXPECT_LT(n, 4 * (RING_FRAMES + dwFrames));
    EXPECT_FALSE(AllSilent(idx, 0, idx.size()));  // heard again
    EXPECT_TRUE(Failures().empty());
}

// A buffer that stays lost makes Play give up after its bounded restores instead of hanging,
// leaving the state alone; once it can be restored Play works again.
TEST_F(StreamFaultTest, PlayOnABufferThatStaysLostFailsWithinItsRestoreBound) {
    const DWORD dwFrames = 3 * RING_FRAMES;
    StreamSound* p = CountingStream(dwFrames, TRUE);
    ASSERT_EQ(S_OK, PlayPlain(p));
    Render(4 * PERIOD, p);
    dsound_test::RestoreKeepsFailing(1000);
    dsound_test::MarkLost(StreamSoundProbe(p).Buffer());
    ClearReports();
    const int nSleeps = kernel_test::SleepCalls();
    EXPECT_EQ(DSERR_BUFFERLOST, PlayPlain(p));
    EXPECT_EQ(STREAM_PLAYING, StreamSoundProbe(p).State());
    // Half a second for each of the rewind's, the fill's and the start's restores.
    EXPECT_EQ(3 * 50, kernel_test::SleepCalls() - nSleeps);
    // Each of them reports its restore, and nothing else speaks.
    EXPECT_EQ(std::vector<std::string>(3, "RestoreBuffer"), Failures());
    ExpectRecovers(p, dwFrames);
}

// A fill reads on after a rewind that fails, from where the reader then stands, which is a sound
// position in every caller: Create and Play have just rewound the reader to the start of the data,
// and a resume's fill finds it at the start or at the resume position. Only the reader reports (and
// Seek its "ResetFile"); the stream's state is left alone, and a looping stream plays on, heard.
TEST_F(StreamFaultTest, AFillReadsOnFromASoundPositionAfterAFailedRewind) {
    enum When { CREATE, PLAY, RESUME };
    struct Case {
        const char* name;
        When when;
        mmio_test::Op op;
        int nSkip;         // calls of op before the failing one, counted from the start of `when`
        bool bFromResume;  // the ring holds the data from the resume position, else from the start
        std::vector<std::string> reports;
    };
    // Create: Open's rewind (one seek after three descents), the buffer's rewind, then the fill's.
    // Play: the Rewind's, then the fill's. A resume's fill adds Seek: its rewind, then its skip.
    const Case cases[] = {
        {"Create, the fill's rewind cannot seek", CREATE, mmio_test::Op::Seek, 2, false, {"mmioSeek"}},
        {"Create, the fill's rewind finds no data chunk",
         CREATE,
         mmio_test::Op::Descend,
         4,
         false,
         {"mmioDescend"}},
        {"Play, the fill's rewind cannot seek", PLAY, mmio_test::Op::Seek, 1, false, {"mmioSeek"}},
        {"Play, the fill's rewind finds no data chunk",
         PLAY,
         mmio_test::Op::Descend,
         1,
         false,
         {"mmioDescend"}},
        {"resume, the fill's rewind cannot seek", RESUME, mmio_test::Op::Seek, 1, true, {"mmioSeek"}},
        {"resume, the fill's rewind finds no data chunk",
         RESUME,
         mmio_test::Op::Descend,
         1,
         true,
         {"mmioDescend"}},
        {"resume, the Seek's rewind cannot seek",
         RESUME,
         mmio_test::Op::Seek,
         2,
         false,
         {"mmioSeek", "ResetFile"}},
        {"resume, the Seek's rewind finds no data chunk",
         RESUME,
         mmio_test::Op::Descend,
         2,
         false,
         {"mmioDescend", "ResetFile"}},
        {"resume, the Seek's skip fails", RESUME, mmio_test::Op::Seek, 3, false, {"mmioSeek"}},
    };
    const DWORD dwFrames = 3 * RING_FRAMES;
    const wave_test::Bytes data = CountingData(dwFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSound* p = nullptr;
        long lResume = 0;
        if (c.when == CREATE) {
            WriteWave(CountingWave(dwFrames));
            p = MakeStream();
            ClearReports();
            mmio_test::InjectFailure(c.op, c.nSkip);
            ASSERT_EQ(S_OK, p->Create());
            p->SetLoop(TRUE);
        } else {
            p = CountingStream(dwFrames, TRUE);
            ASSERT_EQ(S_OK, PlayPlain(p));
            Render(Periods(RING_FRAMES), p);
            if (c.when == RESUME) {
                ASSERT_EQ(S_OK, p->Pause());
                lResume = static_cast<long>(StreamSoundProbe(p).PlayedBytes() / BLOCK);
                ASSERT_GT(lResume, 0);
            }
            ClearReports();
            mmio_test::InjectFailure(c.op, c.nSkip);
            ASSERT_EQ(S_OK, PlayPlain(p));
        }
        mmio_test::Reset();
        StreamSoundProbe probe(p);
        EXPECT_EQ(c.reports, Failures());
        EXPECT_FALSE(probe.FillSilence());
        EXPECT_EQ(c.when == CREATE ? STREAM_READY : STREAM_PLAYING, probe.State());
        const long lFirst = c.bFromResume ? lResume : 0;
        const wave_test::Bytes ring = RingBytes(p);
        ASSERT_EQ(probe.BufferSize(), ring.size());
        EXPECT_TRUE(std::equal(ring.begin(), ring.end(), data.begin() + lFirst * BLOCK));
        if (c.when != CREATE) {
            const std::vector<long> idx = RenderIdx(Periods(RING_FRAMES + SEGMENT_FRAMES), p);
            EXPECT_EQ(-1, FirstMismatch(idx, TAIL, idx.size(), lFirst + static_cast<long>(TAIL), dwFrames));
            EXPECT_EQ(STREAM_PLAYING, probe.State());
            EXPECT_EQ(c.reports, Failures());
        }
        Destroy(p);
    }
}

// Create runs once: a second call would start a second worker on the same ring.
TEST_F(StreamFaultTest, ASecondCreateIsRefusedAndTheStreamGoesOn) {
    const DWORD dwFrames = 3 * RING_FRAMES;
    StreamSound* p = CountingStream(dwFrames, TRUE);
    // Create closes its start event once the worker has set it, and the worker lets go of it only
    // on its way to its wait: count once the worker waits.
    Drain(p);
    const int nObjects = kernel_test::LiveObjectCount();
    ClearReports();
    EXPECT_EQ(E_UNEXPECTED, p->Create());
    EXPECT_EQ(std::vector<std::string>{"Create"}, Reports());
    EXPECT_EQ(nObjects, kernel_test::LiveObjectCount());
    EXPECT_EQ(STREAM_READY, StreamSoundProbe(p).State());
    ExpectRecovers(p, dwFrames);
}

}  // namespace
}  // namespace stream_test
