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

constexpr int kLevelsPerOctave = 32;
constexpr int kMaxLevel = 6 * kLevelsPerOctave;  // 64 source frames per output frame
constexpr double kKaiserBeta = 9.0;              // about 90 dB down in the stop band
constexpr DWORD kBasePhaseBits = 12;             // the phase's rounding error stays below -90 dB at 1 kHz

// The level of a step: 0 up to one frame, then the nearest 1/32 octave above it.
int LevelOf(uint64_t step) {
    constexpr uint64_t kOne = uint64_t{1} << 32;
    if (step <= kOne) return 0;
    const double octaves = std::log2(static_cast<double>(step) / static_cast<double>(kOne));
    return std::clamp(static_cast<int>(std::lround(octaves * kLevelsPerOctave)), 0, kMaxLevel);
}

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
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
    const DWORD taps = std::min<DWORD>(RESAMPLE_MAX_TAPS, (static_cast<DWORD>(std::ceil(RESAMPLE_BASE_TAPS * scale)) + 7) & ~7u);
    // A wider step reads a narrower band: its phase error counts for less, so fewer phases do.
    const DWORD phaseBits = kBasePhaseBits - std::min<DWORD>(6, static_cast<DWORD>(std::floor(std::log2(scale))));
    const size_t phases = (size_t{1} << phaseBits) + 1;
    auto owned = std::make_unique<OwnedFilter>();
    owned->memory = static_cast<float*>(std::aligned_alloc(32, phases * taps * sizeof(float)));
    if (owned->memory == nullptr) std::abort();
    const double half = taps / 2.0;
    const double i0Beta = BesselI0(kKaiserBeta);
    std::vector<double> row(taps);
    for (size_t p = 0; p < phases; ++p) {
        const double frac = static_cast<double>(p) / static_cast<double>(phases - 1);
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
        for (DWORD k = 0; k < taps; ++k) owned->memory[p * taps + k] = static_cast<float>(row[k] / sum);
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
