// What bexaro-play writes: the clock and progress texts, the progress line on a terminal (and nothing
// on a pipe), the --info text, the reasons in its one line, and its report hook, which drops the
// stream's trace lines unless --verbose and lets every other report through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/debug/debug_report.h"
#include "soundlib/audio_output.h"
#include "testing/debug/debug_testing.h"
#include "tests/support/offline_sound.h"
#include "tools/bexaro-play/player_info.h"
#include "tools/bexaro-play/player_progress.h"
#include "tools/bexaro-play/player_reports.h"

namespace {

TEST(PlayerTexts, ClockAndProgress) {
    struct Case {
        double dElapsed, dTotal;
        bool bLoop;
        const char* text;
    } cases[] = {
        {0.0, 1.0, false, "0:00 / 0:01"},
        {0.99, 0.5, false, "0:00 / 0:01"},  // the elapsed time stays within the total, rounded up
        {59.9, 61.2, false, "0:59 / 1:02"},
        {-3.0, 10.0, true, "0:00 / 0:10, looping"},
        {3725.0, 7200.0, false, "1:02:05 / 2:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerProgressText(c.dElapsed, c.dTotal, c.bLoop), c.text) << c.dElapsed << " " << c.dTotal;
}

// A format record with its block size and average rate derived; any tag.
WAVEFORMATEX Format(WORD wTag, WORD wChannels, DWORD dwRate, WORD wBits) {
    WAVEFORMATEX wfx = test_support::PcmFormat(wChannels, dwRate, wBits);
    wfx.wFormatTag = wTag;
    return wfx;
}

TEST(PlayerTexts, InfoGivesFormatSizeDurationLayoutAndTooManyChannels) {
    EXPECT_EQ(PlayerInfoText("my sounds/a.wav", Format(WAVE_FORMAT_PCM, 2, 44100, 16), 0, 88200, 88200, 2),
              "file: my sounds/a.wav\n"
              "format: 0x0001 (PCM)\n"
              "channels: 2\n"
              "rate: 44100 Hz\n"
              "bits: 16\n"
              "block: 4 bytes\n"
              "data: 88200 bytes\n"
              "duration: 0.500 s\n");
    WAVEFORMATEX wfx = Format(WAVE_FORMAT_IEEE_FLOAT, 6, 48000, 32);
    wfx.nAvgBytesPerSec = 1;  // the duration comes from the block size and the rate, as the stream's ring
    EXPECT_EQ(PlayerInfoText("six.wav", wfx, 0, 24 * 48000 * 3, 24 * 48000 * 3, 2),
              "file: six.wav\n"
              "format: 0x0003 (IEEE float)\n"
              "channels: 6\n"
              "rate: 48000 Hz\n"
              "bits: 32\n"
              "block: 24 bytes\n"
              "data: 3456000 bytes\n"
              "duration: 3.000 s\n"
              "layout: 5.1 (front left, front right, front centre, low frequency, back left, back right), "
              "mixed down to 2 channels\n");
    const WAVEFORMATEX nine = Format(WAVE_FORMAT_PCM, 9, 44100, 16);
    EXPECT_EQ(PlayerInfoText("nine.wav", nine, 0, 18 * 4410, 18 * 4410, 2),
              "file: nine.wav\n"
              "format: 0x0001 (PCM)\n"
              "channels: 9\n"
              "rate: 44100 Hz\n"
              "bits: 16\n"
              "block: 18 bytes\n"
              "data: 79380 bytes\n"
              "duration: 0.100 s\n"
              "note: 9 channels, more than the 8 the library mixes; it cannot be played\n");
    const std::string strOdd = PlayerInfoText("odd.wav", Format(0x0055, 1, 0, 0), 0, 10, 10, 2);
    EXPECT_NE(strOdd.find("format: 0x0055 (MP3)\n"), std::string::npos) << strOdd;
    EXPECT_NE(
        PlayerInfoText("odd.wav", Format(0x1234, 1, 0, 0), 0, 10, 10, 2).find("format: 0x1234 (not PCM)\n"),
        std::string::npos);
    EXPECT_NE(strOdd.find("duration: unknown (no block size or rate)\n"), std::string::npos) << strOdd;
    // A file that holds less than declared: 1 KB that declares 4 GB.
    EXPECT_EQ(PlayerInfoText("short.wav", Format(WAVE_FORMAT_PCM, 2, 44100, 16), 0, 0xFFFFFFFF, 980, 2),
              "file: short.wav\n"
              "format: 0x0001 (PCM)\n"
              "channels: 2\n"
              "rate: 44100 Hz\n"
              "bits: 16\n"
              "block: 4 bytes\n"
              "data: 4294967295 bytes\n"
              "duration: 24347.887 s\n"
              "present: 980 bytes, 0.006 s (the file ends before the data its header declares)\n");
}

// The data a file holds of what its header declares, from its length.
TEST(PlayerTexts, DataPresentComesFromTheFilesLength) {
    char szPath[] = "/tmp/bexaro-present-XXXXXX";
    const int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1044), 0);
    close(fd);
    EXPECT_EQ(PlayerDataPresent(szPath, 44, 0xFFFFFFFF), 1000u);
    EXPECT_EQ(PlayerDataPresent(szPath, 44, 600), 600u);
    EXPECT_EQ(PlayerDataPresent(szPath, 2000, 600), 0u);
    unlink(szPath);
}

// A name with control characters stays on the player's one line.
TEST(PlayerTexts, ANameInTheLineKeepsItOneLine) {
    EXPECT_EQ(PlayerLineName("my sounds/t\xc5\x8dne.wav"), "my sounds/t\xc5\x8dne.wav");
    EXPECT_EQ(PlayerLineName("two\nlines\r.wav"), "two\\nlines\\r.wav");
    EXPECT_EQ(PlayerLineName(std::string("a\tb\x01\x7f", 5)), "a\\tb\\x01\\x7F");
}

// Each layout by its usual name where it has one, and each channel's speaker: from the mask, or the
// usual order when there is none; channels the mask leaves out have no speaker.
TEST(PlayerTexts, TheChannelLayoutNamesEachChannelsSpeaker) {
    struct Case {
        WORD wChannels;
        DWORD dwMask;
        const char* text;
    } cases[] = {
        {1, 0, "mono"},
        {2, 0x3, "stereo"},
        {3, 0, "3.0 (front left, front right, front centre)"},
        {4, 0, "quad (front left, front right, back left, back right)"},
        {4, 0x603, "quad, side (front left, front right, side left, side right)"},
        {6, 0x60F, "5.1, side (front left, front right, front centre, low frequency, side left, side right)"},
        {7, 0,
         "6.1 (front left, front right, front centre, low frequency, back centre, side left, side right)"},
        {8, 0,
         "7.1 (front left, front right, front centre, low frequency, back left, back right, side left, "
         "side right)"},
        {4, 0x107, "4 channels (front left, front right, front centre, back centre)"},
        {3, 0x3, "3 channels (front left, front right, no speaker)"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayerChannelLayout(c.wChannels, c.dwMask), c.text) << c.text;
}

TEST(PlayerTexts, WhyAFileCannotBePlayed) {
    const WAVEFORMATEX stereo = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
    struct Case {
        HRESULT hr;
        WAVEFORMATEX wfx;
        DWORD dwDataSize;
        const char* why;
    } cases[] = {
        {E_FAIL, stereo, 0, "it holds no sound data"},
        {E_FAIL, stereo, 3, "it holds no sound data"},  // less than one block
        {DSERR_BADFORMAT, Format(WAVE_FORMAT_PCM, 9, 44100, 16), 1800,
         "it has 9 channels; the library mixes at most 8"},
        {DSERR_BADFORMAT, Format(WAVE_FORMAT_PCM, 2, 44100, 12), 1200,
         "the output cannot play its format (PCM (tag 0x0001), 2 channels, 44100 Hz, 12 bits)"},
        // A codec, by its name: our output answers DSERR_BADFORMAT, Wine's E_NOTIMPL, another anything.
        {DSERR_BADFORMAT, Format(0x0011, 1, 22050, 4), 2048,
         "the output cannot play its format (IMA ADPCM (tag 0x0011), 1 channel, 22050 Hz, 4 bits)"},
        {E_NOTIMPL, Format(0x0055, 2, 44100, 0), 2048,
         "the output cannot play its format (MP3 (tag 0x0055), 2 channels, 44100 Hz, 0 bits)"},
        {DSERR_INVALIDPARAM, Format(0x1234, 2, 8000, 8), 2048,
         "the output cannot play its format (tag 0x1234, 2 channels, 8000 Hz, 8 bits)"},
        {E_OUTOFMEMORY, stereo, 1200, "out of memory"},
        {DSERR_INVALIDPARAM, stereo, 1200, "the library refused it (0x80070057, an invalid argument)"},
        {BEXARO_HR(0x88780999), stereo, 1200, "the library refused it (0x88780999)"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayerSoundFailure(c.hr, c.wfx, c.dwDataSize), c.why) << c.why;
    // Loaded whole, a size the library cannot hold says why it is refused.
    EXPECT_EQ(PlayerSoundFailure(DSERR_INVALIDPARAM, stereo, 0xFFFFFFFF, true),
              "its data size (4.0 GB, 4294967295 bytes) is more than the library can load whole (256 MB); "
              "play it without --static");
    EXPECT_EQ(PlayerSoundFailure(DSERR_INVALIDPARAM, Format(WAVE_FORMAT_PCM, 1, 8000, 8), 2, true),
              "its data (2 bytes) is less than a sound loaded whole holds (4 bytes)");
    EXPECT_EQ(PlayerSoundFailure(DSERR_INVALIDPARAM, stereo, 0xFFFFFFFF, false),
              "the library refused it (0x80070057, an invalid argument)");
    struct DeviceCase {
        HRESULT hr;
        const char* why;
    } deviceCases[] = {
        {DSERR_NODRIVER, "no audio output device"},
        {DSERR_INVALIDPARAM, "no default audio output device (0x80070057)"},  // Wine's, without a server
        {DSERR_ALLOCATED, "the audio output device is in use by another program"},
        {E_FAIL, "the audio output could not be set up (0x80004005, a failure it did not name)"},
        {BEXARO_HR(0x88780999), "the audio output could not be set up (0x88780999)"},
    };
    for (const DeviceCase& c : deviceCases) EXPECT_EQ(PlayerDeviceFailure(c.hr), c.why) << c.why;
    EXPECT_EQ(PlayerOpenFailure("/nonexistent-bexaro/x.wav"), "No such file or directory");
    EXPECT_EQ(PlayerOpenFailure("/"), "it is a folder");
    EXPECT_EQ(PlayerOpenFailure("/dev/zero"), "it is not a regular file");
    char szPath[] = "/tmp/bexaro-notwave-XXXXXX";
    const int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(PlayerOpenFailure(szPath), "it is not a sound file that the library can read");
    unlink(szPath);
    ASSERT_EQ(mkfifo(szPath, 0600), 0);
    EXPECT_EQ(PlayerOpenFailure(szPath), "it is a pipe, not a file");
    unlink(szPath);
}

TEST(PlayerTexts, TraceLinesAreTheStreamsTwo) {
    struct Case {
        const char* text;
        bool bTrace;
    } cases[] = {
        {"Notify:3\n", true},
        {"Progress:8130 total 10260\n", true},
        {"Notify:3", false},  // failure texts end without a line break
        {"Progress:", false},
        {"Read", false},
        {"mmioinfo.pchNext", false},
        {"", false},
        {"\n", false},
        {"A Notify:3\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayerIsTraceLine(c.text), c.bTrace) << c.text;
}

// Through the real channel: the hook installed as the player installs it, a capture sink for stderr.
TEST(PlayerTexts, TheHookDropsTraceLinesUnlessVerbose) {
    for (bool bVerbose : {false, true}) {
        SCOPED_TRACE(bVerbose ? "verbose" : "quiet");
        std::vector<std::string> texts;
        debug_test::SetSink([&](const std::string& text) {
            texts.push_back(text);
            return 0;
        });
        PlayerReportFilter filter;
        filter.bVerbose = bVerbose;
        CrtSetReportHook(PlayerReportHook, &filter);
        CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Notify:%d\n", 4);
        CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "Read");
        CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Progress:%x total %x\n", 0x8130, 0x10260);
        CrtSetReportHook(nullptr);
        debug_test::Reset();
        if (bVerbose) {
            EXPECT_EQ(texts, (std::vector<std::string>{"Notify:4\n", "Read", "Progress:8130 total 10260\n"}));
        } else {
            EXPECT_EQ(texts, std::vector<std::string>{"Read"});
        }
    }
}

// Everything readable on `fd` now, without waiting.
std::string Drain(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST(PlayerTexts, TheProgressLineShowsOnATerminalOnly) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    {
        ProgressLine onPipe(fds[1]);
        EXPECT_FALSE(onPipe.Enabled());
        onPipe.Show(1.0, 2.0, false);
        onPipe.Finish();
    }
    EXPECT_EQ(Drain(fds[0]), "");
    close(fds[0]);
    close(fds[1]);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    {
        ProgressLine onTerminal(slave);
        EXPECT_TRUE(onTerminal.Enabled());
        onTerminal.Show(1.2, 3.0, false);
        onTerminal.Show(1.7, 3.0, false);  // the same text: not written again
        onTerminal.WriteAbove([&] { EXPECT_EQ(write(slave, "Read\n", 5), 5); });
        onTerminal.Show(2.0, 3.0, true);
        onTerminal.Finish();
        onTerminal.Finish();
    }
    // The terminal turns each "\n" into "\r\n".
    EXPECT_EQ(Drain(master), "\r0:01 / 0:03\x1b[K\r\x1b[KRead\r\n\r0:02 / 0:03, looping\x1b[K\r\n");

    // A console without escape sequences: spaces cover the old text, a longer one and a report's.
    {
        ProgressLine plain(slave, false);
        plain.Show(1.2, 3.0, true);
        plain.Show(2.0, 3.0, false);
        plain.WriteAbove([&] { EXPECT_EQ(write(slave, "Read\n", 5), 5); });
        plain.Show(2.5, 3.0, false);
        plain.Finish();
    }
    const std::string strPlain = Drain(master);
    EXPECT_EQ(strPlain,
              "\r0:01 / 0:03, looping\r0:02 / 0:03         \r           \rRead\r\n\r0:02 / 0:03\r\n");
    EXPECT_EQ(strPlain.find('\x1b'), std::string::npos);
    close(slave);
    close(master);
}

}  // namespace
