// The choice between the wave reader and the decoder: every wave file of the reader's own tests,
// good or broken, goes through the reader with the same format, data and reports; what the reader
// cannot play goes to the decoder; a file neither reads has the reader's reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "soundlib/sound_source.h"
#include "soundlib/wave_reader.h"
#include "tests/support/encoded_sound.h"
#include "tests/support/sound_device_fixture.h"
#include "tests/support/wave_cases.h"

namespace {

using wave_test::Bytes;

class SourceRouteTest : public test_support::SoundDeviceTest {
protected:
    SourceRouteTest() : SoundDeviceTest("source_route") {}
    std::string Write(const Bytes& bytes, const char* pszName = "file") {
        const std::string path = m_strDir + "/sound/" + pszName;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (f == nullptr) return path;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    // The reports OpenSoundSource makes, with the source it gives (or null).
    std::vector<std::string> Open(const std::string& path, std::unique_ptr<SoundSource>* pSource,
                                  HRESULT* phr) {
        ClearReports();
        SoundSource* p = nullptr;
        *phr = OpenSoundSource(path.c_str(), &p);
        pSource->reset(p);
        return Reports();
    }
};

TEST_F(SourceRouteTest, EveryGoodWaveFileIsTheReadersWithItsFormatAndData) {
    for (const wave_test::GoodWaveCase& c : wave_test::GoodWaveFiles()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SoundSource> pSource;
        HRESULT hr;
        EXPECT_TRUE(Open(Write(c.file), &pSource, &hr).empty());
        ASSERT_EQ(S_OK, hr);
        WaveReader* pReader = pSource->GetWaveReader();
        ASSERT_NE(nullptr, pReader);
        EXPECT_EQ(c.formatBlock, wave_test::FormatBlockOf(*pReader));
        EXPECT_EQ(c.declaredSize, pSource->GetSize());
        EXPECT_EQ(c.data, wave_test::ReadAll(*pReader, 7));
    }
}

TEST_F(SourceRouteTest, EveryBrokenWaveFileGetsTheReadersReportsInOrder) {
    for (const wave_test::BrokenWaveCase& c : wave_test::BrokenWaveFiles()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SoundSource> pSource;
        HRESULT hr;
        EXPECT_EQ(c.reports, Open(Write(c.file), &pSource, &hr));
        EXPECT_EQ(E_FAIL, hr);
        EXPECT_EQ(nullptr, pSource);
    }
}

TEST_F(SourceRouteTest, AMissingFileOrAFolderGetsTheReadersReports) {
    for (const std::string& path : {m_strDir + "/sound/none.ogg", m_strDir + "/sound"}) {
        SCOPED_TRACE(path);
        std::unique_ptr<SoundSource> pSource;
        HRESULT hr;
        EXPECT_EQ(wave_test::InReadMMIO("mmioDescend"), Open(path, &pSource, &hr));
        EXPECT_EQ(E_FAIL, hr);
    }
}

// What the reader plays stays the reader's; the wave codecs, 64-bit float and other containers go
// to the decoder; a wave file of an unknown tag that the decoder cannot read either is the reader's,
// which opens it as it does today (the buffer then refuses its format).
TEST_F(SourceRouteTest, TheHeaderChoosesTheReaderOrTheDecoder) {
    using wave_test::FormatBytes;
    using wave_test::FormatExBytes;
    using wave_test::WaveBuilder;
    struct Case {
        const char* pszName;
        Bytes file;
        bool bReader;
    };
    Bytes extPcm = wave_test::Pattern(22);
    extPcm[0] = 16, extPcm[1] = 0;  // valid bits
    const GUID pcm = KSDATAFORMAT_SUBTYPE_PCM;
    std::memcpy(extPcm.data() + 6, &pcm, sizeof pcm);
    const std::vector<float> tone = test_support::SineFrames(4410, 2, 100, 0.5);
    auto encoded = [&](const char* pszName) {
        for (const test_support::Encoding& e : test_support::Encodings())
            if (std::string(e.pszName) == pszName) {
                const std::vector<uint8_t> b = test_support::EncodeSound(e, e.nChannels, tone);
                return Bytes(b.begin(), b.end());
            }
        return Bytes();
    };
    const std::vector<Case> cases = {
        {"pcm 16", wave_test::PcmWave(2, 44100, 16, wave_test::Pattern(400)), true},
        {"pcm 24", wave_test::PcmWave(2, 44100, 24, wave_test::Pattern(600)), true},
        {"float 32",
         WaveBuilder().Fmt(FormatExBytes(3, 2, 44100, 32, {})).Data(wave_test::Pattern(800)).Build(), true},
        {"extensible pcm",
         WaveBuilder().Fmt(FormatExBytes(0xFFFE, 2, 44100, 16, extPcm)).Data(wave_test::Pattern(400)).Build(),
         true},
        {"tag 0x55, no mp3 in it",
         WaveBuilder().Fmt(FormatExBytes(0x55, 2, 44100, 16, {})).Data(wave_test::Pattern(400)).Build(),
         true},
        {"ima adpcm", encoded("ima_adpcm"), false},
        {"64-bit float", encoded("double"), false},
        {"rf64", encoded("rf64"), false},
        {"flac", encoded("flac16"), false},
        {"ogg vorbis", encoded("vorbis"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_FALSE(c.file.empty());
        std::unique_ptr<SoundSource> pSource;
        HRESULT hr;
        EXPECT_TRUE(Open(Write(c.file), &pSource, &hr).empty());
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(c.bReader, pSource->GetWaveReader() != nullptr);
    }
}

}  // namespace
