// The real bexaro-play with files it describes or cannot play: --info prints the format, the data
// size and the duration (and the layout of 3 and more channels, or that there are more than the
// library mixes) without touching the audio output; a missing, a broken, an empty and a nine-channel
// file give the library's
// reports, then the player's own line, and exit 1; a file cut short plays what there is, shows the
// report and exits 0; with no audio server the platform's line, the library's report and the
// player's line, exit 1; a program folder deeper than the library's base directory holds is refused
// with exit 1; a bad command line exits 2.
#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/player_run.h"

namespace player_e2e {
namespace {

// A folder of the test's files, and the scratch for a run without an audio server.
struct Files {
    Files() : dir("bexaro-play-files"), scratch("bexaro-play-noaudio") {}
    std::string Put(const std::string& strName, const wave_test::Bytes& bytes) {
        WriteBytes(dir.Path() + "/" + strName, bytes);
        return strName;
    }
    e2e::TempDir dir;
    e2e::TempDir scratch;
};

wave_test::Bytes SixChannels() { return wave_test::PcmWave(6, 44100, 16, wave_test::Pattern(6 * 2 * 4410)); }

wave_test::Bytes NineChannels() { return wave_test::PcmWave(9, 44100, 16, wave_test::Pattern(9 * 2 * 4410)); }

TEST(PlayerFilesTest, InfoPrintsTheFormatWithoutTouchingTheOutput) {
    Files files;
    struct Case {
        std::string file;
        std::string out;
    } cases[] = {
        {files.Put("tone.wav", ToneWave(0.5)),
         "file: tone.wav\nformat: 0x0001 (PCM)\nchannels: 2\nrate: 44100 Hz\nbits: 16\nblock: 4 bytes\n"
         "data: 88200 bytes\nduration: 0.500 s\n"},
        {files.Put("mono8.wav", wave_test::PcmWave(1, 22050, 8, wave_test::Pattern(33075))),
         "file: mono8.wav\nformat: 0x0001 (PCM)\nchannels: 1\nrate: 22050 Hz\nbits: 8\nblock: 1 bytes\n"
         "data: 33075 bytes\nduration: 1.500 s\n"},
        {files.Put("six.wav", SixChannels()),
         "file: six.wav\nformat: 0x0001 (PCM)\nchannels: 6\nrate: 44100 Hz\nbits: 16\nblock: 12 bytes\n"
         "data: 52920 bytes\nduration: 0.100 s\n"
         "layout: 5.1 (front left, front right, front centre, low frequency, back left, back right), mixed "
         "down "
         "to 2 channels\n"},
        {files.Put("nine.wav", NineChannels()),
         "file: nine.wav\nformat: 0x0001 (PCM)\nchannels: 9\nrate: 44100 Hz\nbits: 16\nblock: 18 bytes\n"
         "data: 79380 bytes\nduration: 0.100 s\n"
         "note: 9 channels, more than the 8 the library mixes; it cannot be played\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Player player({"--info", c.file}, e2e::AudioEnvWithoutServer(files.scratch.Path()), files.dir.Path());
        EXPECT_EQ(RunToEnd(player), 0);
        EXPECT_EQ(player.Stdout(), c.out);
        EXPECT_EQ(player.Stderr(), "") << "--info opened the audio output";
    }
}

TEST(PlayerFilesTest, FilesThatCannotPlayGiveTheReportsThenThePlayersLine) {
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    Files files;
    wave_test::Bytes empty = wave_test::PcmWave(2, 44100, 16, {});
    wave_test::Bytes broken{'R', 'I', 'F', 'X'};
    broken.resize(204, 0x5a);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // stderr, exactly
    } cases[] = {
        // Named first, the reader's reports after.
        {{"missing.wav"},
         {"bexaro-play: cannot play missing.wav: No such file or directory", "mmioDescend", "ReadMMIO"}},
        // A newline in the name stays inside the one line.
        {{"two\nlines.wav"},
         {"bexaro-play: cannot play two\\nlines.wav: No such file or directory", "mmioDescend", "ReadMMIO"}},
        {{files.Put("broken.wav", broken)},
         {"mmioFOURCC", "ReadMMIO",
          "bexaro-play: cannot play broken.wav: it is not a sound file that the library can read"}},
        // The reader opens it; the stream refuses it: "WAVE ファイルにデータがありません。"
        {{files.Put("empty.wav", empty)},
         {"WAVE "
          "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\xab\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf"
          "\xe3\x81\x8c\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82",
          "bexaro-play: cannot play empty.wav: it holds no sound data"}},
        // "CreateSoundBuffer 失敗 0x88780064" (DSERR_BADFORMAT) from the stream.
        {{files.Put("nine.wav", NineChannels())},
         {"CreateSoundBuffer \xe5\xa4\xb1\xe6\x95\x97 0x88780064",
          "bexaro-play: cannot play nine.wav: it has 9 channels; the library mixes at most 8"}},
        // The static sound's Load refuses it without a report of its own.
        {{"--static", "nine.wav"},
         {"bexaro-play: cannot play nine.wav: it has 9 channels; the library mixes at most 8"}},
        // A FIFO with no writer is refused at once, streamed or loaded, instead of waiting for one.
        {{"fifo.wav"},
         {"mmioDescend", "ReadMMIO", "bexaro-play: cannot play fifo.wav: it is a pipe, not a file"}},
        {{"--static", "fifo.wav"},
         {"mmioDescend", "ReadMMIO", "bexaro-play: cannot play fifo.wav: it is a pipe, not a file"}},
    };
    ASSERT_EQ(mkfifo((files.dir.Path() + "/fifo.wav").c_str(), 0600), 0);
    e2e::Recorder recorder(audio);  // the sink renders in short blocks, so closing the output is prompt
    ASSERT_TRUE(recorder.WaitConnected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Player player(c.args, e2e::AudioEnv(audio), files.dir.Path());
        EXPECT_EQ(RunToEnd(player), 1);
        EXPECT_EQ(player.StderrLines(), c.lines);
    }
}

// Files whose data chunk claims more than they hold. The streamed one is longer than the stream's
// ring (3 s), so that its refills meet the early end while the ring still holds sound: all of it is
// heard; the loaded one ends at the data present, not at the declared end.
TEST(PlayerFilesTest, AFileCutShortPlaysWhatThereIsAndShowsTheReport) {
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    Files files;
    struct Case {
        std::vector<std::string> options;
        double dPresent, dDeclared;  // seconds
    };
    const Case cases[] = {{{}, 3.2, 5.0}, {{"--static"}, 0.6, 2.0}};
    for (const Case& c : cases) {
        const wave_test::Bytes data = wave_test::Samples16(ToneSamples(c.dPresent));
        wave_test::ChunkOptions cut;
        cut.declaredSize = static_cast<uint32_t>(FramesOf(c.dDeclared) * 4);
        std::vector<std::string> args = c.options;
        args.push_back(
            files.Put("cut.wav", wave_test::WaveBuilder().FmtPcm(2, 44100, 16).Data(data, cut).Build()));
        SCOPED_TRACE(args[0]);
        // The sink renders in short blocks, so closing the output is prompt.
        e2e::Recorder recorder(audio);
        ASSERT_TRUE(recorder.WaitConnected());
        const double dStart = MonotonicSeconds();
        Player player(args, e2e::AudioEnv(audio), files.dir.Path());
        EXPECT_EQ(RunToEnd(player), 0) << player.Stderr();
        const double dRan = MonotonicSeconds() - dStart;
        const std::vector<std::string> lines = player.StderrLines();
        EXPECT_TRUE(HasLine(lines, "mmioinfo.pchNext")) << player.Stderr();
        EXPECT_TRUE(HasLine(lines, "Read")) << player.Stderr();
        for (const std::string& line : lines) EXPECT_EQ(line.find("bexaro-play"), std::string::npos) << line;
        const Recording r = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.2));
        const auto onset = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
        ASSERT_TRUE(onset) << "nothing heard";
        const auto end = FindSilence(r, *onset, r.Frames(), SIG_SILENCE_DB, FramesOf(0.1));
        ASSERT_TRUE(end) << "no silence after it";
        const double dHeard = SecondsOf(static_cast<double>(*end - *onset));
        std::printf("%s: heard %.2f s of %.1f s present (%.1f s declared); ran %.2f s\n", args[0].c_str(),
                    dHeard, c.dPresent, c.dDeclared, dRan);
        EXPECT_NEAR(dHeard, c.dPresent, 0.1);
        EXPECT_LT(dRan, c.dPresent + 1.2) << "it waited for the declared end";
    }
}

TEST(PlayerFilesTest, NoAudioServerGivesThePlatformsLineTheReportAndThePlayersLine) {
    Files files;
    const std::string strFile = files.Put("tone.wav", ToneWave(0.2));
    Player player({strFile}, e2e::AudioEnvWithoutServer(files.scratch.Path()), files.dir.Path());
    EXPECT_EQ(RunToEnd(player), 1);
    const std::vector<std::string> lines = player.StderrLines();
    ASSERT_EQ(lines.size(), 3u) << player.Stderr();
    EXPECT_EQ(lines[0].rfind("bexaro: no audio output device could be opened (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "DirectSoundCreate8\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97 0x88780078");
    EXPECT_EQ(lines[2], "bexaro-play: cannot play tone.wav: no audio output device");
}

// The library keeps at most 259 characters of the command line for its base directory: a program
// installed deeper than that would look for every file in the wrong place, so it says so instead.
TEST(PlayerFilesTest, AProgramFolderDeeperThanTheLibraryHoldsIsRefused) {
    Files files;
    const std::string strFile = files.Put("tone.wav", ToneWave(0.2));
    std::string strDeep = files.dir.Path();
    while (strDeep.size() < 300) strDeep += "/folder-of-a-long-install-path";
    std::filesystem::create_directories(strDeep);
    std::filesystem::copy_file(PlayerPath(), strDeep + "/bexaro-play");
    Player player({strFile}, e2e::AudioEnvWithoutServer(files.scratch.Path()), files.dir.Path(), "",
                  strDeep + "/bexaro-play");
    EXPECT_EQ(RunToEnd(player), 1);
    const std::vector<std::string> lines = player.StderrLines();
    ASSERT_EQ(lines.size(), 1u) << player.Stderr();
    const std::string& strLine = lines[0];
    EXPECT_EQ(strLine.rfind("bexaro-play: cannot play tone.wav: the library's base directory (", 0), 0u)
        << strLine;
    EXPECT_NE(strLine.find(") is not the program's folder (" + strDeep + ")"), std::string::npos) << strLine;
}

// What help2man reads: the help on stdout and the version line, both with exit code 0.
TEST(PlayerFilesTest, HelpAndVersionArePrintedOnStdoutAndExit0) {
    Files files;
    struct Case {
        std::vector<std::string> args;
        std::string stdoutStart;
    } cases[] = {
        {{"--help"}, "Usage: bexaro-play [options] FILE\n"},
        {{"-h"}, "Usage: bexaro-play [options] FILE\n"},
        {{"--version"}, "bexaro-play 0.3.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Player player(c.args, e2e::AudioEnvWithoutServer(files.scratch.Path()), files.dir.Path());
        EXPECT_EQ(RunToEnd(player), 0);
        EXPECT_EQ(player.Stdout().rfind(c.stdoutStart, 0), 0u) << player.Stdout();
        EXPECT_EQ(player.Stderr(), "");
    }
}

TEST(PlayerFilesTest, ABadCommandLineExits2) {
    Files files;
    struct Case {
        std::vector<std::string> args;
        bool bUsageOnStdout, bUsageOnStderr;
        std::string firstLine;  // of stderr, when not empty
    } cases[] = {
        {{"--nonsense", "x.wav"}, false, true, "bexaro-play: unknown option '--nonsense'"},
        {{"sound\\x.wav"},
         false,
         false,
         "bexaro-play: sound\\x.wav: a name with a backslash cannot be played (the library takes it for a "
         "folder separator)"},
        {{"q\"uote.wav"}, false, false, ""},
        {{"--volume", "6", "x.wav"},
         false,
         false,
         "bexaro-play: --volume takes a volume in dB from -100 to 0, not '6'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Player player(c.args, e2e::AudioEnvWithoutServer(files.scratch.Path()), files.dir.Path());
        EXPECT_EQ(RunToEnd(player), 2);
        const std::string strUsage = "Usage: bexaro-play [options] FILE";
        EXPECT_EQ(player.Stdout().find(strUsage) != std::string::npos, c.bUsageOnStdout);
        EXPECT_EQ(player.Stderr().find(strUsage) != std::string::npos, c.bUsageOnStderr);
        if (!c.firstLine.empty()) {
            ASSERT_FALSE(player.StderrLines().empty());
            EXPECT_EQ(player.StderrLines()[0], c.firstLine);
        }
        if (!c.bUsageOnStderr && !c.bUsageOnStdout) {
            EXPECT_EQ(player.StderrLines().size(), 1u) << "one line of its own";
        }
    }
}

}  // namespace
}  // namespace player_e2e
