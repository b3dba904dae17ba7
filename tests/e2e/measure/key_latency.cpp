// Measures the real demo: key 1 to sound, and the dropouts of its stream. Starts its own Xvfb and
// PulseAudio (the end-to-end harness), records the null sink's monitor in-process in reads of 32
// frames, sends key 1 through XTest from inside this process (no tool started per key) and finds
// each press's onset in the recording; then plays a continuous tone through the stream and counts
// the gaps in it. Not a test: it prints figures.
//
//   measure_key_latency [--presses N] [--runs R] [--stream-seconds S] [--program PATH]
//                       [--env NAME=VALUE]... [--server-nice N] [--rt N] [--stream-read-frames N]
// --rt N: real-time round-robin scheduling at priority N for the audio server's threads and the
// program's audio thread ("bexaro-audio"), as rtkit grants them on a desktop.
#include <dirent.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/demo_run.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/measure/small_read_recorder.h"
// After GoogleTest's headers (through the harness): Xlib defines None, Bool and the like.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using demo_e2e::MonotonicSeconds;
using measure::kRate;
using measure::kReadFrames;
using measure::Onset;
using measure::Percentile;
using measure::SmallReadRecorder;
using measure::WaitFor;

// A continuous 1 kHz tone at -6 dBFS whose loop joins without a seam (a whole number of cycles).
std::vector<int16_t> LoopTone(double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kRate) / 441 * 441;
    std::vector<int16_t> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * i / kRate)));
        s[2 * i] = s[2 * i + 1] = v;
    }
    return s;
}

// Gaps in a steady tone: runs of at least 8 frames whose left samples all stay within +-64. The
// first few are listed on stdout (where, in seconds from `from`, and how long, in frames).
int CountGaps(const std::vector<int16_t>& s, size_t* pLongest) {
    int gaps = 0;
    size_t run = 0;
    *pLongest = 0;
    for (size_t i = 0; i <= s.size() / 2; ++i) {
        if (i < s.size() / 2 && std::abs(static_cast<int>(s[2 * i])) <= 64) {
            if (++run == 8) ++gaps;
            *pLongest = std::max(*pLongest, run);
            continue;
        }
        if (run >= 8 && gaps <= 10)
            std::printf("  gap at %.3f s: %zu frames\n", static_cast<double>(i - run) / kRate, run);
        run = 0;
    }
    return gaps;
}

// The threads of the audio server listening on `socket`.
std::vector<pid_t> ServerThreads(const std::string& socket) {
    std::vector<pid_t> threads;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        FILE* f = std::fopen(("/proc/" + pid + "/cmdline").c_str(), "rb");
        if (!f) continue;
        std::string cmdline;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) cmdline.append(buf, n);
        std::fclose(f);
        if (cmdline.rfind("pulseaudio", 0) != 0 || cmdline.find(socket) == std::string::npos) continue;
        DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
        while (dirent* t = tasks ? readdir(tasks) : nullptr)
            if (t->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(t->d_name)));
        if (tasks) closedir(tasks);
    }
    if (proc) closedir(proc);
    return threads;
}

// Gives every thread of the audio server the nice value `nice`, as a desktop runs its audio server
// (PulseAudio asks for -11 when it may). Nice values weigh only within a session's scheduling group.
void ReniceServer(const std::string& socket, int nice) {
    for (pid_t tid : ServerThreads(socket)) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

// Round-robin real-time scheduling at `priority` for one thread.
void MakeRealTime(pid_t tid, int priority) {
    sched_param p{};
    p.sched_priority = priority;
    if (sched_setscheduler(tid, SCHED_RR, &p) != 0) std::fprintf(stderr, "no real time for %d\n", tid);
}

// The program's threads named `name`.
std::vector<pid_t> ThreadsNamed(pid_t pid, const std::string& name) {
    std::vector<pid_t> found;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    while (dirent* t = tasks ? readdir(tasks) : nullptr) {
        if (t->d_name[0] == '.') continue;
        FILE* f = std::fopen((dir + "/" + t->d_name + "/comm").c_str(), "r");
        char comm[64] = {};
        if (f && std::fgets(comm, sizeof(comm), f) && std::string(comm) == name + "\n")
            found.push_back(static_cast<pid_t>(std::atoi(t->d_name)));
        if (f) std::fclose(f);
    }
    if (tasks) closedir(tasks);
    return found;
}

std::string ThreadsOf(pid_t pid) {
    e2e::CommandResult r = e2e::RunCommand(
        {"ps", "-L", "-o", "tid=,cls=,rtprio=,ni=,comm=", "-p", std::to_string(pid)}, e2e::BaseEnv());
    return r.out;
}

}  // namespace

int main(int argc, char** argv) {
    int presses = 30, runs = 3;
    double streamSeconds = 60.0;
    std::vector<std::string> extraEnv;  // NAME=VALUE for the program
    std::optional<int> serverNice;
    std::optional<int> realTime;
    size_t streamReadFrames = kReadFrames;  // the stream's recorder: small reads make the sink render often
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--presses")
            presses = std::atoi(argv[i + 1]);
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (a == "--stream-seconds")
            streamSeconds = std::atof(argv[i + 1]);
        else if (a == "--program")
            setenv("BEXARO_E2E_PROGRAM", argv[i + 1], 1);
        else if (a == "--env")
            extraEnv.push_back(argv[i + 1]);
        else if (a == "--server-nice")
            serverNice = std::atoi(argv[i + 1]);
        else if (a == "--rt")
            realTime = std::atoi(argv[i + 1]);
        else if (a == "--stream-read-frames")
            streamReadFrames = static_cast<size_t>(std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<double> all;
    for (int run = 0; run < runs; ++run) {
        e2e::XServer x;
        e2e::AudioServer audio;
        if (!x.Ok() || !audio.Ok()) return 1;
        for (const auto& [k, v] : audio.ClientEnv()) setenv(k.c_str(), v.c_str(), 1);
        const std::string socket = audio.ClientEnv()["PULSE_SERVER"].substr(5);  // past "unix:"
        if (serverNice) ReniceServer(socket, *serverNice);
        if (realTime)
            for (pid_t tid : ServerThreads(socket)) MakeRealTime(tid, *realTime);
        e2e::Program program;
        demo_e2e::WriteStereoWave(program.SoundPath("test.wav"), demo_e2e::ToneSamples(0.2));
        demo_e2e::WriteStereoWave(program.SoundPath("teststream.wav"), LoopTone(10.0));
        SmallReadRecorder rec;
        if (!rec.Start()) return 1;
        audio.Pactl({"suspend-sink", "cap", "1"});
        audio.Pactl({"suspend-sink", "cap", "0"});
        e2e::Env env = e2e::ProgramEnv(x, audio);
        for (const std::string& nv : extraEnv) env[nv.substr(0, nv.find('='))] = nv.substr(nv.find('=') + 1);
        program.Start(env);
        e2e::XClient client(x.Display());
        unsigned long window = client.FindWindow("bexaro");
        if (window == 0 || !client.WaitViewable(window) || !demo_e2e::WaitOutputConnected(audio)) {
            std::fprintf(stderr, "the program did not start:\n%s\n", program.Stderr().c_str());
            return 1;
        }
        if (realTime) {
            const std::vector<pid_t> audioThreads = ThreadsNamed(program.Pid(), "bexaro-audio");
            if (audioThreads.empty()) std::fprintf(stderr, "the program has no thread bexaro-audio\n");
            for (pid_t tid : audioThreads) MakeRealTime(tid, *realTime);
        }
        Display* dpy = XOpenDisplay(x.Display().c_str());
        const KeyCode one = XKeysymToKeycode(dpy, XK_1);
        const KeyCode space = XKeysymToKeycode(dpy, XK_space);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle: the output's start
        std::vector<double> latencies;
        for (int p = 0; p < presses; ++p) {
            const double sent = MonotonicSeconds();
            XTestFakeKeyEvent(dpy, one, True, 0);
            XFlush(dpy);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            XTestFakeKeyEvent(dpy, one, False, 0);
            XFlush(dpy);
            const size_t from =
                static_cast<size_t>(std::max(0.0, (sent - rec.Start0()) * kRate - 2 * kReadFrames));
            std::optional<size_t> onset;
            WaitFor([&] { return (onset = Onset(rec, from, rec.Frames(), 1600)).has_value(); }, 0.5);
            if (onset) {
                const double at = rec.Start0() + static_cast<double>(*onset) / kRate;
                latencies.push_back((at - sent) * 1000.0);
            } else {
                std::printf("press %d: no onset\n", p);
            }
            // The 0.2 s tone ends, then a little silence before the next press.
            std::this_thread::sleep_for(std::chrono::milliseconds(400 + (p * 37) % 50));
        }
        std::printf(
            "run %d: key 1 to sound, ms: median %.1f  min %.1f  p25 %.1f  p75 %.1f  max %.1f  (%zu "
            "presses)\n",
            run, Percentile(latencies, 0.5), Percentile(latencies, 0.0), Percentile(latencies, 0.25),
            Percentile(latencies, 0.75), Percentile(latencies, 1.0), latencies.size());
        all.insert(all.end(), latencies.begin(), latencies.end());
        if (run == runs - 1 && streamSeconds > 0) {
            std::printf("threads of the program (tid class rtprio nice name):\n%s",
                        ThreadsOf(program.Pid()).c_str());
            SmallReadRecorder streamRec(streamReadFrames);
            if (streamReadFrames != kReadFrames) {
                rec.Stop();
                if (!streamRec.Start()) return 1;
            }
            SmallReadRecorder& srec = streamReadFrames != kReadFrames ? streamRec : rec;
            const size_t start = srec.Frames();
            XTestFakeKeyEvent(dpy, space, True, 0);
            XFlush(dpy);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            XTestFakeKeyEvent(dpy, space, False, 0);
            XFlush(dpy);
            std::optional<size_t> onset;
            WaitFor([&] { return (onset = Onset(srec, start, srec.Frames(), 1600)).has_value(); }, 2.0);
            if (!onset) {
                std::printf("stream: no sound\n");
            } else {
                const size_t begin = *onset + kRate / 100;
                const size_t end = begin + static_cast<size_t>(streamSeconds * kRate);
                WaitFor([&] { return srec.Frames() >= end; }, streamSeconds + 10.0);
                size_t longest = 0;
                const int gaps = CountGaps(srec.Samples(begin, end), &longest);
                std::printf("stream: %.0f s recorded, %d dropouts (longest gap %zu frames)\n", streamSeconds,
                            gaps, gaps ? longest : 0);
            }
        }
        XCloseDisplay(dpy);
        client.SendDeleteWindow(window);
        program.WaitExit(10.0);
        for (const std::string& line : program.StderrLines())  // the output's own notes
            if (line.rfind("bexaro: the audio output", 0) == 0)
                std::printf("run %d: %s\n", run, line.c_str());
        rec.Stop();
    }
    std::printf(
        "all runs: key 1 to sound, ms: median %.1f  min %.1f  p25 %.1f  p75 %.1f  max %.1f  (%zu presses)\n",
        Percentile(all, 0.5), Percentile(all, 0.0), Percentile(all, 0.25), Percentile(all, 0.75),
        Percentile(all, 1.0), all.size());
    return 0;
}
