// The real program's window and life cycle: its name, class and 640 x 480 client area, the legend
// black on white at its positions (also after a resize), the ways it ends (a window manager's close,
// SIGTERM, SIGINT) with exit code 0, and what it says on stderr with and without a display and an
// audio server.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/demo_run.h"
#include "tests/e2e/harness.h"

namespace {

using e2e::XClient;

struct LegendPosition {
    int x, y;
};
// The top-left corners of the eight legend lines, header first.
const LegendPosition LEGEND[] = {{10, 10},  {40, 40},  {40, 60},  {40, 80},
                                 {40, 100}, {40, 120}, {40, 140}, {40, 160}};

// Why the screenshot does not show the legend where it belongs; empty when it does. Finds the runs
// of rows holding dark pixels (text), and wants exactly the eight lines: each run starting a little
// below its line's y (the glyphs' top is below the text's top) and ending before the next line, its
// leftmost dark pixel at the line's x, everything else white.
std::string LegendProblem(const XClient::Image& image) {
    if (image.width < 400 || image.height < 200) return "screenshot too small";
    std::vector<bool> rowDark(image.height, false);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width && !rowDark[y]; ++x) rowDark[y] = image.Dark(x, y);
    struct Run {
        int top, bottom;
    };
    std::vector<Run> runs;
    for (int y = 0; y < image.height; ++y) {
        if (!rowDark[y]) continue;
        if (!runs.empty() && runs.back().bottom == y - 1)
            runs.back().bottom = y;
        else
            runs.push_back({y, y});
    }
    if (runs.size() != std::size(LEGEND))
        return "found " + std::to_string(runs.size()) + " text rows, want 8";
    for (size_t i = 0; i < runs.size(); ++i) {
        const LegendPosition& want = LEGEND[i];
        const std::string line = "line " + std::to_string(i + 1) + ": ";
        if (runs[i].top < want.y || runs[i].top > want.y + 6)
            return line + "glyphs start at row " + std::to_string(runs[i].top);
        if (runs[i].bottom >= want.y + 20)
            return line + "glyphs end at row " + std::to_string(runs[i].bottom);
        int left = image.width, right = -1, darkest = 255;
        for (int y = runs[i].top; y <= runs[i].bottom; ++y) {
            for (int x = 0; x < image.width; ++x) {
                darkest = std::min<int>(darkest, image.Luma(x, y));
                if (!image.Dark(x, y)) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (left < want.x || left > want.x + 3)
            return line + "glyphs start at column " + std::to_string(left);
        if (right - left < 100) return line + "too short, " + std::to_string(right - left) + " pixels";
        if (darkest > 60) return line + "not black, darkest luma " + std::to_string(darkest);
    }
    // White background, away from the text.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{2, 2}, {5, 300}, {image.width - 3, image.height - 3}})
        if (image.Luma(x, y) < 250)
            return "background not white at " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

// Polls screenshots until the legend shows (a paint may come a moment after the window maps).
std::string WaitForLegend(XClient& client, unsigned long window, XClient::Image* last) {
    std::string problem = "no screenshot";
    e2e::WaitUntil(
        [&] {
            *last = client.Screenshot(window);
            problem = LegendProblem(*last);
            return problem.empty();
        },
        10.0);
    return problem;
}

bool IsProgramReport(const std::string& line) {
    // The stream's trace lines and the output's growth are no failures.
    return line.rfind("Notify:", 0) != 0 && line.rfind("Progress:", 0) != 0 &&
           !demo_e2e::IsOutputGrowthNote(line);
}

class WindowE2eTest : public ::testing::Test {
protected:
    e2e::XServer m_x;
};

TEST_F(WindowE2eTest, WithoutAudioServerShowsTheLegendAndReportsTheDeviceOnly) {
    ASSERT_TRUE(m_x.Ok());
    e2e::TempDir scratch;
    e2e::Program program;
    program.Start(e2e::ProgramEnvWithoutAudio(m_x, scratch.Path()));
    XClient client(m_x.Display());
    const unsigned long window = client.FindWindow("bexaro");
    ASSERT_NE(window, 0u) << program.Stderr();
    ASSERT_TRUE(client.WaitViewable(window));

    EXPECT_EQ(client.Name(window), "bexaro");
    EXPECT_EQ(client.ClassName(window), "bexaro an DirectSound Application");
    const XClient::Geometry g = client.GetGeometry(window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    int hintWidth = 0, hintHeight = 0;
    EXPECT_TRUE(client.HasFixedSizeHints(window, &hintWidth, &hintHeight));
    EXPECT_EQ(hintWidth, 640);
    EXPECT_EQ(hintHeight, 480);

    XClient::Image image;
    std::string problem = WaitForLegend(client, window, &image);
    if (!problem.empty()) XClient::SavePpm(image, scratch.Path() + "/../bexaro-legend-failure.ppm");
    EXPECT_EQ(problem, "");

    // A size change repaints the legend at the same place (the X server clears the window first).
    client.Resize(window, 900, 700);
    ASSERT_TRUE(e2e::WaitUntil([&] { return client.GetGeometry(window).width == 900; }, 5.0));
    problem = WaitForLegend(client, window, &image);
    if (!problem.empty()) XClient::SavePpm(image, scratch.Path() + "/../bexaro-resized-failure.ppm");
    EXPECT_EQ(problem, "");
    EXPECT_EQ(image.width, 900);

    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(10.0), std::optional<int>(0));

    // The library's report of the failed device and the platform's one line about the environment.
    const std::vector<std::string> lines = program.StderrLines();
    ASSERT_EQ(lines.size(), 2u) << program.Stderr();
    const std::regex report("^DirectSoundCreate8\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97 0x[0-9a-fA-F]+$");
    const int reports = std::regex_match(lines[0], report) + std::regex_match(lines[1], report);
    EXPECT_EQ(reports, 1) << program.Stderr();
}

TEST_F(WindowE2eTest, WithAudioServerPlaysAt44100Hz16BitStereoAndReportsNothing) {
    ASSERT_TRUE(m_x.Ok());
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::Program program;
    program.Start(e2e::ProgramEnv(m_x, audio));
    XClient client(m_x.Display());
    const unsigned long window = client.FindWindow("bexaro");
    ASSERT_NE(window, 0u) << program.Stderr();

    std::string inputs;
    const bool playing = e2e::WaitUntil(
        [&] {
            // One line per client: index, sink, client, driver, sample format (e.g. "s16le 2ch 44100Hz").
            inputs = audio.Pactl({"list", "short", "sink-inputs"}).out;
            return !inputs.empty();
        },
        10.0);
    ASSERT_TRUE(playing) << "no client plays into the sink; stderr:\n" << program.Stderr();
    EXPECT_NE(inputs.find("s16le 2ch 44100Hz"), std::string::npos) << inputs;

    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(10.0), std::optional<int>(0));
    for (const std::string& line : program.StderrLines()) EXPECT_FALSE(IsProgramReport(line)) << line;
}

// Each way of ending it goes through the tear-down and exits with 0, with the audio output open
// (whose library would take the signals for itself if let).
TEST_F(WindowE2eTest, EveryWayOfEndingItExitsWith0) {
    ASSERT_TRUE(m_x.Ok());
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    enum How { DELETE_WINDOW, SIGNAL_TERM, SIGNAL_INT, DESTROYED_BY_XDOTOOL };
    for (How how : {DELETE_WINDOW, SIGNAL_TERM, SIGNAL_INT, DESTROYED_BY_XDOTOOL}) {
        SCOPED_TRACE(how);
        e2e::Program program;
        program.Start(e2e::ProgramEnv(m_x, audio));
        XClient client(m_x.Display());
        const unsigned long window = client.FindWindow("bexaro");
        ASSERT_NE(window, 0u) << program.Stderr();
        ASSERT_TRUE(client.WaitViewable(window));
        // The output is open once a client plays into the sink.
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                return !audio.Pactl({"list", "short", "sink-inputs"}).out.empty();
            },
            10.0));
        switch (how) {
            case DELETE_WINDOW:
                client.SendDeleteWindow(window);
                break;
            case SIGNAL_TERM:
                program.Signal(SIGTERM);
                break;
            case SIGNAL_INT:
                program.Signal(SIGINT);
                break;
            case DESTROYED_BY_XDOTOOL: {
                e2e::Env env = e2e::BaseEnv();
                env["DISPLAY"] = m_x.Display();
                EXPECT_EQ(e2e::RunCommand({"xdotool", "windowclose", std::to_string(window)}, env).exitCode,
                          0);
                break;
            }
        }
        EXPECT_EQ(program.WaitExit(10.0), std::optional<int>(0)) << program.Stderr();
        EXPECT_TRUE(e2e::WaitUntil([&] { return client.FindWindow("bexaro", 0.0) == 0; }, 5.0));
        for (const std::string& line : program.StderrLines()) EXPECT_FALSE(IsProgramReport(line)) << line;
    }
}

TEST(WindowE2eNoDisplayTest, SaysWhyInOneLineAndExits0) {
    for (const char* display : {"", ":4321"}) {
        SCOPED_TRACE(display);
        e2e::Program program;
        e2e::Env env = e2e::BaseEnv();
        if (*display) env["DISPLAY"] = display;
        program.Start(env);
        EXPECT_EQ(program.WaitExit(10.0), std::optional<int>(0));
        const std::vector<std::string> lines = program.StderrLines();
        ASSERT_EQ(lines.size(), 1u) << program.Stderr();
        EXPECT_NE(lines[0].find("X display"), std::string::npos) << lines[0];
    }
}

}  // namespace
