// The playing side of bexaro-play.
#include "player_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/dsound/output_latency.h"
#include "player_info.h"
#include "player_options.h"
#include "player_paths.h"
#include "player_progress.h"
#include "player_stop.h"
#include "soundlib/audio_output.h"
#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"

namespace {

// Frames of 1/60 second: the stream's fade-out on Ctrl+C (half a second), the loop's pass while a
// fade runs.
const int PLAYER_STOP_FADE_FRAMES = 30;
const double PLAYER_PASS_SECONDS = 1.0 / 60;
// The loop's pass while nothing fades: the sound only has to be seen to end, and every wake-up costs.
const double PLAYER_STEADY_PASS_SECONDS = 1.0 / 4;
// The progress line is rewritten every this many seconds.
const double PLAYER_PROGRESS_SECONDS = 0.25;
// What the device still holds when the mix has played the last of the file: its buffer, and the
// audio server's own latency after it.
const double PLAYER_DRAIN_SECONDS = (PLAYER_OUTPUT_LATENCY_MS + 50) / 1000.0;
// A static sound of a file shorter than declared is stopped this long after its data present should
// have been heard: the output has taken it by then.
const double PLAYER_STATIC_END_MARGIN_SECONDS = 0.2;

// One sound, as the loop drives it.
class Playback {
public:
    virtual ~Playback() = default;
    // Loads or creates the sound and starts it; the failing call's code.
    virtual HRESULT Start(const PlayerOptions& options) = 0;
    virtual bool Ended() = 0;
    // Whether a fade runs, which moves with every frame of the device's Update.
    virtual bool Fading() = 0;
    // When the loop must look again at the latest, whatever its pace (seconds on the player's clock).
    virtual double DueAt() { return HUGE_VAL; }
    // Whether the device still holds sound of the file once Ended: not when the player stopped it
    // past the data that was there.
    virtual bool HeardToTheEnd() { return true; }
    virtual void StopWithFade() = 0;
    virtual void StopAtOnce() = 0;
    // Seconds into the file; `dSinceStart` is the wall time since Start.
    virtual double Position(double dSinceStart) = 0;
};

class StreamPlayback final : public Playback {
public:
    StreamPlayback(SoundDevice* pDevice, const std::string& strName, const PlayerFile& file)
        : m_pStream(new StreamSound(pDevice, strName.c_str())), m_file(file) {}

    HRESULT Start(const PlayerOptions& options) override {
        m_bLoop = options.bLoop;
        HRESULT hr = m_pStream->Create();
        if (FAILED(hr)) return hr;
        m_pStream->SetLoop(options.bLoop ? TRUE : FALSE);
        const DWORD dwRate = m_file.wfx.nSamplesPerSec;
        if (options.loopStart.bGiven || options.loopEnd.bGiven) {
            // An end of 0 is the end of the data.
            const DWORD dwEnd = options.loopEnd.bGiven ? options.loopEnd.Frames(dwRate) : 0;
            if (options.loopEnd.bGiven && dwEnd == 0) return E_INVALIDARG;
            hr = m_pStream->SetLoopRegion(options.loopStart.Frames(dwRate), dwEnd);
            if (FAILED(hr)) return hr;
        }
        return m_pStream->PlayFrom(options.start.Frames(dwRate), options.lVolume, SOUND_FREQUENCY_UNCHANGED,
                                   options.lPan, options.nFadeInFrames);
    }
    bool Ended() override {
        const DWORD dwState = m_pStream->GetState();
        return dwState == STREAM_STOPPED || dwState == STREAM_NONE;
    }
    bool Fading() override {
        const DWORD dwState = m_pStream->GetState();
        return dwState == STREAM_FADEIN || dwState == STREAM_FADEOUT;
    }
    // Played once through, it ends when the data has been heard.
    double DueAt() override {
        const DWORD dwPlayed = m_pStream->GetPlayedBytes();
        if (m_bLoop || m_file.wfx.nAvgBytesPerSec == 0) return HUGE_VAL;
        const DWORD dwLeft = m_file.dwDataPresent > dwPlayed ? m_file.dwDataPresent - dwPlayed : 0;
        return PlayerMonotonicSeconds() + PlayerDurationSeconds(m_file.wfx, dwLeft);
    }
    void StopWithFade() override { m_pStream->FadeOut(PLAYER_STOP_FADE_FRAMES); }
    void StopAtOnce() override { m_pStream->Stop(); }
    // The position heard, which follows the start, the loop region and the output's queue.
    double Position(double) override { return m_pStream->GetPositionSeconds(); }

private:
    std::unique_ptr<StreamSound> m_pStream;
    PlayerFile m_file;
    bool m_bLoop = false;
};

class StaticPlayback final : public Playback {
public:
    StaticPlayback(SoundDevice* pDevice, const std::string& strName, const PlayerFile& file)
        : m_pSound(new StaticSound(pDevice, strName.c_str(), 1)), m_file(file) {}

    HRESULT Start(const PlayerOptions& options) override {
        m_bLoop = options.bLoop;
        HRESULT hr = m_pSound->Load();
        if (FAILED(hr)) return hr;
        m_dStart = PlayerMonotonicSeconds();
        const DWORD dwStartFrame = options.start.Frames(m_file.wfx.nSamplesPerSec);
        // The wall time since the start stands in for the position: it begins at the start's.
        if (m_file.wfx.nSamplesPerSec)
            m_dStart -= static_cast<double>(dwStartFrame) / m_file.wfx.nSamplesPerSec;
        return m_pSound->PlayFrom(dwStartFrame, options.bLoop ? DSBPLAY_LOOPING : 0, options.lVolume,
                                  SOUND_FREQUENCY_UNCHANGED, options.lPan);
    }
    // A file that holds less than its header declares loads into a buffer of the declared size,
    // silent past the data present: once that data has been heard the sound is stopped.
    bool Ended() override {
        if (!m_bLoop && !m_bStoppedAtDataEnd && m_file.dwDataPresent < m_file.dwDataSize &&
            PlayerMonotonicSeconds() - m_dStart >=
                PlayerDurationSeconds(m_file.wfx, m_file.dwDataPresent) + PLAYER_STATIC_END_MARGIN_SECONDS) {
            m_bStoppedAtDataEnd = true;
            m_pSound->Stop();
        }
        return !m_pSound->IsPlaying();
    }
    double DueAt() override {
        if (m_bLoop || m_bStoppedAtDataEnd || m_file.dwDataPresent >= m_file.dwDataSize) return HUGE_VAL;
        return m_dStart + PlayerDurationSeconds(m_file.wfx, m_file.dwDataPresent) +
               PLAYER_STATIC_END_MARGIN_SECONDS;
    }
    bool HeardToTheEnd() override { return !m_bStoppedAtDataEnd; }
    bool Fading() override { return m_bStopping || m_bStoppedAtDataEnd; }  // its stop fade
    void StopWithFade() override {
        m_bStopping = true;
        m_pSound->Stop();
    }
    void StopAtOnce() override {
        m_pSound->SetStopFade(0.0f);
        m_pSound->Stop();
    }
    // A static sound tells no position: the wall time since the start stands in for it.
    double Position(double) override {
        const double dSinceStart = PlayerMonotonicSeconds() - m_dStart;
        const double dTotal =
            PlayerDurationSeconds(m_file.wfx, m_bLoop ? m_file.dwDataSize : m_file.dwDataPresent);
        return (m_bLoop && dTotal > 0.0) ? std::fmod(dSinceStart, dTotal) : std::min(dSinceStart, dTotal);
    }

private:
    std::unique_ptr<StaticSound> m_pSound;
    PlayerFile m_file;
    bool m_bLoop = false;
    bool m_bStoppedAtDataEnd = false;
    double m_dStart = 0.0;
    bool m_bStopping = false;
};

// Passes of Update, 60 a second while a fade runs and 4 otherwise, until the sound has ended; then
// the device plays out what it holds, unless a second stop request asked to stop at once.
void RunLoop(SoundDevice* pDevice, Playback* pPlayback, const PlayerOptions& options, const PlayerFile& file,
             ProgressLine* pProgress) {
    const double dTotal = PlayerDurationSeconds(
        file.wfx, options.bStatic && options.bLoop ? file.dwDataSize : file.dwDataPresent);
    const double dStart = PlayerMonotonicSeconds();
    double dLastShown = -PLAYER_PROGRESS_SECONDS;
    int nSignalsHandled = 0;
    double dNext = dStart;
    while (!pPlayback->Ended()) {
        const int nSignals = PlayerStopRequests();
        if (nSignals >= 2 && nSignalsHandled < 2) {
            pPlayback->StopAtOnce();
            nSignalsHandled = 2;
        } else if (nSignals == 1 && nSignalsHandled == 0) {
            pPlayback->StopWithFade();
            nSignalsHandled = 1;
        }
        pDevice->Update();
        if (pProgress && PlayerMonotonicSeconds() - dLastShown >= PLAYER_PROGRESS_SECONDS) {
            dLastShown = PlayerMonotonicSeconds();
            pProgress->Show(pPlayback->Position(dLastShown - dStart), dTotal, options.bLoop);
        }

        // The next pass a pass after this one; after a long stall, a pass from now.
        const double dPace = pPlayback->Fading() ? PLAYER_PASS_SECONDS : PLAYER_STEADY_PASS_SECONDS;
        dNext = std::clamp(pPlayback->DueAt(), dNext + PLAYER_PASS_SECONDS, dNext + dPace);
        const double dNow = PlayerMonotonicSeconds();
        if (dNow > dNext + 1.0) dNext = dNow;
        PlayerWaitUntil(dNext);  // a stop request ends it early
    }
    if (pProgress) {
        // Played to its end, the whole file has been heard (a static sound's wall-clock position may
        // lag the output, which takes its data ahead of time).
        const bool bToTheEnd = nSignalsHandled == 0;
        pProgress->Show(bToTheEnd ? dTotal : pPlayback->Position(PlayerMonotonicSeconds() - dStart), dTotal,
                        options.bLoop);
        pProgress->Finish();
    }
    if (PlayerStopRequests() < 2 && pPlayback->HeardToTheEnd())
        PlayerWaitUntil(PlayerMonotonicSeconds() + PLAYER_DRAIN_SECONDS);
}

}  // namespace

void PlayerCannotPlay(const std::string& strFile, const std::string& strWhy) {
    std::fprintf(stderr, "bexaro-play: cannot play %s: %s\n", PlayerLineName(strFile).c_str(),
                 strWhy.c_str());
    std::fflush(stderr);
}

int PlayerPlay(const PlayerOptions& options, const PlayerFile& file, ProgressLine* pProgress) {
    PlayerInstallStopRequests();
    std::unique_ptr<SoundDevice> pDevice(
        new SoundDevice(PLAYER_OUTPUT_CHANNELS, PLAYER_OUTPUT_RATE, PLAYER_OUTPUT_BITS));
    // The library takes its base directory from the command line; a folder path that does not fit
    // it, or a command line it cuts elsewhere, would send every name relative to it astray.
    const std::string strBase = PlayerResolvedBase(pDevice->GetBaseDirectory());
    if (!PlayerNamesByFullPath() && strBase != PlayerProgramFolder()) {
        PlayerCannotPlay(options.strFile, "the library's base directory (" + strBase +
                                              ") is not the program's folder (" + PlayerProgramFolder() +
                                              ")");
        return PLAYER_EXIT_CANNOT_PLAY;
    }
    // Before the device opens its output.
    DirectSoundSetOutputLatency(PLAYER_OUTPUT_LATENCY_MS);
    // The platform's cooperative level needs no window.
    HRESULT hr = pDevice->Initialize(nullptr, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        PlayerCannotPlay(options.strFile, PlayerDeviceFailure(hr));
        return PLAYER_EXIT_CANNOT_PLAY;
    }
    std::string strName;
    if (!PlayerLibraryName(strBase, file.strAbsolutePath, &strName)) {
        PlayerCannotPlay(options.strFile,
                         PlayerNamesByFullPath()
                             ? "it has no full path that the library can open"
                             : "its path holds a backslash, which the library takes for a separator");
        return PLAYER_EXIT_CANNOT_PLAY;
    }

    std::unique_ptr<Playback> pPlayback;
    if (options.bStatic) {
        pPlayback = std::make_unique<StaticPlayback>(pDevice.get(), strName, file);
    } else {
        pPlayback = std::make_unique<StreamPlayback>(pDevice.get(), strName, file);
    }
    hr = pPlayback->Start(options);
    if (hr == E_INVALIDARG) {
        char szLength[64];
        std::snprintf(szLength, sizeof szLength, "%.3f s",
                      PlayerDurationSeconds(file.wfx, file.dwDataPresent));
        PlayerCannotPlay(
            options.strFile,
            std::string("--start, --loop-start or --loop-end is not inside its data (") + szLength + ")");
        return PLAYER_EXIT_CANNOT_PLAY;
    }
    if (FAILED(hr)) {
        PlayerCannotPlay(options.strFile, PlayerSoundFailure(hr, file.wfx, file.dwDataSize, options.bStatic));
        return PLAYER_EXIT_CANNOT_PLAY;
    }
    RunLoop(pDevice.get(), pPlayback.get(), options, file, pProgress->Enabled() ? pProgress : nullptr);
    // Every sound goes before its device.
    pPlayback.reset();
    pDevice.reset();
    return PLAYER_EXIT_PLAYED;
}
