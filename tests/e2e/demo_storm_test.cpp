// A storm on the real demo: a few hundred random presses of its seven keys, some while another
// window has the focus and some while the audio server is away, the server restarted twice in the
// middle (killed once, stopped cleanly once), then a close as a window manager does it. The program
// exits with code 0, says nothing but its trace lines and the device's lost and back lines, its
// window still answers, and its resident memory does not grow with the restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/demo_run.h"

namespace demo_e2e {
namespace {

const char* const STORM_KEYS[] = {"1", "2", "3", "4", "5", "space", "Return"};
constexpr unsigned STORM_SEED = 12;
// Measured on the normal build: the resident memory grew by 92 to 96 KiB over the first restart
// and the presses after it, by 8 KiB over the second (and 4 to 12 KiB each over four more).
constexpr long RESTART_GROWTH_LIMIT_KIB = 512;
// AddressSanitizer keeps freed blocks in its quarantine and grows its shadow with them: measured
// 368 to 524 KiB a restart.
constexpr long SANITIZED_RESTART_GROWTH_LIMIT_KIB = 2048;

const std::string BACK = "bexaro: the audio output device is back";

// The lines of stderr that are neither the stream's trace nor the platform's own lines (about the
// display and the audio device): the library's failure reports and anything else.
std::vector<std::string> UnexpectedLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : FailureReports(lines)) {
        if (line.rfind("bexaro: ", 0) != 0) out.push_back(line);
    }
    return out;
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

class DemoStormTest : public ::testing::Test {
protected:
    // `n` random presses in one xdotool call, with the focus on the demo's window or elsewhere.
    void Presses(int n, bool bElsewhere) {
        if (bElsewhere)
            m_s.client->FocusOwnWindow();
        else
            m_s.client->Focus(m_s.window);
        std::vector<std::string> keys;
        std::uniform_int_distribution<int> pick(0, 6);
        for (int i = 0; i < n; ++i) keys.push_back(STORM_KEYS[pick(m_rng)]);
        ASSERT_TRUE(e2e::SendKeys(m_s.x.Display(), keys));
        m_nPresses += n;
    }
    // The resident memory now, printed with what came before it.
    long Resident(const char* when) {
        const long kib = m_s.program.ResidentKiB();
        std::printf("after %d presses, %s: resident %ld KiB\n", m_nPresses, when, kib);
        return kib;
    }
    // The audio server goes (killed as in a crash, or stopped cleanly), 40 presses while it is away
    // (the focus elsewhere or not), and it comes back: true once the program says it is back.
    bool Restart(bool bKill, bool bElsewhere) {
        const size_t nBack = Count(m_s.program.StderrLines(), BACK);
        if (bKill)
            m_s.audio.Kill();
        else
            m_s.audio.Stop();
        Presses(40, bElsewhere);
        if (!m_s.audio.Start()) return false;
        return e2e::WaitUntil([&] { return Count(m_s.program.StderrLines(), BACK) > nBack; }, 10.0);
    }

    e2e::Session m_s;
    std::mt19937 m_rng{STORM_SEED};
    int m_nPresses = 0;
};

TEST_F(DemoStormTest, RandomKeysAcrossTwoServerRestartsThenAClose) {
    InstallSounds(m_s.program, SoundSetup{});
    ASSERT_TRUE(m_s.StartAll()) << m_s.program.Stderr();
    ASSERT_TRUE(WaitOutputConnected(m_s.audio));

    Presses(100, false);
    Presses(60, true);
    const long nBefore = Resident("before the restarts");

    m_s.recorder.reset();  // it would die with the server
    ASSERT_TRUE(Restart(true, false)) << m_s.program.Stderr();
    Presses(80, true);
    const long nAfterFirst = Resident("after restart 1");
    ASSERT_TRUE(Restart(false, true)) << m_s.program.Stderr();
    Presses(80, false);
    const long nAfterSecond = Resident("after restart 2");
    ASSERT_TRUE(m_s.program.Running()) << m_s.program.Stderr();

    const long nLimit =
        m_s.program.Sanitized() ? SANITIZED_RESTART_GROWTH_LIMIT_KIB : RESTART_GROWTH_LIMIT_KIB;
    EXPECT_LE(nAfterFirst - nBefore, nLimit);
    EXPECT_LE(nAfterSecond - nAfterFirst, nLimit);

    // The window still answers: shrunk and grown again, it repaints the legend.
    m_s.client->Resize(m_s.window, 300, 100);
    m_s.client->Resize(m_s.window, 640, 480);
    EXPECT_TRUE(e2e::WaitUntil([&] { return LegendLowerLinesPainted(*m_s.client, m_s.window); }, 5.0))
        << "no repaint after the storm";

    m_s.client->SendDeleteWindow(m_s.window);
    EXPECT_EQ(m_s.program.WaitExit(10.0), std::optional<int>(0)) << m_s.program.Stderr();
    const std::vector<std::string> lines = m_s.program.StderrLines();
    EXPECT_EQ(std::vector<std::string>{}, UnexpectedLines(lines));
    EXPECT_EQ(std::vector<std::string>{}, e2e::SanitizerReports(lines));
    EXPECT_EQ(2u, Count(lines, BACK));
    std::printf("%d presses (seed %u), 2 restarts of the audio server\n", m_nPresses, STORM_SEED);
}

}  // namespace
}  // namespace demo_e2e
