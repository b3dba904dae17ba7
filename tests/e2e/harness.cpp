// The end-to-end harness: processes in their own groups, the two servers, the recorder, an X client
// of its own and the program's working copy.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#if !defined(BEXARO_PROGRAM_PATH) || !defined(BEXARO_LSAN_SUPPRESSIONS)
#error "BEXARO_PROGRAM_PATH must name the bexaro executable, BEXARO_LSAN_SUPPRESSIONS the leak suppressions"
#endif

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Seconds on the monotonic clock, so a deadline built from it does not move when the wall clock is
// set. Only differences between two calls mean anything.
double NowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void PollPause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// The result points into `strings`, which is why the parameter is not const: the caller keeps that
// vector alive and unchanged until exec. The closing null is how execvpe finds the end of argv and
// of the environment.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A child gets exactly these entries and inherits nothing from the test's own environment.
// {"LC_ALL", "C"} becomes "LC_ALL=C", and a PATH is added when the caller gave none.
std::vector<std::string> EnvStrings(const Env& env) {
    std::vector<std::string> out;
    bool hasPath = false;
    for (const auto& [key, value] : env) {
        out.push_back(key + "=" + value);
        hasPath = hasPath || key == "PATH";
    }
    if (!hasPath) out.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    return out;
}

// In the child after fork: only async-signal-safe calls, then exec.
[[noreturn]] void ExecChild(const Process::Options& options, char* const* argv, char* const* envp,
                            int stdoutFd, int stderrFd) {
    // The child leads a group of its own, so Process::Kill can reach it and the descendants that
    // stay in the group with one signal to the negative pid.
    setpgid(0, 0);
    // Dies with the test even when the test is killed before its destructors run.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died between fork and prctl, the death signal would never come. A parent other
    // than the one noted before the fork shows that case, and the child leaves with 125.
    if (getppid() != options.parentPid) _exit(125);
    const int devNull = open("/dev/null", O_RDWR);
    // Copies made by dup2 are not close-on-exec, so 0, 1 and 2 survive the exec while the
    // O_CLOEXEC originals close. A negative descriptor sends that stream to /dev/null.
    dup2(devNull, 0);
    dup2(stdoutFd >= 0 ? stdoutFd : devNull, 1);
    dup2(stderrFd >= 0 ? stderrFd : devNull, 2);
    // Done after the standard streams, since one of their source descriptors may itself be 3. When
    // fd3 is already 3, dup2 would change nothing and leave close-on-exec set, so the flag is
    // cleared by hand.
    if (options.fd3 >= 0) {
        if (options.fd3 == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(options.fd3, 3);
    }
    // The exit code tells which step failed: 126 for the working directory, 127 for the exec.
    // _exit skips the exit handlers and stdio buffers that the child copied from the test.
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv, envp);
    _exit(127);
}

// Gives -1 both for an empty path and for a failed open, and ExecChild then uses /dev/null.
// Truncation means that a second process started with the same path begins with an empty file.
int OpenOutput(const std::string& path) {
    if (path.empty()) return -1;
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// A missing file reads as an empty string, not as an error. Read while its writer still runs, the
// text may end in the middle of a line.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

Display* Dpy(void* p) { return static_cast<Display*>(p); }

// Xlib's default handler ends the whole process on an error. Returning instead lets calls that
// wait for a reply fail with their zero status; errors of other requests are dropped silently.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The condition is tried at least once, even with a time of zero. The deadline is looked at only
// between tries, so a slow condition, such as one that runs pactl, can overrun it by its own
// length.
bool WaitUntilFn(bool (*condition)(void*), void* context, double seconds) {
    const double deadline = NowSeconds() + seconds;
    for (;;) {
        if (condition(context)) return true;
        if (NowSeconds() > deadline) return false;
        PollPause();
    }
}

// mkdtemp writes the chosen name over the six X's in place, hence the mutable string. On failure
// m_strPath stays empty, and the destructor then removes nothing.
TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) m_strPath = pattern;
    EXPECT_FALSE(m_strPath.empty()) << "mkdtemp failed: " << std::strerror(errno);
}

// The error_code overload reports a failed removal through `ec`; a filesystem exception leaving a
// destructor would end the test program.
TempDir::~TempDir() {
    std::error_code ec;
    if (!m_strPath.empty()) fs::remove_all(m_strPath, ec);
}

// Strings and pointer arrays are built before the fork, because the child may not allocate
// afterwards: another thread could have held the heap's lock at that moment. A failed exec is not
// seen here; it shows later as exit code 127.
Process::Process(const Options& options) {
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = EnvStrings(options.env);
    std::vector<char*> cArgv = CStrings(argv);
    std::vector<char*> cEnv = CStrings(env);
    const int stdoutFd = OpenOutput(options.stdoutPath);
    const int stderrFd = OpenOutput(options.stderrPath);
    Options childOptions = options;
    childOptions.parentPid = getpid();
    const pid_t pid = fork();
    if (pid == 0) ExecChild(childOptions, cArgv.data(), cEnv.data(), stdoutFd, stderrFd);
    if (stdoutFd >= 0) close(stdoutFd);
    if (stderrFd >= 0) close(stderrFd);
    EXPECT_GT(pid, 0) << "fork failed for " << argv[0];
    if (pid > 0) {
        setpgid(pid, pid);  // also here, so a kill of the group right away cannot miss it
        m_pid = pid;
    }
}

Process::~Process() { Kill(); }

// Asking also reaps: waitpid gives 0 while the child lives and its pid once it has ended. From
// then on m_exit holds the code and the pid is left alone, as the system may hand it out again.
// Death by a signal is 128 plus its number, so SIGKILL (9) gives 137.
bool Process::Running() {
    if (m_pid <= 0 || m_exit) return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return r == 0;
}

// Running() comes first so that an ended child is reaped and its old number is not signalled. A
// child halted by SIGSTOP still counts as running, so a later SIGCONT gets through. The signal
// goes to the child alone, not to its group.
void Process::Signal(int sig) {
    if (Running()) kill(m_pid, sig);
}

// An empty result means that the process was still running at the deadline, or that the fork had
// failed. The process is not touched; callers that want it gone call Kill() next.
std::optional<int> Process::WaitExit(double seconds) {
    WaitUntil([&] { return !Running(); }, seconds);
    return m_exit;
}

// The signal to the group takes descendants too; the second one covers a group that does not
// exist. The wait can block without a limit of its own because SIGKILL cannot be caught or
// ignored.
void Process::Kill() {
    if (m_pid <= 0 || m_exit) return;
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    int status = 0;
    if (waitpid(m_pid, &status, 0) == m_pid)
        m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Output goes to a file, so a command that prints a lot cannot stall on a full pipe while we wait
// for its exit. The code is taken before Kill(), so a command that runs out of time gives -1 and
// not 137, along with what it had printed so far.
CommandResult RunCommand(const std::vector<std::string>& argv, const Env& env, double seconds) {
    TempDir dir("bexaro-cmd");
    const std::string outPath = dir.Path() + "/out";
    Process::Options options;
    options.argv = argv;
    options.env = env;
    options.stdoutPath = outPath;
    Process process(options);
    const std::optional<int> code = process.WaitExit(seconds);
    process.Kill();
    return CommandResult{code ? *code : -1, ReadFile(outPath)};
}

// The start of every helper's environment. Since children inherit nothing, the DISPLAY or
// PULSE_SERVER of the person running the tests stays out unless a caller adds one. An empty PATH
// counts as unset.
Env BaseEnv() {
    const char* path = std::getenv("PATH");
    return Env{{"PATH", path && *path ? path : "/usr/local/bin:/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}};
}

// Xvfb picks a free display itself and reports it through the pipe, which ExecChild puts on
// descriptor 3, so test runs side by side do not fight over a number. The bytes "99\n" become the
// display ":99".
XServer::XServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    Process::Options options;
    options.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x900x24", "-nolisten", "tcp", "-noreset"};
    options.env = BaseEnv();
    options.fd3 = fds[1];
    m_process = std::make_unique<Process>(options);
    // Our copy of the write end must go before the reading starts. With it open, an Xvfb that dies
    // early would never cause an end of file, and the loop below would run to its full 15 seconds.
    close(fds[1]);
    // Xvfb writes its display number when it accepts connections.
    std::string number;
    const double deadline = NowSeconds() + 15.0;
    while (NowSeconds() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The short poll keeps the deadline in view when nothing arrives, and an interrupted poll
        // is just tried again.
        if (poll(&p, 1, 50) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        return;
    }
    m_strDisplay = ":" + number;
}

// SIGTERM first, because the server removes its lock file and socket on an orderly exit; a killed
// one leaves them behind.
XServer::~XServer() {
    if (m_process) {
        m_process->Signal(SIGTERM);
        if (!m_process->WaitExit(5.0)) m_process->Kill();
    }
}

// The daemon and its clients get a home and a runtime directory of their own, the latter with the
// mode 0700 that the XDG rules ask for. With autospawn off, a client that finds the server gone
// does not start another. m_bOk tells of this first start; later calls of Start() report by their
// return value.
AudioServer::AudioServer() : m_dir("bexaro-pulse") {
    fs::create_directories(m_dir.Path() + "/home");
    fs::create_directories(m_dir.Path() + "/run");
    chmod((m_dir.Path() + "/run").c_str(), 0700);
    WriteFile(m_dir.Path() + "/client.conf", "autospawn = no\n");
    m_bOk = Start();
    EXPECT_TRUE(m_bOk) << "the audio server did not start:\n" << ReadFile(m_dir.Path() + "/pulse.log");
}

// A clean stop takes the daemon over a second; nothing is left to save, so it is killed.
AudioServer::~AudioServer() { Kill(); }

// The socket path stays the same for the life of this object, so a client holding these values can
// connect again after Kill() or Stop() and a new Start().
Env AudioServer::ClientEnv() const {
    return Env{{"PULSE_SERVER", "unix:" + m_dir.Path() + "/run/pa.sock"},
               {"PULSE_CLIENTCONFIG", m_dir.Path() + "/client.conf"},
               {"HOME", m_dir.Path() + "/home"},
               {"XDG_RUNTIME_DIR", m_dir.Path() + "/run"}};
}

// A daemon that does not answer, for example after Pause(), can hold this call for up to ten
// seconds, and the exit code is then -1.
CommandResult AudioServer::Pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    Env env = BaseEnv();
    env["LC_ALL"] = "C";
    for (const auto& [key, value] : ClientEnv()) env[key] = value;
    return RunCommand(argv, env, 10.0);
}

// Returns true at once while m_process is set, so a restart has to go through Kill() or Stop(),
// which clear it. Ready means that the process lives and `pactl info` succeeds; a live process
// alone may not have opened its socket yet.
bool AudioServer::Start() {
    if (m_process) return true;
    const std::string run = m_dir.Path() + "/run";
    unlink((run + "/pa.sock").c_str());  // left behind by a killed daemon
    Process::Options options;
    // -n skips the default script, so the two modules given here are the ones loaded at startup.
    // Staying in the foreground keeps the daemon our direct child, whose pid the signals need, and
    // the idle time of -1 keeps it up with no client connected.
    options.argv = {"pulseaudio",
                    "-n",
                    "--daemonize=no",
                    "--system=false",
                    "--exit-idle-time=-1",
                    "--use-pid-file=no",
                    "--realtime=no",
                    "--high-priority=no",
                    "--disable-shm=yes",
                    "--log-target=stderr",
                    "-L",
                    "module-native-protocol-unix socket=" + run + "/pa.sock auth-anonymous=1",
                    "-L",
                    "module-null-sink sink_name=cap rate=44100 channels=2"};
    options.env = BaseEnv();
    options.env["HOME"] = m_dir.Path() + "/home";
    options.env["XDG_RUNTIME_DIR"] = run;
    options.stderrPath = m_dir.Path() + "/pulse.log";
    m_process = std::make_unique<Process>(options);
    return WaitUntil([&] { return m_process->Running() && Pactl({"info"}).exitCode == 0; }, 15.0);
}

void AudioServer::Kill() {
    if (m_process) m_process->Kill();
    m_process.reset();
}

// Unlike Kill(), this leaves the socket and the connections open: clients stay connected to a
// server that has stopped answering.
void AudioServer::Pause() {
    if (m_process) m_process->Signal(SIGSTOP);
}

void AudioServer::Resume() {
    if (m_process) m_process->Signal(SIGCONT);
}

// SIGTERM lets the daemon shut down in order, and after five seconds it is killed. Clearing
// m_process is what allows the next Start().
void AudioServer::Stop() {
    if (!m_process) return;
    m_process->Signal(SIGTERM);
    if (!m_process->WaitExit(5.0)) m_process->Kill();
    m_process.reset();
}

// Records the monitor of the null sink, which carries whatever clients play into it, at the sink's
// own rate and channel count. The constructor does not wait for parec to connect; WaitConnected()
// does.
Recorder::Recorder(const AudioServer& audio) : m_audio(audio), m_dir("bexaro-rec") {
    m_strPath = m_dir.Path() + "/cap.raw";
    Process::Options options;
    options.argv = {"parec",        "--device=cap.monitor", "--format=s16le", "--rate=44100",
                    "--channels=2", "--latency-msec=10",    "--raw"};
    options.env = BaseEnv();
    for (const auto& [key, value] : audio.ClientEnv()) options.env[key] = value;
    options.stdoutPath = m_strPath;
    m_process = std::make_unique<Process>(options);
}

Recorder::~Recorder() { Stop(); }

// pactl lists the recording streams one to a line, so any text means that a recorder is attached.
// A pactl that fails leaves the output empty and counts as not connected yet.
bool Recorder::WaitConnected(double seconds) {
    const bool connected = WaitUntil(
        [&] {
            return !m_audio.Pactl({"list", "short", "source-outputs"}).out.empty();
        },
        seconds);
    if (!connected) return false;
    // An idle null sink renders in long blocks; restarting it makes it follow the recorder's latency.
    m_audio.Pactl({"suspend-sink", "cap", "1"});
    m_audio.Pactl({"suspend-sink", "cap", "0"});
    return true;
}

// A frame is two 16-bit samples, 4 bytes. The division drops a frame that parec has only partly
// written: 10 bytes give 10 / 4 * 2 = 4 samples. The little-endian bytes are copied as they are,
// so the host must be little-endian too.
StereoRecording Recorder::Read() const {
    const std::string bytes = ReadFile(m_strPath);
    StereoRecording recording;
    recording.samples.resize(bytes.size() / 4 * 2);
    std::memcpy(recording.samples.data(), bytes.data(), recording.samples.size() * sizeof(int16_t));
    return recording;
}

// Looks at the file's size without reading it, so it is cheap to poll. 176400 bytes are 44100
// frames, one second of sound; a file not there yet counts as 0.
size_t Recorder::FramesSoFar() const {
    std::error_code ec;
    const auto size = fs::file_size(m_strPath, ec);
    return ec ? 0 : static_cast<size_t>(size / 4);
}

// Can be called again without effect, as the destructor does. The capture file stays until m_dir
// goes, so Read() works after a stop.
void Recorder::Stop() {
    if (!m_process) return;
    m_process->Signal(SIGTERM);
    if (!m_process->WaitExit(3.0)) m_process->Kill();
    m_process.reset();
}

XClient::XClient(const std::string& display) {
    XSetErrorHandler(IgnoreXErrors);  // windows may go away while we look at them
    m_pDisplay = XOpenDisplay(display.c_str());
    EXPECT_NE(m_pDisplay, nullptr) << "cannot open " << display;
}

XClient::~XClient() {
    if (!m_pDisplay) return;
    if (m_ownWindow) XDestroyWindow(Dpy(m_pDisplay), m_ownWindow);
    XCloseDisplay(Dpy(m_pDisplay));
}

std::string XClient::Name(unsigned long window) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(Dpy(m_pDisplay), window, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

// Looks only at direct children of the root, where top-level windows sit as long as no window
// manager wraps them in frames. The name must match exactly; 0 means that none appeared in time.
unsigned long XClient::FindWindow(const std::string& name, double seconds) {
    if (!m_pDisplay) return 0;
    Display* dpy = Dpy(m_pDisplay);
    unsigned long found = 0;
    WaitUntil(
        [&] {
            Window root, parent, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return false;
            for (unsigned i = 0; i < count && !found; ++i)
                if (Name(children[i]) == name) found = children[i];
            if (children) XFree(children);
            return found != 0;
        },
        seconds);
    return found;
}

// Viewable is more than mapped: the ancestors must be mapped as well. X refuses the input focus to
// a window that is not viewable, and IgnoreXErrors would hide that refusal.
bool XClient::WaitViewable(unsigned long window, double seconds) {
    return WaitUntil(
        [&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(Dpy(m_pDisplay), window, &attributes) &&
                   attributes.map_state == IsViewable;
        },
        seconds);
}

// Xlib allocates both strings of the hint, so both are freed though one is used. A window that is
// gone or has no class gives an empty string.
std::string XClient::ClassName(unsigned long window) {
    XClassHint hint{};
    std::string out;
    if (XGetClassHint(Dpy(m_pDisplay), window, &hint)) {
        if (hint.res_class) out = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return out;
}

std::string XClient::InstanceName(unsigned long window) {
    XClassHint hint{};
    std::string out;
    if (XGetClassHint(Dpy(m_pDisplay), window, &hint)) {
        if (hint.res_name) out = hint.res_name;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return out;
}

// The attributes hold a position relative to the parent, so the window's origin is translated to
// root coordinates, which Screenshot() needs. A window that is gone gives all zeros.
XClient::Geometry XClient::GetGeometry(unsigned long window) {
    Display* dpy = Dpy(m_pDisplay);
    Geometry g{0, 0, 0, 0};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes)) return g;
    g.width = attributes.width;
    g.height = attributes.height;
    Window child;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
    return g;
}

// Fixed means that both limits are present and equal: 640x480 as minimum and maximum passes, a
// minimum alone does not. The outputs are written only when the result is true.
bool XClient::HasFixedSizeHints(unsigned long window, int* width, int* height) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(Dpy(m_pDisplay), window, &hints, &supplied)) return false;
    if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize)) return false;
    if (hints.min_width != hints.max_width || hints.min_height != hints.max_height) return false;
    *width = hints.min_width;
    *height = hints.min_height;
    return true;
}

// Sends the request a window manager makes when the user closes a window. The server destroys
// nothing; the program must read the message and act on it. With an empty event mask it goes to
// the client that created the window.
void XClient::SendDeleteWindow(unsigned long window) {
    Display* dpy = Dpy(m_pDisplay);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &event);
    XSync(dpy, False);
}

// After XSync the server has handled the request, but the program may not have repainted yet, so
// callers wait for the picture they expect.
void XClient::Resize(unsigned long window, int width, int height) {
    XResizeWindow(Dpy(m_pDisplay), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(Dpy(m_pDisplay), False);
}

// Every channel must be strictly below the threshold: with 60, (59, 59, 59) is dark and (60, 0, 0)
// is not. Points outside the image are not dark.
bool XClient::Image::Dark(int x, int y, int threshold) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return p[0] < threshold && p[1] < threshold && p[2] < threshold;
}

// The weights add up to 10, so the result stays within 255; pure green gives 255 * 6 / 10 = 153.
// Outside the image it is 0, the same as black, so callers keep their coordinates inside.
uint8_t XClient::Image::Luma(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<uint8_t>((p[0] * 3 + p[1] * 6 + p[2]) / 10);
}

// Reads the root window at the place of `window`, so another window lying over it shows up in the
// picture. If the window is gone or part of it lies off the screen, the image comes back unfilled.
XClient::Image XClient::Screenshot(unsigned long window) {
    Display* dpy = Dpy(m_pDisplay);
    Image image;
    XSync(dpy, False);
    const Geometry g = GetGeometry(window);
    if (g.width <= 0 || g.height <= 0) return image;
    XImage* x = XGetImage(dpy, DefaultRootWindow(dpy), g.x, g.y, static_cast<unsigned>(g.width),
                          static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    if (!x) return image;
    image.width = g.width;
    image.height = g.height;
    image.rgb.resize(static_cast<size_t>(g.width) * g.height * 3);
    for (int yy = 0; yy < g.height; ++yy) {
        for (int xx = 0; xx < g.width; ++xx) {
            const unsigned long pixel = XGetPixel(x, xx, yy);
            uint8_t* p = &image.rgb[(static_cast<size_t>(yy) * g.width + xx) * 3];
            // Each mask says where its channel lies: with a red mask of 0xff0000 the shift is 16,
            // and pixel 0x336699 gives 0x33. Channels are taken to be 8 bits wide, as on the
            // 24-bit screen XServer asks for.
            p[0] = static_cast<uint8_t>((pixel & x->red_mask) >> __builtin_ctzl(x->red_mask));
            p[1] = static_cast<uint8_t>((pixel & x->green_mask) >> __builtin_ctzl(x->green_mask));
            p[2] = static_cast<uint8_t>((pixel & x->blue_mask) >> __builtin_ctzl(x->blue_mask));
        }
    }
    XDestroyImage(x);
    return image;
}

// A stream that failed to open stays failed through the writes, so the one test at the end covers
// opening and writing.
bool XClient::SavePpm(const Image& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()),
              static_cast<std::streamsize>(image.rgb.size()));
    return static_cast<bool>(out);
}

// The window is made on first use, then kept until the destructor. At 1500, 800 with a size of 60
// it still fits the 1600x900 screen. It must be viewable before Focus() can succeed.
unsigned long XClient::FocusOwnWindow() {
    Display* dpy = Dpy(m_pDisplay);
    if (!m_ownWindow) {
        // Out of the way of the program's window, so screenshots of it stay clean.
        m_ownWindow = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 1500, 800, 60, 60, 0, 0, 0);
        XStoreName(dpy, m_ownWindow, "bexaro-e2e focus");
        XMapWindow(dpy, m_ownWindow);
        XSync(dpy, False);
        WaitViewable(m_ownWindow, 5.0);
    }
    Focus(m_ownWindow);
    return m_ownWindow;
}

// The sync matters because xdotool uses a connection of its own: without it, keys sent next could
// arrive before the focus has moved.
void XClient::Focus(unsigned long window) {
    XSetInputFocus(Dpy(m_pDisplay), window, RevertToParent, CurrentTime);
    XSync(Dpy(m_pDisplay), False);
}

unsigned long XClient::FocusedWindow() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(Dpy(m_pDisplay), &focus, &revert);
    return focus;
}

// With no window named, xdotool makes key events as a keyboard would, so they go to whichever
// window has the focus. True means that the keys were sent, not that the program has handled them.
// The ten seconds cover the whole list.
bool SendKeys(const std::string& display, const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"xdotool", "key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    Env env = BaseEnv();
    env["DISPLAY"] = display;
    return RunCommand(argv, env, 10.0).exitCode == 0;
}

// The environment variable lets the same tests run another build; an empty value counts as unset.
std::string ProgramPath() {
    const char* path = std::getenv("BEXARO_E2E_PROGRAM");
    return path && *path ? path : BEXARO_PROGRAM_PATH;
}
std::string ProgramFolder() { return fs::path(ProgramPath()).parent_path().string(); }
std::string ProgramLauncher() {
    const char* path = std::getenv("BEXARO_E2E_LAUNCHER");
    return path ? path : "";
}

// Works on a copy in a temporary folder, so a test can change the sounds without touching the
// build's own. m_strFolder is built from m_dir, so the class must declare m_dir first.
Program::Program(const std::string& folderName)
    : m_dir("bexaro-run"), m_strFolder(m_dir.Path() + "/" + folderName) {
    fs::create_directories(Folder() + "/sound");
    fs::create_directories(m_dir.Path() + "/logs");
    std::error_code ec;
    fs::copy_file(ProgramPath(), Executable(), fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "cannot copy " << ProgramPath() << ": " << ec.message();
    const fs::path sounds = fs::path(ProgramFolder()) / "sound";
    if (fs::is_directory(sounds)) {
        for (const auto& entry : fs::directory_iterator(sounds))
            fs::copy_file(entry.path(), Folder() + "/sound/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing, ec);
    }
}

// Every test that starts a program thus fails on a sanitizer report without checking for one
// itself. Kill() comes first so that stderr is complete, and the log folder still exists here
// because members are destroyed after this body. Leaks are reported at a normal exit, so a killed
// program adds none.
Program::~Program() {
    Kill();
    if (!m_process) return;
    const std::vector<std::string> reports = SanitizerReports(StderrLines());
    if (reports.empty()) return;
    std::string text;
    for (const std::string& line : reports) text += line + "\n";
    ADD_FAILURE() << "the program's stderr holds a sanitizer report:\n" << text;
}

std::string Program::Executable() const {
    return Folder() + "/" + fs::path(ProgramPath()).filename().string();
}

void Program::Start(const Env& env) {
    Process::Options options;
    options.argv = {Executable()};
    // A launcher takes the first place and gets the program's path as its argument. Pid() is then
    // the launcher's, and stands for the program only if the launcher replaces itself by exec.
    if (!ProgramLauncher().empty()) options.argv.insert(options.argv.begin(), ProgramLauncher());
    options.env = env;
    // For a sanitizer build of the program (a normal one ignores them): reports on stderr, where
    // ~Program finds them, and the leaks of third-party libraries suppressed.
    options.env.emplace("ASAN_OPTIONS", "detect_leaks=1");
    // emplace keeps a value the caller has already put into `env`, so a test can bring its own
    // options.
    options.env.emplace("LSAN_OPTIONS", "suppressions=" BEXARO_LSAN_SUPPRESSIONS ":print_suppressions=0");
    options.env.emplace("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1");
    options.workingDir = m_dir.Path() + "/logs";  // not the program's folder: it must find its sounds itself
    options.stdoutPath = m_dir.Path() + "/logs/stdout.txt";
    options.stderrPath = m_dir.Path() + "/logs/stderr.txt";
    m_process = std::make_unique<Process>(options);
}

bool Program::Running() { return m_process && m_process->Running(); }
pid_t Program::Pid() const { return m_process ? m_process->Pid() : -1; }
void Program::Signal(int sig) {
    if (m_process) m_process->Signal(sig);
}
// Empty both for a program never started and for one still running at the deadline.
std::optional<int> Program::WaitExit(double seconds) {
    return m_process ? m_process->WaitExit(seconds) : std::nullopt;
}
void Program::Kill() {
    if (m_process) m_process->Kill();
}
std::string Program::Stderr() const { return ReadFile(m_dir.Path() + "/logs/stderr.txt"); }
std::string Program::Stdout() const { return ReadFile(m_dir.Path() + "/logs/stdout.txt"); }

// From "VmRSS:     5120 kB" the first 6 characters are skipped; atol passes over the blanks and
// stops at the unit, giving 5120. A process that has ended has no such line and gives 0, so check
// Running() before trusting a difference.
long Program::ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(Pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Finds the shared AddressSanitizer runtime among the files mapped by the live process. Ask while
// the program runs: after its end the map is empty and the answer is false.
bool Program::Sanitized() const {
    return ReadFile("/proc/" + std::to_string(Pid()) + "/maps").find("/libasan.so") != std::string::npos;
}

// A report spans many lines, so everything from the first match to the end is returned: a match at
// index 3 of 10 lines gives 7. The marks are searched anywhere in a line, since a process number
// or a source position stands before them.
std::vector<std::string> SanitizerReports(const std::vector<std::string>& lines) {
    static const char* const kStarts[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                          "WARNING: AddressSanitizer", " runtime error: "};
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const char* start : kStarts) {
            if (lines[i].find(start) != std::string::npos)
                return std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.end());
        }
    }
    return {};
}

std::vector<std::string> Program::StderrLines() const {
    std::vector<std::string> lines;
    std::stringstream ss(Stderr());
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

// Naming the driver keeps SDL from falling back to another one when the server cannot be reached.
Env AudioEnv(const AudioServer& audio) {
    Env env = BaseEnv();
    for (const auto& [key, value] : audio.ClientEnv()) env[key] = value;
    env["SDL_AUDIODRIVER"] = "pulseaudio";
    return env;
}

// The socket named here is never created, so connecting fails, and with autospawn off no daemon is
// started to fill the gap. `scratchDir` must exist and last as long as the program that uses it.
Env AudioEnvWithoutServer(const std::string& scratchDir) {
    WriteFile(scratchDir + "/client.conf", "autospawn = no\n");
    Env env = BaseEnv();
    env["PULSE_SERVER"] = "unix:" + scratchDir + "/missing.sock";
    env["PULSE_CLIENTCONFIG"] = scratchDir + "/client.conf";
    env["HOME"] = scratchDir;
    env["XDG_RUNTIME_DIR"] = scratchDir;
    env["SDL_AUDIODRIVER"] = "pulseaudio";
    return env;
}

Env ProgramEnv(const XServer& x, const AudioServer& audio) {
    Env env = AudioEnv(audio);
    env["DISPLAY"] = x.Display();
    return env;
}

Env ProgramEnvWithoutAudio(const XServer& x, const std::string& scratchDir) {
    Env env = AudioEnvWithoutServer(scratchDir);
    env["DISPLAY"] = x.Display();
    return env;
}

// The recorder is connected before the program starts, so the first sounds are captured too.
// extraEnv goes in last and wins over the defaults. When this returns true the window is viewable
// and can take the focus.
bool Session::StartAll(const Env& extraEnv, double windowSeconds) {
    if (!x.Ok() || !audio.Ok()) return false;
    recorder = std::make_unique<Recorder>(audio);
    if (!recorder->WaitConnected()) {
        ADD_FAILURE() << "the recorder did not connect";
        return false;
    }
    Env env = ProgramEnv(x, audio);
    for (const auto& [key, value] : extraEnv) env[key] = value;
    program.Start(env);
    client = std::make_unique<XClient>(x.Display());
    if (!client->Ok()) return false;
    window = client->FindWindow("bexaro", windowSeconds);
    if (!window || !client->WaitViewable(window)) {
        ADD_FAILURE() << "no window of bexaro; its stderr:\n" << program.Stderr();
        return false;
    }
    return true;
}

}  // namespace e2e
