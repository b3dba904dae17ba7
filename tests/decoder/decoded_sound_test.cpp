// Every encoding the decoder reads, as the sounds play it: one table of files made by libsndfile's
// own writer from our own tones. For each: the level, the length to the frame (lossless encodings
// sample for sample against what was written), the stream's output equal to the static sound's, and
// the loop seam of a stream looped five times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "soundlib/sound_source.h"
#include "soundlib/static_sound.h"
#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/encoded_sound.h"
#include "tests/support/program_folder.h"

namespace {

using test_support::Encoding;

constexpr double kAmplitude = 0.5;
constexpr int kToneHz = 300;

// About half a second of the tone, in whole periods, so that it loops without a seam.
int TonePeriod(const Encoding& e) { return e.nRate / kToneHz; }
int FileFrames(const Encoding& e) { return 150 * TonePeriod(e); }

double RmsDb(const float* p, size_t nFrames, int nChannels, int nChannel) {
    double dSum = 0;
    for (size_t i = 0; i < nFrames; ++i)
        dSum += static_cast<double>(p[i * nChannels + nChannel]) * p[i * nChannels + nChannel];
    return 10.0 * std::log10(dSum / static_cast<double>(nFrames));
}

// The decoded data as float, whichever format the source gives.
std::vector<float> AsFloat(const std::vector<uint8_t>& data, bool bFloat) {
    std::vector<float> out(data.size() / (bFloat ? 4 : 2));
    for (size_t i = 0; i < out.size(); ++i) {
        if (bFloat) {
            std::memcpy(&out[i], data.data() + 4 * i, 4);
        } else {
            int16_t s;
            std::memcpy(&s, data.data() + 2 * i, 2);
            out[i] = s / 32768.0f;
        }
    }
    return out;
}

// The largest step between neighbouring frames of the left channel (the first of the output's
// two), near the wraps (within `nNear` frames of a multiple of `dPass`) and elsewhere.
struct Steps {
    int nNearWraps = 0;
    int nElsewhere = 0;
};
Steps LeftSteps(const std::vector<int16_t>& s, double dPass, int nNear) {
    Steps steps;
    for (size_t i = 1; i < s.size() / 2; ++i) {
        const int nStep = std::abs(s[2 * i] - s[2 * (i - 1)]);
        const double dPhase = std::fmod(static_cast<double>(i), dPass);
        const bool bNear = i > static_cast<size_t>(nNear) && (dPhase < nNear || dPass - dPhase < nNear);
        int& nMax = bNear ? steps.nNearWraps : steps.nElsewhere;
        nMax = std::max(nMax, nStep);
    }
    return steps;
}

class DecodedSoundTest : public stream_test::StreamSoundTest, public ::testing::WithParamInterface<Encoding> {
protected:
    void WriteEncoded() {
        const Encoding& e = GetParam();
        m_source = test_support::SineFrames(FileFrames(e), e.nChannels, TonePeriod(e), kAmplitude);
        const std::vector<uint8_t> bytes = test_support::EncodeSound(e, e.nChannels, m_source);
        ASSERT_FALSE(bytes.empty()) << "libsndfile could not write " << e.pszName;
        WriteWave(wave_test::Bytes(bytes.begin(), bytes.end()));
    }
    std::string Path() const { return m_strDir + "/sound/stream.wav"; }
    // The largest difference between the decoded data and the tone written, in the first channel
    // over the first and the last 512 frames (full scale 1).
    double EndLoss() {
        SoundSource* pRaw = nullptr;
        if (FAILED(OpenSoundSource(Path().c_str(), &pRaw))) return 0.0;
        std::unique_ptr<SoundSource> pSource(pRaw);
        std::vector<uint8_t> data(pSource->GetSize());
        DWORD dwRead = 0;
        pSource->Read(data.data(), static_cast<DWORD>(data.size()), &dwRead);
        const std::vector<float> decoded = AsFloat(data, GetParam().bFloat);
        const size_t nChannels = static_cast<size_t>(GetParam().nChannels);
        const size_t nFrames = std::min(decoded.size(), m_source.size()) / nChannels;
        double dLoss = 0.0;
        for (size_t i = 0; i < nFrames; ++i)
            if (i < 512 || i + 512 >= nFrames)
                dLoss = std::max(
                    dLoss, std::fabs(static_cast<double>(decoded[i * nChannels]) - m_source[i * nChannels]));
        return dLoss;
    }
    // Output frames of one pass of the file (resampled to the output's rate).
    double PassFrames() const { return FileFrames(GetParam()) * 44100.0 / GetParam().nRate; }

    std::vector<float> m_source;
};

TEST_P(DecodedSoundTest, TheSourceHasTheLevelTheLengthAndForLosslessEncodingsTheSamplesWritten) {
    const Encoding& e = GetParam();
    WriteEncoded();
    SoundSource* pRaw = nullptr;
    ASSERT_EQ(S_OK, OpenSoundSource(Path().c_str(), &pRaw));
    std::unique_ptr<SoundSource> pSource(pRaw);
    EXPECT_EQ(nullptr, pSource->GetWaveReader());
    EXPECT_STREQ(e.pszDescription, pSource->GetDescription());
    const WAVEFORMATEX* pwfx = pSource->GetFormat();
    EXPECT_EQ(e.bFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, pwfx->wFormatTag);
    EXPECT_EQ(e.bFloat ? 32 : 16, pwfx->wBitsPerSample);
    EXPECT_EQ(GetParam().nChannels, pwfx->nChannels);
    EXPECT_EQ(static_cast<DWORD>(e.nRate), pwfx->nSamplesPerSec);
    EXPECT_TRUE(pSource->IsSizeExact());

    const uint64_t qwFrames = pSource->GetFrameCount();
    EXPECT_GE(qwFrames, static_cast<uint64_t>(FileFrames(e)));
    EXPECT_LE(qwFrames, static_cast<uint64_t>(FileFrames(e) + e.nPadFrames));
    EXPECT_EQ(qwFrames * pwfx->nBlockAlign, pSource->GetSize());

    std::vector<uint8_t> data(pSource->GetSize() + 64, 0xEE);
    DWORD dwRead = 0;
    ASSERT_EQ(S_OK, pSource->Read(data.data(), static_cast<DWORD>(data.size()), &dwRead));
    EXPECT_EQ(pSource->GetSize(), dwRead);
    data.resize(dwRead);
    if (e.bLossless) {
        const std::vector<uint8_t> want = test_support::LosslessData(e, m_source);
        ASSERT_EQ(want.size(), data.size());
        EXPECT_EQ(0, std::memcmp(want.data(), data.data(), want.size())) << "not sample for sample";
    }
    const std::vector<float> decoded = AsFloat(data, e.bFloat);
    const int nChannels = e.nChannels;
    std::printf("%s: %llu frames of %d written;", e.pszName, static_cast<unsigned long long>(qwFrames),
                FileFrames(e));
    for (int c = 0; c < nChannels; ++c) {
        // Away from the ends, where codecs ramp in and out.
        const size_t nSkip = static_cast<size_t>(FileFrames(e)) / 8,
                     nFrames = static_cast<size_t>(FileFrames(e)) - 2 * nSkip;
        const double dWritten = RmsDb(m_source.data() + nSkip * nChannels, nFrames, nChannels, c);
        const double dDecoded = RmsDb(decoded.data() + nSkip * nChannels, nFrames, nChannels, c);
        std::printf(" channel %d level %+.3f dB", c, dDecoded - dWritten);
        EXPECT_NEAR(dWritten, dDecoded, e.bLossless ? 0.01 : 0.5) << "channel " << c;
    }
    std::printf("\n");

    // A loop's wrap is a seek to frame 0: the data comes again sample for sample.
    std::vector<uint8_t> again(data.size() + 64);
    ASSERT_EQ(S_OK, pSource->SeekFrame(0));
    ASSERT_EQ(S_OK, pSource->Read(again.data(), static_cast<DWORD>(again.size()), &dwRead));
    EXPECT_EQ(data.size(), dwRead);
    EXPECT_EQ(0, std::memcmp(data.data(), again.data(), data.size())) << "the second pass differs";

    // A seek to a frame (a resume, a position) gives the data from that frame, sample for sample.
    const DWORD dwBlock = pwfx->nBlockAlign;
    for (uint64_t qwAt : {uint64_t{1}, uint64_t{1151}, qwFrames / 3, qwFrames - 100}) {
        std::vector<uint8_t> from(64 * dwBlock);
        ASSERT_EQ(S_OK, pSource->SeekFrame(qwAt));
        EXPECT_EQ(qwAt * dwBlock, pSource->GetPosition());
        ASSERT_EQ(S_OK, pSource->Read(from.data(), static_cast<DWORD>(from.size()), &dwRead));
        const size_t nBytes = std::min<size_t>(from.size(), data.size() - qwAt * dwBlock);
        EXPECT_EQ(nBytes, dwRead);
        EXPECT_EQ(0, std::memcmp(data.data() + qwAt * dwBlock, from.data(), nBytes)) << "from frame " << qwAt;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_P(DecodedSoundTest, StreamedIsStaticAndALoopedStreamHasNoStepAtItsSeam) {
    WriteEncoded();
    const DWORD dwPass = stream_test::Periods(static_cast<DWORD>(std::ceil(PassFrames())));

    std::unique_ptr<StaticSound> pStatic(new StaticSound(m_pDevice, "sound\\stream.wav", 1));
    ASSERT_EQ(S_OK, pStatic->Load());
    ASSERT_EQ(S_OK, pStatic->Play(0, 0, 0, 0xFFFFFFFF, 0, 0));
    const std::vector<int16_t> loaded = test_support::RenderS16(m_pDS, dwPass);
    pStatic.reset();
    test_support::RenderS16(m_pDS, stream_test::TAIL);

    StreamSound* pStream = MakeStream();
    ASSERT_EQ(S_OK, pStream->Create());
    pStream->SetLoop(TRUE);
    ASSERT_EQ(S_OK, PlayPlain(pStream));
    const std::vector<int16_t> looped = Render(5 * dwPass, pStream);
    ASSERT_EQ(S_OK, pStream->Stop());

    // The stream's first pass is the static sound's, sample for sample (a pass is up to a period
    // more than the data: the static sound is silent there, the stream has wrapped).
    const size_t nData = static_cast<size_t>(std::floor(PassFrames())) - 64;
    ASSERT_GE(looped.size(), 2 * nData);
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + 2 * nData, looped.begin())) << "streamed differs";

    const Steps steps = LeftSteps(looped, PassFrames(), 8);
    EXPECT_GT(steps.nElsewhere, 0);
    // The output's 16-bit rounding moves a step by one either way, and a lossy encoder's loss at
    // the file's two ends (what its decoded data is away from the tone there) by up to twice that
    // loss: the loop itself gives the decoded data sample for sample (the source's second pass).
    const double dEndLoss = EndLoss();
    const int nAllowed = steps.nElsewhere + 1 + static_cast<int>(std::ceil(2.0 * dEndLoss * 32768.0));
    std::printf("%s: largest step %d at the seams, %d elsewhere; the encoder's loss at the ends %.1f steps\n",
                GetParam().pszName, steps.nNearWraps, steps.nElsewhere, dEndLoss * 32768.0);
    EXPECT_LE(steps.nNearWraps, nAllowed) << "a step at the loop's seam";
    for (const std::string& r : Failures()) ADD_FAILURE() << "report: " << r;
}

INSTANTIATE_TEST_SUITE_P(Encodings, DecodedSoundTest, ::testing::ValuesIn(test_support::Encodings()),
                         [](const ::testing::TestParamInfo<Encoding>& info) {
                             return std::string(info.param.pszName);
                         });

}  // namespace

namespace {

// Seeks all over a longer file (a resume, a position): each gives the data from that frame, sample
// for sample, also near the end, where libsndfile's own Vorbis seek lands wrong, and right after a
// seek, where its Vorbis and MP3 seeks leave frames unlapped.
TEST(DecodedSeekTest, ASeekAnywhereGivesTheDataFromThatFrame) {
    test_support::ProgramFolder folder("decoded_seek");
    ASSERT_TRUE(folder.Ok());
    for (const char* pszName : {"vorbis", "mp3", "opus", "flac16"}) {
        SCOPED_TRACE(pszName);
        const Encoding* pEncoding = nullptr;
        for (const Encoding& e : test_support::Encodings())
            if (std::string(e.pszName) == pszName) pEncoding = &e;
        ASSERT_NE(nullptr, pEncoding);
        const int nFrames = pEncoding->nRate * 6;
        std::vector<float> music = test_support::SineFrames(nFrames, 2, 147, 0.3);
        for (int i = 0; i < nFrames; ++i)
            music[2 * i] += static_cast<float>(0.2 * std::sin(i * (0.01 + i * 1e-8)));
        const std::vector<uint8_t> bytes = test_support::EncodeSound(*pEncoding, 2, music);
        const std::string path = folder.Dir() + "/seek";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);

        SoundSource* pRaw = nullptr;
        ASSERT_EQ(S_OK, OpenSoundSource(path.c_str(), &pRaw));
        std::unique_ptr<SoundSource> pSource(pRaw);
        const DWORD dwBlock = pSource->GetFormat()->nBlockAlign;
        std::vector<uint8_t> all(pSource->GetSize());
        DWORD dwRead = 0;
        ASSERT_EQ(S_OK, pSource->Read(all.data(), static_cast<DWORD>(all.size()), &dwRead));
        const uint64_t qwFrames = pSource->GetFrameCount();
        uint32_t seed = 2027;
        for (int n = 0; n < 40; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const uint64_t qwAt = (seed >> 8) % (qwFrames - 2048);
            std::vector<uint8_t> from(2048 * dwBlock);
            ASSERT_EQ(S_OK, pSource->SeekFrame(qwAt));
            ASSERT_EQ(S_OK, pSource->Read(from.data(), static_cast<DWORD>(from.size()), &dwRead));
            ASSERT_EQ(from.size(), dwRead);
            EXPECT_EQ(0, std::memcmp(all.data() + qwAt * dwBlock, from.data(), from.size()))
                << "from frame " << qwAt;
        }
    }
}

}  // namespace
