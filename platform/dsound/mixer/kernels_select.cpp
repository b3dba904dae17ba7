// The choice of a mixer's loop set from the processor's features.
#include "platform/dsound/mixer/kernels.h"

namespace dsound_internal {

const MixKernels& SelectMixKernels() {
    if (const MixKernels* k = Avx512MixKernels()) return *k;
    if (const MixKernels* k = Avx2MixKernels()) return *k;
    if (const MixKernels* k = Sse2MixKernels()) return *k;
    return PortableMixKernels();
}

}  // namespace dsound_internal
