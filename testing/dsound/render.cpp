// The seams of dsound_testing.h that drive a device: offline rendering, device loss and the
// mixer's loop sets.
#include "platform/dsound/buffer.h"
#include "platform/dsound/device.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/dsound/output_offline.h"

namespace {

// The offline output `ds` renders through, or null.
dsound_internal::OfflineOutput* OfflineOutputOf(IDirectSound8* ds) {
    dsound_internal::Mixer* mixer = dsound_internal::MixerOf(ds);
    // The cast is made on a pointer, so another kind of output gives null instead of throwing; the
    // callers below take null as "not offline".
    return mixer == nullptr ? nullptr : dynamic_cast<dsound_internal::OfflineOutput*>(&mixer->Output());
}

}  // namespace

namespace dsound_test {

void Render(IDirectSound8* ds, void* dest, DWORD frames) {
    dsound_internal::OfflineOutput* output = OfflineOutputOf(ds);
    // A closed output is not caught here: its Render returns false, which is dropped, and dest
    // keeps its old bytes.
    if (output == nullptr || dest == nullptr) return;
    output->Render(dest, frames);
}

bool RenderFormat(IDirectSound8* ds, WAVEFORMATEX* format) {
    dsound_internal::OfflineOutput* output = OfflineOutputOf(ds);
    if (output == nullptr || format == nullptr) return false;
    // One copy taken under the output's lock, so the fields below all come from the same Open.
    const dsound_internal::SampleFormat f = output->Format();
    *format = WAVEFORMATEX{};
    format->wFormatTag =
        f.type == dsound_internal::SampleType::F32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    format->nChannels = f.channels;
    format->nSamplesPerSec = f.rate;
    format->wBitsPerSample = f.bits;
    format->nBlockAlign = f.blockAlign;
    // For 44100 Hz, 16-bit stereo a frame is 4 bytes, which gives 176400 bytes a second.
    format->nAvgBytesPerSec = f.rate * f.blockAlign;
    return true;
}

RenderWaits RenderLockWaits(IDirectSound8* ds) {
    RenderWaits waits;
    dsound_internal::Mixer* mixer = dsound_internal::MixerOf(ds);
    // Without a mixer, counts stays empty rather than filled with zeros, so check its size before
    // indexing it.
    if (mixer == nullptr) return waits;
    const dsound_internal::LockWaits w = mixer->RenderLockWaits();
    waits.counts.assign(w.counts.begin(), w.counts.end());
    waits.longestNs = w.longestNs;
    waits.unwaited = w.unwaited;
    return waits;
}

DWORD DeviceFrames(IDirectSound8* ds) {
    dsound_internal::Mixer* mixer = dsound_internal::MixerOf(ds);
    // This asks whatever output the mixer has, not just the offline one.
    return mixer == nullptr ? 0 : mixer->Output().DeviceFrames();
}

void SetOfflineQueuedFrames(IDirectSound8* ds, DWORD frames) {
    if (dsound_internal::OfflineOutput* output = OfflineOutputOf(ds)) output->SetQueuedFrames(frames);
}

void DeviceGone(IDirectSound8* ds) {
    // The loss is reported to the mixer, not to its output, so a device on the offline output can
    // go through it too.
    if (dsound_internal::Mixer* mixer = dsound_internal::MixerOf(ds)) mixer->OutputLost();
}

void DeviceBack(IDirectSound8* ds) {
    if (dsound_internal::Mixer* mixer = dsound_internal::MixerOf(ds)) mixer->OutputBack();
}

void MarkLost(IDirectSoundBuffer* buffer) {
    // The cast gives null for a null pointer and for a buffer of another class, and the call then
    // does nothing.
    if (auto* b = dynamic_cast<dsound_internal::SecondaryBuffer*>(buffer)) b->MarkLost();
}

DWORD StatusOf(IDirectSoundBuffer* buffer) {
    auto* b = dynamic_cast<dsound_internal::SecondaryBuffer*>(buffer);
    return b == nullptr ? 0 : b->StatusNow();
}

namespace {

const dsound_internal::MixKernels* KernelsOf(MixKernelSet set) {
    switch (set) {
        case MixKernelSet::Avx512:
            return dsound_internal::Avx512MixKernels();
        case MixKernelSet::Avx2:
            return dsound_internal::Avx2MixKernels();
        case MixKernelSet::Sse2:
            return dsound_internal::Sse2MixKernels();
        case MixKernelSet::Portable:
            // The portable set comes as a reference, so its address is never null. MixKernelSets
            // therefore lists at least this one, and UseMixKernels can refuse it only for want of
            // a mixer.
            return &dsound_internal::PortableMixKernels();
    }
    return nullptr;
}

}  // namespace

std::vector<MixKernelSet> MixKernelSets() {
    std::vector<MixKernelSet> sets;
    // The order of this list is the order of the result, so a new set belongs at its place by
    // width.
    for (MixKernelSet set :
         {MixKernelSet::Avx512, MixKernelSet::Avx2, MixKernelSet::Sse2, MixKernelSet::Portable})
        if (KernelsOf(set) != nullptr) sets.push_back(set);
    return sets;
}

bool UseMixKernels(IDirectSound8* ds, MixKernelSet set) {
    dsound_internal::Mixer* mixer = dsound_internal::MixerOf(ds);
    const dsound_internal::MixKernels* kernels = KernelsOf(set);
    // Both lookups are checked before the mixer is touched, and kernels must not be null when it
    // is dereferenced below.
    if (mixer == nullptr || kernels == nullptr) return false;
    mixer->UseKernels(*kernels);
    return true;
}

void RecordNotifications(IDirectSound8* ds) {
    if (dsound_internal::Mixer* mixer = dsound_internal::MixerOf(ds)) mixer->StartNotifyLog();
}

std::vector<DWORD> NotifiedOffsets(IDirectSoundBuffer* buffer) {
    auto* b = dynamic_cast<dsound_internal::SecondaryBuffer*>(buffer);
    // An empty result can also mean that buffer is not a secondary buffer, not just that nothing
    // was signalled.
    return b == nullptr ? std::vector<DWORD>{} : b->TakeNotifyLog();
}

}  // namespace dsound_test
