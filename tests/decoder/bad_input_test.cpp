// Damaged files of the encodings people ship (Ogg Vorbis, Opus, FLAC, MP3): cut short, bit-flipped,
// or with a header that lies about the length. Each is refused, or plays what decodes and ends,
// static and streamed: never a crash, a hang or an allocation of what the header claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "soundlib/sound_source.h"
#include "soundlib/static_sound.h"
#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/encoded_sound.h"

namespace {

using wave_test::Bytes;

Bytes Encoded(const char* pszEncoding, double dSeconds) {
    for (const test_support::Encoding& e : test_support::Encodings())
        if (std::string(e.pszName) == pszEncoding) {
            const std::vector<float> tone =
                test_support::SineFrames(static_cast<int>(e.nRate * dSeconds), 2, e.nRate / 300, 0.5);
            const std::vector<uint8_t> b = test_support::EncodeSound(e, 2, tone);
            return Bytes(b.begin(), b.end());
        }
    return {};
}

Bytes Cut(Bytes b, double dKept) {
    b.resize(static_cast<size_t>(b.size() * dKept));
    return b;
}

// Every 61st byte after the first tenth, inverted.
Bytes Flipped(Bytes b) {
    for (size_t i = b.size() / 10; i < b.size(); i += 61) b[i] ^= 0xFF;
    return b;
}

// A FLAC file whose STREAMINFO claims 2^36 - 1 frames (about 18 days at 44.1 kHz, 2^36 × 4 bytes).
Bytes ClaimingForever(Bytes b) {
    b[21] |= 0x0F;
    std::fill(b.begin() + 22, b.begin() + 26, 0xFF);
    return b;
}

// An MP3 file whose length header is gone: its Xing or Info tag overwritten.
Bytes WithoutLengthHeader(Bytes b) {
    for (size_t i = 0; i + 4 <= std::min<size_t>(b.size(), 4096); ++i)
        if (std::memcmp(&b[i], "Xing", 4) == 0 || std::memcmp(&b[i], "Info", 4) == 0)
            std::memcpy(&b[i], "Junk", 4);
    return b;
}

struct BadCase {
    const char* pszName;
    Bytes file;
    bool bReportsItsEnd;  // the decoder says the data ended before its header said
};

std::vector<BadCase> BadFiles() {
    std::vector<BadCase> cases;
    for (const char* pszEncoding : {"vorbis", "opus", "flac16", "mp3"}) {
        const Bytes good = Encoded(pszEncoding, 1.0);
        cases.push_back({pszEncoding, Cut(good, 0.5), std::string(pszEncoding) == "flac16"});
        cases.push_back({pszEncoding, Flipped(good), false});
    }
    cases.push_back({"flac claiming 2^36 frames", ClaimingForever(Encoded("flac16", 0.5)), true});
    cases.push_back({"mp3 without a length header", WithoutLengthHeader(Encoded("mp3", 0.5)), false});
    cases.push_back({"cbr mp3 without a length header", WithoutLengthHeader(Encoded("mp3_cbr", 0.5)), false});
    return cases;
}

using BadInputTest = stream_test::StreamSoundTest;

TEST_F(BadInputTest, ADamagedFileIsRefusedOrPlaysWhatDecodesAndEnds) {
    for (const BadCase& c : BadFiles()) {
        SCOPED_TRACE(c.pszName);
        ASSERT_GT(c.file.size(), 100u);
        WriteWave(c.file);
        ClearReports();

        // Whole: what decodes, or refused (a buffer of 2^36 frames is not made).
        std::unique_ptr<StaticSound> pStatic(new StaticSound(m_pDevice, "sound\\stream.wav", 1));
        if (SUCCEEDED(pStatic->Load())) {
            ASSERT_EQ(S_OK, pStatic->Play(0, 0, 0, 0xFFFFFFFF, 0, 0));
            test_support::RenderS16(m_pDS, 8192);
        }
        pStatic.reset();

        // Streamed: plays and stops once what decodes has been heard.
        StreamSound* pStream = MakeStream();
        if (SUCCEEDED(pStream->Create())) {
            ASSERT_EQ(S_OK, PlayPlain(pStream));
            std::vector<long> idx;
            RenderUntilStopped(pStream, &idx, 20 * 44100);
            EXPECT_EQ(static_cast<DWORD>(STREAM_STOPPED), StreamSoundProbe(pStream).State()) << "never ended";
        }
        Destroy(pStream);
        test_support::RenderS16(m_pDS, stream_test::TAIL);

        if (c.bReportsItsEnd) {
            bool bSaid = false;
            for (const std::string& r : Failures())
                bSaid = bSaid || r.find("the data ends at frame") != std::string::npos;
            EXPECT_TRUE(bSaid) << "no report of the data's end";
        }
    }
}

TEST_F(BadInputTest, AFileClaimingForeverStreamsWhatItHoldsAndALoadRefusesIt) {
    WriteWave(ClaimingForever(Encoded("flac16", 0.5)));
    StaticSound sound(m_pDevice, "sound\\stream.wav", 1);
    EXPECT_EQ(DSERR_INVALIDPARAM, sound.Load());  // more than a buffer holds: no buffer is made

    SoundSource* pRaw = nullptr;
    ASSERT_EQ(S_OK, OpenSoundSource((m_strDir + "/sound/stream.wav").c_str(), &pRaw));
    std::unique_ptr<SoundSource> pSource(pRaw);
    EXPECT_EQ((1ull << 36) - 1, pSource->GetFrameCount());
    EXPECT_EQ(0xFFFFFFFCu, pSource->GetSize());  // capped at 4 GiB in whole frames
    std::vector<uint8_t> data(1 << 20);
    DWORD dwRead = 0;
    ASSERT_EQ(S_OK, pSource->Read(data.data(), static_cast<DWORD>(data.size()), &dwRead));
    EXPECT_EQ(22050u * 4, dwRead);
    EXPECT_TRUE(pSource->IsSizeExact());
    EXPECT_EQ(22050u * 4, pSource->GetSize());
}

TEST_F(BadInputTest, AnMp3FileWithoutItsLengthHeaderIsBoundedThenMeasured) {
    // At a constant bit rate mpg123's guess from the file's size holds every frame.
    WriteWave(WithoutLengthHeader(Encoded("mp3_cbr", 0.5)));
    SoundSource* pRaw = nullptr;
    ASSERT_EQ(S_OK, OpenSoundSource((m_strDir + "/sound/stream.wav").c_str(), &pRaw));
    std::unique_ptr<SoundSource> pSource(pRaw);
    EXPECT_FALSE(pSource->IsSizeExact());
    const uint64_t qwBound = pSource->GetFrameCount();
    ASSERT_EQ(S_OK, pSource->FindSize());
    EXPECT_TRUE(pSource->IsSizeExact());
    EXPECT_LE(pSource->GetFrameCount(), qwBound);
    // The frames the file holds: its own, and without the header's word on them the encoder's delay
    // and padding, and the frame the header was, which now decodes too (each at most 1152 frames).
    EXPECT_GE(pSource->GetFrameCount(), 22050u);
    EXPECT_LE(pSource->GetFrameCount(), 22050u + 4 * 1152u);
    EXPECT_EQ(0u, pSource->GetPosition());
}

}  // namespace
