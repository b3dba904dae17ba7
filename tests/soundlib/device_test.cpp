// SoundDevice: the registry ring and its Update, the base directory, Initialize over the offline
// output with injected faults, the primary format arithmetic, and the DirectSound references.
#include "soundlib/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/debug/debug_report.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "tests/support/offline_sound.h"

namespace {

// Runs SoundDevice against things the tests control: a counter moved by hand, a chosen command
// line, the offline output and a sink that collects reports. The fixture puts these in place
// before a test builds its device, whose first interval starts in the constructor. Probe objects
// log their updates into m_vLog, which shows the order and frames of a pass. Most probes are
// declared after the device and so die before it, and Probe has no code to unlink itself, so tests
// remove them by hand. The primary format tests put a counting DirectSound into m_pDS.
constexpr int64_t kCountsPerFrame = 100;  // the fake counter runs at 6000 counts per second

// Opens the device's fields to the tests.
class TestDevice : public SoundDevice {
public:
    TestDevice(int nChannels = 2, int nSamplesPerSec = 44100, int nBitsPerSample = 16)
        : SoundDevice(nChannels, nSamplesPerSec, nBitsPerSample) {}
    using SoundDevice::m_pDS;
    using SoundDevice::m_pSentinel;
    using SoundDevice::m_Sentinel;
    using SoundDevice::m_szBaseDirectory;
};

// One logged Update. Frames are compared bit for bit, so whole logs are compared only where the
// expected float is exact; the clamp test uses EXPECT_FLOAT_EQ instead.
struct Call {
    char cName;
    float fFrames;
    bool operator==(const Call& o) const { return cName == o.cName && fFrames == o.fFrames; }
};

// A sound that logs its updates and may act during one.
class Probe : public SoundObject {
public:
    Probe(char cName, std::vector<Call>* pLog) : m_cName(cName), m_pLog(pLog) {}
    void Update(float frames) override {
        // Logged before the hook runs, so an object that unlinks itself or others still shows that
        // it was visited.
        m_pLog->push_back({m_cName, frames});
        if (m_onUpdate) m_onUpdate();
    }
    char m_cName;
    std::vector<Call>* m_pLog;
    std::function<void()> m_onUpdate;
};

// Reduces a log to its order, for passes whose frame count does not matter.
std::string Names(const std::vector<Call>& log) {
    std::string s;
    for (const Call& c : log) s += c.cName;
    return s;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel_test::InstallFakeCounter(60 * kCountsPerFrame, 0);
        kernel_test::SetCommandLine("C:\\Demo\\demo.exe");
        ASSERT_TRUE(dsound_test::SelectOutput("offline"));
        // Keeps the reports in order, so a test can compare the whole list and an empty list means
        // that nothing was reported.
        debug_test::SetSink([this](const std::string& text) {
            m_vReports.push_back(text);
            return 0;
        });
    }
    void TearDown() override {
        debug_test::Reset();  // the sink writes into this fixture
    }
    std::vector<std::string> m_vReports;
    std::vector<Call> m_vLog;
};

// ---- registry

TEST_F(DeviceTest, EmptyRingIsTheSentinelAloneAndUpdateStillReadsTheClock) {
    TestDevice device;
    EXPECT_EQ(device.m_pSentinel, &device.m_Sentinel);
    EXPECT_EQ(device.m_Sentinel.m_pNext, &device.m_Sentinel);
    EXPECT_EQ(device.m_Sentinel.m_pPrev, &device.m_Sentinel);
    // These 50 counts are used up by the pass over the empty ring. Were the clock read only when
    // there is something to call, A would get 0.8 instead of 0.3.
    kernel_test::AdvanceFakeCounter(50);
    device.Update();
    Probe a('A', &m_vLog);
    device.AddObject(&a);
    kernel_test::AdvanceFakeCounter(30);
    device.Update();
    EXPECT_EQ(m_vLog, (std::vector<Call>{{'A', 0.3f}})) << "the empty pass did not restart the interval";
    device.RemoveObject(&a);
}

TEST_F(DeviceTest, UpdateCallsOldestFirstWithTheSameFramesAndSkipsRemovedObjects) {
    TestDevice device;
    Probe a('A', &m_vLog), b('B', &m_vLog), c('C', &m_vLog);
    device.AddObject(&a);
    device.AddObject(&b);
    device.AddObject(&c);
    // New objects go in at the tail, just before the sentinel, so its next is the oldest and its
    // previous the newest.
    EXPECT_EQ(device.m_Sentinel.m_pNext, &a);
    EXPECT_EQ(device.m_Sentinel.m_pPrev, &c);
    kernel_test::AdvanceFakeCounter(kCountsPerFrame);
    device.Update();
    // All three get 1.0 because the clock is read once per pass; a reading per object would leave
    // B and C with 0.
    EXPECT_EQ(m_vLog, (std::vector<Call>{{'A', 1.0f}, {'B', 1.0f}, {'C', 1.0f}}));
    device.RemoveObject(&b);
    EXPECT_EQ(a.m_pNext, &c);
    EXPECT_EQ(c.m_pPrev, &a);
    m_vLog.clear();
    // The counter has not moved, so this pass hands out 0 frames; objects are called all the same.
    device.Update();
    EXPECT_EQ(Names(m_vLog), "AC");
    device.RemoveObject(&a);
    device.RemoveObject(&c);
    EXPECT_EQ(device.m_Sentinel.m_pNext, &device.m_Sentinel);
    EXPECT_EQ(device.m_Sentinel.m_pPrev, &device.m_Sentinel);
}

TEST_F(DeviceTest, ObjectRemovingItselfDuringItsUpdateDoesNotBreakThePass) {
    TestDevice device;
    Probe a('A', &m_vLog), b('B', &m_vLog), c('C', &m_vLog);
    device.AddObject(&a);
    device.AddObject(&b);
    device.AddObject(&c);
    // B leaves the ring while the walk stands on it, and C must still be reached afterwards.
    b.m_onUpdate = [&] { device.RemoveObject(&b); };
    device.Update();
    EXPECT_EQ(Names(m_vLog), "ABC");
    m_vLog.clear();
    device.Update();
    EXPECT_EQ(Names(m_vLog), "AC");
    device.RemoveObject(&a);
    device.RemoveObject(&c);
}

TEST_F(DeviceTest, ObjectAddedDuringAPassIsVisitedInThatPass) {
    TestDevice device;
    Probe a('A', &m_vLog), b('B', &m_vLog), d('D', &m_vLog);
    device.AddObject(&a);
    device.AddObject(&b);
    a.m_onUpdate = [&] {
        device.AddObject(&d);
        a.m_onUpdate = nullptr;
    };
    kernel_test::AdvanceFakeCounter(kCountsPerFrame / 2);
    device.Update();
    // D joins behind B while A is running and gets the same 0.5 (50 of 100 counts), not a time
    // measured from when it was added.
    EXPECT_EQ(m_vLog, (std::vector<Call>{{'A', 0.5f}, {'B', 0.5f}, {'D', 0.5f}}));
    m_vLog.clear();
    device.Update();
    EXPECT_EQ(Names(m_vLog), "ABD");
    for (Probe* p : {&a, &b, &d}) device.RemoveObject(p);
}

// The walk reads a node's successor only after its Update returns: a sound linked by the newest one
// is visited in the same pass, and one unlinked by its predecessor is not.
TEST_F(DeviceTest, SuccessorIsReadAfterEachUpdate) {
    {
        TestDevice device;
        Probe a('A', &m_vLog), b('B', &m_vLog), d('D', &m_vLog);
        device.AddObject(&a);
        device.AddObject(&b);
        // B is the tail, so a successor saved before its Update would be the sentinel and the pass
        // would end at "AB".
        b.m_onUpdate = [&] {
            device.AddObject(&d);
            b.m_onUpdate = nullptr;
        };
        device.Update();
        EXPECT_EQ(Names(m_vLog), "ABD") << "linked at the tail by the newest sound";
        for (Probe* p : {&a, &b, &d}) device.RemoveObject(p);
    }
    // Both halves write to the fixture's log, so the first one's names must go.
    m_vLog.clear();
    {
        TestDevice device;
        Probe a('A', &m_vLog), b('B', &m_vLog), c('C', &m_vLog);
        device.AddObject(&a);
        device.AddObject(&b);
        device.AddObject(&c);
        // B is A's successor when A's Update starts; a walk that had saved it would still call B.
        a.m_onUpdate = [&] {
            device.RemoveObject(&b);
            a.m_onUpdate = nullptr;
        };
        device.Update();
        EXPECT_EQ(Names(m_vLog), "AC") << "unlinked by its predecessor";
        device.RemoveObject(&a);
        device.RemoveObject(&c);
    }
}

// The limit works upwards only: 530 counts are 5.3 frames and arrive as 2, while -1000 counts
// arrive as -10. 201 and 200 sit on either side of the limit's edge. The cases share one device
// and do not add up, since each Update starts a new interval.
TEST_F(DeviceTest, ElapsedTimeAboveTwoFramesIsPassedOnAsTwo) {
    struct Case {
        int64_t nCounts;
        float fExpected;
    } cases[] = {
        {530, 2.0f}, {201, 2.0f}, {200, 2.0f}, {37, 0.37f}, {0, 0.0f}, {-50, -0.5f}, {-1000, -10.0f},
    };
    TestDevice device;
    Probe a('A', &m_vLog);
    device.AddObject(&a);
    for (const Case& c : cases) {
        m_vLog.clear();
        kernel_test::AdvanceFakeCounter(c.nCounts);
        device.Update();
        ASSERT_EQ(m_vLog.size(), 1u);
        EXPECT_FLOAT_EQ(m_vLog[0].fFrames, c.fExpected) << c.nCounts << " counts";
        // EXPECT_FLOAT_EQ allows a few units in the last place; the limit itself has to be exactly
        // 2.
        if (c.fExpected == 2.0f) {
            EXPECT_EQ(m_vLog[0].fFrames, 2.0f);
        }
    }
    device.RemoveObject(&a);
}

TEST_F(DeviceTest, FirstUpdateMeasuresFromTheConstructor) {
    kernel_test::AdvanceFakeCounter(99999);  // before the device: not counted
    TestDevice device;
    Probe a('A', &m_vLog);
    device.AddObject(&a);
    kernel_test::AdvanceFakeCounter(30);
    device.Update();
    // Counted from zero the reading would be 100029, or 1000.29 frames, and arrive as 2.0; 0.3
    // shows that the interval began at 99999.
    EXPECT_EQ(m_vLog, (std::vector<Call>{{'A', 0.3f}}));
    device.RemoveObject(&a);
}

TEST_F(DeviceTest, SoundsStillRegisteredAtDestructionAreReportedAndUnlinkedNotFreed) {
    // Declared outside the block so that they outlive the device, whose destructor writes to their
    // links.
    Probe a('A', &m_vLog), b('B', &m_vLog);
    {
        TestDevice device;
        device.AddObject(&a);
        device.AddObject(&b);
    }
    // "SoundDeviceの破棄時に登録されたままのサウンドを外しました", once per sound
    const std::string left =
        "SoundDevice\x82\xcc\x94\x6a\x8a\xfc\x8e\x9e\x82\xc9\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xbd\x82\xdc"
        "\x82\xdc\x82\xcc\x83\x54\x83\x45\x83\x93\x83\x68\x82\xf0\x8a\x4f\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
    EXPECT_EQ(m_vReports, (std::vector<std::string>{left, left}));
    // Each object is left as a ring of its own, which is what lets the later RemoveObject run
    // without touching the destroyed device's sentinel.
    for (Probe* p : {&a, &b}) {
        EXPECT_EQ(p->m_pNext, p);
        EXPECT_EQ(p->m_pPrev, p);
    }
    TestDevice other;
    other.RemoveObject(&a);  // what a sound's destructor does later: harmless now
    EXPECT_EQ(a.m_pNext, &a);
    a.Update(1.0f);  // still alive: its owner frees it
    EXPECT_EQ(Names(m_vLog), "A");
}

// ---- base directory

TEST_F(DeviceTest, BaseDirectoryIsTheCommandLineUpToItsLastBackslash) {
    // A leading quote is dropped and the rest is cut at its last backslash: "C:\A B\x.exe" -v
    // gives C:\A B. The whole line is searched, arguments included, so in the d\e case the cut
    // falls inside the argument and the closing quote stays. Without a backslash the result is
    // empty.
    struct Case {
        const char* line;
        const char* dir;
    } cases[] = {
        {"\"C:\\Program Files\\Demo\\demo.exe\"", "C:\\Program Files\\Demo"},
        {"C:\\Demo\\demo.exe", "C:\\Demo"},
        {"\"C:\\A B\\x.exe\" -v", "C:\\A B"},
        {"demo.exe -v", ""},
        {"\"C:\\A\\x.exe\" d\\e", "C:\\A\\x.exe\" d"},
        {"", ""},
        {"\"", ""},
        {"\\x", ""},
        {"\"C:\\D\\", "C:\\D"},  // the shift takes the terminator along
    };
    for (const Case& c : cases) {
        kernel_test::SetCommandLine(c.line);
        TestDevice device;
        EXPECT_STREQ(device.GetBaseDirectory(), c.dir) << c.line;
        // Compares addresses, not text: the caller gets a pointer to the device's own field, so it
        // is valid only as long as the device.
        EXPECT_EQ(device.GetBaseDirectory(), device.m_szBaseDirectory);
    }
}

TEST_F(DeviceTest, CommandLineLongerThanTheFieldIsCutShort) {
    // 250 characters, so the backslash after it still fits, with or without a leading quote, while
    // the file name is cut. The last two cases find the edge: 259 characters are kept, so a
    // backslash after 258 letters is seen and one after 259 is lost, leaving no directory at all.
    // In the case of 300 letters only the backslash after the drive survives, hence "C:".
    std::string dir250 = "C:\\" + std::string(247, 'd');
    struct Case {
        std::string line, dir;
    } cases[] = {
        {dir250 + "\\" + std::string(100, 'n') + ".exe", dir250},
        {"\"" + dir250 + "\\" + std::string(100, 'n') + ".exe\"", dir250},
        {"C:\\" + std::string(300, 'a') + "\\x.exe", "C:"},
        {std::string(259, 'a') + "\\", ""},
        {std::string(258, 'a') + "\\", std::string(258, 'a')},
    };
    for (const Case& c : cases) {
        kernel_test::SetCommandLine(c.line.c_str());
        TestDevice device;
        EXPECT_EQ(device.GetBaseDirectory(), c.dir) << c.line.size() << " bytes";
        // Strictly less, so that the terminator lies inside the field.
        EXPECT_LT(strlen(device.m_szBaseDirectory), sizeof(device.m_szBaseDirectory));
    }
}

// ---- Initialize over the offline output

TEST_F(DeviceTest, InitializeSucceedsSilentlyAndAppliesThePrimaryFormat) {
    TestDevice device(1, 22050, 16);
    EXPECT_EQ(device.Initialize(nullptr, DSSCL_PRIORITY), S_OK);
    EXPECT_TRUE(m_vReports.empty());
    ASSERT_NE(device.m_pDS, nullptr);
    EXPECT_EQ(dsound_test::CallCount(dsound_test::Op::SetFormat), 1);
    // Ten frames of one channel are 10 samples; a stereo output would give 20.
    EXPECT_EQ(test_support::RenderS16(device.m_pDS, 10).size(), 10u) << "the output did not become mono";
}

TEST_F(DeviceTest, InitializeReportsEachFailingStepAndReturnsItsCode) {
    const std::string failed = "\x82\xc9\x8e\xb8\x94\x73";  // "に失敗"
    struct Case {
        dsound_test::Op op;
        HRESULT hr;
        std::string report;
        // Whether the device still has its DirectSound object after the failure. Only a failed
        // creation leaves none; the later steps keep the object although Initialize returns an
        // error.
        bool bHoldsDS;
    } cases[] = {
        {dsound_test::Op::DirectSoundCreate8, DSERR_NODRIVER, "DirectSoundCreate8" + failed + " 0x88780078",
         false},
        {dsound_test::Op::SetCooperativeLevel, DSERR_INVALIDPARAM,
         "SetCooperativeLevel\x8e\xb8\x94\x73 0x80070057",  // "SetCooperativeLevel失敗 0x80070057"
         true},
        {dsound_test::Op::CreatePrimaryBuffer, DSERR_OUTOFMEMORY,
         "CreateSoundBuffer" + failed + " 0x8007000e", true},
        {dsound_test::Op::SetFormat, DSERR_BADFORMAT, "SetFormat" + failed, true},
    };
    for (const Case& c : cases) {
        m_vReports.clear();
        dsound_test::Reset();  // a failure the case before left unused
        ASSERT_TRUE(dsound_test::SelectOutput("offline"));
        dsound_test::InjectFailure(c.op, 0, 1, c.hr);
        TestDevice device;
        EXPECT_EQ(device.Initialize(nullptr, DSSCL_PRIORITY), c.hr) << c.report;
        // The whole list is compared, so a second report about the same failure would fail the
        // case too.
        EXPECT_EQ(m_vReports, (std::vector<std::string>{c.report}));
        EXPECT_EQ(device.m_pDS != nullptr, c.bHoldsDS) << c.report;
    }
}

TEST_F(DeviceTest, SecondInitializeReleasesTheFirstObjectBeforeCreatingAnother) {
    TestDevice device;
    ASSERT_EQ(device.Initialize(nullptr, DSSCL_PRIORITY), S_OK);
    IDirectSound8* pFirst = device.m_pDS;
    // The test's own reference keeps the first object alive past the second Initialize. That way
    // its address cannot be reused for the new object, and the Release below can show that the
    // device let go.
    EXPECT_EQ(pFirst->AddRef(), 2u) << "the device holds one reference";
    ASSERT_EQ(device.Initialize(nullptr, DSSCL_PRIORITY), S_OK);
    EXPECT_NE(device.m_pDS, pFirst);
    EXPECT_EQ(pFirst->Release(), 0u) << "the first object is still referenced by the device";

    // The release comes before the creation: a failing creation still lets the old object go.
    IDirectSound8* pSecond = device.m_pDS;
    pSecond->AddRef();
    dsound_test::InjectFailure(dsound_test::Op::DirectSoundCreate8, 0, 1, DSERR_ALLOCATED);
    EXPECT_EQ(device.Initialize(nullptr, DSSCL_PRIORITY), DSERR_ALLOCATED);
    // The field is cleared along with the release, so a failed creation leaves null and not a
    // pointer to the old object.
    EXPECT_EQ(device.m_pDS, nullptr);
    EXPECT_EQ(pSecond->Release(), 0u);
}

TEST_F(DeviceTest, NeverLinkedObjectsAndAMissingDirectSoundAreRefusedHarmlessly) {
    TestDevice device;
    Probe a('A', &m_vLog), never('N', &m_vLog);
    // A is linked as a witness: after the refused calls the ring must still hold it and nothing
    // else.
    device.AddObject(&a);
    device.AddObject(nullptr);
    device.RemoveObject(nullptr);
    device.RemoveObject(&never);
    device.Update();
    EXPECT_EQ(Names(m_vLog), "A");
    EXPECT_EQ(device.AcquireDirectSound(), nullptr);
    device.RemoveObject(&a);
}

TEST_F(DeviceTest, AcquireDirectSoundAddsOneReferencePerCall) {
    TestDevice device;
    ASSERT_EQ(device.Initialize(nullptr, DSSCL_PRIORITY), S_OK);
    IDirectSound8* p1 = device.AcquireDirectSound();
    IDirectSound8* p2 = device.AcquireDirectSound();
    EXPECT_EQ(p1, device.m_pDS);
    EXPECT_EQ(p2, device.m_pDS);
    // Both pointers are the same object with three references: the device's and one per call. The
    // two releases leave 2 and then 1, the device's own.
    EXPECT_EQ(p1->Release(), 2u);
    EXPECT_EQ(p2->Release(), 1u);
}

// ---- SetPrimaryBufferFormat: what reaches DirectSound, seen through a recording fake

class FakePrimary : public IDirectSoundBuffer {
public:
    HRESULT QueryInterface(REFIID, LPVOID*) override { return E_NOINTERFACE; }
    // Only counts. The object is a member of FakeDirectSound, so reaching 0 must not delete it.
    ULONG AddRef() override { return ++m_nRefs; }
    ULONG Release() override { return --m_nRefs; }
    HRESULT GetCurrentPosition(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT GetVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT GetPan(LPLONG) override { return E_NOTIMPL; }
    HRESULT GetFrequency(LPDWORD) override { return E_NOTIMPL; }
    HRESULT GetStatus(LPDWORD) override { return E_NOTIMPL; }
    HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT SetCurrentPosition(DWORD) override { return E_NOTIMPL; }
    HRESULT SetFormat(LPCWAVEFORMATEX pwfx) override {
        // Copies the structure, since the caller's may be gone by the time the test looks at it,
        // and does so before a failure code is returned.
        memcpy(&m_wfx, pwfx, sizeof(m_wfx));
        return m_hrSetFormat;
    }
    HRESULT SetVolume(LONG) override { return E_NOTIMPL; }
    HRESULT SetPan(LONG) override { return E_NOTIMPL; }
    HRESULT SetFrequency(DWORD) override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT Restore() override { return E_NOTIMPL; }

    // Starts at 0 because CreateSoundBuffer adds the caller's reference; 0 after the call under
    // test means that it was given back.
    int m_nRefs = 0;
    HRESULT m_hrSetFormat = S_OK;
    WAVEFORMATEX m_wfx{};
};

// Stands in for DirectSound: records the description it is asked for and hands out its one
// built-in primary buffer. The methods that these tests do not need return an error.
class FakeDirectSound : public IDirectSound8 {
public:
    HRESULT QueryInterface(REFIID, LPVOID*) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++m_nRefs; }
    ULONG Release() override { return --m_nRefs; }
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pDesc, LPDIRECTSOUNDBUFFER* ppBuffer, LPUNKNOWN) override {
        memcpy(&m_desc, pDesc, sizeof(m_desc));
        if (FAILED(m_hrCreate)) return m_hrCreate;
        // As in COM, the buffer is handed over with a reference that the caller must release.
        m_primary.AddRef();
        *ppBuffer = &m_primary;
        return S_OK;
    }
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER*) override { return E_NOTIMPL; }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return E_NOTIMPL; }

    // Starts at 1 for the reference the device would own, as the tests put the object into m_pDS
    // without AddRef.
    int m_nRefs = 1;
    HRESULT m_hrCreate = S_OK;
    DSBUFFERDESC m_desc{};
    FakePrimary m_primary;
};

TEST_F(DeviceTest, PrimaryFormatArithmetic) {
    // Bits are divided by 8 before multiplying by the channels: 12 bits give 1 byte, times 2 is 2,
    // where 2 * 12 / 8 would be 3. Bytes per second are the rate times that: 6 channels of 24 bits
    // make 18, and 48000 * 18 = 864000. 0x10002 and 0x10010 are cut to 2 and 16, which gives 4 and
    // 32000.
    struct Case {
        int nChannels, nSamplesPerSec, nBits;
        WORD wBlockAlign;
        DWORD dwAvgBytesPerSec;
    } cases[] = {
        {2, 44100, 16, 4, 176400},          {1, 22050, 8, 1, 22050},
        {2, 44100, 12, 2, 88200},           {6, 48000, 24, 18, 864000},
        {0x10002, 8000, 0x10010, 4, 32000},  // only the low 16 bits count
    };
    for (const Case& c : cases) {
        TestDevice device(c.nChannels, c.nSamplesPerSec, c.nBits);
        FakeDirectSound ds;
        device.m_pDS = &ds;
        EXPECT_EQ(device.SetPrimaryBufferFormat(), S_OK);
        const WAVEFORMATEX& wfx = ds.m_primary.m_wfx;
        EXPECT_EQ(wfx.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(wfx.nChannels, static_cast<WORD>(c.nChannels));
        EXPECT_EQ(wfx.nSamplesPerSec, static_cast<DWORD>(c.nSamplesPerSec));
        EXPECT_EQ(wfx.wBitsPerSample, static_cast<WORD>(c.nBits));
        EXPECT_EQ(wfx.nBlockAlign, c.wBlockAlign) << c.nChannels << "/" << c.nBits;
        EXPECT_EQ(wfx.nAvgBytesPerSec, c.dwAvgBytesPerSec) << c.nChannels << "/" << c.nBits;
        EXPECT_EQ(wfx.cbSize, 0);
        EXPECT_EQ(ds.m_desc.dwSize, sizeof(DSBUFFERDESC));
        EXPECT_EQ(ds.m_desc.dwFlags, static_cast<DWORD>(DSBCAPS_PRIMARYBUFFER));
        // A primary buffer is requested without a size or a format; the format goes in afterwards
        // through SetFormat.
        EXPECT_EQ(ds.m_desc.dwBufferBytes, 0u);
        EXPECT_EQ(ds.m_desc.lpwfxFormat, nullptr);
        EXPECT_EQ(ds.m_primary.m_nRefs, 0) << "the primary buffer was kept";
        // ds is declared after the device and dies first, so the device must not keep a pointer to
        // it.
        device.m_pDS = nullptr;
    }
    EXPECT_TRUE(m_vReports.empty());
}

TEST_F(DeviceTest, FailedSetFormatReleasesThePrimaryBufferAndShowsNoCode) {
    TestDevice device;
    FakeDirectSound ds;
    ds.m_primary.m_hrSetFormat = DSERR_BADFORMAT;
    device.m_pDS = &ds;
    EXPECT_EQ(device.SetPrimaryBufferFormat(), DSERR_BADFORMAT);
    // The buffer has to be released on the error path as well, or each failed attempt would leave
    // a reference behind.
    EXPECT_EQ(ds.m_primary.m_nRefs, 0);
    EXPECT_EQ(m_vReports, (std::vector<std::string>{"SetFormat\x82\xc9\x8e\xb8\x94\x73"}));
    device.m_pDS = nullptr;
}

TEST_F(DeviceTest, SetPrimaryBufferFormatWithoutDirectSoundIsNotInitializedAndSilent) {
    TestDevice device;
    // A missing DirectSound is answered by the return code alone, unlike a failing SetFormat,
    // which is also reported.
    EXPECT_EQ(device.SetPrimaryBufferFormat(), CO_E_NOTINITIALIZED);
    EXPECT_TRUE(m_vReports.empty());
}

}  // namespace
