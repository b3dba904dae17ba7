// The real bexaro-play plays the files people have: an Ogg Vorbis, a FLAC and an MP3 file of the
// demo tests' tone (written by libsndfile's own writer) are heard at their level for their length,
// streamed and --static, and the player ends with 0.
#include "tests/e2e/player_run.h"
#include "tests/support/encoded_sound.h"

namespace player_e2e {
namespace {

// The tone of one second as the encoding's file.
wave_test::Bytes EncodedTone(const char* pszEncoding) {
    const std::vector<int16_t> samples = ToneSamples(1.0);
    std::vector<float> frames(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) frames[i] = samples[i] / 32767.0f;
    for (const test_support::Encoding& e : test_support::Encodings())
        if (std::string(e.pszName) == pszEncoding) {
            const std::vector<uint8_t> b = test_support::EncodeSound(e, 2, frames);
            return wave_test::Bytes(b.begin(), b.end());
        }
    return {};
}

TEST(PlayerFormatsTest, AnOggAFlacAndAnMp3FileAreHeardAtTheirLevelForTheirLength) {
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::TempDir dir("bexaro-play-formats");
    struct Case {
        const char* pszEncoding;
        const char* pszFile;
        bool bStatic;
    } cases[] = {
        {"vorbis", "tone.ogg", false},
        {"flac16", "tone.flac", true},
        {"mp3", "tone.mp3", false},
    };
    const double dToneDb = FullScaleRmsDb(SIG_TONE_AMPLITUDE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszFile);
        const wave_test::Bytes bytes = EncodedTone(c.pszEncoding);
        ASSERT_FALSE(bytes.empty());
        WriteBytes(dir.Path() + "/" + c.pszFile, bytes);
        e2e::Recorder recorder(audio);
        ASSERT_TRUE(recorder.WaitConnected());
        std::vector<std::string> args;
        if (c.bStatic) args.push_back("--static");
        args.push_back(c.pszFile);
        Player player(args, e2e::AudioEnv(audio), dir.Path());
        ASSERT_EQ(RunToEnd(player), 0) << player.Stderr();
        EXPECT_EQ(player.Stderr(), "");
        const Recording r = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.3));

        const auto onset = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
        ASSERT_TRUE(onset) << "nothing heard";
        EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.1), FramesOf(0.8)), dToneDb, 1.0);
        EXPECT_NEAR(RightLevelDb(r, *onset + FramesOf(0.1), FramesOf(0.8)), dToneDb, 1.0);
        const auto end = FindSilence(r, *onset, r.Frames(), SIG_SILENCE_DB, FramesOf(0.2));
        ASSERT_TRUE(end) << "still sounding when the player had ended";
        EXPECT_NEAR(SecondsOf(static_cast<double>(*end - *onset)), 1.0, 0.05);
    }
}

}  // namespace
}  // namespace player_e2e
