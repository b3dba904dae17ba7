// Which output a program's device gets: PulseAudio's, tried quietly first, then SDL2's, with one
// line on stderr when neither opens; SDL_AUDIODRIVER naming another of SDL's drivers goes to SDL
// straight away. No audio server is needed: the PulseAudio server named does not exist.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug/debug_report.h"
#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"

namespace {

class OutputChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("PULSE_SERVER", "unix:/nonexistent/bexaro-test/pa.sock", 1); }
    void TearDown() override {
        unsetenv("PULSE_SERVER");
        unsetenv("SDL_AUDIODRIVER");
    }
    // DirectSoundCreate8's result and what it wrote on stderr.
    static HRESULT CreateCapturing(IDirectSound8** ppDS, std::string* pStderr) {
        ::testing::internal::CaptureStderr();
        const HRESULT hr = DirectSoundCreate8(nullptr, ppDS, nullptr);
        *pStderr = ::testing::internal::GetCapturedStderr();
        return hr;
    }
};

TEST_F(OutputChoiceTest, NoServerAnsweringGivesOneLineFromTheLastOutputTried) {
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);  // SDL then also tries the missing server, and only it
    IDirectSound8* ds = nullptr;
    std::string err;
    EXPECT_EQ(DSERR_NODRIVER, CreateCapturing(&ds, &err));
    EXPECT_EQ(nullptr, ds);
    EXPECT_EQ(0u, err.rfind("bexaro: no audio output device could be opened (", 0)) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
}

// The line is a report of the channel: a program's report hook receives it and may keep it off
// stderr.
TEST_F(OutputChoiceTest, TheLineReachesTheProgramsReportHook) {
    struct Taken {
        static int Hook(int type, const char* text, int*, void* context) {
            static_cast<std::vector<std::pair<int, std::string>>*>(context)->emplace_back(type, text);
            return 1;
        }
    };
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    std::vector<std::pair<int, std::string>> reports;
    CrtSetReportHook(&Taken::Hook, &reports);
    IDirectSound8* ds = nullptr;
    std::string err;
    EXPECT_EQ(DSERR_NODRIVER, CreateCapturing(&ds, &err));
    CrtSetReportHook(nullptr);
    EXPECT_EQ("", err);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(CRT_WARN, reports[0].first);
    EXPECT_EQ(0u, reports[0].second.rfind("bexaro: no audio output device could be opened (", 0))
        << reports[0].second;
    EXPECT_EQ(std::string::npos, reports[0].second.find('\n')) << reports[0].second;
}

TEST_F(OutputChoiceTest, PulseAudiosOutputFailsQuietlyForTheCallerToTryAnother) {
    ASSERT_TRUE(dsound_test::SelectOutput("pulse"));
    IDirectSound8* ds = nullptr;
    std::string err;
    EXPECT_EQ(DSERR_NODRIVER, CreateCapturing(&ds, &err));
    EXPECT_EQ("", err);
}

TEST_F(OutputChoiceTest, AnotherSdlDriverNamedGoesToSdl) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    IDirectSound8* ds = nullptr;
    std::string err;
    ASSERT_EQ(DS_OK, CreateCapturing(&ds, &err));
    EXPECT_EQ("", err);
    EXPECT_EQ(1024u, dsound_test::DeviceFrames(ds));  // SDL's device buffer, not PulseAudio's period
    ds->Release();
}

}  // namespace
