// AVX2 versions of the mixer's two busiest loops (16-bit stereo at a constant gain), chosen at
// run time on processors that have AVX2 and FMA.
#pragma once

#include <cstdint>

#include "../win32.h"

namespace dsound {

#if defined(__x86_64__) || defined(__i386__)
#define BEXARO_MIX_AVX2 1

bool CpuHasAvx2();
// As MixSpan for 16-bit stereo: one frame per output frame from frame `first`, or linearly
// interpolated from `pos` by `step` (32.32), with the gains `gl`, `gr`.
void MixDirectS16StereoAvx2(const uint8_t* src, DWORD first, DWORD n, float gl, float gr, float* acc);
void MixLinearS16StereoAvx2(const uint8_t* src, uint64_t pos, uint64_t step, DWORD n, float gl, float gr,
                            float* acc);
#endif

}  // namespace dsound
