// AVX2 versions of the mixer's two busiest loops (16-bit stereo at a constant gain), chosen at
// run time on processors that have AVX2 and FMA.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace dsound {

#if defined(__x86_64__) || defined(__i386__)
#define BEXARO_MIX_AVX2 1

bool CpuHasAvx2();
// As MixSpan for 16-bit stereo: one frame per output frame from frame `first`, or linearly
// interpolated from `pos` by `step` (32.32), with the gains `gl`, `gr`.
void MixDirectS16StereoAvx2(const uint8_t* src, DWORD first, DWORD n, float gl, float gr, float* acc);
void MixLinearS16StereoAvx2(const uint8_t* src, uint64_t pos, uint64_t step, DWORD n, float gl, float gr,
                            float* acc);
// Two voices' frames `first` on at one frame per output frame, mixed in one pass over `acc` with the
// same result as one MixDirectS16StereoAvx2 after the other (a then b).
struct DirectSpan {
    const uint8_t* src;
    DWORD first;
    float gl, gr;
};
void MixDirectPairS16StereoAvx2(const DirectSpan& a, const DirectSpan& b, DWORD n, float* acc);
// The same for two linearly interpolated spans (each from `pos` by `step`, 32.32).
struct LinearSpan {
    const uint8_t* src;
    uint64_t pos, step;
    float gl, gr;
};
void MixLinearPairS16StereoAvx2(const LinearSpan& a, const LinearSpan& b, DWORD n, float* acc);
#endif

}  // namespace dsound
