// The SDL2 output's hold on SDL, on SDL's dummy audio driver (no device, no audio server): the last
// output to go shuts SDL down (SDL_Quit: its hints are gone), one that goes while another plays
// does not, and a program that uses SDL itself keeps it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_testing.h"

namespace {

class SdlOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dsound_test::ResetFaults();
        dsound_test::UseDefaultOutput();
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        dsound_test::ResetFaults();
    }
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

}  // namespace
