// A random driver of the library's public API over the offline sound output. The input bytes choose
// the device's format, three small wave files (good, odd and broken ones), then a sequence of calls:
// static and streamed sounds made, loaded, played, stopped, paused, faded and ramped, the device's
// update with a fake clock, renders of the mix, failures injected into the sound output and the
// file functions, lost buffers and outages. After every step it checks what must always hold:
//   - every rendered sample is finite and within full scale (float output);
//   - the states the sounds give are states they have;
//   - each voice of a static sound is in exactly one of its lists, in a state of that list, and no
//     voice in the free list has a buffer that plays;
//   - once every sound says it is quiet, the mix is silent after the stop fade's tail;
//   - at the end, a stream that plays without looping ends;
//   - no step hangs (a watchdog) and no sanitizer speaks.
// A broken invariant prints what broke at which step and aborts.
//
// Built with libFuzzer as sound_api_fuzz (sound_api_fuzz.cpp), and without it as sound_api_replay
// (sound_api_replay.cpp), which runs files of inputs and can leave the streams' workers running freely
// between the checks (DriverOptions::bLiveWorkers), for ThreadSanitizer.
#include "fuzz/sound_api_driver.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug/debug_report.h"
#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "testing/mmio/mmio_testing.h"

// Reads the stream's inside for the checks; members the worker touches are read under its lock.
struct StreamSoundProbe {
    explicit StreamSoundProbe(StreamSound* p) : s(p) {}
    HANDLE Thread() const { return s->m_hThread; }
    IDirectSoundBuffer* Buffer() const { return s->m_pDSBuffer; }
    DWORD BufferSize() const { return s->m_dwBufferSize; }
    DWORD NotifySize() const { return s->m_dwNotifySize; }
    BOOL Loop() {
        EnterCriticalSection(&s->m_csLock);
        const BOOL b = s->m_bLoop;
        LeaveCriticalSection(&s->m_csLock);
        return b;
    }
    StreamSound* s;
};

namespace {

using dsound_test::Op;

// ---- what the driver holds ----

// A static sound whose voices the checks can see.
class DrivenStatic final : public StaticSound {
public:
    using StaticSound::StaticSound;
    DWORD Voices() const { return m_dwVoices; }
    const Voice& VoiceAt(DWORD i) const { return m_pVoices[i]; }
    const VoiceLink* PlayHead() const { return m_pPlayList; }
    const VoiceLink* FreeHead() const { return m_pFreeList; }
};

constexpr int DRIVER_FILES = 3;
constexpr int DRIVER_SLOTS = 2;
constexpr int DRIVER_MAX_STEPS = 3000;
constexpr uint64_t DRIVER_MAX_RENDERED_SECONDS = 20;  // of output per input, the end checks aside
constexpr int64_t DRIVER_COUNTER_HZ = 600000;         // the fake performance counter: 10000 a frame

std::atomic<int> g_nStep{-1};
std::atomic<const char*> g_pszStep{"set-up"};
std::atomic<int64_t> g_nStepStartMs{0};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void Broken(const char* what) {
    fprintf(stderr, "sound_api driver: %s (step %d, %s)\n", what, g_nStep.load(), g_pszStep.load());
    fflush(stderr);
    abort();
}

void Check(bool ok, const char* what) {
    if (!ok) Broken(what);
}

// Aborts when one step takes longer than this: a deadlock or an endless loop, whatever the input.
void StartWatchdog(int64_t limitMs) {
    std::thread([limitMs] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const int64_t start = g_nStepStartMs.load();
            if (start != 0 && NowMs() - start > limitMs) Broken("watchdog: a step does not end");
        }
    }).detach();
}

// BEXARO_DRIVER_TRACE=1 prints every step, to see what an input does.
const bool g_bTrace = getenv("BEXARO_DRIVER_TRACE") != nullptr;

void BeginStep(int step, const char* name) {
    if (g_bTrace) fprintf(stderr, "step %d: %s\n", step, name);
    g_nStep = step;
    g_pszStep = name;
    g_nStepStartMs = NowMs();
}

// The input, read from the front; past its end every read gives 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_pData(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t U8() { return m_pos < m_size ? m_pData[m_pos++] : 0; }
    uint32_t U16() { return U8() | static_cast<uint32_t>(U8()) << 8; }
    uint32_t Pick(uint32_t n) { return U8() % n; }
    template <typename T, size_t N>
    T From(const T (&table)[N]) {
        return table[Pick(N)];
    }

private:
    const uint8_t* m_pData;
    size_t m_size;
    size_t m_pos = 0;
};

// Clears every failure injected into the sound output; devices made later are on the offline output
// still.
void ClearSoundFaults() {
    dsound_test::Reset();
    dsound_test::SelectOutput("offline");
}

// ---- the wave files ----

void PutU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}
void PutId(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

struct FileShape {
    bool bWritten = false;
    DWORD dwBlock = 0;
    DWORD dwRate = 0;
    DWORD dwDataBytes = 0;  // as written in the file
};

// A wave file from a few input bytes: its format, its length (a few frames up to a few rings) and
// its content (a loud signal, so that anything heard shows), and now and then a flaw.
FileShape WriteWave(Input& in, const std::string& path) {
    FileShape shape;
    const uint8_t kind = in.U8();
    unlink(path.c_str());
    if (kind % 16 == 15) return shape;  // no file at all

    static const WORD kChannels[] = {1, 2, 2};
    static const WORD kBits[] = {8, 16, 16, 24, 32, 32};
    static const DWORD kRates[] = {8000, 11025, 22050, 44100, 48000, 96000};
    const WORD wChannels = in.From(kChannels);
    const WORD wBits = in.From(kBits);
    DWORD dwRate = in.From(kRates);
    const bool bFloat = wBits == 32 && in.Pick(2) == 0;
    const WORD wTag = kind % 16 == 14 ? 2 /* ADPCM: no buffer takes it */
                      : bFloat        ? WAVE_FORMAT_IEEE_FLOAT
                                      : WAVE_FORMAT_PCM;
    const DWORD dwBlock = wChannels * wBits / 8u;

    // Lengths around the interesting sizes: a segment is 3/16 s, the ring 3 s.
    const uint8_t lengthKind = in.U8();
    DWORD dwFrames;
    switch (lengthKind % 8) {
        case 0:
            dwFrames = 0;
            break;
        case 1:
            dwFrames = 1 + lengthKind / 8;
            break;
        case 2:
            dwFrames = 100 + in.U16() % 2000;
            break;
        case 3:
            dwFrames = dwRate * 3 / 16 + in.Pick(5) - 2;
            break;  // about a segment
        case 4:
            dwFrames = dwRate * 3 - in.Pick(200);
            break;  // about the ring
        case 5:
            dwFrames = dwRate * 3 + 1 + in.U16() % dwRate;
            break;  // a little more than the ring
        case 6:
            dwFrames = dwRate * (4 + in.Pick(4));
            break;  // several seconds
        default:
            dwFrames = 1 + in.U16() % 400;
            break;
    }
    // Long data at a low rate only: a file stays below half a megabyte.
    if (static_cast<uint64_t>(dwFrames) * dwBlock > 500000) dwFrames = 500000 / dwBlock;
    const DWORD dwExtra = in.Pick(4) == 0 ? 1 + in.Pick(dwBlock) : 0;  // a partial frame at the end
    const bool bSpecials = bFloat && in.Pick(3) == 0;                  // NaN, infinities, huge values
    const uint32_t seed = in.U8() | 1u;

    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(dwFrames) * dwBlock + dwExtra);
    uint32_t lcg = seed;
    const DWORD dwSamples = dwFrames * wChannels;
    for (DWORD i = 0; i < dwSamples; ++i) {
        // A square wave of about 200 Hz with a little noise: never silent for long.
        lcg = lcg * 1664525u + 1013904223u;
        const double dSquare = (i / wChannels) % (dwRate / 100 + 1) < dwRate / 200 ? 0.7 : -0.7;
        const double d = dSquare + ((lcg >> 16) % 1000) / 10000.0;
        switch (wBits) {
            case 8:
                data.push_back(static_cast<uint8_t>(128 + d * 127));
                break;
            case 16:
                PutU16(data, static_cast<uint16_t>(static_cast<int16_t>(d * 32767)));
                break;
            case 24: {
                const int32_t v = static_cast<int32_t>(d * 8388607);
                data.push_back(static_cast<uint8_t>(v));
                data.push_back(static_cast<uint8_t>(v >> 8));
                data.push_back(static_cast<uint8_t>(v >> 16));
                break;
            }
            default: {
                uint32_t u;
                if (bFloat) {
                    float f = static_cast<float>(d);
                    if (bSpecials && lcg % 97 == 0) {
                        static const float kSpecial[] = {NAN, INFINITY, -INFINITY, 1e30f, -3.5f};
                        f = kSpecial[(lcg >> 8) % 5];
                    }
                    std::memcpy(&u, &f, 4);
                } else {
                    u = static_cast<uint32_t>(static_cast<int32_t>(d * 2147483647.0));
                }
                PutU32(data, u);
            }
        }
    }
    data.insert(data.end(), dwExtra, 0x55);

    // Flaws: a data chunk that claims more than the file holds, or no data chunk.
    const uint8_t flaw = kind % 16;
    uint32_t dwDeclared = static_cast<uint32_t>(data.size());
    if (flaw == 13) dwDeclared += 1 + in.U16();

    std::vector<uint8_t> file;
    PutId(file, "RIFF");
    PutU32(file, 0);
    PutId(file, "WAVE");
    PutId(file, "fmt ");
    PutU32(file, 16);
    PutU16(file, wTag);
    PutU16(file, wChannels);
    PutU32(file, dwRate);
    PutU32(file, dwRate * dwBlock);
    PutU16(file, dwBlock);
    PutU16(file, wBits);
    if (flaw != 12) {
        PutId(file, "data");
        PutU32(file, dwDeclared);
        file.insert(file.end(), data.begin(), data.end());
        if (data.size() % 2) file.push_back(0);
    }
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    std::memcpy(&file[4], &riff, 4);

    FILE* f = fopen(path.c_str(), "wb");
    Check(f != nullptr, "cannot write a wave file");
    Check(fwrite(file.data(), 1, file.size(), f) == file.size(), "cannot write a wave file");
    fclose(f);
    shape.bWritten = true;
    shape.dwBlock = dwBlock;
    shape.dwRate = dwRate;
    shape.dwDataBytes = static_cast<DWORD>(data.size());
    return shape;
}

// ---- the folder the sounds live in ----

// Kept until exit (never destroyed), for the clean-up at exit.
const std::string& ProgramDir() {
    static const std::string& dir = *new std::string([] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bexaro-api-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        Check(mkdtemp(name.data()) != nullptr, "cannot make the program folder");
        std::string d = name.data();
        Check(mkdir((d + "/sound").c_str(), 0700) == 0, "cannot make the sound folder");
        atexit([] {
            const std::string& d = ProgramDir();
            for (int i = 0; i < DRIVER_FILES; ++i)
                unlink((d + "/sound/f" + std::to_string(i) + ".wav").c_str());
            rmdir((d + "/sound").c_str());
            rmdir(d.c_str());
        });
        return d;
    }());
    return dir;
}

// ---- one run ----

// What the end callbacks see: calls on the driver's thread only (they come from Update).
struct EndCalls {
    std::thread::id driver = std::this_thread::get_id();
    int nCalls = 0;
};
void OnSoundEnd(SoundObject*, void* pContext) {
    auto* calls = static_cast<EndCalls*>(pContext);
    Check(std::this_thread::get_id() == calls->driver, "an end callback comes from another thread");
    ++calls->nCalls;
}

class Run {
public:
    Run(const DriverOptions& options, Input& in) : m_options(options), m_in(in) {}
    void Go();

private:
    // Set-up and tear-down.
    bool MakeDevice();
    void TearDown();

    // The steps.
    void Step(int step);
    void RenderFrames(DWORD frames);
    void Advance(double frames);
    void InjectSoundFault();
    void InjectFileFault();
    void LoseABuffer();

    // The checks.
    void CheckStates();
    void CheckStatic(DrivenStatic* p);
    void CheckQuietMeansSilent();
    // The music operations: seeks, plays from a frame, loop regions, positions, end callbacks.
    void StepMusic(int step, int music, DrivenStatic* pStatic, StreamSound* pStream, int slot);
    EndCalls m_endCalls;
    void CheckNonLoopingStreamsEnd();
    bool SoundsQuiet();
    void SettleWorkers();
    void SettleWorker(StreamSound* p);

    const DriverOptions& m_options;
    Input& m_in;
    SoundDevice* m_pDevice = nullptr;
    IDirectSound8* m_pDS = nullptr;
    WAVEFORMATEX m_wfxOut{};
    bool m_bFloatOut = false;
    FileShape m_files[DRIVER_FILES];
    DrivenStatic* m_pStatics[DRIVER_SLOTS] = {};
    StreamSound* m_pStreams[DRIVER_SLOTS] = {};
    // The last Play of the stream failed after its buffer had been stopped: as designed, the state
    // then stays what it was, so a stream may say it plays while its buffer is halted.
    bool m_bPlayFailed[DRIVER_SLOTS] = {};
    HRESULT m_hrLast = S_OK;  // of the step's call, for the trace
    int64_t m_nCounter = 0;
    uint64_t m_qwRendered = 0;
    std::vector<uint8_t> m_render;
};

bool Run::MakeDevice() {
    static const int kChannels[] = {2, 2, 1};
    static const int kRates[] = {44100, 22050, 48000, 8000};
    static const int kBits[] = {16, 16, 8, 24, 32};
    const int nChannels = m_in.From(kChannels);
    const int nRate = m_in.From(kRates);
    const int nBits = m_in.From(kBits);
    const bool bFloat = m_in.Pick(4) == 0;

    m_pDevice = new SoundDevice(nChannels, nRate, nBits);
    if (FAILED(m_pDevice->Initialize(reinterpret_cast<HWND>(static_cast<uintptr_t>(1)), DSSCL_PRIORITY))) {
        delete m_pDevice;
        m_pDevice = nullptr;
        return false;
    }
    m_pDS = m_pDevice->AcquireDirectSound();
    if (bFloat) {
        // The mix in 32-bit float, where a sample out of range or not finite would show as it is.
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* pPrimary = nullptr;
        if (SUCCEEDED(m_pDS->CreateSoundBuffer(&desc, &pPrimary, nullptr))) {
            WAVEFORMATEX wfx{};
            wfx.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
            wfx.nChannels = static_cast<WORD>(nChannels);
            wfx.nSamplesPerSec = static_cast<DWORD>(nRate);
            wfx.wBitsPerSample = 32;
            wfx.nBlockAlign = static_cast<WORD>(4 * nChannels);
            wfx.nAvgBytesPerSec = wfx.nBlockAlign * wfx.nSamplesPerSec;
            pPrimary->SetFormat(&wfx);
            pPrimary->Release();
        }
    }
    Check(dsound_test::RenderFormat(m_pDS, &m_wfxOut), "the device is not on the offline output");
    m_bFloatOut = m_wfxOut.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    return true;
}

void Run::TearDown() {
    ClearSoundFaults();
    mmio_test::Reset();
    for (StreamSound*& p : m_pStreams) {
        delete p;
        p = nullptr;
    }
    for (DrivenStatic*& p : m_pStatics) {
        delete p;
        p = nullptr;
    }
    if (m_pDS) m_pDS->Release();
    m_pDS = nullptr;
    delete m_pDevice;
    m_pDevice = nullptr;
}

void Run::Go() {
    BeginStep(-1, "device");
    ClearSoundFaults();
    mmio_test::Reset();
    m_nCounter = 0;
    kernel_test::SetFakeCounter(0);
    if (!MakeDevice()) return;
    for (int i = 0; i < DRIVER_FILES; ++i)
        m_files[i] = WriteWave(m_in, ProgramDir() + "/sound/f" + std::to_string(i) + ".wav");

    for (int step = 0; step < DRIVER_MAX_STEPS && !m_in.Empty(); ++step) {
        Step(step);
        if (!m_options.bLiveWorkers) SettleWorkers();
        CheckStates();
        if (g_bTrace && m_hrLast != S_OK)
            fprintf(stderr, "  -> 0x%08lx\n", static_cast<unsigned long>(m_hrLast));
        if (g_bTrace)
            for (int i = 0; i < DRIVER_SLOTS; ++i)
                if (m_pStreams[i])
                    fprintf(stderr, "  stream %d: state %lu\n", i,
                            static_cast<unsigned long>(m_pStreams[i]->GetState()));
    }

    BeginStep(DRIVER_MAX_STEPS, "end checks");
    ClearSoundFaults();
    mmio_test::Reset();
    dsound_test::DeviceBack(m_pDS);
    SettleWorkers();
    CheckNonLoopingStreamsEnd();
    CheckQuietMeansSilent();
    BeginStep(DRIVER_MAX_STEPS + 1, "tear-down");
    TearDown();
    g_nStepStartMs = 0;
}

// ---- steps ----

const LONG kVolumes[] = {0, -100, -600, -2000, -5000, -9600, -10000, -10001, 1, -1000000};
const LONG kPans[] = {0, 0, -10000, 10000, 2500, -600, 10001, -2000000};
const DWORD kFrequencies[] = {0xFFFFFFFF, 0xFFFFFFFF, 0, 22050, 44100, 11025, 96000, 100, 100000, 100001};
const float kRamps[] = {0.0f, 0.0f, 1.0f, 6.0f, 0.5f, 60.0f, -1.0f, 1e-30f};
const int kFades[] = {0, 0, 1, 2, 30, 180, -5};
const float kStopFades[] = {2.0f, 0.0f, 1.0f, 0.25f, 5.0f, -1.0f};
const int kIndices[] = {0, 1, -1, 2, 3, 100};
const DWORD kRenderFrames[] = {1, 7, 512, 600, 1024, 4410, 8268, 33000};
const DWORD kSeekFrames[] = {0, 1, 100, 4000, 8268, 30000, 100000, 0xFFFFFFFF};

void Run::Step(int step) {
    m_hrLast = S_OK;
    const uint8_t op = m_in.U8();
    const int slot = static_cast<int>(m_in.Pick(DRIVER_SLOTS));
    DrivenStatic*& pStatic = m_pStatics[slot];
    StreamSound*& pStream = m_pStreams[slot];
    char szFile[32];
    snprintf(szFile, sizeof szFile, "sound\\f%u.wav", m_in.Pick(DRIVER_FILES));

    // Codes 240 to 247 are the music operations (the seed corpus writes codes below 40).
    if (op >= 240 && op < 248) {
        StepMusic(step, op - 240, pStatic, pStream, slot);
        return;
    }
    switch (op % 40) {
        // -- static sounds --
        case 0:
            BeginStep(step, "new StaticSound");
            delete pStatic;
            pStatic = new DrivenStatic(m_pDevice, szFile, 1 + m_in.Pick(4));
            break;
        case 1:
        case 2:
            BeginStep(step, "StaticSound::Load");
            if (pStatic) m_hrLast = pStatic->Load();
            break;
        case 3:
        case 4:
        case 5: {
            BeginStep(step, "StaticSound::Play");
            const DWORD dwFlags = m_in.Pick(4) == 0 ? DSBPLAY_LOOPING : 0;
            const LONG lVolume = m_in.From(kVolumes);
            const DWORD dwFrequency = m_in.From(kFrequencies);
            const LONG lPan = m_in.From(kPans);
            if (pStatic) m_hrLast = pStatic->Play(0, dwFlags, lVolume, dwFrequency, lPan, 0);
            break;
        }
        case 6:
            BeginStep(step, "StaticSound::Stop");
            if (pStatic) pStatic->Stop();
            break;
        case 7:
            BeginStep(step, "StaticSound::Rewind");
            if (pStatic) pStatic->Rewind();
            break;
        case 8: {
            BeginStep(step, "StaticSound::SetVolume");
            const int nIndex = m_in.From(kIndices);
            const LONG lVolume = m_in.From(kVolumes);
            const float fRamp = m_in.From(kRamps);
            if (pStatic) pStatic->SetVolume(nIndex, lVolume, fRamp);
            break;
        }
        case 9: {
            BeginStep(step, "StaticSound::SetFrequency/SetPan");
            const int nIndex = m_in.From(kIndices);
            const DWORD dwFrequency = m_in.From(kFrequencies);
            const LONG lPan = m_in.From(kPans);
            if (pStatic) {
                pStatic->SetFrequency(nIndex, dwFrequency);
                pStatic->SetPan(nIndex, lPan);
            }
            break;
        }
        case 10: {
            BeginStep(step, "StaticSound getters");
            const int nIndex = m_in.From(kIndices);
            if (pStatic) {
                LONG l = 0;
                DWORD dw = 0;
                pStatic->GetVolume(nIndex, &l);
                pStatic->GetPan(nIndex, &l);
                pStatic->GetFrequency(nIndex, &dw);
                const BOOL b = pStatic->IsPlaying();
                Check(b == 0 || b == 1, "IsPlaying gives neither 0 nor 1");
            }
            break;
        }
        case 11: {
            BeginStep(step, "StaticSound::SetStopFade/SetOverlap");
            const float fFade = m_in.From(kStopFades);
            const DWORD bOverlap = m_in.Pick(3) == 0;
            if (pStatic) {
                pStatic->SetStopFade(fFade);
                pStatic->SetOverlap(bOverlap);
            }
            break;
        }
        case 12:
            BeginStep(step, "delete StaticSound");
            delete pStatic;
            pStatic = nullptr;
            break;

        // -- streams --
        case 13:
            BeginStep(step, "new StreamSound");
            delete pStream;
            pStream = new StreamSound(m_pDevice, szFile);
            m_bPlayFailed[slot] = false;
            break;
        case 14:
        case 15:
            BeginStep(step, "StreamSound::Create");
            if (pStream) m_hrLast = pStream->Create();
            break;
        case 16:
        case 17:
        case 18: {
            BeginStep(step, "StreamSound::Play");
            const LONG lVolume = m_in.From(kVolumes);
            const DWORD dwFrequency = m_in.From(kFrequencies);
            const LONG lPan = m_in.From(kPans);
            const int nFade = m_in.From(kFades);
            if (pStream) {
                const DWORD dwBefore = pStream->GetState();
                const HRESULT hr = m_hrLast = pStream->Play(0, 0, lVolume, dwFrequency, lPan, nFade);
                // Play stops the buffer before anything else; when it then fails the state stays.
                m_bPlayFailed[slot] = FAILED(hr) && dwBefore >= STREAM_FADEIN && dwBefore <= STREAM_FADEOUT;
                if (SUCCEEDED(hr)) m_bPlayFailed[slot] = false;
            }
            break;
        }
        case 19:
            BeginStep(step, "StreamSound::Stop");
            if (pStream) pStream->Stop();
            break;
        case 20:
            BeginStep(step, "StreamSound::Pause");
            if (pStream) pStream->Pause();
            break;
        case 21: {
            BeginStep(step, "StreamSound::FadeOut");
            const int nFade = m_in.From(kFades);
            if (pStream) pStream->FadeOut(nFade);
            break;
        }
        case 22: {
            BeginStep(step, "StreamSound::SetVolume");
            const LONG lVolume = m_in.From(kVolumes);
            const float fRamp = m_in.From(kRamps);
            if (pStream) pStream->SetVolume(lVolume, fRamp);
            break;
        }
        case 23: {
            BeginStep(step, "StreamSound::SetLoop");
            const BOOL bLoop = m_in.Pick(2);
            if (pStream) pStream->SetLoop(bLoop);
            break;
        }
        case 24:
            BeginStep(step, "delete StreamSound");
            delete pStream;
            pStream = nullptr;
            break;

        // -- time and the mix --
        case 25:
        case 26:
        case 27: {
            static const double kFrames[] = {1.0, 1.0, 0.5, 2.0, 0.0, 7.0, 0.01};
            BeginStep(step, "SoundDevice::Update");
            Advance(m_in.From(kFrames));
            break;
        }
        case 28:
        case 29:
        case 30:
        case 31:
            BeginStep(step, "render");
            RenderFrames(m_in.From(kRenderFrames));
            break;
        case 32: {
            // About one frame of the main loop: the update, then the mix of that time.
            BeginStep(step, "update and render a frame");
            const int n = 1 + static_cast<int>(m_in.Pick(30));
            for (int i = 0; i < n; ++i) {
                Advance(1.0);
                RenderFrames(m_wfxOut.nSamplesPerSec / 60);
            }
            break;
        }

        // -- faults --
        case 33:
        case 34:
            BeginStep(step, "inject a sound output failure");
            InjectSoundFault();
            break;
        case 35:
            BeginStep(step, "inject a file failure");
            InjectFileFault();
            break;
        case 36:
            BeginStep(step, "lose a buffer");
            LoseABuffer();
            break;
        case 37:
            BeginStep(step, "the device goes or comes back");
            if (m_in.Pick(2) == 0)
                dsound_test::DeviceGone(m_pDS);
            else
                dsound_test::DeviceBack(m_pDS);
            break;
        case 38:
            BeginStep(step, "clear the failures");
            ClearSoundFaults();
            mmio_test::Reset();
            break;
        default:
            BeginStep(step, "quiet means silent");
            CheckQuietMeansSilent();
            break;
    }
}

void Run::StepMusic(int step, int music, DrivenStatic* pStatic, StreamSound* pStream, int slot) {
    const DWORD dwFrame = m_in.From(kSeekFrames);
    switch (music) {
        case 0:
        case 1:
            BeginStep(step, "StreamSound::SeekFrame");
            if (pStream) m_hrLast = pStream->SeekFrame(dwFrame);
            break;
        case 2:
        case 3: {
            BeginStep(step, "StreamSound::PlayFrom");
            const LONG lVolume = m_in.From(kVolumes);
            const DWORD dwFrequency = m_in.From(kFrequencies);
            const int nFade = m_in.From(kFades);
            if (pStream) {
                const DWORD dwBefore = pStream->GetState();
                const HRESULT hr = m_hrLast = pStream->PlayFrom(dwFrame, lVolume, dwFrequency, 0, nFade);
                // As Play: the buffer was stopped before a failure that leaves the state.
                m_bPlayFailed[slot] = FAILED(hr) && hr != E_INVALIDARG && dwBefore >= STREAM_FADEIN &&
                                      dwBefore <= STREAM_FADEOUT;
                if (SUCCEEDED(hr)) m_bPlayFailed[slot] = false;
            }
            break;
        }
        case 4: {
            BeginStep(step, "StreamSound::SetLoopRegion");
            const DWORD dwEnd = m_in.From(kSeekFrames);
            if (pStream) m_hrLast = pStream->SetLoopRegion(dwFrame, dwEnd);
            break;
        }
        case 5:
            BeginStep(step, "StreamSound position");
            if (pStream) {
                const DWORD dwDuration = pStream->GetDurationFrames();
                const DWORD dwPosition = pStream->GetPositionFrames();
                Check(dwPosition <= dwDuration, "a stream is heard past its end");
                Check(pStream->GetPositionSeconds() <= pStream->GetDurationSeconds(),
                      "a stream's position in seconds is past its length");
            }
            break;
        case 6: {
            BeginStep(step, "StaticSound::PlayFrom");
            const DWORD dwFlags = m_in.Pick(4) == 0 ? DSBPLAY_LOOPING : 0;
            const LONG lVolume = m_in.From(kVolumes);
            if (pStatic) m_hrLast = pStatic->PlayFrom(dwFrame, dwFlags, lVolume);
            break;
        }
        default: {
            BeginStep(step, "SetEndCallback");
            // Every argument is read whether or not the sound exists, so that the steps stay aligned.
            const bool bStatic = m_in.Pick(4) != 0, bStream = m_in.Pick(4) != 0;
            if (pStatic) pStatic->SetEndCallback(bStatic ? OnSoundEnd : nullptr, &m_endCalls);
            if (pStream) pStream->SetEndCallback(bStream ? OnSoundEnd : nullptr, &m_endCalls);
            break;
        }
    }
}

void Run::Advance(double frames) {
    const int64_t delta = static_cast<int64_t>(frames * DRIVER_COUNTER_HZ / 60.0);
    m_nCounter += delta;
    kernel_test::SetFakeCounter(m_nCounter);
    m_pDevice->Update();
}

void Run::RenderFrames(DWORD frames) {
    if (m_qwRendered + frames > DRIVER_MAX_RENDERED_SECONDS * m_wfxOut.nSamplesPerSec) return;
    m_qwRendered += frames;
    m_render.resize(static_cast<size_t>(frames) * m_wfxOut.nBlockAlign);
    dsound_test::Render(m_pDS, m_render.data(), frames);
    // The workers handle what the render signalled before anything else happens, so that an input
    // always runs the same way.
    if (!m_options.bLiveWorkers) SettleWorkers();
    if (m_bFloatOut) {
        const size_t n = m_render.size() / 4;
        for (size_t i = 0; i < n; ++i) {
            float f;
            std::memcpy(&f, &m_render[4 * i], 4);
            Check(std::isfinite(f) && f >= -1.0f && f <= 1.0f,
                  "a rendered sample is not finite or out of range");
        }
    }
}

void Run::InjectSoundFault() {
    static const Op kOps[] = {Op::CreateSoundBuffer,
                              Op::DuplicateSoundBuffer,
                              Op::QueryInterface,
                              Op::SetNotificationPositions,
                              Op::GetStatus,
                              Op::GetCurrentPosition,
                              Op::SetCurrentPosition,
                              Op::Lock,
                              Op::Unlock,
                              Op::Play,
                              Op::Stop,
                              Op::SetVolume,
                              Op::SetPan,
                              Op::SetFrequency,
                              Op::Restore};
    static const HRESULT kCodes[] = {DSERR_INVALIDCALL, DSERR_BUFFERLOST, E_FAIL,
                                     DSERR_OUTOFMEMORY, E_NOINTERFACE,    DSERR_INVALIDPARAM};
    static const int kCounts[] = {1, 1, 2, 5, -1};
    const Op op = m_in.From(kOps);
    const int skip = static_cast<int>(m_in.Pick(4));
    const int count = m_in.From(kCounts);
    const HRESULT code = m_in.From(kCodes);
    dsound_test::InjectFailure(op, skip, count, code);
}

void Run::InjectFileFault() {
    const auto op = static_cast<mmio_test::Op>(m_in.Pick(mmio_internal::OP_COUNT));
    static const int kCounts[] = {1, 1, 3, -1};
    const int skip = static_cast<int>(m_in.Pick(4));
    const int count = m_in.From(kCounts);
    mmio_test::InjectFailure(op, skip, count);
    if (m_in.Pick(4) == 0) mmio_test::LimitBytes(mmio_test::Op::Read, 1 + m_in.Pick(3000));
}

void Run::LoseABuffer() {
    const uint32_t which = m_in.Pick(4);
    const int slot = static_cast<int>(m_in.Pick(DRIVER_SLOTS));
    const uint32_t restoreFailures = m_in.Pick(4);
    if (which < 2) {
        if (StreamSound* p = m_pStreams[slot]) {
            if (IDirectSoundBuffer* b = StreamSoundProbe(p).Buffer()) dsound_test::MarkLost(b);
        }
    } else if (DrivenStatic* p = m_pStatics[slot]) {
        const DWORD i = which % p->Voices();
        if (p->Voices() > 0 && p->VoiceAt(i).pDSBuffer) dsound_test::MarkLost(p->VoiceAt(i).pDSBuffer);
    }
    if (restoreFailures == 3) dsound_test::RestoreKeepsFailing(1 + m_in.Pick(60));
}

// ---- checks ----

void Run::SettleWorker(StreamSound* p) {
    HANDLE h = StreamSoundProbe(p).Thread();
    if (h != nullptr)
        Check(kernel_test::WaitUntilBlocked(h, 20000), "a stream's worker does not come back to its wait");
}

void Run::SettleWorkers() {
    for (StreamSound* p : m_pStreams)
        if (p) SettleWorker(p);
}

void Run::CheckStates() {
    for (StreamSound* p : m_pStreams) {
        if (!p) continue;
        const DWORD s = p->GetState();
        Check(s <= STREAM_STOPPED || s == STREAM_PAUSED, "a stream gives a state it does not have");
    }
    for (DrivenStatic* p : m_pStatics)
        if (p) CheckStatic(p);
}

void Run::CheckStatic(DrivenStatic* p) {
    const DWORD n = p->Voices();
    std::vector<int> seen(n, 0);
    auto walk = [&](const VoiceLink* head, bool bFree) {
        DWORD count = 0;
        for (const VoiceLink* l = head->pNext; l != head; l = l->pNext) {
            Check(++count <= n, "a voice list does not close");
            Check(l->pNext->pPrev == l, "a voice list's links disagree");
            const Voice* v = static_cast<const Voice*>(l);
            Check(v->dwIndex < n && v == &p->VoiceAt(v->dwIndex), "a voice list holds a stranger");
            ++seen[v->dwIndex];
            if (bFree) {
                Check(v->dwState == VOICE_IDLE, "a free voice is not idle");
                Check(
                    v->pDSBuffer == nullptr || (dsound_test::StatusOf(v->pDSBuffer) & DSBSTATUS_PLAYING) == 0,
                    "a voice is both free and playing");
            } else {
                Check(v->dwState == VOICE_PLAYING || v->dwState == VOICE_STOPPING,
                      "a voice in use is neither playing nor stopping");
                Check(v->pDSBuffer != nullptr, "a voice in use has no buffer");
            }
        }
    };
    walk(p->PlayHead(), false);
    walk(p->FreeHead(), true);
    for (DWORD i = 0; i < n; ++i) Check(seen[i] == 1, "a voice is in no list or in both");
}

bool Run::SoundsQuiet() {
    for (DrivenStatic* p : m_pStatics)
        if (p && p->IsPlaying()) return false;
    for (StreamSound* p : m_pStreams) {
        if (!p) continue;
        const DWORD s = p->GetState();
        if (s >= STREAM_FADEIN && s <= STREAM_FADEOUT) return false;
    }
    return true;
}

// When every sound says it is quiet (asked with no failure injected, so that the answer is true),
// the mix falls silent within the output's stop fade.
void Run::CheckQuietMeansSilent() {
    ClearSoundFaults();
    SettleWorkers();
    if (!SoundsQuiet()) return;
    // The fade-out tail of a stop (256 frames) ends within a period or two of 512.
    RenderFrames(1024);
    SettleWorkers();
    const DWORD frames = 2048;
    if (m_qwRendered + frames > DRIVER_MAX_RENDERED_SECONDS * m_wfxOut.nSamplesPerSec) return;
    RenderFrames(frames);
    const uint8_t bySilence = m_wfxOut.wBitsPerSample == 8 ? 0x80 : 0x00;
    for (uint8_t b : m_render) Check(b == bySilence, "every sound is quiet, but the mix is not silent");
}

// A stream that plays without looping ends: within the ring, the data and a few segments of its
// time (at the buffer's frequency), it is stopped.
void Run::CheckNonLoopingStreamsEnd() {
    for (int slot = 0; slot < DRIVER_SLOTS; ++slot) {
        StreamSound* p = m_pStreams[slot];
        if (!p || m_bPlayFailed[slot]) continue;
        StreamSoundProbe probe(p);
        const DWORD s = p->GetState();
        if (g_bTrace)
            fprintf(stderr, "end check of stream %d: state %lu, looping %d\n", slot,
                    static_cast<unsigned long>(s), static_cast<int>(probe.Loop()));
        if (s < STREAM_FADEIN || s > STREAM_FADEOUT || probe.Loop()) continue;
        DWORD dwFrequency = 0;
        if (FAILED(probe.Buffer()->GetFrequency(&dwFrequency)) || dwFrequency == 0) continue;
        WAVEFORMATEX wfx{};
        DWORD dwWritten = 0;
        probe.Buffer()->GetFormat(&wfx, sizeof wfx, &dwWritten);
        if (wfx.nBlockAlign == 0) continue;
        // Whatever the ring holds (at most one ring), then the rest of the data, then the segments
        // of silence the end rule waits for; the resampler's lead and the period on top.
        const uint64_t qwSourceFrames =
            (static_cast<uint64_t>(probe.BufferSize()) * 2 + p->GetPlayedBytes() % probe.BufferSize() +
             3ull * probe.NotifySize()) /
                wfx.nBlockAlign +
            44100;
        uint64_t qwOutFrames = qwSourceFrames * m_wfxOut.nSamplesPerSec / dwFrequency + 4096;
        // The data is not known here beyond the ring; a longer file is at most 500000 bytes.
        qwOutFrames += 500000ull / wfx.nBlockAlign * m_wfxOut.nSamplesPerSec / dwFrequency;
        if (g_bTrace)
            fprintf(stderr, "stream %d: state %lu, %lu Hz, waiting up to %llu frames for its end\n", slot,
                    static_cast<unsigned long>(s), static_cast<unsigned long>(dwFrequency),
                    static_cast<unsigned long long>(qwOutFrames));
        if (qwOutFrames > 120ull * m_wfxOut.nSamplesPerSec) continue;  // too slow a play to wait for
        // The worker counts what was played by the cursor's advance between two refills, which it
        // cannot tell from a whole ring more: each render moves the cursor a quarter of the ring at
        // most, as a device's callbacks do.
        const uint64_t qwChunk =
            std::clamp<uint64_t>(static_cast<uint64_t>(probe.BufferSize()) / wfx.nBlockAlign / 4 *
                                     m_wfxOut.nSamplesPerSec / dwFrequency,
                                 1, 4096);
        m_render.resize(qwChunk * m_wfxOut.nBlockAlign);
        for (uint64_t done = 0; done < qwOutFrames; done += qwChunk) {
            dsound_test::Render(m_pDS, m_render.data(), static_cast<DWORD>(qwChunk));
            SettleWorkers();
            const DWORD now = p->GetState();
            if (now < STREAM_FADEIN || now > STREAM_FADEOUT) break;
        }
        const DWORD now = p->GetState();
        Check(now < STREAM_FADEIN || now > STREAM_FADEOUT, "a stream that does not loop plays on and on");
    }
}

}  // namespace

void RunSoundApiInput(const uint8_t* data, size_t size, const DriverOptions& options) {
    static const bool bReady = [&options] {
        debug_test::SetSink([](const std::string&) { return 0; });
        Check(dsound_test::SelectOutput("offline"), "no offline output");
        kernel_test::InstallFakeCounter(DRIVER_COUNTER_HZ, 0);
        // Restores retried for half a second and the like cost no time.
        kernel_test::InstallCountingSleep();
        std::string strCommandLine = ProgramDir() + "/bexaro";
        std::replace(strCommandLine.begin(), strCommandLine.end(), '/', '\\');
        kernel_test::SetCommandLine(strCommandLine.c_str());
        StartWatchdog(options.nWatchdogMs);
        return true;
    }();
    (void)bReady;
    Input in(data, size);
    Run(options, in).Go();
}
