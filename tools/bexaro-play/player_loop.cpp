// The playing side of bexaro-play.
#include "player_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "soundlib/audio_output.h"
#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"
#include "player_info.h"
#include "player_options.h"
#include "player_paths.h"
#include "player_progress.h"
#include "player_stop.h"

namespace {

// Frames of 1/60 second: the stream's fade-out on Ctrl+C (half a second), the loop's pass.
const int PLAYER_STOP_FADE_FRAMES = 30;
const double PLAYER_PASS_SECONDS = 1.0 / 60;
// The progress line is rewritten every this many passes (a quarter of a second).
const int PLAYER_PROGRESS_PASSES = 15;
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
        return m_pStream->Play(0, 0, options.lVolume, 0xFFFFFFFF, options.lPan, options.nFadeInFrames);
    }
    bool Ended() override {
        const DWORD dwState = m_pStream->GetState();
        return dwState == STREAM_STOPPED || dwState == STREAM_NONE;
    }
    void StopWithFade() override { m_pStream->FadeOut(PLAYER_STOP_FADE_FRAMES); }
    void StopAtOnce() override { m_pStream->Stop(); }
    // From the library's played total, which follows the play cursor segment by segment.
    double Position(double) override {
        DWORD dwPlayed = m_pStream->GetPlayedBytes();
        // Each pass plays the whole blocks of the data.
        const DWORD dwBlock = m_file.wfx.nBlockAlign;
        const DWORD dwPass =
            dwBlock ? m_file.dwDataPresent - m_file.dwDataPresent % dwBlock : m_file.dwDataPresent;
        if (m_bLoop && dwPass) dwPlayed %= dwPass;
        return PlayerDurationSeconds(m_file.wfx, dwPlayed);
    }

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
        return m_pSound->Play(0, options.bLoop ? DSBPLAY_LOOPING : 0, options.lVolume, 0xFFFFFFFF, options.lPan,
                              0);
    }
    // A file that holds less than its header declares loads into a buffer of the declared size,
    // silent past the data present: once that data has been heard the sound is stopped.
    bool Ended() override {
        if (!m_bLoop && !m_bStoppedAtDataEnd && m_file.dwDataPresent < m_file.dwDataSize &&
            PlayerMonotonicSeconds() - m_dStart >= PlayerDurationSeconds(m_file.wfx, m_file.dwDataPresent) +
                                                       PLAYER_STATIC_END_MARGIN_SECONDS) {
            m_bStoppedAtDataEnd = true;
            m_pSound->Stop();
        }
        return !m_pSound->IsPlaying();
    }
    void StopWithFade() override { m_pSound->Stop(); }
    void StopAtOnce() override {
        m_pSound->SetStopFade(0.0f);
        m_pSound->Stop();
    }
    // A static sound tells no position: the wall time since the start stands in for it.
    double Position(double dSinceStart) override {
        const double dTotal = PlayerDurationSeconds(m_file.wfx, m_bLoop ? m_file.dwDataSize : m_file.dwDataPresent);
        return (m_bLoop && dTotal > 0.0) ? std::fmod(dSinceStart, dTotal) : std::min(dSinceStart, dTotal);
    }

private:
    std::unique_ptr<StaticSound> m_pSound;
    PlayerFile m_file;
    bool m_bLoop = false;
    bool m_bStoppedAtDataEnd = false;
    double m_dStart = 0.0;
};

// Passes of Update, 60 a second, until the sound has ended.
void RunLoop(SoundDevice* pDevice, Playback* pPlayback, const PlayerOptions& options, const PlayerFile& file,
             ProgressLine* pProgress) {
    const double dTotal =
        PlayerDurationSeconds(file.wfx, options.bStatic && options.bLoop ? file.dwDataSize : file.dwDataPresent);
    const double dStart = PlayerMonotonicSeconds();
    int nSignalsHandled = 0;
    double dNext = dStart;
    for (int nPass = 0; !pPlayback->Ended(); ++nPass) {
        const int nSignals = PlayerStopRequests();
        if (nSignals >= 2 && nSignalsHandled < 2) {
            pPlayback->StopAtOnce();
            nSignalsHandled = 2;
        } else if (nSignals == 1 && nSignalsHandled == 0) {
            pPlayback->StopWithFade();
            nSignalsHandled = 1;
        }
        pDevice->Update();
        if (pProgress && nPass % PLAYER_PROGRESS_PASSES == 0)
            pProgress->Show(pPlayback->Position(PlayerMonotonicSeconds() - dStart), dTotal, options.bLoop);

        // The next pass a frame after this one; after a long stall, a frame from now.
        dNext += PLAYER_PASS_SECONDS;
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
}

}  // namespace

void PlayerCannotPlay(const std::string& strFile, const std::string& strWhy) {
    std::fprintf(stderr, "bexaro-play: cannot play %s: %s\n", PlayerLineName(strFile).c_str(), strWhy.c_str());
    std::fflush(stderr);
}

int PlayerPlay(const PlayerOptions& options, const PlayerFile& file, ProgressLine* pProgress) {
    PlayerInstallStopRequests();
    std::unique_ptr<SoundDevice> pDevice(
        new SoundDevice(PLAYER_OUTPUT_CHANNELS, PLAYER_OUTPUT_RATE, PLAYER_OUTPUT_BITS));
    // The library takes its base directory from the command line; a folder path that does not fit
    // it, or a command line it cuts elsewhere, would send every name astray.
    const std::string strBase = PlayerResolvedBase(pDevice->GetBaseDirectory());
    if (strBase != PlayerProgramFolder()) {
        PlayerCannotPlay(options.strFile, "the library's base directory (" + strBase +
                                              ") is not the program's folder (" + PlayerProgramFolder() + ")");
        return PLAYER_EXIT_CANNOT_PLAY;
    }
    // The platform's cooperative level needs no window.
    HRESULT hr = pDevice->Initialize(nullptr, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        PlayerCannotPlay(options.strFile, PlayerDeviceFailure(hr));
        return PLAYER_EXIT_CANNOT_PLAY;
    }
    std::string strName;
    if (!PlayerNameUnderBase(strBase, file.strAbsolutePath, &strName)) {
        PlayerCannotPlay(options.strFile, "its path holds a backslash, which the library takes for a separator");
        return PLAYER_EXIT_CANNOT_PLAY;
    }

    std::unique_ptr<Playback> pPlayback;
    if (options.bStatic) {
        pPlayback = std::make_unique<StaticPlayback>(pDevice.get(), strName, file);
    } else {
        pPlayback = std::make_unique<StreamPlayback>(pDevice.get(), strName, file);
    }
    hr = pPlayback->Start(options);
    if (FAILED(hr)) {
        PlayerCannotPlay(options.strFile,
                         PlayerSoundFailure(hr, file.wfx, file.dwDataSize, options.bStatic));
        return PLAYER_EXIT_CANNOT_PLAY;
    }
    RunLoop(pDevice.get(), pPlayback.get(), options, file, pProgress->Enabled() ? pProgress : nullptr);
    // Every sound goes before its device.
    pPlayback.reset();
    pDevice.reset();
    return PLAYER_EXIT_PLAYED;
}
