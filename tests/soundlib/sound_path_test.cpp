// The file path a sound opens: its name joined to the base directory with one backslash (the
// strlen + strlen + 3 bytes the join has always taken), unless the name is an absolute path of the
// platform, which is opened as it is.
#include <gtest/gtest.h>

#include <string>

#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"
#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/stream_sound_probe.h"

namespace {

class StaticPathProbe final : public StaticSound {
public:
    using StaticSound::StaticSound;
    const char* Path() const { return m_pszFilePath; }
};

using SoundPathTest = stream_test::StreamSoundTest;
using stream_test::RATE;

TEST_F(SoundPathTest, ANameIsJoinedToTheBaseDirectoryUnlessItIsAnAbsolutePath) {
    struct Case {
        const char* pszName;
        bool bAbsolute;  // on Linux
    };
    const Case cases[] = {
        {"/home/me/bell.wav", true},
        {"/", true},
        {"sound\\test.wav", false},
        {"sound/test.wav", false},
        {"", false},
        {"./bell.wav", false},
        {"..\\bell.wav", false},
        {"C:\\bell.wav", false},          // a drive is absolute on Windows only
        {"\\\\server\\bell.wav", false},  // so is a UNC path
        {" /bell.wav", false},
    };
    const std::string strBase = m_pDevice->GetBaseDirectory();
    ASSERT_FALSE(strBase.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strExpected = c.bAbsolute ? std::string(c.pszName) : strBase + "\\" + c.pszName;
        StaticPathProbe sound(m_pDevice, c.pszName, 1);
        EXPECT_EQ(strExpected, sound.Path());
        StreamSound stream(m_pDevice, c.pszName);
        EXPECT_EQ(strExpected, StreamSoundProbe(&stream).Path());
    }
}

TEST_F(SoundPathTest, ASoundLoadsAndAStreamIsCreatedFromAnAbsolutePath) {
    WriteWave(wave_test::PcmWave(2, RATE, 16, wave_test::Pattern(44100 * 4)));
    const std::string strPath = m_strDir + "/sound/stream.wav";
    ASSERT_EQ('/', strPath[0]);

    StaticPathProbe sound(m_pDevice, strPath.c_str(), 2);
    EXPECT_EQ(S_OK, sound.Load());
    EXPECT_EQ(S_OK, sound.Play(0, 0, 0, 0xFFFFFFFF, 0, 0));
    EXPECT_TRUE(sound.IsPlaying());

    StreamSound* p = new StreamSound(m_pDevice, strPath.c_str());
    m_streams.emplace_back(p);
    EXPECT_EQ(S_OK, p->Create());
    EXPECT_EQ(S_OK, PlayPlain(p));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
