// The end-to-end harness: starts a private X server (Xvfb) and audio server (PulseAudio with a null
// sink "cap"), records the sink's monitor, runs the real bexaro from a working copy of its folder,
// sends keys and closes its window as a user and a window manager would, and stops everything it
// started when it goes out of scope, also when a test fails (its children die with it even when it is
// killed). Every wait is bounded.
//
//   e2e::Session s;                                   // Xvfb and PulseAudio
//   WriteMyTone(s.program.SoundPath("test.wav"));     // optional: replace a sound before the start
//   ASSERT_TRUE(s.StartAll());                        // recorder connected, program's window shown
//   size_t mark = s.recorder->FramesSoFar();
//   e2e::SendKeys(s.x.Display(), {"1"});
//   ... e2e::WaitUntil(condition on s.recorder->Read(), seconds) ...
//   s.client->SendDeleteWindow(s.window);
//   EXPECT_EQ(s.program.WaitExit(), std::optional<int>(0));
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

typedef std::map<std::string, std::string> Env;

// Removed with its contents when destroyed.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "bexaro-e2e");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// A child process in its own process group, killed with its group when destroyed.
class Process {
public:
    struct Options {
        std::vector<std::string> argv;
        Env env;                 // the child's whole environment (PATH is added when missing)
        std::string workingDir;  // empty: the harness's own
        std::string stdoutPath;  // empty: /dev/null
        std::string stderrPath;  // empty: /dev/null
        int fd3 = -1;            // passed to the child as its fd 3 when >= 0
        pid_t parentPid = 0;     // filled in by Process
    };
    explicit Process(const Options& options);  // fails the current test when it cannot start
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Running();
    // Sends `sig` to the process (not its group).
    void Signal(int sig);
    // The exit code (128 + the signal's number when a signal ended it), or nothing after `seconds`.
    std::optional<int> WaitExit(double seconds);
    // SIGKILL to the whole group, then reaps the process.
    void Kill();

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};

// Runs a command to its end (at most `seconds`); its exit code (-1 on time-out) and its stdout.
struct CommandResult {
    int exitCode;
    std::string out;
};
CommandResult RunCommand(const std::vector<std::string>& argv, const Env& env, double seconds = 10.0);

// Polls `condition` every few milliseconds until it holds or `seconds` pass.
template <typename F>
bool WaitUntil(F condition, double seconds);
bool WaitUntilFn(bool (*condition)(void*), void* context, double seconds);

// The environment's basics: PATH, and LC_ALL=C.UTF-8 so reports come out as UTF-8.
Env BaseEnv();

// A private Xvfb, 1600 x 900 x 24, on a display number of its own choosing.
class XServer {
public:
    XServer();
    ~XServer();
    const std::string& Display() const { return m_strDisplay; }  // ":N"
    bool Ok() const { return !m_strDisplay.empty(); }

private:
    std::unique_ptr<Process> m_process;
    std::string m_strDisplay;
};

// A private PulseAudio daemon with one null sink, "cap", 44100 Hz stereo, on a unix socket in its
// own runtime directory. It can be killed (as a crash) and started again on the same socket.
class AudioServer {
public:
    AudioServer();
    ~AudioServer();
    bool Ok() const { return m_bOk; }
    // The variables a client needs: PULSE_SERVER, PULSE_CLIENTCONFIG, HOME, XDG_RUNTIME_DIR.
    Env ClientEnv() const;
    // pactl with the client environment; its stdout.
    CommandResult Pactl(const std::vector<std::string>& args) const;
    void Kill();   // SIGKILL, as if it crashed
    void Stop();   // SIGTERM and wait
    bool Start();  // again, on the same socket; waits until pactl answers
    // SIGSTOP and SIGCONT: a server that hangs, its clients connected, and goes on.
    void Pause();
    void Resume();
    bool Running() const { return m_process != nullptr; }

private:
    TempDir m_dir;
    std::unique_ptr<Process> m_process;
    bool m_bOk = false;
};

// Interleaved 16-bit stereo frames.
struct StereoRecording {
    std::vector<int16_t> samples;  // left, right, left, right ...
    size_t Frames() const { return samples.size() / 2; }
    int16_t Left(size_t frame) const { return samples[2 * frame]; }
    int16_t Right(size_t frame) const { return samples[2 * frame + 1]; }
};

// parec of cap.monitor at 44100 Hz, s16le, stereo, 10 ms latency, into a file.
class Recorder {
public:
    explicit Recorder(const AudioServer& audio);
    ~Recorder();
    // Waits until the recorder is connected, then restarts the idle sink so it renders at the
    // recorder's latency from now on.
    bool WaitConnected(double seconds = 5.0);
    // Frames recorded so far (the file as it is now).
    StereoRecording Read() const;
    size_t FramesSoFar() const;
    void Stop();

private:
    const AudioServer& m_audio;
    TempDir m_dir;
    std::string m_strPath;
    std::unique_ptr<Process> m_process;
};

// A connection of the harness's own to the X server: finds windows, reads their properties and
// pixels, closes them as a window manager does, holds a window that can take the focus.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    bool Ok() const { return m_pDisplay != nullptr; }

    // The first top-level window whose WM_NAME is `name` (0 when none after `seconds`).
    unsigned long FindWindow(const std::string& name, double seconds = 10.0);
    // Waits until the window is mapped (viewable).
    bool WaitViewable(unsigned long window, double seconds = 10.0);
    std::string Name(unsigned long window);
    std::string ClassName(unsigned long window);     // WM_CLASS's class part
    std::string InstanceName(unsigned long window);  // WM_CLASS's instance part
    struct Geometry {
        int x, y;  // on the root window
        int width, height;
    };
    Geometry GetGeometry(unsigned long window);
    // The fixed-size hints: min and max size equal (0 when not set).
    bool HasFixedSizeHints(unsigned long window, int* width, int* height);

    // Sends WM_DELETE_WINDOW, as a window manager's close does.
    void SendDeleteWindow(unsigned long window);
    void Resize(unsigned long window, int width, int height);

    // A screenshot of a window's area (from the root window, as the screen shows it): RGB, row-major.
    struct Image {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        bool Dark(int x, int y, int threshold = 128) const;  // all three channels below threshold
        uint8_t Luma(int x, int y) const;
    };
    Image Screenshot(unsigned long window);
    static bool SavePpm(const Image& image, const std::string& path);

    // A small window of the harness's own that takes the keyboard focus from every other one.
    unsigned long FocusOwnWindow();
    // Gives the keyboard focus to `window` (no window manager needed).
    void Focus(unsigned long window);
    unsigned long FocusedWindow();

    void* Native() { return m_pDisplay; }  // the Display*

private:
    void* m_pDisplay = nullptr;  // Display*
    unsigned long m_ownWindow = 0;
};

// xdotool key for each key name ("1", "space", "Return"), one tap each, to whatever has the focus
// (XTEST: the whole keyboard sees it).
bool SendKeys(const std::string& display, const std::vector<std::string>& keys);

// The lines of a sanitizer's report (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer)
// among `lines`, from the first line of each report on.
std::vector<std::string> SanitizerReports(const std::vector<std::string>& lines);

// The program: a working copy of bexaro's folder (the executable and sound/) in a temp dir, so a test
// may replace sound/*.wav before starting; stdout and stderr go to files. It runs with the sanitizers'
// options and the repository's leak suppressions (for a sanitizer build of it), and a sanitizer report
// on its stderr fails the test when the Program goes away.
class Program {
public:
    // Copies the folder, under the name `folderName` in the temp dir; call Start after any changes to it.
    explicit Program(const std::string& folderName = "app");
    ~Program();
    const std::string& Folder() const { return m_strFolder; }  // holds bexaro and sound/
    std::string Executable() const;  // the copy in Folder(), under the name of the program under test
    std::string SoundPath(const std::string& name) const { return Folder() + "/sound/" + name; }

    // Starts it with `env` as its whole environment (add XServer and AudioServer variables yourself,
    // or use the helpers below; the sanitizers' options are added unless `env` sets them).
    void Start(const Env& env);
    bool Running();
    pid_t Pid() const;
    void Signal(int sig);
    std::optional<int> WaitExit(double seconds = 10.0);
    void Kill();
    // Resident memory now (VmRSS), in KiB; 0 when it cannot be read.
    long ResidentKiB() const;
    // True when the running program is built with AddressSanitizer (it has libasan mapped).
    bool Sanitized() const;
    std::string Stderr() const;
    std::string Stdout() const;
    // The lines of stderr (without their line breaks).
    std::vector<std::string> StderrLines() const;

private:
    TempDir m_dir;
    std::string m_strFolder;
    std::unique_ptr<Process> m_process;
};

// The environment for a program that plays into the audio server: the base, the audio client
// variables and SDL_AUDIODRIVER=pulseaudio.
Env AudioEnv(const AudioServer& audio);
// The same with no audio server to reach (PULSE_SERVER at a missing socket in `scratchDir`).
Env AudioEnvWithoutServer(const std::string& scratchDir);
// The environment for a run with both servers: DISPLAY, the audio client variables,
// SDL_AUDIODRIVER=pulseaudio, LC_ALL=C.UTF-8.
Env ProgramEnv(const XServer& x, const AudioServer& audio);
// The environment for a run with the X server and no audio server (PULSE_SERVER at a missing socket).
Env ProgramEnvWithoutAudio(const XServer& x, const std::string& scratchDir);

// The path of the bexaro under test, and its folder: $BEXARO_E2E_PROGRAM when set (e.g. a sanitizer
// build of the program, run by these same tests), else the one built with these tests.
std::string ProgramPath();
std::string ProgramFolder();
// What starts it, when it is not run directly: $BEXARO_E2E_LAUNCHER (e.g. scripts/wine-run for the
// Windows build's bexaro.exe), called with the program's path and arguments; "" when unset.
std::string ProgramLauncher();

// Everything a typical test needs, started in order: X server, audio server, recorder (connected),
// program (its window found and viewable). Each member can also be used alone.
struct Session {
    Session() = default;
    // The program's folder under this name (one in another script, say).
    explicit Session(const std::string& programFolderName) : program(programFolderName) {}

    XServer x;
    AudioServer audio;
    std::unique_ptr<Recorder> recorder;
    Program program;
    std::unique_ptr<XClient> client;
    unsigned long window = 0;

    // Starts the recorder, then the program, and waits (up to `windowSeconds`) for its window. False
    // when anything failed.
    bool StartAll(const Env& extraEnv = {}, double windowSeconds = 10.0);
};

template <typename F>
bool WaitUntil(F condition, double seconds) {
    return WaitUntilFn([](void* c) { return (*static_cast<F*>(c))(); }, &condition, seconds);
}

}  // namespace e2e
