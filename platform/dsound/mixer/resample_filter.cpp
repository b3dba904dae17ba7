// The resampler's filter tables: design, the ladder of steps, and making each table once.
#include "platform/dsound/mixer/resample_filter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace dsound {

namespace {

constexpr int kLevelsPerOctave = 16;  // the nearest cuts off within 2.2% of the output's Nyquist frequency
constexpr int kMaxLevel = 6 * kLevelsPerOctave;  // 64 source frames per output frame
constexpr double kKaiserBeta = 9.0;              // about 90 dB down in the stop band
constexpr DWORD kBasePhaseBits = 12;             // the phase's rounding error stays below -90 dB at 1 kHz
constexpr double kFullBandStep = 1.25;           // up to this step the base taps serve

// The level of a step: 0 up to one frame, then the nearest 1/16 octave.
int LevelOf(uint64_t step) {
    constexpr uint64_t kOne = uint64_t{1} << 32;
    if (step <= kOne) return 0;
    const double octaves = std::log2(static_cast<double>(step) / static_cast<double>(kOne));
    return std::clamp(static_cast<int>(std::lround(octaves * kLevelsPerOctave)), 0, kMaxLevel);
}

// The modified Bessel function I0 to about 2e-7 of its value (Abramowitz and Stegun 9.8.1, 9.8.2):
// plenty for float coefficients, and quick enough to design a table in a few milliseconds.
double BesselI0(double x) {
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return 1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / x;
    return std::exp(x) / std::sqrt(x) *
           (0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 +
            t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

struct OwnedFilter {
    ResampleFilter filter;
    float* memory;
    ~OwnedFilter() { std::free(memory); }
};

// A sinc cut off at `cutoff` cycles per source frame under a Kaiser window `taps` frames wide; each
// phase's row sums to one, so that a constant stays exactly constant at every phase.
std::unique_ptr<OwnedFilter> Design(int level) {
    const double scale = std::exp2(static_cast<double>(level) / kLevelsPerOctave);
    const double cutoff = 0.5 / scale;
    // The transition band is 0.19 of the output's rate wide at one frame, and widens with the step up
    // to 0.23 at 1.25 frames (32 taps narrow the band, they do not grow); wider steps have taps in
    // proportion, so that it stays 0.23. Then nothing aliases below 0.37 of the output's rate (16 kHz
    // at 44100 Hz, the level's rounding of the cut-off included), and up to 0.41 of it (18 kHz) the
    // level is within 0.1 dB (0.02 dB measured).
    const double growth = std::max(1.0, scale / kFullBandStep);
    const DWORD taps = std::min<DWORD>(RESAMPLE_MAX_TAPS, (static_cast<DWORD>(std::ceil(RESAMPLE_BASE_TAPS * growth)) + 7) & ~7u);
    // A wider step reads a narrower band: its phase error counts for less, so fewer phases do.
    const DWORD phaseBits = kBasePhaseBits - std::min<DWORD>(6, static_cast<DWORD>(std::floor(std::log2(scale))));
    const size_t phases = (size_t{1} << phaseBits) + 1;
    auto owned = std::make_unique<OwnedFilter>();
    owned->memory = static_cast<float*>(std::aligned_alloc(32, phases * taps * sizeof(float)));
    if (owned->memory == nullptr) std::abort();
    const double half = taps / 2.0;
    const double i0Beta = BesselI0(kKaiserBeta);
    std::vector<double> row(taps);
    const size_t last = phases - 1;
    // Row `last - p` is row p backwards: only the first half of the phases is computed.
    for (size_t p = 0; p <= last / 2; ++p) {
        const double frac = static_cast<double>(p) / static_cast<double>(last);
        double sum = 0.0;
        for (DWORD k = 0; k < taps; ++k) {
            const double t = static_cast<double>(k) - (half - 1.0) - frac;  // frame minus position
            const double x = 2.0 * cutoff * t;
            const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double u = t / half;
            const double window = u * u < 1.0 ? BesselI0(kKaiserBeta * std::sqrt(1.0 - u * u)) / i0Beta : 0.0;
            row[k] = sinc * window;
            sum += row[k];
        }
        for (DWORD k = 0; k < taps; ++k) {
            const float c = static_cast<float>(row[k] / sum);
            owned->memory[p * taps + k] = c;
            owned->memory[(last - p) * taps + (taps - 1 - k)] = c;
        }
    }
    owned->filter = ResampleFilter{taps, phaseBits, owned->memory};
    return owned;
}

class Ladder {
public:
    Ladder() {
        m_made[0] = Design(0);
        m_levels[0].store(&m_made[0]->filter, std::memory_order_release);
    }

    void Prepare(int level) {
        if (m_levels[level].load(std::memory_order_acquire) != nullptr) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_levels[level].load(std::memory_order_relaxed) != nullptr) return;
        m_made[level] = Design(level);
        m_levels[level].store(&m_made[level]->filter, std::memory_order_release);
    }

    const ResampleFilter& For(int level) const {
        for (int l = level; l > 0; --l)
            if (const ResampleFilter* f = m_levels[l].load(std::memory_order_acquire)) return *f;
        return *m_levels[0].load(std::memory_order_acquire);
    }

private:
    std::mutex m_mutex;
    std::atomic<const ResampleFilter*> m_levels[kMaxLevel + 1] = {};
    std::unique_ptr<OwnedFilter> m_made[kMaxLevel + 1];
};

// Never destroyed: an output's thread may still render while the process exits.
Ladder& TheLadder() {
    static Ladder* const ladder = new Ladder;
    return *ladder;
}

}  // namespace

void PrepareResampleFilter(uint64_t step) { TheLadder().Prepare(LevelOf(step)); }

const ResampleFilter& ResampleFilterFor(uint64_t step) { return TheLadder().For(LevelOf(step)); }

}  // namespace dsound
