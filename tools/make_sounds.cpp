// make_sounds: synthesizes the demo's two sounds into the folder given on the command line.
//   test.wav        a plucked bell tone of half a second with a sharp attack (the one-shot);
//   teststream.wav  32 seconds of music (pad, bass, arpeggio, hi-hat) that loops without a seam.
// Both are 44100 Hz, 16-bit stereo PCM. The output depends on nothing but this code, so every build
// writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int SND_RATE = 44100;
constexpr double SND_PI = 3.14159265358979323846;
constexpr double SND_ONE_SHOT_PEAK = 0.5;  // of full scale, -6 dBFS
constexpr double SND_MUSIC_PEAK = 0.45;    // -6.9 dBFS

// Interleaved stereo in float, scaled and quantized once at the end.
struct StereoTrack {
    std::vector<float> samples;  // L, R, L, R, ...
    size_t Frames() const { return samples.size() / 2; }
};

double NoteHz(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

// Equal-power pan; pan runs from -1 (left) to 1 (right).
void PanGains(double pan, double* pLeft, double* pRight) {
    double angle = (pan + 1.0) * SND_PI / 4.0;
    *pLeft = std::cos(angle);
    *pRight = std::sin(angle);
}

// Adds `value` at frame `frame` of a track that wraps around: a note's tail that runs past the end
// continues at the start, which is what makes the loop seamless.
inline void AddWrapped(StereoTrack* pTrack, size_t frame, double left, double right) {
    size_t nFrames = pTrack->Frames();
    size_t at = (frame % nFrames) * 2;
    pTrack->samples[at] += static_cast<float>(left);
    pTrack->samples[at + 1] += static_cast<float>(right);
}

// A plucked tone: a few harmonics, each decaying faster than the one below it, a 1 ms attack and a
// short release so that it ends at zero.
void AddPluck(StereoTrack* pTrack, size_t startFrame, double hz, double seconds, double level, double pan,
              double decayPerSecond) {
    double gainL, gainR;
    PanGains(pan, &gainL, &gainR);
    const size_t nLength = static_cast<size_t>(seconds * SND_RATE);
    const size_t nAttack = SND_RATE / 1000;
    const size_t nRelease = SND_RATE / 50;
    const double harmonics[] = {1.0, 0.45, 0.22, 0.1};
    for (size_t i = 0; i < nLength; ++i) {
        double t = static_cast<double>(i) / SND_RATE;
        double value = 0.0;
        for (int h = 0; h < 4; ++h) {
            value += harmonics[h] * std::exp(-decayPerSecond * (1.0 + 0.7 * h) * t) *
                     std::sin(2.0 * SND_PI * hz * (h + 1) * t);
        }
        double envelope = 1.0;
        if (i < nAttack) envelope = static_cast<double>(i) / nAttack;
        if (i + nRelease > nLength) envelope *= static_cast<double>(nLength - i) / nRelease;
        value *= envelope * level;
        AddWrapped(pTrack, startFrame + i, value * gainL, value * gainR);
    }
}

// A soft sustained chord tone: two slightly detuned sines with a slow rise and fall.
void AddPad(StereoTrack* pTrack, size_t startFrame, double hz, double seconds, double level, double pan) {
    double gainL, gainR;
    PanGains(pan, &gainL, &gainR);
    const size_t nLength = static_cast<size_t>(seconds * SND_RATE);
    const size_t nEdge = SND_RATE / 4;
    for (size_t i = 0; i < nLength; ++i) {
        double t = static_cast<double>(i) / SND_RATE;
        double envelope = 1.0;
        if (i < nEdge) envelope = static_cast<double>(i) / nEdge;
        if (i + nEdge > nLength) envelope = std::min(envelope, static_cast<double>(nLength - i) / nEdge);
        double value = 0.5 * (std::sin(2.0 * SND_PI * hz * t) + std::sin(2.0 * SND_PI * hz * 1.003 * t));
        value *= envelope * level;
        AddWrapped(pTrack, startFrame + i, value * gainL, value * gainR);
    }
}

// A short hi-hat tick from a fixed pseudo-random sequence (so the bytes never change).
void AddTick(StereoTrack* pTrack, size_t startFrame, double level, uint32_t* pSeed) {
    const size_t nLength = SND_RATE / 20;
    double previous = 0.0;
    for (size_t i = 0; i < nLength; ++i) {
        *pSeed = *pSeed * 1664525u + 1013904223u;
        double noise = static_cast<double>(*pSeed >> 8) / 8388608.0 - 1.0;
        double high = noise - previous;  // first difference: keeps the bright part of the noise
        previous = noise;
        double value = high * level * std::exp(-60.0 * static_cast<double>(i) / SND_RATE);
        AddWrapped(pTrack, startFrame + i, value * 0.8, value);
    }
}

StereoTrack MakeOneShot() {
    StereoTrack track;
    track.samples.assign(static_cast<size_t>(SND_RATE / 2) * 2, 0.0f);
    // A5 with a bell-like inharmonic partial on top of the pluck.
    AddPluck(&track, 0, NoteHz(81), 0.5, 0.8, 0.0, 7.0);
    const size_t nLength = track.Frames();
    // The attack lasts a whole number of samples, the millisecond's rounded down.
    constexpr size_t ATTACK_SAMPLES = SND_RATE / 1000;
    for (size_t i = 0; i < nLength; ++i) {
        double t = static_cast<double>(i) / SND_RATE;
        double fade = static_cast<double>(nLength - i) / nLength;
        double bell = 0.25 * std::exp(-9.0 * t) * std::sin(2.0 * SND_PI * NoteHz(81) * 2.76 * t) * fade;
        if (i < ATTACK_SAMPLES) bell *= static_cast<double>(i) / ATTACK_SAMPLES;
        track.samples[i * 2] += static_cast<float>(bell);
        track.samples[i * 2 + 1] += static_cast<float>(bell);
    }
    return track;
}

// 120 beats a minute, 16 bars of 4/4: 64 beats of 22050 frames, 32 seconds.
StereoTrack MakeMusicLoop() {
    constexpr size_t nBeat = SND_RATE / 2;
    constexpr int nBars = 16;
    StereoTrack track;
    track.samples.assign(nBeat * 4 * nBars * 2, 0.0f);

    // Two bars per chord: Am, F, C, G, Am, F, Dm, E. Root (MIDI) and the chord's other two tones.
    struct Chord {
        int root, third, fifth;
    };
    const Chord chords[8] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62},
                             {57, 60, 64}, {53, 57, 60}, {50, 53, 57}, {52, 56, 59}};
    uint32_t seed = 0x2545F491u;
    for (int c = 0; c < 8; ++c) {
        const Chord& chord = chords[c];
        const size_t chordStart = static_cast<size_t>(c) * 8 * nBeat;
        // Pad: the three chord tones, an octave up, held for both bars and overlapping the next chord.
        const int padNotes[3] = {chord.root + 12, chord.third + 12, chord.fifth + 12};
        const double padPans[3] = {-0.6, 0.0, 0.6};
        for (int n = 0; n < 3; ++n) AddPad(&track, chordStart, NoteHz(padNotes[n]), 4.25, 0.06, padPans[n]);
        // Bass: the root two octaves down on every beat, the fifth on the last beat of each bar.
        for (int beat = 0; beat < 8; ++beat) {
            int note = (beat % 4 == 3) ? chord.fifth - 24 : chord.root - 24;
            if (note < 28) note += 12;
            AddPluck(&track, chordStart + beat * nBeat, NoteHz(note), 0.45, 0.35, 0.0, 5.0);
        }
        // Arpeggio in eighths: up and down the chord over two octaves, swinging from side to side.
        const int pattern[8] = {chord.root,       chord.third, chord.fifth, chord.root + 12,
                                chord.third + 12, chord.fifth, chord.third, chord.root + 12};
        for (int eighth = 0; eighth < 16; ++eighth) {
            double pan = (eighth % 2 == 0) ? -0.35 : 0.35;
            AddPluck(&track, chordStart + eighth * (nBeat / 2), NoteHz(pattern[eighth % 8] + 12), 0.4, 0.16,
                     pan, 9.0);
        }
        // Hi-hat on the off-beats.
        for (int beat = 0; beat < 8; ++beat)
            AddTick(&track, chordStart + beat * nBeat + nBeat / 2, 0.05, &seed);
    }
    return track;
}

// Scales the track so that its peak sits at `peak` of full scale and quantizes it to 16 bits.
std::vector<int16_t> Quantize(const StereoTrack& track, double peak) {
    float maxAbs = 0.0f;
    for (float s : track.samples) maxAbs = std::max(maxAbs, std::fabs(s));
    double scale = maxAbs > 0.0f ? peak * 32767.0 / maxAbs : 0.0;
    std::vector<int16_t> out(track.samples.size());
    for (size_t i = 0; i < out.size(); ++i) {
        double v = std::lround(track.samples[i] * scale);
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

void PutLE(std::string* pOut, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) pOut->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes a canonical RIFF/WAVE file: "fmt " (16-byte PCM) then "data".
bool WriteWave(const std::string& path, const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string bytes;
    bytes.reserve(44 + dataBytes);
    bytes += "RIFF";
    PutLE(&bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    PutLE(&bytes, 16, 4);
    PutLE(&bytes, 1, 2);             // PCM
    PutLE(&bytes, 2, 2);             // channels
    PutLE(&bytes, SND_RATE, 4);      // samples per second
    PutLE(&bytes, SND_RATE * 4, 4);  // bytes per second
    PutLE(&bytes, 4, 2);             // block align
    PutLE(&bytes, 16, 2);            // bits per sample
    bytes += "data";
    PutLE(&bytes, dataBytes, 4);
    for (int16_t s : samples) PutLE(&bytes, static_cast<uint16_t>(s), 2);

    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string temporary = path + ".part";
    FILE* pFile = std::fopen(temporary.c_str(), "wb");
    if (!pFile) {
        std::fprintf(stderr, "make_sounds: cannot write %s\n", temporary.c_str());
        return false;
    }
    bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    bOk = (std::fclose(pFile) == 0) && bOk;
#if defined(_WIN32)
    // Windows' rename does not replace an existing file: a rebuild would fail on the old sounds.
    if (bOk) std::remove(path.c_str());
#endif
    if (!bOk || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds OUTPUT_DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The demo plays both at -1 dB and the one-shot often starts while the music plays: the two
    // peaks together stay below full scale, so the mix never clips.
    bool bOk = WriteWave(dir + "/test.wav", Quantize(MakeOneShot(), SND_ONE_SHOT_PEAK));
    bOk = WriteWave(dir + "/teststream.wav", Quantize(MakeMusicLoop(), SND_MUSIC_PEAK)) && bOk;
    return bOk ? 0 : 1;
}
