// The sounds on the system's DirectSound (under Wine, through a private PulseAudio server): a
// StaticSound and a StreamSound are created, played, notified, stopped and destroyed. What is
// checked never depends on the machine's speed: every wait is for an event, bounded by a generous
// time-out, and no count of passes or time between events is asserted.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"
#include "tests/support/report_capture.h"
#include "tests/support/wave_builder.h"

using namespace wave_test;

namespace {

const double WAIT_SECONDS = 20.0;

double Seconds() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Runs the device's passes (about 60 a second, as a program's loop does) until `done` holds or the
// time-out passes; whether it held.
template <typename F>
bool UpdateUntil(SoundDevice& device, F done) {
    const double dEnd = Seconds() + WAIT_SECONDS;
    while (!done()) {
        if (Seconds() > dEnd) return false;
        device.Update();
        Sleep(16);
    }
    return true;
}

// The reports that are not the stream's trace lines.
std::vector<std::string> Failures(const std::vector<std::string>& reports) {
    std::vector<std::string> failures;
    for (const std::string& line : reports)
        if (line.rfind("Notify:", 0) != 0 && line.rfind("Progress:", 0) != 0) failures.push_back(line);
    return failures;
}

size_t CountStartingWith(const std::vector<std::string>& reports, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : reports) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// A tone of `seconds` at 44100 Hz, 16-bit, in every one of `wChannels` channels (plain PCM, so in
// the usual order of their speakers), written into a folder of its own beside the test program; the
// device opens it by its name relative to the program's folder.
class ToneFile {
public:
    ToneFile(const char* pszName, double seconds, WORD wChannels = 2) {
        char szExe[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, szExe, MAX_PATH);
        std::string strFolder(szExe, n);
        strFolder.resize(strFolder.find_last_of('\\'));
        m_strFolder = strFolder + "\\sounds-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_strFolder.c_str(), nullptr);
        m_strName = "sounds-" + std::to_string(GetCurrentProcessId()) + "\\" + pszName;
        m_strPath = m_strFolder + "\\" + pszName;
        const size_t nFrames = static_cast<size_t>(seconds * 44100);
        std::vector<int16_t> samples;
        for (size_t i = 0; i < nFrames; ++i) {
            const int16_t s = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440.0 * i / 44100));
            for (WORD c = 0; c < wChannels; ++c) samples.push_back(s);
        }
        const Bytes bytes = PcmWave(wChannels, 44100, 16, Samples16(samples));
        std::ofstream(m_strPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        m_dwDataSize = static_cast<DWORD>(nFrames * 2 * wChannels);
    }
    ~ToneFile() {
        DeleteFileA(m_strPath.c_str());
        RemoveDirectoryA(m_strFolder.c_str());
    }
    const char* Name() const { return m_strName.c_str(); }
    DWORD DataSize() const { return m_dwDataSize; }

private:
    std::string m_strFolder, m_strName, m_strPath;
    DWORD m_dwDataSize = 0;
};

class WindowsSoundsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_device.Initialize(GetDesktopWindow(), DSSCL_PRIORITY), S_OK); }
    void TearDown() override { EXPECT_EQ(Failures(m_reports.All()), std::vector<std::string>{}); }

    test_support::ReportCapture m_reports;
    SoundDevice m_device{2, 44100, 16};
};

TEST_F(WindowsSoundsTest, AStaticSoundPlaysToItsEndAndAgainAfterAStop) {
    ToneFile tone("tone.wav", 0.3);
    StaticSound sound(&m_device, tone.Name(), 2);
    ASSERT_EQ(sound.Load(), S_OK);
    ASSERT_EQ(sound.Play(0, 0, 0, 0xFFFFFFFF, 0, 0), S_OK);
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_TRUE(UpdateUntil(m_device, [&] { return !sound.IsPlaying(); })) << "it ends by itself";

    ASSERT_EQ(sound.Play(0, DSBPLAY_LOOPING, 0, 0xFFFFFFFF, 0, 0), S_OK);
    EXPECT_TRUE(sound.IsPlaying());
    ASSERT_EQ(sound.Stop(), S_OK);
    EXPECT_TRUE(UpdateUntil(m_device, [&] { return !sound.IsPlaying(); })) << "its stop fade ends it";
}

// Files of 4 and 6 channels, which the system's DirectSound mixes down itself: where it refuses
// such a buffer (Load fails, with no report of the library's), the test is skipped with the reason.
TEST_F(WindowsSoundsTest, AFileOfMoreThanTwoChannelsPlaysToItsEnd) {
    for (WORD wChannels : {WORD{4}, WORD{6}}) {
        SCOPED_TRACE(wChannels);
        ToneFile tone(wChannels == 4 ? "quad.wav" : "six.wav", 0.3, wChannels);
        StaticSound sound(&m_device, tone.Name(), 1);
        const HRESULT hr = sound.Load();
        if (FAILED(hr))
            GTEST_SKIP() << "the system's DirectSound refuses a buffer of " << wChannels << " channels (0x"
                         << std::hex << static_cast<unsigned long>(hr) << ")";
        ASSERT_EQ(sound.Play(0, 0, 0, 0xFFFFFFFF, 0, 0), S_OK);
        EXPECT_TRUE(sound.IsPlaying());
        EXPECT_TRUE(UpdateUntil(m_device, [&] { return !sound.IsPlaying(); })) << "it ends by itself";
    }
}

TEST_F(WindowsSoundsTest, AStreamIsNotifiedItsPlayedTotalGrowsAndItEndsOrStops) {
    ToneFile tone("stream.wav", 1.5);
    {
        StreamSound stream(&m_device, tone.Name());
        ASSERT_EQ(stream.Create(), S_OK);
        EXPECT_EQ(stream.GetState(), static_cast<DWORD>(STREAM_READY));
        stream.SetLoop(FALSE);
        ASSERT_EQ(stream.Play(0, 0, 0, 0xFFFFFFFF, 0, 0), S_OK);
        EXPECT_EQ(stream.GetState(), static_cast<DWORD>(STREAM_PLAYING));

        // The played total follows the play cursor: it grows, never backwards, to the whole data.
        DWORD dwLast = 0;
        bool bBackwards = false;
        EXPECT_TRUE(UpdateUntil(m_device, [&] {
            const DWORD dwPlayed = stream.GetPlayedBytes();
            bBackwards = bBackwards || dwPlayed < dwLast;
            dwLast = dwPlayed;
            return stream.GetState() == STREAM_STOPPED;
        })) << "a stream that does not loop stops at its end";
        EXPECT_FALSE(bBackwards);
        EXPECT_GE(dwLast, tone.DataSize() / 2);
        EXPECT_LE(dwLast, tone.DataSize());
        EXPECT_GE(CountStartingWith(m_reports.All(), "Notify:"), 4u) << "notified at every segment it played";
        EXPECT_GE(CountStartingWith(m_reports.All(), "Progress:"), 4u);

        // Played again, looping, then stopped: it stops at once and rewinds.
        stream.SetLoop(TRUE);
        ASSERT_EQ(stream.Play(0, 0, 0, 0xFFFFFFFF, 0, 0), S_OK);
        const size_t nNotified = CountStartingWith(m_reports.All(), "Notify:");
        EXPECT_TRUE(UpdateUntil(
            m_device, [&] { return CountStartingWith(m_reports.All(), "Notify:") > nNotified + 2; }));
        ASSERT_EQ(stream.Stop(), S_OK);
        EXPECT_EQ(stream.GetState(), static_cast<DWORD>(STREAM_STOPPED));
    }
    // Destroyed with its worker: no report, and the device goes on.
    EXPECT_EQ(Failures(m_reports.All()), std::vector<std::string>{});
}

// The music operations on the system's DirectSound: a play from a frame, the position heard, a
// seek, and each end called back once from the device's Update.
TEST_F(WindowsSoundsTest, PlaysFromAFrameTellTheirPositionSeekAndCallBackAtTheirEnd) {
    ToneFile tone("music.wav", 1.5);
    int nEnds = 0;
    const SoundEndCallback count = [](SoundObject*, void* pContext) { ++*static_cast<int*>(pContext); };
    {
        StreamSound stream(&m_device, tone.Name());
        ASSERT_EQ(stream.Create(), S_OK);
        EXPECT_EQ(stream.GetDurationFrames(), tone.DataSize() / 4);
        stream.SetEndCallback(count, &nEnds);
        ASSERT_EQ(stream.PlayFrom(22050), S_OK);
        EXPECT_GE(stream.GetPositionFrames(), 22050u);
        DWORD dwLast = 0;
        bool bBackwards = false;
        EXPECT_TRUE(UpdateUntil(m_device, [&] {
            const DWORD dwPosition = stream.GetPositionFrames();
            bBackwards = bBackwards || dwPosition < dwLast;
            dwLast = dwPosition;
            return dwPosition > 44100;
        }));
        EXPECT_FALSE(bBackwards);
        ASSERT_EQ(stream.SeekFrame(11025), S_OK);
        EXPECT_LT(stream.GetPositionFrames(), 22050u);
        EXPECT_TRUE(UpdateUntil(m_device, [&] { return nEnds == 1; })) << "its end is called back";
        EXPECT_EQ(stream.GetState(), static_cast<DWORD>(STREAM_STOPPED));
        EXPECT_EQ(stream.GetPositionFrames(), stream.GetDurationFrames());
    }
    StaticSound sound(&m_device, tone.Name(), 1);
    ASSERT_EQ(sound.Load(), S_OK);
    sound.SetEndCallback(count, &nEnds);
    ASSERT_EQ(sound.PlayFrom(44100), S_OK);
    EXPECT_TRUE(UpdateUntil(m_device, [&] { return nEnds == 2; })) << "the voice's end is called back";
    for (int i = 0; i < 5; ++i) m_device.Update();
    EXPECT_EQ(nEnds, 2);
}

}  // namespace
