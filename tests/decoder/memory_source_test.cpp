// Sounds made from a block of memory and from a program's own callbacks: every format the decoder
// reads, a wave file among them, plays as the same file does from disk, static and streamed; a
// stream's refills call the callbacks on its worker; bytes that are no sound file are refused with
// a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "soundlib/sound_source.h"
#include "soundlib/static_sound.h"
#include "tests/soundlib/stream_sound_fixture.h"
#include "tests/support/encoded_sound.h"

namespace {

// A program's reader over bytes it holds, noting the threads that call it.
struct PackReader {
    std::vector<uint8_t> bytes;
    int64_t at = 0;
    std::mutex mutex;
    std::set<DWORD> threads;

    void Note() {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(GetCurrentThreadId());
    }
    static int64_t Read(void* pUser, void* pDest, int64_t cb) {
        PackReader* p = static_cast<PackReader*>(pUser);
        p->Note();
        const int64_t n =
            std::max<int64_t>(0, std::min<int64_t>(cb, static_cast<int64_t>(p->bytes.size()) - p->at));
        if (n > 0) std::memcpy(pDest, p->bytes.data() + p->at, static_cast<size_t>(n));
        p->at += n;
        return n;
    }
    static int Seek(void* pUser, int64_t qwOffset) {
        PackReader* p = static_cast<PackReader*>(pUser);
        p->Note();
        if (qwOffset < 0) return -1;
        p->at = qwOffset;
        return 0;
    }
    static int64_t Size(void* pUser) {
        return static_cast<int64_t>(static_cast<PackReader*>(pUser)->bytes.size());
    }
    SoundFileCallbacks Callbacks() { return {Read, Seek, Size, this}; }
};

class MemorySourceTest : public stream_test::StreamSoundTest,
                         public ::testing::WithParamInterface<const char*> {
protected:
    // The file of the table's encoding (or a 16-bit wave file for "wav"), 0.4 s of a tone.
    std::vector<uint8_t> File() {
        const std::vector<float> tone = test_support::SineFrames(17640, 2, 147, 0.5);
        if (std::string(GetParam()) == "wav") {
            std::vector<int16_t> samples(tone.size());
            for (size_t i = 0; i < tone.size(); ++i)
                samples[i] = static_cast<int16_t>(std::lrint(tone[i] * 32767));
            const wave_test::Bytes b = wave_test::PcmWave(2, 44100, 16, wave_test::Samples16(samples));
            return std::vector<uint8_t>(b.begin(), b.end());
        }
        for (const test_support::Encoding& e : test_support::Encodings())
            if (std::string(e.pszName) == GetParam()) return test_support::EncodeSound(e, 2, tone);
        return {};
    }
    std::vector<int16_t> PlayStatic(StaticSound* pSound) {
        EXPECT_EQ(S_OK, pSound->Load());
        EXPECT_EQ(S_OK, pSound->Play(0, 0, 0, 0xFFFFFFFF, 0, 0));
        std::vector<int16_t> out = test_support::RenderS16(m_pDS, kFrames);
        test_support::RenderS16(m_pDS, stream_test::TAIL);
        return out;
    }
    std::vector<int16_t> PlayStream(StreamSound* pStream) {
        EXPECT_EQ(S_OK, pStream->Create());
        // Looping, so that the refills read from the file (a file shorter than the ring has been
        // read whole by the first fill).
        pStream->SetLoop(TRUE);
        EXPECT_EQ(S_OK, PlayPlain(pStream));
        std::vector<int16_t> out = Render(kFrames, pStream);
        EXPECT_EQ(S_OK, pStream->Stop());
        test_support::RenderS16(m_pDS, stream_test::TAIL);
        return out;
    }
    static constexpr DWORD kFrames = 16384;
};

TEST_P(MemorySourceTest, FromMemoryAndFromCallbacksASoundPlaysAsFromItsFile) {
    const std::vector<uint8_t> file = File();
    ASSERT_FALSE(file.empty());
    WriteWave(wave_test::Bytes(file.begin(), file.end()));

    std::unique_ptr<StaticSound> pFromDisk(new StaticSound(m_pDevice, "sound\\stream.wav", 1));
    const std::vector<int16_t> want = PlayStatic(pFromDisk.get());
    pFromDisk.reset();
    ASSERT_GT(*std::max_element(want.begin(), want.end()), 8000);

    std::unique_ptr<StaticSound> pFromMemory(new StaticSound(m_pDevice, file.data(), file.size(), 2));
    EXPECT_EQ(want, PlayStatic(pFromMemory.get())) << "static, from memory";
    pFromMemory.reset();

    PackReader reader;
    reader.bytes = file;
    const DWORD dwMain = GetCurrentThreadId();
    StreamSound* pStream = m_streams.emplace_back(new StreamSound(m_pDevice, reader.Callbacks())).get();
    EXPECT_EQ(want, PlayStream(pStream)) << "streamed, from callbacks";
    // Create and Play read on this thread, the refills on the worker (where the decoder has not
    // already buffered what they need): no other thread.
    EXPECT_TRUE(reader.threads.count(dwMain));
    EXPECT_LE(reader.threads.size(), 2u);
    Destroy(pStream);

    StreamSound* pFromMemoryStream =
        m_streams.emplace_back(new StreamSound(m_pDevice, file.data(), file.size())).get();
    EXPECT_EQ(want, PlayStream(pFromMemoryStream)) << "streamed, from memory";
    EXPECT_EQ(std::vector<std::string>{}, Failures());
}

INSTANTIATE_TEST_SUITE_P(Formats, MemorySourceTest,
                         ::testing::Values("wav", "flac16", "vorbis", "mp3", "ima_adpcm"));

using MemorySourceRefusalTest = stream_test::StreamSoundTest;

TEST_F(MemorySourceRefusalTest, BytesThatAreNoSoundFileAreRefusedWithAReport) {
    const std::vector<uint8_t> junk(1000, 0x5A);
    StaticSound sound(m_pDevice, junk.data(), junk.size(), 1);
    EXPECT_EQ(E_FAIL, sound.Load());
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(0u, reports[0].rfind("sf_open_virtual: ", 0)) << reports[0];
    EXPECT_EQ("Open", reports[1]);
    SoundFileCallbacks none{};
    SoundSource* pSource = nullptr;
    EXPECT_EQ(E_INVALIDARG, OpenSoundSourceFromCallbacks(&none, &pSource));
    EXPECT_EQ(E_INVALIDARG, OpenSoundSourceFromMemory(junk.data(), 0, &pSource));
    EXPECT_EQ(nullptr, pSource);
}

}  // namespace
