// The Windows build (bexaro.exe and bexaro-play.exe, cross-built with MinGW-w64) under Wine, end to
// end with the same harness as the Linux programs: the window and its legend, key 1 and SPACE heard
// at their levels, ENTER pausing, 3 fading out, a missing sound folder and a missing audio server
// reported with the window open, the close with exit code 0; the player's --info and a played file.
//
// Under Wine the checks differ from the Linux ones where Wine does: it sees keys only while one of its
// windows has the focus (the cases with another window focused are not run here), it needs a window
// manager for a clean close (openbox is started), and its own mix drops short runs of silence (about
// 5 ms) into a sound when the machine is loaded, so levels are judged over windows long enough for
// that and timings with room for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/demo_run.h"
#include "tests/e2e/player_run.h"

namespace demo_e2e {
namespace {

namespace fs = std::filesystem;

constexpr double WINE_LEVEL_TOLERANCE_DB = 1.5;
constexpr double WINE_KEY_LATENCY_LIMIT_S = 0.3;
// How long the program's window may take to show under Wine (it takes about a second).
constexpr double WINE_WINDOW_SECONDS = 20.0;

// The Windows build the tests run: $BEXARO_E2E_WINDOWS_BUILD, else build/windows of this tree.
std::string WindowsBuild() {
    const char* path = std::getenv("BEXARO_E2E_WINDOWS_BUILD");
    return path && *path ? path : BEXARO_SOURCE_DIR "/build/windows";
}
std::string WineRun() { return BEXARO_SOURCE_DIR "/scripts/wine-run"; }

// Why the Windows programs cannot be run here, or "" when they can.
std::string WhyNotRun() {
    if (std::getenv("BEXARO_E2E_PROGRAM") || std::getenv("BEXARO_E2E_PLAYER"))
        return "another build of the programs is under test (the Windows build has no sanitizer build)";
    if (!fs::exists(WindowsBuild() + "/bexaro.exe") && !std::getenv("BEXARO_E2E_REQUIRE_WINDOWS"))
        return "no Windows build in " + WindowsBuild() + " (cmake --preset windows)";
    return "";
}

// The harness runs what BEXARO_E2E_PROGRAM names, through BEXARO_E2E_LAUNCHER: set before any test
// makes its Program.
const std::string g_strWhyNotRun = [] {
    std::string why = WhyNotRun();
    if (why.empty()) {
        setenv("BEXARO_E2E_PROGRAM", (WindowsBuild() + "/bexaro.exe").c_str(), 1);
        setenv("BEXARO_E2E_LAUNCHER", WineRun().c_str(), 1);
    }
    return why;
}();

// The variables Wine needs besides the program's: the build's prefix.
e2e::Env WineEnv(e2e::Env env) {
    env["BEXARO_WINEPREFIX"] = WindowsBuild() + "/wine-prefix";
    return env;
}

// Ends every Wine process of the prefix (its desktop keeps the X display it started on): each test
// starts Wine afresh on its own X server.
void StopWine() { e2e::RunCommand({"wineserver", "-k"}, WineEnv(e2e::BaseEnv()), 10.0); }

// The first windowed run of the demo with an audio server in a new prefix does not show its window
// (measured: not within 40 s), and every run after it, once that one is ended, shows it at once. So
// the first test on a prefix makes that run, bounded, and marks the prefix; after the Windows unit
// tests have run on the prefix the window shows at once here too.
void WarmUpPrefix(const e2e::XServer& x, const e2e::AudioServer& audio) {
    const std::string strMarker = WindowsBuild() + "/wine-prefix/.bexaro-e2e-ready";
    if (fs::exists(strMarker)) return;
    for (int nRun = 0; nRun < 2; ++nRun) {
        bool bShown = false;
        {
            e2e::Program program;
            program.Start(WineEnv(e2e::ProgramEnv(x, audio)));
            e2e::XClient client(x.Display());
            bShown = client.FindWindow("bexaro", WINE_WINDOW_SECONDS) != 0;
            std::printf("wine: the prefix's run %d: its window %s\n", nRun + 1,
                        bShown ? "showed" : "did not show");
        }
        StopWine();
        if (bShown) break;
    }
    std::ofstream(strMarker).put('\n');
}

// openbox on the X server, ready once it has set its check window on the root.
class WindowManager {
public:
    explicit WindowManager(const e2e::XServer& x) {
        e2e::Process::Options options;
        options.argv = {"openbox"};
        options.env = e2e::BaseEnv();
        options.env["DISPLAY"] = x.Display();
        m_process = std::make_unique<e2e::Process>(options);
        e2e::Env env = options.env;
        m_bReady = e2e::WaitUntil(
            [&] {
                return e2e::RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env, 5.0)
                           .out.find("window id") != std::string::npos;
            },
            10.0);
    }
    bool Ready() const { return m_bReady; }

private:
    std::unique_ptr<e2e::Process> m_process;
    bool m_bReady = false;
};

class WineDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_strWhyNotRun.empty()) GTEST_SKIP() << g_strWhyNotRun;
        StopWine();
        // The program's folder is named in Cyrillic ("Папка"): under its manifest the program finds
        // its sounds there (without it, the folder's name was lost to the ANSI code page).
        m_pSession = std::make_unique<e2e::Session>("\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0");
        m_pWindowManager = std::make_unique<WindowManager>(m_pSession->x);
        ASSERT_TRUE(m_pWindowManager->Ready()) << "openbox did not start";
        WarmUpPrefix(m_pSession->x, m_pSession->audio);
    }
    void TearDown() override {
        m_pClock.reset();
        m_pSession.reset();
        m_pWindowManager.reset();
        if (g_strWhyNotRun.empty()) StopWine();
    }
    // Starts the program with `env` and waits for its window, which it then focuses (Wine reads the
    // keyboard only while one of its windows has the focus). Now and then Wine shows no window at a
    // start, as at a new prefix's first: that start is ended and the program started once more.
    void StartShown(const e2e::Env& env) {
        e2e::Session& s = *m_pSession;
        s.client = std::make_unique<e2e::XClient>(s.x.Display());
        ASSERT_TRUE(s.client->Ok());
        for (int nStart = 0; nStart < 2 && !s.window; ++nStart) {
            if (nStart > 0) {
                std::printf("wine: no window after %.0f s; started again\n", WINE_WINDOW_SECONDS);
                s.program.Kill();
                StopWine();
            }
            s.program.Start(env);
            s.window = s.client->FindWindow("bexaro", WINE_WINDOW_SECONDS);
        }
        ASSERT_NE(s.window, 0ul) << "no window of bexaro; its stderr:\n" << s.program.Stderr();
        ASSERT_TRUE(s.client->WaitViewable(s.window));
        s.client->Focus(s.window);
    }
    // Starts the recorder, then the program with the session's servers, and waits until its output
    // is connected.
    void StartAll() {
        e2e::Session& s = *m_pSession;
        ASSERT_TRUE(s.x.Ok() && s.audio.Ok());
        s.recorder = std::make_unique<e2e::Recorder>(s.audio);
        ASSERT_TRUE(s.recorder->WaitConnected()) << "the recorder did not connect";
        StartShown(WineEnv(e2e::ProgramEnv(s.x, s.audio)));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitOutputConnected(s.audio)) << s.program.Stderr();
        m_pClock = std::make_unique<RecordingClock>(*s.recorder);
    }
    size_t Key(const std::string& key) { return SendKeyMarked(m_pSession->x.Display(), m_pClock.get(), key); }
    Recording After(size_t mark, double seconds) {
        return RecordedUpTo(*m_pSession->recorder, mark + FramesOf(seconds));
    }
    void CloseAndExpectExit0(unsigned long window) {
        m_pSession->client->SendDeleteWindow(window);
        auto exitCode = m_pSession->program.WaitExit(10.0);
        ASSERT_TRUE(exitCode) << "still running after the close";
        EXPECT_EQ(*exitCode, 0);
    }

    std::unique_ptr<e2e::Session> m_pSession;
    std::unique_ptr<WindowManager> m_pWindowManager;
    std::unique_ptr<RecordingClock> m_pClock;
};

TEST_F(WineDemoTest, TheLegendShowsAndTheKeysPlayPauseAndFadeAsOnLinux) {
    InstallSounds(m_pSession->program, SoundSetup{});
    StartAll();
    if (HasFatalFailure()) return;
    e2e::Session& s = *m_pSession;

    // The legend: dark text on the light window, in its upper lines and its lower ones.
    e2e::XClient::Image image = s.client->Screenshot(s.window);
    int nDark = 0;
    for (int y = 5; y < 180; ++y)
        for (int x = 5; x < 330; ++x) nDark += image.Dark(x, y) ? 1 : 0;
    EXPECT_GT(nDark, 500) << "no legend text";
    EXPECT_TRUE(LegendLowerLinesPainted(*s.client, s.window));
    EXPECT_FALSE(image.Dark(500, 400)) << "the window's background is light";
    if (const char* pszShot = std::getenv("WINE_E2E_SCREENSHOT")) e2e::XClient::SavePpm(image, pszShot);

    // Key 1: the tone at -1 dB, each press, ending by itself.
    const double dToneDb = ExpectedLevelDb(SIG_TONE_AMPLITUDE);
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE("key 1, press " + std::to_string(press));
        size_t mark = Key("1");
        Recording r = After(mark, 0.9);
        auto onset = FindOnset(r, mark, mark + FramesOf(0.6), SIG_ONSET_DB);
        ASSERT_TRUE(onset) << "no tone within 0.6 s of the key";
        const double latency = SecondsOf(static_cast<double>(*onset - mark));
        const double level = LevelDb(r, *onset + FramesOf(0.05), FramesOf(0.3));
        std::printf("wine: key 1 press %d: %.1f ms, %.2f dB (expected %.2f)\n", press, 1000.0 * latency,
                    level, dToneDb);
        EXPECT_LE(latency, WINE_KEY_LATENCY_LIMIT_S);
        EXPECT_NEAR(level, dToneDb, WINE_LEVEL_TOLERANCE_DB);
        EXPECT_TRUE(FindSilence(r, *onset + FramesOf(0.5), r.Frames(), SIG_SILENCE_DB, FramesOf(0.1)));
    }

    // SPACE: the stream from its start, at -1 dB.
    const double dStreamDb = ExpectedLevelDb(SIG_CHIRP_AMPLITUDE);
    size_t nPlay = Key("space");
    Recording r = After(nPlay, 2.0);
    auto onset = FindOnset(r, nPlay, nPlay + FramesOf(0.6), SIG_ONSET_DB);
    ASSERT_TRUE(onset) << "SPACE: no stream";
    const double level = LevelDb(r, *onset + FramesOf(0.1), FramesOf(1.0));
    std::printf("wine: SPACE: %.1f ms, %.2f dB (expected %.2f)\n",
                1000.0 * SecondsOf(static_cast<double>(*onset - nPlay)), level, dStreamDb);
    EXPECT_LE(SecondsOf(static_cast<double>(*onset - nPlay)), WINE_KEY_LATENCY_LIMIT_S);
    EXPECT_NEAR(level, dStreamDb, WINE_LEVEL_TOLERANCE_DB);
    auto startPos = ChirpPositionAt(r, *onset + FramesOf(0.1));
    ASSERT_TRUE(startPos);
    EXPECT_NEAR(*startPos, 0.1, 0.1) << "SPACE plays from the start of the file";

    // ENTER: silence; SPACE again: the stream back.
    size_t nPause = Key("Return");
    r = After(nPause, 1.0);
    auto quiet = FindSilence(r, nPause, r.Frames(), SIG_SILENCE_DB, FramesOf(0.3));
    ASSERT_TRUE(quiet) << "ENTER: still sounding";
    EXPECT_LE(SecondsOf(static_cast<double>(*quiet - nPause)), WINE_KEY_LATENCY_LIMIT_S) << "ENTER";
    size_t nResume = Key("space");
    r = After(nResume, 1.0);
    onset = FindOnset(r, nResume, nResume + FramesOf(0.6), SIG_ONSET_DB);
    ASSERT_TRUE(onset) << "SPACE after ENTER: no stream";
    EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.1), FramesOf(0.5)), dStreamDb, WINE_LEVEL_TOLERANCE_DB);

    // Key 3: the level falls about 33 dB a second, then the stream stops.
    size_t nFadeOut = Key("3");
    r = After(nFadeOut, 3.8);
    auto fadeStart = FindCrossing(r, nFadeOut, r.Frames(), dStreamDb - 6.0, true, FramesOf(0.05));
    ASSERT_TRUE(fadeStart) << "key 3: no fade";
    const size_t t0 = *fadeStart - FramesOf(6.0 / 33.0);
    EXPECT_NEAR(LevelDb(r, t0 + FramesOf(0.975), FramesOf(0.05)), dStreamDb - 33.0, 4.0)
        << "1 s into the fade";
    EXPECT_LT(LevelDb(r, t0 + FramesOf(3.2), r.Frames() - (t0 + FramesOf(3.2))), -90.0) << "still sounding";

    CloseAndExpectExit0(s.window);
    std::vector<std::string> failures = FailureReports(s.program.StderrLines());
    EXPECT_TRUE(failures.empty()) << failures.size() << " failure lines, the first: " << failures.front();
    EXPECT_EQ(TraceLineCount(s.program.StderrLines()), 0u)
        << "the trace lines go to the debugger's output only";
}

TEST_F(WineDemoTest, AMissingSoundFolderIsReportedAndTheWindowStillOpens) {
    fs::remove_all(m_pSession->program.Folder() + "/sound");
    StartAll();
    if (HasFatalFailure()) return;
    const std::vector<std::string> missing = {"mmioDescend", "ReadMMIO", "Open"};
    EXPECT_TRUE(WaitForLines(m_pSession->program, missing, 5.0)) << m_pSession->program.Stderr();
    EXPECT_TRUE(LegendLowerLinesPainted(*m_pSession->client, m_pSession->window));
    CloseAndExpectExit0(m_pSession->window);
    std::vector<std::string> twice = missing;
    twice.insert(twice.end(), missing.begin(), missing.end());
    EXPECT_EQ(FailureReports(m_pSession->program.StderrLines()), twice) << "both sounds' files are reported";
}

TEST_F(WineDemoTest, NoAudioServerIsReportedAndTheWindowOpens) {
    e2e::Session& s = *m_pSession;
    e2e::TempDir scratch;
    StartShown(WineEnv(e2e::ProgramEnvWithoutAudio(s.x, scratch.Path())));
    if (HasFatalFailure()) return;
    const unsigned long window = s.window;
    // The library's report of the failed device ("DirectSoundCreate8に失敗 0x..."), in UTF-8: the
    // program's manifest makes its code page UTF-8, so the channel converts the code page 932 text
    // for the pipe. Its code is Wine's (E_INVALIDARG, where our platform gives DSERR_NODRIVER).
    const std::string strReport = "DirectSoundCreate8\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97 0x";
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            for (const std::string& line : FailureReports(s.program.StderrLines()))
                if (line.rfind(strReport, 0) == 0) return true;
            return false;
        },
        10.0))
        << s.program.Stderr();
    EXPECT_TRUE(LegendLowerLinesPainted(*s.client, window));
    CloseAndExpectExit0(window);
}

// Keys while another window has the focus: Windows' GetAsyncKeyState reads the whole keyboard, but
// Wine sees keys only while one of its own windows has the focus. The Linux tests check the demo so.
TEST(WineKeysTest, AKeyWhileAnotherWindowHasTheFocus) {
    GTEST_SKIP() << "Wine sees keys only while one of its windows has the focus (the Linux tests cover it)";
}

// bexaro-play.exe: --info prints what the Linux player prints for the same file, and a file it
// plays is heard at its level for its length, then it ends with 0.
TEST(WinePlayerTest, InfoMatchesTheLinuxPlayerAndAFileIsHeardAtItsLevelForItsLength) {
    if (!g_strWhyNotRun.empty()) GTEST_SKIP() << g_strWhyNotRun;
    StopWine();
    const std::string strPlayer = WindowsBuild() + "/tools/bexaro-play/bexaro-play.exe";
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::TempDir dir("bexaro-wine-play");
    player_e2e::WriteBytes(dir.Path() + "/tone.wav", player_e2e::ToneWave(1.0));

    player_e2e::Player linuxInfo({"--info", "tone.wav"}, e2e::AudioEnv(audio), dir.Path());
    ASSERT_EQ(player_e2e::RunToEnd(linuxInfo), 0) << linuxInfo.Stderr();
    player_e2e::Player info({strPlayer, "--info", "tone.wav"}, WineEnv(e2e::AudioEnv(audio)), dir.Path(), "",
                            WineRun());
    ASSERT_EQ(player_e2e::RunToEnd(info, 40.0), 0) << info.Stderr();
    // The same lines; Windows' C runtime ends each with CR LF on a text stream.
    std::string strLines = info.Stdout();
    strLines.erase(std::remove(strLines.begin(), strLines.end(), '\r'), strLines.end());
    EXPECT_EQ(strLines, linuxInfo.Stdout());

    e2e::Recorder recorder(audio);
    ASSERT_TRUE(recorder.WaitConnected());
    player_e2e::Player player({strPlayer, "tone.wav"}, WineEnv(e2e::AudioEnv(audio)), dir.Path(), "",
                              WineRun());
    ASSERT_EQ(player_e2e::RunToEnd(player, 20.0), 0) << player.Stderr();
    const Recording r = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.3));
    const auto onset = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
    ASSERT_TRUE(onset) << "nothing heard";
    const double level = LevelDb(r, *onset + FramesOf(0.1), FramesOf(0.8));
    const auto end = FindSilence(r, *onset, r.Frames(), SIG_SILENCE_DB, FramesOf(0.2));
    ASSERT_TRUE(end) << "still sounding when the player had ended";
    const double length = SecondsOf(static_cast<double>(*end - *onset));
    std::printf("wine: bexaro-play: %.2f dB (expected %.2f), heard for %.3f s of 1 s\n", level,
                FullScaleRmsDb(SIG_TONE_AMPLITUDE), length);
    EXPECT_NEAR(level, FullScaleRmsDb(SIG_TONE_AMPLITUDE), WINE_LEVEL_TOLERANCE_DB);
    EXPECT_NEAR(length, 1.0, 0.1);
    EXPECT_EQ(FailureReports(player.StderrLines()), std::vector<std::string>{});

    // A file on another drive than the program (Wine's C:, the prefix's own drive, where the program
    // lies on Z:) is named to the library by its full path, and heard.
    const fs::path otherDrive = fs::path(WindowsBuild()) / "wine-prefix/drive_c/bexaro-e2e-tone";
    fs::create_directories(otherDrive);
    player_e2e::WriteBytes((otherDrive / "tone.wav").string(), player_e2e::ToneWave(0.5));
    const size_t nMark = recorder.FramesSoFar();
    {
        player_e2e::Player across({strPlayer, "tone.wav"}, WineEnv(e2e::AudioEnv(audio)), otherDrive.string(),
                                  "", WineRun());
        EXPECT_EQ(player_e2e::RunToEnd(across, 20.0), 0) << across.Stderr();
        const Recording heard = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.3));
        EXPECT_TRUE(FindOnset(heard, nMark, heard.Frames(), SIG_ONSET_DB)) << "nothing heard from C:";
        EXPECT_EQ(FailureReports(across.StderrLines()), std::vector<std::string>{});
    }
    fs::remove_all(otherDrive);
}

// bexaro-play.exe takes paths as Windows writes them and names in any script: under the programs'
// manifest the A functions speak UTF-8. Each form plays its file to the end and is heard.
TEST(WinePlayerTest, WindowsPathsAndNamesInAnyScriptPlay) {
    if (!g_strWhyNotRun.empty()) GTEST_SKIP() << g_strWhyNotRun;
    StopWine();
    const std::string strPlayer = WindowsBuild() + "/tools/bexaro-play/bexaro-play.exe";
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::TempDir dir("bexaro-wine-paths");
    fs::create_directories(dir.Path() + "/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0");  // Папка
    const wave_test::Bytes tone = player_e2e::ToneWave(0.3);
    for (const char* pszFile : {"/tone.wav", "/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/tone.wav",
                                "/\xd0\xb7\xd0\xb2\xd1\x83\xd0\xba.wav", "/\xe9\x9f\xb3.wav"})
        player_e2e::WriteBytes(dir.Path() + pszFile, tone);
    // The Unix folder as Wine's Z: drive shows it.
    std::string strWindowsDir = "Z:" + dir.Path();
    std::replace(strWindowsDir.begin(), strWindowsDir.end(), '/', '\\');
    const std::string cases[] = {
        "\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0\\tone.wav",  // Папка\tone.wav: relative, a backslash
        strWindowsDir + "\\tone.wav",                          // a drive letter
        "\\\\?\\" + strWindowsDir + "\\tone.wav",              // two backslashes first
        "\xd0\xb7\xd0\xb2\xd1\x83\xd0\xba.wav",                // звук.wav
        "\xe9\x9f\xb3.wav",                                    // 音.wav
    };
    e2e::Recorder recorder(audio);
    ASSERT_TRUE(recorder.WaitConnected());
    for (const std::string& strFile : cases) {
        SCOPED_TRACE(strFile);
        const size_t nMark = recorder.FramesSoFar();
        player_e2e::Player player({strPlayer, strFile}, WineEnv(e2e::AudioEnv(audio)), dir.Path(), "",
                                  WineRun());
        EXPECT_EQ(player_e2e::RunToEnd(player, 20.0), 0) << player.Stderr();
        EXPECT_EQ(FailureReports(player.StderrLines()), std::vector<std::string>{});
        const Recording heard = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.3));
        EXPECT_TRUE(FindOnset(heard, nMark, heard.Frames(), SIG_ONSET_DB)) << "nothing heard";
    }
    // A missing file is named as it was given, in UTF-8.
    player_e2e::Player missing({strPlayer, "\xd0\xbd\xd0\xb5\xd1\x82.wav"}, WineEnv(e2e::AudioEnv(audio)),
                               dir.Path(), "", WineRun());
    EXPECT_EQ(player_e2e::RunToEnd(missing, 20.0), 1);
    const std::vector<std::string> lines = missing.StderrLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("bexaro-play: cannot play \xd0\xbd\xd0\xb5\xd1\x82.wav: ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace demo_e2e
