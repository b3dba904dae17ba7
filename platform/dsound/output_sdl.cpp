// The SDL2 output: opens the default audio device and hands it the mixer's frames.
#include "output.h"

#include "../dsound/dsound.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>
#include <type_traits>

namespace dsound {

namespace {

// SDL's description of a device's format, named through the function that takes it.
template <typename F>
struct DesiredArg;
// C is the function's third parameter, a pointer to a const struct. The pointer has to come off
// first, since the const belongs to what it points to.
template <typename R, typename A, typename B, typename C, typename... Rest>
struct DesiredArg<R (*)(A, B, C, Rest...)> {
    using Type = std::remove_const_t<std::remove_pointer_t<C>>;
};
using SdlDeviceFormat = DesiredArg<decltype(&SDL_OpenAudioDevice)>::Type;

constexpr Uint16 kDeviceFrames = 1024;  // 512 dropped out now and then on a busy 2-core machine

// Returns 0 for a type SDL cannot take. No real format has that value (AUDIO_U8 is 0x0008), so
// Open can test for it.
SDL_AudioFormat SdlFormatOf(const SampleFormat& f) {
    switch (f.type) {
        case SampleType::kU8: return AUDIO_U8;
        case SampleType::kS16: return AUDIO_S16SYS;
        case SampleType::kS32: return AUDIO_S32SYS;
        case SampleType::kF32: return AUDIO_F32SYS;
        case SampleType::kS24: return 0;
    }
    return 0;
}

class SdlOutput final : public AudioOutput {
public:
    ~SdlOutput() override { Close(); }

    HRESULT Open(const SampleFormat& format, OutputSource* source) override {
        // A second Open must end the old device's callbacks before m_pSource and m_dwBlock change
        // under them.
        Close();
        if (!InitAudio()) return DSERR_NODRIVER;
        SampleFormat device = format;
        if (SdlFormatOf(device) == 0) {
            device.type = SampleType::kS32;  // 24-bit samples are mixed as 32-bit for SDL
            device.bits = 32;
            device.blockAlign = static_cast<WORD>(device.channels * 4);
        }
        SdlDeviceFormat want{};
        want.freq = static_cast<int>(device.rate);
        want.format = SdlFormatOf(device);
        want.channels = static_cast<Uint8>(device.channels);
        want.samples = kDeviceFrames;
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        m_pSource = source;
        SdlDeviceFormat have{};
        // No allowed changes (the last 0): SDL converts to the hardware itself, so the callback
        // gets the format in `want`. The device opens paused.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            std::fprintf(stderr, "bexaro: no audio output device could be opened: %s\n", SDL_GetError());
            return DSERR_NODRIVER;
        }
        // Must be set before the device is unpaused, because Callback divides by it.
        m_dwBlock = device.blockAlign;
        SDL_PauseAudioDevice(m_device, 0);
        return DS_OK;
    }

    // May be called repeatedly: m_device is 0 when nothing is open. SDL waits for a running
    // callback to finish, so the source must live until this returns.
    void Close() override {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
    }

    bool IsOffline() const override { return false; }

private:
    // Runs once per process and keeps its result: after a failure every later Open returns
    // DSERR_NODRIVER without another try or message.
    static bool InitAudio() {
        static std::once_flag once;
        static bool ok = false;
        std::call_once(once, [] {
            // Set before SDL starts, which is when SDL reads it; otherwise Ctrl-C would become an
            // SDL event instead of ending the program.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
            if (!ok) std::fprintf(stderr, "bexaro: audio could not be started: %s\n", SDL_GetError());
        });
        return ok;
    }

    // Runs on SDL's audio thread. `len` is in bytes: 4096 bytes of 16-bit stereo, 4 bytes a frame,
    // ask the source for 1024 frames.
    static void SDLCALL Callback(void* userdata, Uint8* stream, int len) {
        auto* self = static_cast<SdlOutput*>(userdata);
        self->m_pSource->RenderOutput(stream, static_cast<DWORD>(len) / self->m_dwBlock);
    }

    SDL_AudioDeviceID m_device = 0;
    OutputSource* m_pSource = nullptr;
    DWORD m_dwBlock = 4;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateSdlOutput() { return std::make_unique<SdlOutput>(); }

}  // namespace dsound
