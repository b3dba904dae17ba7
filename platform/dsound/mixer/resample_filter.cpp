// The resampler's filter tables: design, the ladder of steps, and making each table once.
#include "platform/dsound/mixer/resample_filter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace dsound_internal {

namespace {

constexpr int LEVELS_PER_OCTAVE = 16;  // the nearest cuts off within 2.2% of the output's Nyquist frequency
// Level 0: steps up to SLOW_STEP; 1: up to a frame; then one per 1/16 octave up to 64 frames a frame.
constexpr int MAX_LEVEL = 1 + 6 * LEVELS_PER_OCTAVE;
constexpr double SLOW_STEP = 0.75;
constexpr double KAISER_BETA = 9.0;  // about 90 dB down in the stop band
// A source played well below the output's rate (a 22050 or 8000 Hz file at 44100 Hz) has its images
// just above its own Nyquist frequency, where a 16-bit file's noise floor is some 95 dB down: its
// filter trades a little of the top of its band (the band edge at 0.39 of its rate rather than 0.41)
// for about 105 dB down in the stop band, with the same taps.
constexpr double SLOW_KAISER_BETA = 10.6;
// The central taps are interpolated between phases, the others rounded to the nearest: what that
// misses is below -105 dB at 0.375 of the source's rate (15 HZ at pitch 0.8), where rounding every
// tap left -76 dB.
constexpr DWORD BASE_PHASE_BITS = 12;
constexpr double FULL_BAND_STEP = 1.25;  // up to this step the base taps serve

// The level of a step: 0 up to one frame, then the nearest 1/16 octave.
int LevelOf(uint64_t step) {
    constexpr uint64_t ONE = uint64_t{1} << 32;
    if (step <= static_cast<uint64_t>(SLOW_STEP * ONE)) return 0;
    if (step <= ONE) return 1;
    const double octaves = std::log2(static_cast<double>(step) / static_cast<double>(ONE));
    return std::clamp(1 + static_cast<int>(std::lround(octaves * LEVELS_PER_OCTAVE)), 1, MAX_LEVEL);
}

// The modified Bessel function I0 to about 2e-7 of its value (Abramowitz and Stegun 9.8.1, 9.8.2):
// plenty for float coefficients, and quick enough to design a table in a few milliseconds.
double BesselI0(double x) {
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return 1.0 +
               t * (3.5156229 +
                    t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / x;
    return std::exp(x) / std::sqrt(x) *
           (0.39894228 +
            t * (0.01328592 +
                 t * (0.00225319 +
                      t * (-0.00157565 +
                           t * (0.00916281 + t * (-0.02057706 +
                                                  t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

struct OwnedFilter {
    ResampleFilter filter;
    float* memory;
    ~OwnedFilter() { std::free(memory); }
};

// A sinc cut off at `cutoff` cycles per source frame under a Kaiser window `taps` frames wide; each
// phase's row sums to one and its changes to none, so that a constant stays constant at every
// position.
std::unique_ptr<OwnedFilter> Design(int level) {
    const double scale = level == 0 ? 1.0 : std::exp2(static_cast<double>(level - 1) / LEVELS_PER_OCTAVE);
    const double beta = level == 0 ? SLOW_KAISER_BETA : KAISER_BETA;
    const double cutoff = 0.5 / scale;
    // The transition band is 0.19 of the output's rate wide at one frame, and widens with the step up
    // to 0.23 at 1.25 frames (32 taps narrow the band, they do not grow); wider steps have taps in
    // proportion, so that it stays 0.23. Then nothing aliases below 0.37 of the output's rate (16 HZ
    // at 44100 Hz, the level's rounding of the cut-off included), and up to 0.41 of it (18 HZ) the
    // level is within 0.1 dB (0.02 dB measured).
    const double growth = std::max(1.0, scale / FULL_BAND_STEP);
    const DWORD taps = std::min<DWORD>(
        RESAMPLE_MAX_TAPS, (static_cast<DWORD>(std::ceil(RESAMPLE_BASE_TAPS * growth)) + 7) & ~7u);
    // A wider step reads a narrower band: its phase error counts for less, so fewer phases do.
    const DWORD phaseBits =
        BASE_PHASE_BITS - std::min<DWORD>(6, static_cast<DWORD>(std::floor(std::log2(scale))));
    const size_t phases = size_t{1} << phaseBits;
    const DWORD inner = ResampleInnerTaps(taps), first = (taps - inner) / 2, stride = taps + inner;
    auto owned = std::make_unique<OwnedFilter>();
    owned->memory = static_cast<float*>(std::aligned_alloc(64, phases * stride * sizeof(float)));
    if (owned->memory == nullptr) std::abort();
    const double half = taps / 2.0;
    const double i0Beta = BesselI0(beta);
    // Rows at every half phase from 0 to a whole frame, each summed to one; row `halves - h` is row h
    // backwards, so only the first half is computed.
    const size_t halves = 2 * phases;
    std::vector<double> rows((halves + 1) * taps);
    for (size_t h = 0; h <= halves / 2; ++h) {
        const double frac = static_cast<double>(h) / static_cast<double>(halves);
        double* row = rows.data() + h * taps;
        double sum = 0.0;
        for (DWORD k = 0; k < taps; ++k) {
            const double t = static_cast<double>(k) - (half - 1.0) - frac;  // frame minus position
            const double x = 2.0 * cutoff * t;
            const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double u = t / half;
            const double window = u * u < 1.0 ? BesselI0(beta * std::sqrt(1.0 - u * u)) / i0Beta : 0.0;
            row[k] = sinc * window;
            sum += row[k];
        }
        for (DWORD k = 0; k < taps; ++k) row[k] /= sum;
        for (DWORD k = 0; k < taps; ++k) rows[(halves - h) * taps + (taps - 1 - k)] = row[k];
    }
    // Phase p: the outer taps from the row at its middle, the central ones from its start moving to
    // the next phase's; the central ones then shifted alike so that at every position the row sums
    // to one again (the outer taps' sum differs a little between the middle and the ends).
    auto outer = [&](const double* row) {
        double sum = 0.0;
        for (DWORD k = 0; k < taps; ++k)
            if (k - first >= inner) sum += row[k];
        return sum;
    };
    for (size_t p = 0; p < phases; ++p) {
        const double* start = rows.data() + 2 * p * taps;
        const double* middle = start + taps;
        const double* next = middle + taps;
        const double lift = (outer(start) - outer(middle)) / inner;  // restores the sum at the start
        const double slope = (outer(start) - outer(next)) / inner;   // and keeps it to the next phase
        float* block = owned->memory + p * stride;
        for (DWORD k = 0; k < taps; ++k) {
            const bool central = k - first < inner;
            block[k] = static_cast<float>(central ? start[k] + lift : middle[k]);
            if (central) block[taps + (k - first)] = static_cast<float>(next[k] - start[k] - slope);
        }
    }
    owned->filter = ResampleFilter{taps,
                                   phaseBits,
                                   first,
                                   inner,
                                   owned->memory,
                                   stride,
                                   std::ldexp(1.0f, -static_cast<int>(32 - phaseBits))};
    return owned;
}

class Ladder {
public:
    Ladder() {
        m_apMade[0] = Design(0);
        m_apLevels[0].store(&m_apMade[0]->filter, std::memory_order_release);
    }

    void Prepare(int level) {
        if (m_apLevels[level].load(std::memory_order_acquire) != nullptr) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_apLevels[level].load(std::memory_order_relaxed) != nullptr) return;
        m_apMade[level] = Design(level);
        m_apLevels[level].store(&m_apMade[level]->filter, std::memory_order_release);
    }

    const ResampleFilter& For(int level) const {
        for (int l = level; l > 0; --l)
            if (const ResampleFilter* f = m_apLevels[l].load(std::memory_order_acquire)) return *f;
        return *m_apLevels[0].load(std::memory_order_acquire);
    }

private:
    std::mutex m_mutex;
    std::atomic<const ResampleFilter*> m_apLevels[MAX_LEVEL + 1] = {};
    std::unique_ptr<OwnedFilter> m_apMade[MAX_LEVEL + 1];
};

// Never destroyed: an output's thread may still render while the process exits.
Ladder& TheLadder() {
    static Ladder* const ladder = new Ladder;
    return *ladder;
}

}  // namespace

void PrepareResampleFilter(uint64_t step) { TheLadder().Prepare(LevelOf(step)); }

const ResampleFilter& ResampleFilterFor(uint64_t step) { return TheLadder().For(LevelOf(step)); }

}  // namespace dsound_internal
