// Measures how soon a player is heard: from the moment a player is started to the first sound of its
// file on the null sink's monitor, recorded in reads of 32 frames, for bexaro-play beside paplay and
// sox's play in one run (each in turn, `--runs` times, on one private PulseAudio). Not a test: it
// prints figures.
//
//   measure_first_sound [--runs N] [--player PATH] [--env NAME=VALUE]...
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/measure/small_read_recorder.h"
#include "tests/e2e/player_run.h"

namespace {

using measure::kRate;
using measure::MonotonicSeconds;
using measure::Onset;
using measure::Percentile;
using measure::SmallReadRecorder;
using measure::WaitFor;

struct Peer {
    const char* name;
    std::vector<std::string> argv;  // the file's path is added last
    std::vector<double> delays;     // seconds from the start to the first sound
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::string player = player_e2e::PlayerPath();
    std::vector<std::string> extraEnv;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--player" && i + 1 < argc) {
            player = argv[++i];
        } else if (a == "--env" && i + 1 < argc) {
            extraEnv.push_back(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: measure_first_sound [--runs N] [--player PATH] [--env NAME=VALUE]...\n");
            return 2;
        }
    }
    e2e::AudioServer audio;
    if (!audio.Ok()) return 1;
    for (const auto& [k, v] : audio.ClientEnv()) setenv(k.c_str(), v.c_str(), 1);  // for the recorder
    e2e::TempDir dir("bexaro-first-sound");
    const std::string file = dir.Path() + "/tone.wav";
    player_e2e::WriteBytes(file, player_e2e::ToneWave(0.3));  // full level from its first frame
    SmallReadRecorder rec;
    if (!rec.Start()) return 1;
    // An idle null sink renders in blocks of up to 2 s: restarted, it renders at the recorder's pace.
    if (!WaitFor([&] { return rec.Frames() > 0; }, 5.0)) return 1;
    audio.Pactl({"suspend-sink", "cap", "1"});
    audio.Pactl({"suspend-sink", "cap", "0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    e2e::Env env = e2e::AudioEnv(audio);
    for (const std::string& nv : extraEnv) env[nv.substr(0, nv.find('='))] = nv.substr(nv.find('=') + 1);
    env["AUDIODRIVER"] = "pulseaudio";  // sox's play
    std::vector<Peer> peers = {
        {"bexaro-play", {player}, {}}, {"paplay", {"paplay"}, {}}, {"sox play", {"play", "-q"}, {}}};
    for (int run = 0; run < runs; ++run) {
        for (Peer& peer : peers) {
            e2e::Process::Options options;
            options.argv = peer.argv;
            options.argv.push_back(file);
            options.env = env;
            const double started = MonotonicSeconds();
            const size_t from = rec.Frames();
            e2e::Process process(options);
            std::optional<size_t> onset;
            WaitFor([&] { return (onset = Onset(rec, from, rec.Frames(), 1600)).has_value(); }, 5.0);
            process.WaitExit(10.0);
            if (!onset) {
                std::printf("%s, run %d: not heard\n", peer.name, run + 1);
                continue;
            }
            const double heard = rec.Start0() + static_cast<double>(*onset) / kRate;
            peer.delays.push_back(heard - started);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // silence between the runs
        }
    }
    for (const Peer& peer : peers) {
        std::printf("%-12s first sound after its start, %zu runs: min %.0f ms, median %.0f ms, max %.0f ms\n",
                    peer.name, peer.delays.size(), 1000.0 * Percentile(peer.delays, 0.0),
                    1000.0 * Percentile(peer.delays, 0.5), 1000.0 * Percentile(peer.delays, 1.0));
    }
    return 0;
}
