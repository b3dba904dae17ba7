// The SDL2 output's hold on SDL, on SDL's dummy audio driver (no device, no audio server): the last
// output to go shuts SDL down (SDL_Quit: its hints are gone), one that goes while another plays
// does not, and a program that uses SDL itself keeps it, with its log and its signals as it had them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/output_latency.h"
#include "testing/dsound/dsound_testing.h"

namespace {

class SdlOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(dsound_test::SelectOutput("sdl"));
    }
    void TearDown() override {
        DirectSoundSetOutputLatency(0);
        unsetenv("SDL_AUDIODRIVER");
    }
    static IDirectSound8* Create() {
        IDirectSound8* ds = nullptr;
        EXPECT_EQ(DS_OK, DirectSoundCreate8(nullptr, &ds, nullptr));
        return ds;
    }
    // A hint of the test's, set while SDL is up; SDL_Quit clears every hint.
    static void MarkSdlUp() { SDL_SetHint("BEXARO_TEST_SDL_UP", "1"); }
    static bool SdlStillUp() { return SDL_GetHint("BEXARO_TEST_SDL_UP") != nullptr; }
};

TEST_F(SdlOutputTest, TheLastOutputToGoShutsSdlDown) {
    IDirectSound8* first = Create();
    ASSERT_NE(nullptr, first);
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_AUDIO));
    MarkSdlUp();
    // The dummy driver opens one device at a time: a second output fails and goes, the first stays.
    IDirectSound8* second = nullptr;
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(nullptr, &second, nullptr));
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_AUDIO));
    EXPECT_TRUE(SdlStillUp());
    first->Release();
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_EVERYTHING));
    EXPECT_FALSE(SdlStillUp());

    // And it starts again for the next device.
    IDirectSound8* again = Create();
    ASSERT_NE(nullptr, again);
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_AUDIO));
    MarkSdlUp();
    again->Release();
    EXPECT_FALSE(SdlStillUp());
}

TEST_F(SdlOutputTest, AProgramThatUsesSdlItselfKeepsIt) {
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_EVENTS));
    MarkSdlUp();
    IDirectSound8* ds = Create();
    ASSERT_NE(nullptr, ds);
    ds->Release();
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_AUDIO));
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_EVENTS));
    EXPECT_TRUE(SdlStillUp());
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    SDL_Quit();
}

// A program that logs through SDL keeps its log function: what it logs before, during and after a
// device reaches it, and the function is its own again once the device is gone.
TEST_F(SdlOutputTest, TheProgramsSdlLogIsLeftToIt) {
    struct Log {
        static void SDLCALL Write(void* userdata, int, SDL_LogPriority, const char* message) {
            static_cast<std::vector<std::string>*>(userdata)->push_back(message);
        }
    };
    SDL_LogOutputFunction before = nullptr;
    void* beforeData = nullptr;
    SDL_LogGetOutputFunction(&before, &beforeData);
    std::vector<std::string> lines;
    SDL_LogSetOutputFunction(&Log::Write, &lines);

    SDL_Log("before");
    IDirectSound8* first = Create();
    ASSERT_NE(nullptr, first);
    SDL_Log("during");
    IDirectSound8* second = nullptr;  // the dummy driver's one device is taken: this one fails
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(nullptr, &second, nullptr));
    SDL_Log("between");
    first->Release();
    SDL_Log("after");
    IDirectSound8* again = Create();
    ASSERT_NE(nullptr, again);
    again->Release();
    SDL_Log("at last");

    SDL_LogOutputFunction now = nullptr;
    void* nowData = nullptr;
    SDL_LogGetOutputFunction(&now, &nowData);
    EXPECT_EQ(reinterpret_cast<void*>(&Log::Write), reinterpret_cast<void*>(now));
    EXPECT_EQ(&lines, nowData);
    EXPECT_EQ((std::vector<std::string>{"before", "during", "between", "after", "at last"}), lines);
    SDL_LogSetOutputFunction(before, beforeData);
}

// The device sets no hint the program did not set, and Ctrl-C stays the program's: SDL's own
// handlers for SIGINT and SIGTERM are not installed.
TEST_F(SdlOutputTest, TheProgramsSignalsAndHintsAreLeftToIt) {
    auto handler = [](int sig) {
        struct sigaction action {};
        sigaction(sig, nullptr, &action);
        return action.sa_handler;
    };
    ASSERT_EQ(SIG_DFL, handler(SIGINT));
    ASSERT_EQ(SIG_DFL, handler(SIGTERM));
    IDirectSound8* ds = Create();
    ASSERT_NE(nullptr, ds);
    EXPECT_EQ(nullptr, SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS));
    EXPECT_EQ(SIG_DFL, handler(SIGINT));
    EXPECT_EQ(SIG_DFL, handler(SIGTERM));
    ds->Release();
    EXPECT_EQ(nullptr, SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS));

    // A value the program chose stays its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_EVENTS));  // keeps SDL, and so the hint, up
    ds = Create();
    ASSERT_NE(nullptr, ds);
    EXPECT_STREQ("1", SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS));
    ds->Release();
    EXPECT_STREQ("1", SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    SDL_Quit();
}

// Each device keeps the output chosen when it was made; only an offline one renders for a test,
// and a name that is not an output's changes nothing.
TEST_F(SdlOutputTest, EachDeviceKeepsTheOutputChosenWhenItWasMade) {
    ASSERT_TRUE(dsound_test::SelectOutput("offline"));
    IDirectSound8* offline = Create();
    ASSERT_NE(nullptr, offline);
    EXPECT_FALSE(dsound_test::SelectOutput("Offline"));
    EXPECT_FALSE(dsound_test::SelectOutput(""));
    ASSERT_TRUE(dsound_test::SelectOutput("sdl"));
    IDirectSound8* sdl = Create();
    ASSERT_NE(nullptr, sdl);
    EXPECT_FALSE(dsound_test::SelectOutput("dummy"));

    WAVEFORMATEX format{};
    ASSERT_TRUE(dsound_test::RenderFormat(offline, &format));
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    EXPECT_EQ(16, format.wBitsPerSample);
    EXPECT_FALSE(dsound_test::RenderFormat(sdl, &format));
    std::vector<int16_t> out(2 * 64, 0x55);
    dsound_test::Render(sdl, out.data(), 64);  // its mixer belongs to SDL's callback thread
    EXPECT_EQ(std::vector<int16_t>(2 * 64, 0x55), out);
    dsound_test::Render(offline, out.data(), 64);
    EXPECT_EQ(std::vector<int16_t>(2 * 64, 0), out);
    sdl->Release();

    IDirectSound8* again = Create();  // still on SDL after the refused name
    ASSERT_NE(nullptr, again);
    EXPECT_FALSE(dsound_test::RenderFormat(again, &format));
    again->Release();
    offline->Release();
}

// The latency a program chooses reaches the device as its buffer, at the rate of the primary format
// (also after SetFormat reopens the output); 0 gives the default, a refused value changes nothing.
TEST_F(SdlOutputTest, TheChosenLatencyBecomesTheDevicesBuffer) {
    struct Case {
        DWORD dwLatencyMs;
        DWORD dwRate;
        DWORD dwFrames;
    } cases[] = {
        // Short ones: closing SDL's dummy device waits for a buffer's time.
        {0, 44100, 1024},   {0, 48000, 1024}, {100, 44100, 4410},
        {100, 48000, 4800}, {12, 22050, 264}, {1, 8000, 16},  // at least 16 frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dwLatencyMs << " ms at " << c.dwRate << " Hz");
        ASSERT_EQ(DS_OK, DirectSoundSetOutputLatency(c.dwLatencyMs));
        IDirectSound8* ds = Create();
        ASSERT_NE(nullptr, ds);
        ASSERT_EQ(DS_OK, ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primary = nullptr;
        ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&desc, &primary, nullptr));
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = c.dwRate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = c.dwRate * 4;
        ASSERT_EQ(DS_OK, primary->SetFormat(&format));
        EXPECT_EQ(c.dwFrames, dsound_test::DeviceFrames(ds));
        primary->Release();
        ds->Release();
    }

    // Above the limit: refused, and the last choice stays.
    ASSERT_EQ(DS_OK, DirectSoundSetOutputLatency(50));
    EXPECT_EQ(DSERR_INVALIDPARAM, DirectSoundSetOutputLatency(OUTPUT_LATENCY_MAX_MS + 1));
    EXPECT_EQ(DSERR_INVALIDPARAM, DirectSoundSetOutputLatency(0xFFFFFFFF));
    IDirectSound8* ds = Create();
    ASSERT_NE(nullptr, ds);
    EXPECT_EQ(2205u, dsound_test::DeviceFrames(ds));  // at the default 44100 Hz

    // A device keeps the latency it was made with; the next one takes the new choice.
    ASSERT_EQ(DS_OK, DirectSoundSetOutputLatency(0));
    EXPECT_EQ(2205u, dsound_test::DeviceFrames(ds));
    ds->Release();
    IDirectSound8* next = Create();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(1024u, dsound_test::DeviceFrames(next));
    next->Release();
}

// The offline output has no device.
TEST_F(SdlOutputTest, AnOfflineDeviceHasNoDeviceBuffer) {
    ASSERT_TRUE(dsound_test::SelectOutput("offline"));
    ASSERT_EQ(DS_OK, DirectSoundSetOutputLatency(200));
    IDirectSound8* ds = Create();
    ASSERT_NE(nullptr, ds);
    EXPECT_EQ(0u, dsound_test::DeviceFrames(ds));
    ds->Release();
    ASSERT_TRUE(dsound_test::SelectOutput("sdl"));
}

}  // namespace
