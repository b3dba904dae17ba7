// Secondary buffer playback through the mixer, measured on the offline output: pass-through,
// levels, loops and ends, ramps and stop tails, and period independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_device_fixture.h"

namespace {

using PlaybackTest = test_support::OfflineDeviceTest;

// Each format is played with the output set to that same format, once per kernel set, so the
// rendered bytes can be compared directly with the buffer's own.
TEST_F(PlaybackTest, VolumeZeroAtTheOutputFormatPassesSamplesThroughBitExact) {
    struct Case {
        const char* name;
        WAVEFORMATEX format;
    };
    const Case cases[] = {
        {"16-bit stereo", test_support::PcmFormat(2, 44100, 16)},
        {"16-bit mono", test_support::PcmFormat(1, 44100, 16)},
        {"8-bit stereo", test_support::PcmFormat(2, 22050, 8)},
        {"24-bit stereo", test_support::PcmFormat(2, 48000, 24)},
    };
    for (const Case& c : cases) {
        for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
            ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
            SetOutputFormat(c.format);
            const DWORD frames = 1500;
            const std::vector<uint8_t> data = test_support::Noise(frames * c.format.nBlockAlign, 7);
            IDirectSoundBuffer* b = MakeFilledBuffer(c.format, data.data(), static_cast<DWORD>(data.size()));
            ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
            // The fill is neither 0 nor 0x80, so a byte the mixer failed to write cannot pass for
            // silence in the check below.
            std::vector<uint8_t> out((frames + 100) * c.format.nBlockAlign, 0x55);
            dsound_test::Render(m_pDS, out.data(), frames + 100);
            const char* kernels = test_support::MixKernelSetName(set);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << c.name << " " << kernels;
            // 8-bit samples are unsigned with their middle at 0x80; the wider formats are signed
            // and rest at 0.
            const uint8_t silence = c.format.wBitsPerSample == 8 ? 0x80 : 0;
            for (size_t i = data.size(); i < out.size(); ++i)
                ASSERT_EQ(silence, out[i]) << c.name << " " << kernels << " byte " << i;
            // 1600 frames are out so far, and 448 more make 2048, four periods of 512. The next
            // case then starts with nothing left over from this one.
            dsound_test::Render(m_pDS, out.data(), 2048 - (frames + 100));  // to a period boundary
        }
    }
    // Float samples inside [-1, 1] pass through too.
    const WAVEFORMATEX f32 = test_support::PcmFormat(2, 44100, 32, true);
    SetOutputFormat(f32);
    std::vector<float> samples(2000);
    // The peak of 0.9 keeps the samples clear of clipping, so the comparison can be made on the
    // raw bits.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.01f * i) * 0.9f;
    IDirectSoundBuffer* b = MakeFilledBuffer(f32, samples.data(), static_cast<DWORD>(samples.size() * 4));
    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    std::vector<float> out(samples.size());
    dsound_test::Render(m_pDS, out.data(), 1000);
    EXPECT_EQ(0, std::memcmp(samples.data(), out.data(), out.size() * 4));
}

// Half and minus a quarter of full scale in each accepted format come out as 16384 and -8192.
TEST_F(PlaybackTest, EveryFormatMixesAtItsOwnDepth) {
    // Encodes a level between -1 and 1 as one little-endian sample of the given depth.
    auto bytesOf = [](WORD bits, bool isFloat, double value) {
        std::vector<uint8_t> b(bits / 8);
        if (isFloat) {
            const float f = static_cast<float>(value);
            std::memcpy(b.data(), &f, 4);
        } else if (bits == 8) {
            // Unsigned around 128: 0.5 becomes 192 and -0.25 becomes 96.
            b[0] = static_cast<uint8_t>(128 + value * 128);
        } else {
            // Scaled by half the integer range. At 16 bits 0.5 gives 16384, and at 24 bits it
            // gives 4194304, stored as the bytes 00 00 40.
            const int64_t v = static_cast<int64_t>(value * (int64_t{1} << (bits - 1)));
            // Low byte first. Shifting a negative value keeps its sign bits, so the bytes taken
            // form its two's complement: -8192 at 16 bits is stored as 00 E0.
            for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        }
        return b;
    };
    struct Case {
        WORD bits;
        bool isFloat, extensible;
    };
    const Case cases[] = {{8, false, false}, {16, false, false}, {24, false, false}, {32, false, false},
                          {32, true, false}, {24, false, true},  {32, true, true}};
    for (const Case& c : cases) {
        for (WORD channels : {1, 2}) {
            WAVEFORMATEXTENSIBLE x{};
            x.Format = test_support::PcmFormat(channels, 44100, c.bits, c.isFloat);
            // The same samples described by the longer header. The 22 is the size of what
            // WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX, and the subformat takes over from the
            // format tag in telling float from PCM.
            if (c.extensible) {
                x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
                x.Format.cbSize = 22;
                x.Samples.wValidBitsPerSample = c.bits;
                x.SubFormat = c.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
            }
            std::vector<uint8_t> data;
            for (int frame = 0; frame < 600; ++frame) {
                for (WORD ch = 0; ch < channels; ++ch) {
                    const std::vector<uint8_t> v = bytesOf(c.bits, c.isFloat, ch == 0 ? 0.5 : -0.25);
                    data.insert(data.end(), v.begin(), v.end());
                }
            }
            IDirectSoundBuffer* b = MakeFilledBuffer(x.Format, data.data(), static_cast<DWORD>(data.size()));
            ASSERT_NE(nullptr, b);
            // Looped, so the 600-frame buffer is still playing when Stop is called after 512
            // frames.
            ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
            const std::vector<int16_t> out = Render(512);
            ASSERT_EQ(DS_OK, b->Stop());
            // Lets the stop tail run out, or it would be added to the next format's samples.
            Render(512);
            for (size_t i = 0; i < 512; ++i) {
                ASSERT_EQ(16384, out[2 * i]) << c.bits << " bits, " << channels << " channels, frame " << i;
                // A mono buffer feeds both sides, so its right output carries the left value.
                ASSERT_EQ(channels == 2 ? -8192 : 16384, out[2 * i + 1]) << c.bits << " bits, frame " << i;
            }
        }
    }
}

TEST_F(PlaybackTest, LoudSumsClipInsteadOfWrapping) {
    const std::vector<int16_t> high(2 * 1024, 30000), low(2 * 1024, -30000);
    // Two voices at 30000 and three at -30000. The partial sums reach 60000, beyond 16 bits, so
    // clipping while adding would give a wrong total; the full sum of -30000 fits and must come
    // out exactly.
    for (const std::vector<int16_t>* v : {&high, &high, &low, &low, &low})
        MakeFilledBuffer(*v)->Play(0, 0, 0);
    const std::vector<int16_t> both = Render(512);  // -30000 in all
    for (int16_t s : both) ASSERT_EQ(-30000, s);
    for (IDirectSoundBuffer* b : Buffers()) b->Stop();
    // Each stopped group fades out in this period, so the next pair is heard alone: 60000 clips to
    // 32767, and below -60000 clips to -32768.
    Render(512);
    MakeFilledBuffer(high)->Play(0, 0, 0);
    MakeFilledBuffer(high)->Play(0, 0, 0);
    for (int16_t s : Render(512)) ASSERT_EQ(32767, s);
    for (IDirectSoundBuffer* b : Buffers()) b->Stop();
    Render(512);
    MakeFilledBuffer(low)->Play(0, 0, 0);
    MakeFilledBuffer(low)->Play(0, 0, 0);
    for (int16_t s : Render(512)) ASSERT_EQ(-32768, s);
}

// A float sample that is not a number plays as silence, an infinity (or a value no sound holds) as
// full scale of its sign at most; nothing else in the mix is touched, on a 16-bit and on a float
// output, read frame by frame or resampled.
TEST_F(PlaybackTest, NanAndInfinitiesInFloatDataPlayAsSilenceAndFullScaleAtMost) {
    struct Case {
        const char* name;
        float value;
        float heard;  // what the sample adds to the mix, before clipping
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {"-NaN", -std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {"+inf", inf, 1.0f},
        {"-inf", -inf, -1.0f},
        {"largest", std::numeric_limits<float>::max(), 1.0f},
        {"most negative", -std::numeric_limits<float>::max(), -1.0f},
        {"1e30", 1e30f, 1.0f},
        {"over full scale", 1.5f, 1.5f},
        // The last value that passes unchanged, and the first one beyond it: against the other
        // sound's quarter, -0.75 where -256 would clip to -1.
        {"-256", -256.0f, -256.0f},
        {"just beyond -256", std::nextafter(-256.0f, -inf), -1.0f},
    };
    const WAVEFORMATEX f32 = test_support::PcmFormat(2, 44100, 32, true);
    const WAVEFORMATEX s16 = test_support::PcmFormat(2, 44100, 16);
    constexpr DWORD kFrames = 512, kAt = 100;
    // 8192 of 32768 is 0.25. This sound shows whether a bad sample spoils what is mixed beside it.
    const std::vector<int16_t> quarter(2 * kFrames, 8192);  // another sound: a quarter of full scale
    for (const Case& c : cases) {
        std::vector<float> samples(2 * kFrames, 0.0f);
        // The value goes into both channels of one frame, with silence around it, so any effect on
        // other frames stands out.
        samples[2 * kAt] = samples[2 * kAt + 1] = c.value;
        for (const WAVEFORMATEX* out : {&s16, &f32}) {
            // 44100 equals the output rate and is read frame by frame. 55125 steps 1.25 source
            // frames per output frame and so goes through the resampler.
            for (DWORD frequency : {44100u, 55125u}) {
                SetOutputFormat(*out);
                IDirectSoundBuffer* other = MakeFilledBuffer(quarter);
                IDirectSoundBuffer* b = MakeFilledBuffer(f32, samples.data(), 2 * kFrames * 4);
                ASSERT_EQ(DS_OK, b->SetFrequency(frequency));
                ASSERT_EQ(DS_OK, other->Play(0, 0, 0));
                ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
                const bool isFloat = out == &f32;
                std::vector<uint8_t> bytes(kFrames * out->nBlockAlign);
                dsound_test::Render(m_pDS, bytes.data(), kFrames);
                ReleaseBuffers();
                // The released buffers may leave tails, which must pass before the next
                // combination changes the output format and is measured.
                Render(2 * kFrames);  // past the tails
                for (DWORD i = 0; i < 2 * kFrames; ++i) {
                    float x;
                    if (isFloat) {
                        std::memcpy(&x, bytes.data() + 4 * i, 4);
                    } else {
                        int16_t v;
                        std::memcpy(&v, bytes.data() + 2 * i, 2);
                        x = static_cast<float>(v) / 32768.0f;
                    }
                    const std::string where = std::string(c.name) +
                                              (isFloat ? ", float out" : ", 16-bit out") + ", " +
                                              std::to_string(frequency) + " Hz, sample " + std::to_string(i);
                    ASSERT_TRUE(std::isfinite(x)) << where;
                    if (frequency == 44100) {
                        // Clipping applies to the sum, not to each sound. For -inf the result is
                        // 0.25 - 1 = -0.75; for 1.5 it is 1.75, clipped to 1; for NaN the other
                        // sound's 0.25 remains.
                        const float expected =
                            std::clamp(0.25f + (i / 2 == kAt ? c.heard : 0.0f), -1.0f, 1.0f);
                        ASSERT_NEAR(expected, x, 1.0f / 32768.0f) << where;
                    } else {
                        // Resampled, the band-limited filter rings around a lone sample, to the other
                        // side of the rest by at most a quarter of it.
                        const float ring = 0.25f * std::fabs(c.heard);
                        // The allowed range runs from the rest level to the sample's full effect,
                        // widened by the ringing. For -inf that is -1.0 to 0.5. For NaN the
                        // ringing term is 0, so the output must stay at 0.25 within one 16-bit
                        // step.
                        ASSERT_GE(x, std::min(0.25f, 0.25f + c.heard) - ring - 1.0f / 32768.0f) << where;
                        ASSERT_LE(x,
                                  std::min(1.0f, std::max(0.25f, 0.25f + c.heard) + ring) + 1.0f / 32768.0f)
                            << where;
                    }
                }
            }
        }
    }
}

// A NaN written in two halves through two locks that cut its sample plays as silence too, once both
// are unlocked, in either order.
TEST_F(PlaybackTest, ANanWrittenAcrossTwoLocksPlaysAsSilence) {
    const WAVEFORMATEX f32 = test_support::PcmFormat(2, 44100, 32, true);
    SetOutputFormat(f32);
    // 512 frames of two 4-byte samples. The sample at byte 400 covers bytes 400 to 403, so a cut
    // at 402 leaves two bytes in each lock.
    constexpr DWORD kBytes = 512 * 8, kCut = 402;  // the cut falls inside the sample at 400
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t nanBytes[4];
    std::memcpy(nanBytes, &nan, 4);
    for (bool lowFirst : {true, false}) {
        IDirectSoundBuffer* b = MakeBuffer(test_support::kBufferControls, kBytes, f32);
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(DS_OK, b->Lock(0, kCut, &p1, &n1, nullptr, nullptr, 0));
        // Taken while the first lock is still held. Neither locked range contains the whole
        // sample, so looking at one range alone cannot show the NaN.
        ASSERT_EQ(DS_OK, b->Lock(kCut, kBytes - kCut, &p2, &n2, nullptr, nullptr, 0));
        std::memset(p1, 0, n1);
        std::memset(p2, 0, n2);
        std::memcpy(static_cast<uint8_t*>(p1) + 400, nanBytes, 2);
        std::memcpy(p2, nanBytes + 2, 2);
        // The NaN must be caught whichever unlock comes last.
        if (lowFirst) {
            ASSERT_EQ(DS_OK, b->Unlock(p1, n1, nullptr, 0));
            ASSERT_EQ(DS_OK, b->Unlock(p2, n2, nullptr, 0));
        } else {
            ASSERT_EQ(DS_OK, b->Unlock(p2, n2, nullptr, 0));
            ASSERT_EQ(DS_OK, b->Unlock(p1, n1, nullptr, 0));
        }
        ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
        // Prefilled with full scale, so frames left unwritten would fail the silence check.
        std::vector<float> out(2 * 512, 1.0f);
        dsound_test::Render(m_pDS, out.data(), 512);
        ReleaseBuffers();
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(0.0f, out[i]) << (lowFirst ? "low" : "high") << " first, sample " << i;
    }
}

// Volume and pan are in hundredths of a decibel and add up on the side that pan turns down. With
// volume -600 and pan 3000, the left side is at -6 - 30 = -36 dB and the right at -6 dB. A
// positive pan lowers the left side, a negative one the right.
TEST_F(PlaybackTest, VolumeAndPanLevels) {
    struct Case {
        LONG volume, pan;
        double leftDb, rightDb;
    };
    const Case cases[] = {
        {-600, 0, -6, -6},  {-2000, 0, -20, -20},  {0, 3000, -30, 0},
        {0, -3000, 0, -30}, {-600, 3000, -36, -6}, {-2000, -3000, -20, -50},
    };
    const std::vector<int16_t> tone = test_support::Tone(44100, 2, 1000, 44100, 16384);
    // Levels are measured relative to the source tone, so its own amplitude drops out. The 4410
    // frames hold exactly 100 cycles of 1000 Hz, which avoids an error from a partial cycle.
    const double refDb = test_support::LevelDb(tone, 0, 0, 4410);
    for (const Case& c : cases) {
        IDirectSoundBuffer* b = MakeFilledBuffer(tone);
        // Set before Play, so the level is in force from the first frame; a change during playback
        // glides and would disturb the measurement.
        ASSERT_EQ(DS_OK, b->SetVolume(c.volume));
        ASSERT_EQ(DS_OK, b->SetPan(c.pan));
        ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
        const std::vector<int16_t> out = Render(9 * 512);
        EXPECT_NEAR(c.leftDb, test_support::LevelDb(out, 0, 0, 4410) - refDb, 0.05)
            << c.volume << "/" << c.pan;
        EXPECT_NEAR(c.rightDb, test_support::LevelDb(out, 1, 0, 4410) - refDb, 0.05)
            << c.volume << "/" << c.pan;
        b->Stop();
        Render(512);  // let the stop tail pass
    }
}

TEST_F(PlaybackTest, SilenceAtMinimumVolumeAndFullPan) {
    const std::vector<int16_t> tone = test_support::Tone(4000, 2, 1000, 44100, 30000);
    IDirectSoundBuffer* quiet = MakeFilledBuffer(tone);
    ASSERT_EQ(DS_OK, quiet->SetVolume(DSBVOLUME_MIN));
    IDirectSoundBuffer* left = MakeFilledBuffer(tone);
    ASSERT_EQ(DS_OK, left->SetPan(DSBPAN_LEFT));
    // Both play at once, so anything leaking from the quiet buffer would break the exact match on
    // the left or the zero on the right.
    ASSERT_EQ(DS_OK, quiet->Play(0, 0, 0));
    ASSERT_EQ(DS_OK, left->Play(0, 0, 0));
    const std::vector<int16_t> out = Render(4000);
    for (size_t i = 0; i < 4000; ++i) {
        ASSERT_EQ(tone[2 * i], out[2 * i]) << i;  // only the left-panned buffer, at full level
        ASSERT_EQ(0, out[2 * i + 1]) << i;
    }
}

TEST_F(PlaybackTest, LoopingWrapsWithoutAGapAndASinglePlayStopsAtTheEndRewound) {
    std::vector<int16_t> ramp(2 * 300);
    // 600 different values from -15000 to 14950, so a repeated, skipped or silent sample at the
    // wrap shows up as a mismatch.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 50 - 15000);
    IDirectSoundBuffer* loop = MakeFilledBuffer(ramp);
    ASSERT_EQ(DS_OK, loop->Play(0, 0, DSBPLAY_LOOPING));
    std::vector<int16_t> out = Render(1024);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(ramp[i % ramp.size()], out[i]) << i;
    DWORD status = 0, play = 0;
    ASSERT_EQ(DS_OK, loop->GetStatus(&status));
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING}, status);
    ASSERT_EQ(DS_OK, loop->GetCurrentPosition(&play, nullptr));
    // 1024 frames are three passes of 300 plus 124, which puts the cursor at byte 496.
    EXPECT_EQ((1024 % 300) * 4u, play);  // two periods mixed
    Release(loop);

    const std::vector<int16_t> tone = test_support::Tone(1000, 2, 440, 44100, 10000);
    IDirectSoundBuffer* once = MakeFilledBuffer(tone);
    ASSERT_EQ(DS_OK, once->SetCurrentPosition(400));  // 100 frames in
    ASSERT_EQ(DS_OK, once->Play(0, 0, 0));
    out = Render(512);
    ASSERT_EQ(DS_OK, once->GetStatus(&status));
    EXPECT_EQ(DWORD{DSBSTATUS_PLAYING}, status);
    ASSERT_EQ(DS_OK, once->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(612u * 4, play);
    // 100 + 512 = 612 frames are used up, so 388 remain. This period plays them and fills its
    // other 124 frames with silence; by its end the status is clear and the position is back at 0.
    out = Render(512);
    ASSERT_EQ(DS_OK, once->GetStatus(&status));
    EXPECT_EQ(0u, status);
    ASSERT_EQ(DS_OK, once->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(0u, play);
    for (size_t i = 0; i < 388 * 2; ++i) ASSERT_EQ(tone[612 * 2 + i], out[i]) << i;
    for (size_t i = 388 * 2; i < out.size(); ++i) ASSERT_EQ(0, out[i]) << i;
}

TEST_F(PlaybackTest, PlayAndStopTakeEffectAtTheNextPeriod) {
    const std::vector<int16_t> dc(2 * 4096, 8000);
    IDirectSoundBuffer* b = MakeFilledBuffer(dc);
    // Mixes one period of what was asked rounded up to whole slices (128 frames), hands out 100.
    Render(100);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    // The first 28 frames were mixed together with the 100 already handed out, before Play was
    // called, so they stay silent. The sound starts with the first frame mixed afterwards.
    std::vector<int16_t> out = Render(28 + 600);
    for (size_t i = 0; i < 28 * 2; ++i) ASSERT_EQ(0, out[i]) << i;
    for (size_t i = 28 * 2; i < out.size(); ++i) ASSERT_EQ(8000, out[i]) << i;  // starts unramped
}

TEST_F(PlaybackTest, StopFadesOutWithoutMovingThePosition) {
    const std::vector<int16_t> dc(2 * 4096, 16000);
    IDirectSoundBuffer* b = MakeFilledBuffer(dc);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    Render(1024);
    DWORD before = 0, after = 0, status = 0;
    ASSERT_EQ(DS_OK, b->Stop());
    // Read before rendering, to be compared with the position once the tail has been mixed: the
    // tail reads on through the data, but the reported position stays at frame 1024.
    ASSERT_EQ(DS_OK, b->GetCurrentPosition(&before, nullptr));
    const std::vector<int16_t> out = Render(1024);
    ASSERT_EQ(DS_OK, b->GetCurrentPosition(&after, nullptr));
    EXPECT_EQ(before, after);
    EXPECT_EQ(1024u * 4, after);
    ASSERT_EQ(DS_OK, b->GetStatus(&status));
    EXPECT_EQ(0u, status);
    EXPECT_GT(out[0], 15000);
    // The data is constant, so any change in the output is the fade itself. It may only fall, by
    // at most 200 a frame, so from above 15000 it takes more than 75 frames; the check at frame
    // 300 bounds it from the other side, at just under 7 ms.
    for (size_t i = 1; i < 1024; ++i) {
        ASSERT_LE(out[2 * i], out[2 * (i - 1)]) << i;
        ASSERT_LE(out[2 * (i - 1)] - out[2 * i], 200) << "a step, not a fade, at " << i;
    }
    EXPECT_EQ(0, out[2 * 300]);  // faded out within a few milliseconds
}

// A Stop and a Play between two periods cancel out: no tail is heard on top of the samples.
TEST_F(PlaybackTest, AStopAndPlayBeforeTheNextPeriodChangeNothing) {
    const std::vector<int16_t> dc(2 * 4096, 10000);
    IDirectSoundBuffer* b = MakeFilledBuffer(dc);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    Render(512);
    ASSERT_EQ(DS_OK, b->Stop());
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    // An exact match rules out both a tail added on top and a fresh fade-in.
    EXPECT_EQ(std::vector<int16_t>(2 * 512, 10000), Render(512));
    // Moved in between, it is a new start: the tail of the old position fades out beside it.
    ASSERT_EQ(DS_OK, b->Stop());
    ASSERT_EQ(DS_OK, b->SetCurrentPosition(0));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    // The restarted voice enters at its full 10000 while the old position's tail has barely begun
    // to fade, so the first sample is close to 20000. As the data is constant, this sum is what
    // reveals the second voice.
    EXPECT_GT(Render(512)[0], 19000);
}

TEST_F(PlaybackTest, VolumeChangesGlideInsteadOfJumping) {
    const std::vector<int16_t> dc(2 * 4096, 20000);
    IDirectSoundBuffer* b = MakeFilledBuffer(dc);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    Render(512);
    ASSERT_EQ(DS_OK, b->SetVolume(-2000));
    LONG volume = 0;
    ASSERT_EQ(DS_OK, b->GetVolume(&volume));
    // GetVolume reports the new setting at once, although the level heard has yet to move.
    EXPECT_EQ(-2000, volume);
    const std::vector<int16_t> out = Render(512);
    EXPECT_GT(out[0], 19000);
    // -2000 is -20 dB, a factor of 0.1, so the level falls from 20000 to 2000. At no more than 200
    // a frame that takes at least 90 frames, and it must be finished by frame 400.
    for (size_t i = 1; i < 512; ++i) ASSERT_LE(std::abs(out[2 * i] - out[2 * (i - 1)]), 200) << i;
    EXPECT_EQ(2000, out[2 * 400]);
}

// Voices at full level mixed together: one frame per output frame, resampled below and above two
// frames per output frame, loops that wrap inside a period (into spans of their own, some as long
// as a neighbour's, some from the same frame), a resampled read across the loop seam, and a mono
// voice between the stereo ones. The voices at one frame per output frame alone mix exactly into
// the sum of their samples; with the resampled ones the mix (in float) is that sum plus each
// resampled voice as it renders alone, to a float rounding, whatever the loop set.
TEST_F(PlaybackTest, VoicesMixTogetherExactlyIntoTheSumOfTheirSamples) {
    struct Voice {
        DWORD frames;
        WORD channels;
        DWORD halfFramesPerOutput;  // the step: 1 is half a frame per output frame
        DWORD start;                // frame
    };
    const Voice voices[] = {
        {5000, 2, 2, 0},  {5000, 2, 1, 5},  {5000, 2, 1, 901}, {5000, 2, 2, 17}, {333, 2, 2, 100},
        {256, 2, 2, 0},   {256, 2, 2, 128}, {5000, 1, 2, 3},   {700, 2, 3, 650}, {5000, 2, 3, 2},
        {5000, 2, 5, 40}, {5000, 2, 5, 7},  {300, 2, 1, 299},  {5000, 2, 2, 9},
    };
    constexpr size_t kVoices = sizeof voices / sizeof voices[0];
    constexpr DWORD kFrames = 4 * 512;
    std::vector<double> direct(2 * kFrames, 0.0);  // the sum of the voices at one frame per frame
    for (size_t i = 0; i < kVoices; ++i) {
        const Voice& v = voices[i];
        std::vector<int16_t> samples(static_cast<size_t>(v.frames) * v.channels);
        uint32_t seed = static_cast<uint32_t>(i + 1);
        for (int16_t& x : samples) {
            seed = seed * 1664525u + 1013904223u;
            // Values run from 0 to 1999. Seven voices play at one frame per output frame, so their
            // sum is at most 13993 and cannot clip on the 16-bit output.
            x = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 2000);
        }
        IDirectSoundBuffer* b = MakeFilledBuffer(samples, v.channels);
        // Turns the step into a rate: 1 gives 22050 Hz, 2 the output rate itself, 3 gives 66150
        // and 5 gives 110250.
        ASSERT_EQ(DS_OK, b->SetFrequency(44100 * v.halfFramesPerOutput / 2));
        if (v.halfFramesPerOutput != 2) continue;
        // Models the loop and the channel layout: the frame wraps at the buffer's length, and a
        // mono voice returns its one channel for both sides. The 333-frame voice starting at 100
        // is back at frame 0 after 233 output frames.
        auto at = [&](size_t frame, int channel) {
            return samples[frame % v.frames * v.channels + channel % v.channels];
        };
        for (DWORD j = 0; j < kFrames; ++j)
            for (int ch = 0; ch < 2; ++ch) direct[2 * j + ch] += at(v.start + j, ch);
    }
    // Buffers() is indexed like voices because the buffers were made in that order and none is
    // released in between. The start is turned into bytes at 2 per channel: frame 100 in stereo is
    // byte 400, frame 3 in mono is byte 6.
    auto rewind = [&](size_t i) {
        return Buffers()[i]->SetCurrentPosition(voices[i].start * 2 * voices[i].channels);
    };
    for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
        const char* name = test_support::MixKernelSetName(set);
        ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
        SetOutputFormat(test_support::PcmFormat(2, 44100, 16));
        for (size_t i = 0; i < kVoices; ++i) {
            ASSERT_EQ(DS_OK, rewind(i));
            if (voices[i].halfFramesPerOutput == 2) {
                ASSERT_EQ(DS_OK, Buffers()[i]->Play(0, 0, DSBPLAY_LOOPING));
            }
        }
        // On the 16-bit output with the resampled voices silent, the result must equal the integer
        // sum with no tolerance.
        const std::vector<int16_t> out = Render(kFrames);
        for (size_t j = 0; j < out.size(); ++j)
            ASSERT_EQ(std::nearbyint(direct[j]), out[j])
                << name << " frame " << j / 2 << " channel " << j % 2;
        for (size_t i = 0; i < kVoices; ++i) ASSERT_EQ(DS_OK, Buffers()[i]->Stop());
        Render(512);  // the stop tails

        // The second half runs on a float output, where the resampled voices' fractions are not
        // rounded away.
        SetOutputFormat(test_support::PcmFormat(2, 44100, 32, true));
        std::vector<double> expected(2 * kFrames);
        for (size_t j = 0; j < expected.size(); ++j) expected[j] = direct[j] / 32768.0;
        std::vector<float> part(2 * kFrames);
        auto stopTails = [&] { dsound_test::Render(m_pDS, part.data(), 512); };
        // Builds the expectation one resampled voice at a time, each rendered alone from its start
        // frame with the kernel set under test.
        for (size_t i = 0; i < kVoices; ++i) {
            if (voices[i].halfFramesPerOutput == 2) continue;
            ASSERT_EQ(DS_OK, rewind(i));
            ASSERT_EQ(DS_OK, Buffers()[i]->Play(0, 0, DSBPLAY_LOOPING));
            dsound_test::Render(m_pDS, part.data(), kFrames);
            // Added before stopTails runs, since that renders the fade into the same vector and
            // overwrites it.
            for (size_t j = 0; j < expected.size(); ++j) expected[j] += part[j];
            ASSERT_EQ(DS_OK, Buffers()[i]->Stop());
            stopTails();
        }
        for (size_t i = 0; i < kVoices; ++i) {
            // Stop leaves the position where playback ended, so each voice must go back to its
            // start to play the samples that the expectation was built from.
            ASSERT_EQ(DS_OK, rewind(i));
            ASSERT_EQ(DS_OK, Buffers()[i]->Play(0, 0, DSBPLAY_LOOPING));
        }
        std::vector<float> mix(2 * kFrames);
        dsound_test::Render(m_pDS, mix.data(), kFrames);

        // Adding voices in one pass or one by one may round differently in float, hence the small
        // tolerance.
        for (size_t j = 0; j < mix.size(); ++j)
            ASSERT_NEAR(expected[j], mix[j], 1e-6) << name << " frame " << j / 2 << " channel " << j % 2;
        for (size_t i = 0; i < kVoices; ++i) ASSERT_EQ(DS_OK, Buffers()[i]->Stop());
        stopTails();
    }
}

TEST_F(PlaybackTest, TheSameOutputWhateverTheRenderSplit) {
    const std::vector<int16_t> a = test_support::Tone(3000, 2, 700, 44100, 9000);
    const std::vector<int16_t> c = test_support::Tone(2000, 1, 300, 22050, 12000);
    // Plays the same scene with the render calls cut up as given and returns all the frames
    // joined. The buffers are made anew each time, so every run starts from the same state.
    auto run = [&](const std::vector<DWORD>& splits) {
        IDirectSoundBuffer* x = MakeFilledBuffer(a);
        IDirectSoundBuffer* y = MakeFilledBuffer(c, 1, 22050);
        x->SetFrequency(47000);
        x->Play(0, 0, DSBPLAY_LOOPING);
        y->Play(0, 0, 0);
        std::vector<int16_t> all;
        DWORD rendered = 0;
        for (DWORD n : splits) {
            const std::vector<int16_t> part = Render(n);
            all.insert(all.end(), part.begin(), part.end());
            rendered += n;
            // Each split list must reach totals of exactly 1024 and 2048, or the change would be
            // skipped in that run. The uneven one does: 1 + 300 + 723 = 1024, and 1000 + 24 more
            // make 2048.
            if (rendered == 1024) {  // changes between periods in every split
                x->SetVolume(-1200);
                y->SetPan(2500);
            } else if (rendered == 2048) {
                x->Stop();
            }
        }
        // Each run totals 4096 frames, eight whole periods, so the next one starts on a period
        // boundary. The mono sound's 2000 frames at half rate last 4000 output frames, so its end
        // falls inside the last period and is compared too.
        ReleaseBuffers();
        return all;
    };
    for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
        ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
        const std::vector<int16_t> periods = run({512, 512, 512, 512, 512, 512, 512, 512});
        const std::vector<int16_t> odd = run({1, 300, 723, 1000, 24, 7, 1017, 1024});
        // Requests longer than a period must give the same samples as one period at a time.
        const std::vector<int16_t> whole = run({1024, 1024, 2048});
        EXPECT_EQ(periods, odd) << test_support::MixKernelSetName(set);
        EXPECT_EQ(periods, whole) << test_support::MixKernelSetName(set);
    }
}

}  // namespace
