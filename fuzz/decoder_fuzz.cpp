// libFuzzer target: the input is a sound file of any format, opened from memory as the sounds open
// it and driven through its source: reads in odd sizes, seeks to frames, rewinds and reads again.
// Every read delivers whole frames and no more than asked, the position follows the frames read, no
// read runs past the size, and the whole run is bounded: a file that claims any length costs no more
// than the reads made.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/debug/debug_report.h"
#include "soundlib/sound_source.h"
#include "testing/debug/debug_testing.h"

namespace {

constexpr DWORD FUZZ_MAX_REQUEST = 1u << 15;
constexpr int FUZZ_MAX_STEPS = 64;

using fuzz_input::Check;
using fuzz_input::Hash;
using fuzz_input::Rng;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool bQuiet = [] {
        debug_test::SetSink([](const std::string&) { return 0; });  // the reports are not the point
        return true;
    }();
    (void)bQuiet;
    if (size == 0) return 0;
    SoundSource* pSource = nullptr;
    const HRESULT hr = OpenSoundSourceFromMemory(data, size, &pSource);
    if (FAILED(hr)) {
        Check(pSource == nullptr);
        return 0;
    }
    Check(pSource != nullptr);
    const WAVEFORMATEX* pwfx = pSource->GetFormat();
    Check(pwfx != nullptr && pwfx->nBlockAlign > 0 && pwfx->nChannels > 0);
    const DWORD dwBlock = pwfx->nBlockAlign;
    Check(pSource->GetSize() % dwBlock == 0);

    Rng rng{Hash(data, size)};
    static std::vector<uint8_t> buffer(FUZZ_MAX_REQUEST);
    for (int nStep = 0; nStep < FUZZ_MAX_STEPS; ++nStep) {
        const uint32_t r = rng.Next();
        if (r % 8 == 0) {
            // A seek within what the source says it holds, or to the start.
            const uint64_t qwFrames = pSource->GetSize() / dwBlock;
            const uint64_t qwFrame = (r & 8) || qwFrames == 0 ? 0 : rng.Next() % qwFrames;
            // A file that ends before that frame ends where it ends.
            if (SUCCEEDED(pSource->SeekFrame(qwFrame)))
                Check(pSource->GetPosition() == std::min<uint64_t>(qwFrame * dwBlock, pSource->GetSize()));
            continue;
        }
        const DWORD dwAsk = rng.Next() % FUZZ_MAX_REQUEST;
        const DWORD dwBefore = pSource->GetPosition();
        DWORD dwRead = 0xFFFFFFFF;
        if (FAILED(pSource->Read(buffer.data(), dwAsk, &dwRead))) break;
        Check(dwRead <= dwAsk && dwRead % dwBlock == 0);
        Check(pSource->GetPosition() == dwBefore + dwRead);
        Check(pSource->GetPosition() <= pSource->GetSize());
        if (dwRead < dwAsk - dwAsk % dwBlock)
            Check(pSource->IsSizeExact() && pSource->GetSize() == pSource->GetPosition());
    }
    delete pSource;
    return 0;
}
