// A run of the real bexaro-play for the end-to-end tests: the program started with its arguments in
// a working folder of the test's choosing, stdout and stderr into files (or stderr onto a terminal),
// and the measuring tone written as a wave file with the test support's builder.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/demo_run.h"
#include "tests/e2e/harness.h"
#include "tests/support/wave_builder.h"

#ifndef BEXARO_PLAYER_PATH
#error "BEXARO_PLAYER_PATH must name the bexaro-play executable"
#endif

namespace player_e2e {

using namespace demo_e2e;

// The bexaro-play under test: $BEXARO_E2E_PLAYER when set (e.g. a sanitizer build of it, run by
// these same tests), else the one built with these tests.
inline std::string PlayerPath() {
    const char* path = std::getenv("BEXARO_E2E_PLAYER");
    return path && *path ? path : BEXARO_PLAYER_PATH;
}

// The demo tests' tone (1 kHz at -6 dBFS, 1 ms rise and fall) for `dSeconds`, as a 16-bit stereo
// wave file at 44100 Hz.
inline wave_test::Bytes ToneWave(double dSeconds) {
    return wave_test::PcmWave(2, SIG_RATE, 16, wave_test::Samples16(ToneSamples(dSeconds)));
}

inline void WriteBytes(const std::string& strPath, const wave_test::Bytes& bytes) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << strPath;
}

// RMS level of the right channel, as LevelDb gives the left one.
inline double RightLevelDb(const Recording& r, size_t frame, size_t frames) {
    Recording right;
    for (size_t i = frame; i < frame + frames && i < r.Frames(); ++i) {
        right.samples.push_back(r.Right(i));
        right.samples.push_back(0);
    }
    return LevelDb(right, 0, right.Frames());
}

// A terminal pair: the test reads the master side, the player writes to the other.
class Terminal {
public:
    Terminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(m_master, 0);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        m_strSlave = ptsname(m_master);
        m_slave = open(m_strSlave.c_str(), O_RDWR | O_NOCTTY);  // held, so the master reads to the end
        fcntl(m_master, F_SETFL, O_NONBLOCK);
    }
    ~Terminal() {
        if (m_slave >= 0) close(m_slave);
        if (m_master >= 0) close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    const std::string& SlavePath() const { return m_strSlave; }
    // Everything written so far (a terminal's output turns "\n" into "\r\n").
    std::string Read() {
        char buf[4096];
        ssize_t n;
        while ((n = read(m_master, buf, sizeof(buf))) > 0) m_strRead.append(buf, static_cast<size_t>(n));
        return m_strRead;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_strSlave;
    std::string m_strRead;
};

// One run of bexaro-play.
class Player {
public:
    // `strStderrPath`: where stderr goes (a terminal's path, say); empty: a file of the run's own.
    // `strProgram`: a copy of the player elsewhere, or the one built with the tests.
    Player(const std::vector<std::string>& args, const e2e::Env& env, const std::string& strWorkingDir,
           const std::string& strStderrPath = "", const std::string& strProgram = PlayerPath())
        : m_logs("bexaro-play-run") {
        e2e::Process::Options options;
        options.argv = {strProgram};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = env;
        // For a sanitizer build of the player (a normal one ignores them): reports on stderr, where
        // the destructor finds them, and the leaks of third-party libraries suppressed.
        options.env.emplace("ASAN_OPTIONS", "detect_leaks=1");
        options.env.emplace("LSAN_OPTIONS", "suppressions=" BEXARO_LSAN_SUPPRESSIONS ":print_suppressions=0");
        options.env.emplace("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1");
        options.workingDir = strWorkingDir;
        options.stdoutPath = m_logs.Path() + "/stdout.txt";
        options.stderrPath = strStderrPath.empty() ? m_logs.Path() + "/stderr.txt" : strStderrPath;
        m_bStderrInFile = strStderrPath.empty();
        m_process = std::make_unique<e2e::Process>(options);
    }
    ~Player() {
        if (!m_bStderrInFile) return;
        m_process->Kill();
        std::string text;
        for (const std::string& line : e2e::SanitizerReports(StderrLines())) text += line + "\n";
        if (!text.empty()) ADD_FAILURE() << "bexaro-play's stderr holds a sanitizer report:\n" << text;
    }
    bool Running() { return m_process->Running(); }
    void Signal(int sig) { m_process->Signal(sig); }
    std::optional<int> WaitExit(double seconds = 10.0) { return m_process->WaitExit(seconds); }
    std::string Stdout() const { return ReadText(m_logs.Path() + "/stdout.txt"); }
    std::string Stderr() const { return ReadText(m_logs.Path() + "/stderr.txt"); }
    std::vector<std::string> StderrLines() const {
        std::vector<std::string> lines;
        std::stringstream ss(Stderr());
        std::string line;
        while (std::getline(ss, line)) lines.push_back(line);
        return lines;
    }

private:
    static std::string ReadText(const std::string& strPath) {
        std::ifstream in(strPath, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    e2e::TempDir m_logs;
    bool m_bStderrInFile = true;
    std::unique_ptr<e2e::Process> m_process;
};

// Runs bexaro-play to its end (at most `seconds`); its exit code, or -1 when it did not end.
inline int RunToEnd(Player& player, double seconds = 10.0) {
    std::optional<int> code = player.WaitExit(seconds);
    return code ? *code : -1;
}

}  // namespace player_e2e
