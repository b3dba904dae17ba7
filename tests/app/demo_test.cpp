// The demo's key logic with fed key states, on the offline output: one action per press, table order
// within a pass, and no action without the sound it needs.
#include "app/demo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"
#include "testing/window/window_testing.h"
#include "tests/app/program_test.h"
#include "tests/support/wave_builder.h"

namespace {

using dsound_test::CallCount;
using dsound_test::Op;

using app_test::TEST_COUNTER_HZ;
using app_test::WriteFile;

constexpr SHORT KEY_DOWN = static_cast<SHORT>(0x8000);
constexpr SHORT KEY_PRESSED = 0x0001;

// A keyboard whose state the test sets. A tap is a press and release between two queries: the next
// query of that key answers "pressed since the last query" once.
class FakeKeyboard {
public:
    void Hold(int vk) { m_held[vk] = true; }
    void Release(int vk) { m_held[vk] = false; }
    void Tap(int vk) { m_tapped[vk] = true; }
    void ReleaseAll() { m_held.clear(); }

    SHORT Query(int vk) {
        SHORT value = 0;
        if (m_held[vk]) value |= KEY_DOWN;
        if (m_tapped[vk]) value |= KEY_PRESSED;
        m_tapped[vk] = false;
        if (m_onQuery) m_onQuery(vk);
        return value;
    }
    // Called at each query, before it answers: lets a test see what the earlier keys of the pass did.
    void OnQuery(std::function<void(int vk)> onQuery) { m_onQuery = std::move(onQuery); }

private:
    std::map<int, bool> m_held;
    std::map<int, bool> m_tapped;
    std::function<void(int)> m_onQuery;
};

std::vector<int16_t> ToneSamples(double hz, double seconds) {
    const size_t nFrames = static_cast<size_t>(seconds * 44100);
    std::vector<int16_t> samples(nFrames * 2);
    for (size_t i = 0; i < nFrames; ++i) {
        int16_t v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

LRESULT CALLBACK TestWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

enum class Missing { NONE, ONE_SHOT, STREAM };

// A program folder with its sound folder, a device on the offline output and a fake clock; each pass
// is what the shell's idle pass does: the key checks, then the device's Update, then one frame of time.
class DemoTest : public app_test::ProgramTest {
protected:
    void SetUp() override {
        m_keys = FakeKeyboard();
        m_flags = {};
        ProgramTest::SetUp();
        if (HasFatalFailure()) return;
        window_test::SetAsyncKeyStateHook([this](int vk) { return m_keys.Query(vk); });

        WNDCLASSEXA wcex = {};
        wcex.cbSize = sizeof(wcex);
        wcex.lpfnWndProc = TestWndProc;
        wcex.lpszClassName = "demo_test";
        RegisterClassExA(&wcex);
        m_hwnd = CreateWindowExA(0, "demo_test", "demo_test", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
    }

    void TearDown() override {
        DemoTearDown();
        delete m_pDevice;
        m_pDevice = nullptr;
        ProgramTest::TearDown();
    }

    // The shell's start-up: the device, Initialize, and the demo's start-up only when it succeeded.
    void StartProgram(Missing missing = Missing::NONE) {
        if (missing != Missing::ONE_SHOT) {
            WriteFile(m_strDir + "/sound/test.wav",
                      wave_test::PcmWave(2, 44100, 16, wave_test::Samples16(ToneSamples(880.0, 0.2))));
        }
        if (missing != Missing::STREAM) {
            WriteFile(m_strDir + "/sound/teststream.wav",
                      wave_test::PcmWave(2, 44100, 16, wave_test::Samples16(ToneSamples(440.0, 4.0))));
        }
        m_pDevice = new SoundDevice(2, 44100, 16);
        m_bInitialized = m_pDevice->Initialize(m_hwnd, DSSCL_PRIORITY) >= 0;
        if (m_bInitialized) DemoStartUp(m_pDevice);
    }

    void Pass() {
        DemoCheckKeys(&m_flags);
        m_pDevice->Update();
        kernel_test::AdvanceFakeCounter(TEST_COUNTER_HZ / 60);
    }
    void Passes(int count) {
        for (int i = 0; i < count; ++i) Pass();
    }

    DWORD StreamState() const { return StreamSoundProbe(g_pStreamSound).State(); }

    FakeKeyboard m_keys;
    DemoKeyFlags m_flags = {};
    SoundDevice* m_pDevice = nullptr;
    bool m_bInitialized = false;
    HWND m_hwnd = nullptr;
};

// The three keys that start a sound, each observed by the buffer starts it causes.
struct StartingKey {
    const char* name;
    int vk;
};
const StartingKey STARTING_KEYS[] = {{"key 1", '1'}, {"SPACE", VK_SPACE}, {"key 2", '2'}};

TEST_F(DemoTest, HeldKeyFiresOncePerPress) {
    StartProgram();
    for (const StartingKey& key : STARTING_KEYS) {
        SCOPED_TRACE(key.name);
        const int nBefore = CallCount(Op::Play);
        m_keys.Hold(key.vk);
        Passes(10);
        EXPECT_EQ(CallCount(Op::Play), nBefore + 1) << "held for ten passes";
        m_keys.Release(key.vk);
        Passes(2);
        m_keys.Hold(key.vk);
        Passes(3);
        m_keys.Release(key.vk);
        Pass();
        EXPECT_EQ(CallCount(Op::Play), nBefore + 2) << "released and pressed again";
    }
}

TEST_F(DemoTest, TapBetweenPassesFiresOnce) {
    StartProgram();
    for (const StartingKey& key : STARTING_KEYS) {
        SCOPED_TRACE(key.name);
        const int nBefore = CallCount(Op::Play);
        m_keys.Tap(key.vk);
        Passes(3);
        EXPECT_EQ(CallCount(Op::Play), nBefore + 1) << "one tap";
        // Still held at the next query but the press was already seen: no second action.
        m_keys.Tap(key.vk);
        m_keys.Hold(key.vk);
        Pass();
        Pass();
        m_keys.Release(key.vk);
        Pass();
        EXPECT_EQ(CallCount(Op::Play), nBefore + 2) << "a tap held on";
        // Two taps with a pass between them are two presses.
        m_keys.Tap(key.vk);
        Pass();
        m_keys.Tap(key.vk);
        Pass();
        EXPECT_EQ(CallCount(Op::Play), nBefore + 3) << "second tap after a pass without the key";
    }
}

TEST_F(DemoTest, KeyOneStartsTheOneShot) {
    StartProgram();
    ASSERT_NE(g_pStaticSound, nullptr);
    EXPECT_FALSE(g_pStaticSound->IsPlaying());
    m_keys.Tap('1');
    Pass();
    EXPECT_TRUE(g_pStaticSound->IsPlaying());
}

// Each key's call, seen in what it does over the frames after the press: the volumes it aims at,
// the lengths of its fades and ramps, and the state it leaves the stream in.
TEST_F(DemoTest, EachKeyMakesItsCall) {
    struct Step {
        const char* name;
        int vk;
        int passes;      // after the pass of the press
        DWORD state;     // of the stream then
        LONG volumeLow;  // the stream buffer's volume then lies in [volumeLow, volumeHigh]
        LONG volumeHigh;
    };
    const Step steps[] = {
        {"SPACE plays at once", VK_SPACE, 0, STREAM_PLAYING, -100, -100},
        {"4 ramps down", '4', 3, STREAM_PLAYING, -9599, -101},
        {"4 ramps for 6 frames", 0, 4, STREAM_PLAYING, -9600, -9600},
        {"5 ramps up", '5', 3, STREAM_PLAYING, -9599, -101},
        {"5 ramps for 6 frames", 0, 4, STREAM_PLAYING, -100, -100},
        {"3 fades out", '3', 170, STREAM_FADEOUT, -9999, -101},
        {"3 fades for 180 frames", 0, 15, STREAM_STOPPED, -10000, -9000},
        {"2 fades in", '2', 170, STREAM_FADEIN, -9999, -101},
        {"2 fades for 180 frames", 0, 15, STREAM_PLAYING, -100, -100},
        {"ENTER pauses", VK_RETURN, 0, STREAM_PAUSED, -10000, 0},
    };
    StartProgram();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.vk) {
            m_keys.Tap(step.vk);
            Pass();
        }
        Passes(step.passes);
        EXPECT_EQ(StreamState(), step.state);
        const LONG lVolume = StreamSoundProbe(g_pStreamSound).BufferVolume();
        EXPECT_GE(lVolume, step.volumeLow);
        EXPECT_LE(lVolume, step.volumeHigh);
    }

    m_keys.Tap('1');
    Pass();
    ASSERT_TRUE(g_pStaticSound->IsPlaying());
    int nPlaying = 0;
    for (int nVoice = 0; nVoice < 2; ++nVoice) {
        LONG lVolume = 0;
        LONG lPan = 1;
        DWORD dwFrequency = 0;
        if (g_pStaticSound->GetVolume(nVoice, &lVolume) != S_OK) continue;  // an idle voice
        ++nPlaying;
        ASSERT_EQ(g_pStaticSound->GetPan(nVoice, &lPan), S_OK);
        ASSERT_EQ(g_pStaticSound->GetFrequency(nVoice, &dwFrequency), S_OK);
        EXPECT_EQ(lVolume, -100);
        EXPECT_EQ(lPan, 0);
        EXPECT_EQ(dwFrequency, 0xFFFFFFFFu) << "the buffer's own frequency is left alone";
    }
    EXPECT_EQ(nPlaying, 1) << "key 1 plays one voice";
}

TEST_F(DemoTest, SpaceBeforeTwoInOnePass) {
    StartProgram();
    // SPACE plays at once, then key 2 restarts with the fade-in: the fade-in wins.
    m_keys.Tap(VK_SPACE);
    m_keys.Tap('2');
    Pass();
    EXPECT_EQ(StreamState(), static_cast<DWORD>(STREAM_FADEIN));
    // The other way round would leave it playing; check that a lone SPACE does.
    Pass();
    m_keys.Tap(VK_SPACE);
    Pass();
    EXPECT_EQ(StreamState(), static_cast<DWORD>(STREAM_PLAYING));
}

TEST_F(DemoTest, ThreeBeforeEnterInOnePass) {
    StartProgram();
    m_keys.Tap(VK_SPACE);
    Pass();
    ASSERT_EQ(StreamState(), static_cast<DWORD>(STREAM_PLAYING));
    // Both orders end paused with a pending fade-out, so look at the state as each key is read.
    std::map<int, DWORD> stateWhenRead;
    m_keys.OnQuery([&](int vk) { stateWhenRead[vk] = StreamState(); });
    m_keys.Tap('3');
    m_keys.Tap(VK_RETURN);
    Pass();
    m_keys.OnQuery({});
    EXPECT_EQ(stateWhenRead['3'], static_cast<DWORD>(STREAM_PLAYING));
    EXPECT_EQ(stateWhenRead[VK_RETURN], static_cast<DWORD>(STREAM_FADEOUT)) << "key 3 acted before ENTER";
    EXPECT_EQ(StreamState(), static_cast<DWORD>(STREAM_PAUSED));
    EXPECT_EQ(StreamSoundProbe(g_pStreamSound).PendingState(), static_cast<DWORD>(STREAM_FADEOUT));
}

TEST_F(DemoTest, KeysDoNothingWhenInitializeFailed) {
    dsound_test::InjectFailure(Op::DirectSoundCreate8, 0, 1, DSERR_NODRIVER);
    StartProgram();
    ASSERT_FALSE(m_bInitialized);
    EXPECT_EQ(g_pStaticSound, nullptr);
    EXPECT_EQ(g_pStreamSound, nullptr);
    for (int vk : {int{'1'}, VK_SPACE, int{'2'}, int{'3'}, int{'4'}, int{'5'}, VK_RETURN}) m_keys.Hold(vk);
    Passes(3);
    m_keys.ReleaseAll();
    Pass();
    for (Op op : {Op::CreateSecondaryBuffer, Op::Play, Op::Stop, Op::SetVolume, Op::Lock}) {
        EXPECT_EQ(CallCount(op), 0) << static_cast<int>(op);
    }
}

// With one of the files missing, that sound's keys start nothing, while the other sound's keys
// still start it.
struct MissingCase {
    const char* name;
    Missing missing;
    std::vector<int> deadKeys;
    std::vector<int> liveKeys;
};

TEST_F(DemoTest, MissingSoundLeavesTheOtherWorking) {
    const MissingCase cases[] = {
        {"one-shot missing", Missing::ONE_SHOT, {'1'}, {VK_SPACE, '2'}},
        {"stream missing", Missing::STREAM, {VK_SPACE, '2', '3', '4', '5', VK_RETURN}, {'1'}},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        StartProgram(c.missing);
        ASSERT_TRUE(m_bInitialized);
        ASSERT_NE(g_pStaticSound, nullptr);
        ASSERT_NE(g_pStreamSound, nullptr);
        EXPECT_NE(std::find(m_reports.begin(), m_reports.end(), "Open"), m_reports.end())
            << "the sound reports its missing file";

        const int nPlaysBefore = CallCount(Op::Play);
        for (int vk : c.deadKeys) {
            m_keys.Tap(vk);
            Pass();
        }
        EXPECT_EQ(CallCount(Op::Play), nPlaysBefore) << "no buffer starts for the missing sound";
        for (int vk : c.liveKeys) {
            m_keys.Tap(vk);
            Pass();
        }
        EXPECT_EQ(CallCount(Op::Play), nPlaysBefore + static_cast<int>(c.liveKeys.size()));
    }
}

TEST_F(DemoTest, TearDownDestroysBothSounds) {
    StartProgram();
    m_keys.Tap('2');
    Passes(30);  // in the middle of the fade-in
    ASSERT_EQ(StreamState(), static_cast<DWORD>(STREAM_FADEIN));
    DemoTearDown();
    EXPECT_EQ(g_pStreamSound, nullptr);
    EXPECT_EQ(g_pStaticSound, nullptr);
    m_pDevice->Update();  // would reach a destroyed sound if one were still registered
    delete m_pDevice;
    m_pDevice = nullptr;
    EXPECT_EQ(kernel_test::LiveObjectCount(), 0) << "the stream's worker and events are gone";
}

}  // namespace
