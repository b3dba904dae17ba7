// The buffer objects of the software DirectSound: secondary buffers (which are also their own
// IDirectSoundNotify) and the primary buffer, whose only real job is the output format.
#pragma once

#include <atomic>
#include <memory>

#include "platform/dsound/dsound.h"
#include "platform/dsound/formats.h"
#include "platform/dsound/mixer/mixer.h"

namespace dsound_internal {

class SecondaryBuffer final : public IDirectSoundBuffer, public IDirectSoundNotify {
public:
    // A new buffer with fresh zeroed memory, or a duplicate of `original` sharing its memory.
    SecondaryBuffer(std::shared_ptr<Mixer> mixer, DWORD flags, const StoredFormat& format,
                    std::shared_ptr<SampleMemory> memory);
    static HRESULT Create(std::shared_ptr<Mixer> mixer, const DSBUFFERDESC& desc, IDirectSoundBuffer** out);
    HRESULT Duplicate(const std::shared_ptr<Mixer>& mixer, IDirectSoundBuffer** out);

    const Mixer* Owner() const { return m_pMixer.get(); }
    // Seams: loses this buffer, which plays on unheard if it plays (while the mixer runs, nothing
    // else makes a buffer lost);
    // the offsets it passed since the last call.
    void MarkLost();
    std::vector<DWORD> TakeNotifyLog() { return m_pMixer->TakeNotifyLog(&m_voice); }
    // What GetStatus answers, without its fault check.
    DWORD StatusNow();

    HRESULT QueryInterface(REFIID riid, LPVOID* ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) override;
    HRESULT GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) override;
    HRESULT GetVolume(LPLONG plVolume) override;
    HRESULT GetPan(LPLONG plPan) override;
    HRESULT GetFrequency(LPDWORD pdwFrequency) override;
    HRESULT GetStatus(LPDWORD pdwStatus) override;
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                 LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) override;
    HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT SetCurrentPosition(DWORD dwNewPosition) override;
    HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) override;
    HRESULT SetVolume(LONG lVolume) override;
    HRESULT SetPan(LONG lPan) override;
    HRESULT SetFrequency(DWORD dwFrequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) override;
    HRESULT Restore() override;

    HRESULT SetNotificationPositions(DWORD dwPositionNotifies,
                                     LPCDSBPOSITIONNOTIFY pcPositionNotifies) override;

private:
    ~SecondaryBuffer();
    void ReleaseNotifiesLocked();
    void ApplyGainsLocked();
    DWORD WriteFrameLocked() const;

    std::atomic<ULONG> m_ulRefs{1};
    std::shared_ptr<Mixer> m_pMixer;
    const DWORD m_dwFlags;
    const StoredFormat m_format;
    Voice m_voice;  // guarded by the mixer's lock
    LONG m_lVolume = 0;
    LONG m_lPan = 0;
    DWORD m_dwFrequencySet = 0;  // 0: the format's own rate
};

class PrimaryBuffer final : public IDirectSoundBuffer {
public:
    PrimaryBuffer(std::shared_ptr<Mixer> mixer, DWORD flags);

    HRESULT QueryInterface(REFIID riid, LPVOID* ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) override;
    HRESULT GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) override;
    HRESULT GetVolume(LPLONG plVolume) override;
    HRESULT GetPan(LPLONG plPan) override;
    HRESULT GetFrequency(LPDWORD pdwFrequency) override;
    HRESULT GetStatus(LPDWORD pdwStatus) override;
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                 LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) override;
    HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT SetCurrentPosition(DWORD dwNewPosition) override;
    HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) override;
    HRESULT SetVolume(LONG lVolume) override;
    HRESULT SetPan(LONG lPan) override;
    HRESULT SetFrequency(DWORD dwFrequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) override;
    HRESULT Restore() override;

private:
    ~PrimaryBuffer() = default;

    std::atomic<ULONG> m_ulRefs{1};
    std::shared_ptr<Mixer> m_pMixer;
    const DWORD m_dwFlags;
    std::atomic<LONG> m_lVolume{0};
    std::atomic<LONG> m_lPan{0};
};

// Common checks of the buffer descriptor's flags.
constexpr DWORD DS_SECONDARY_FLAGS = DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                                     DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                     DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS |
                                     DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER | DSBCAPS_CTRL3D |
                                     DSBCAPS_CTRLFX | DSBCAPS_MUTE3DATMAXDISTANCE;

}  // namespace dsound_internal
