// The SDL2 output's hold on SDL, on SDL's dummy audio driver (no device, no audio server): the last
// output to go shuts SDL down (SDL_Quit: its hints are gone), one that goes while another plays
// does not, and a program that uses SDL itself keeps it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"

namespace {

class SdlOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(dsound_test::SelectOutput("sdl"));
    }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
    static IDirectSound8* Create() {
        IDirectSound8* ds = nullptr;
        EXPECT_EQ(DS_OK, DirectSoundCreate8(nullptr, &ds, nullptr));
        return ds;
    }
    // The output sets this hint before it starts SDL; SDL_Quit clears every hint.
    static bool SdlStillUp() { return SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS) != nullptr; }
};

TEST_F(SdlOutputTest, TheLastOutputToGoShutsSdlDown) {
    IDirectSound8* first = Create();
    ASSERT_NE(nullptr, first);
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_AUDIO));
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
    again->Release();
    EXPECT_FALSE(SdlStillUp());
}

TEST_F(SdlOutputTest, AProgramThatUsesSdlItselfKeepsIt) {
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_EVENTS));
    IDirectSound8* ds = Create();
    ASSERT_NE(nullptr, ds);
    ds->Release();
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_AUDIO));
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_EVENTS));
    EXPECT_TRUE(SdlStillUp());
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

}  // namespace
