// The primary buffer: sets the output format (which stays after its release) and answers the
// rest as a mixing-only primary buffer does.
#include <cstring>

#include "platform/dsound/buffer.h"
#include "platform/dsound/dsound_hook.h"

namespace dsound_internal {

// Shares ownership of the mixer, so the format calls have a valid target for as long as this
// object lives.
PrimaryBuffer::PrimaryBuffer(std::shared_ptr<Mixer> mixer, DWORD flags)
    : m_pMixer(std::move(mixer)), m_dwFlags(flags) {}

HRESULT PrimaryBuffer::QueryInterface(REFIID riid, LPVOID* ppvObject) {
    // Here and in the other methods that ask it, a failure from CheckFault is returned before the
    // arguments are looked at or anything changes.
    if (HRESULT hr = CheckFault(Op::QueryInterface); FAILED(hr)) return hr;
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
        *ppvObject = static_cast<IDirectSoundBuffer*>(this);
        // The pointer handed out carries its own reference, which the caller must Release.
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG PrimaryBuffer::AddRef() { return ++m_ulRefs; }

// The count is copied first because m_ulRefs is gone once the object deletes itself.
ULONG PrimaryBuffer::Release() {
    const ULONG left = --m_ulRefs;
    if (left == 0) delete this;
    return left;
}

// Either cursor may be null, but not both. The positions are fixed at 0, as this buffer offers no
// memory to play from.
HRESULT PrimaryBuffer::GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) {
    if (HRESULT hr = CheckFault(Op::GetCurrentPosition); FAILED(hr)) return hr;
    if (pdwCurrentPlayCursor == nullptr && pdwCurrentWriteCursor == nullptr) return DSERR_INVALIDPARAM;
    if (pdwCurrentPlayCursor != nullptr) *pdwCurrentPlayCursor = 0;
    if (pdwCurrentWriteCursor != nullptr) *pdwCurrentWriteCursor = 0;
    return DS_OK;
}

// Serves the usual two calls: a null pwfxFormat asks for the size, then a second call fetches the
// format. The format comes from the mixer, not from this object, so one set through an earlier
// primary buffer is seen here too.
HRESULT PrimaryBuffer::GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) {
    const StoredFormat f = m_pMixer->OutputFormat();
    if (pwfxFormat == nullptr) {
        if (pdwSizeWritten == nullptr) return DSERR_INVALIDPARAM;
        *pdwSizeWritten = f.bytes;
        return DS_OK;
    }
    // Too little room is refused rather than filled with part of a format.
    if (dwSizeAllocated < f.bytes) return DSERR_INVALIDPARAM;
    std::memcpy(pwfxFormat, &f.wfx, f.bytes);
    if (pdwSizeWritten != nullptr) *pdwSizeWritten = f.bytes;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetVolume(LPLONG plVolume) {
    // The creation flag is tested before the pointer, so without volume control even a null
    // plVolume gives DSERR_CONTROLUNAVAIL. GetPan keeps the same order.
    if ((m_dwFlags & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (plVolume == nullptr) return DSERR_INVALIDPARAM;
    *plVolume = m_lVolume;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetPan(LPLONG plPan) {
    if ((m_dwFlags & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    if (plPan == nullptr) return DSERR_INVALIDPARAM;
    *plPan = m_lPan;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetFrequency(LPDWORD) { return DSERR_CONTROLUNAVAIL; }

HRESULT PrimaryBuffer::GetStatus(LPDWORD pdwStatus) {
    if (HRESULT hr = CheckFault(Op::GetStatus); FAILED(hr)) return hr;
    if (pdwStatus == nullptr) return DSERR_INVALIDPARAM;
    *pdwStatus = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;  // the mixer always runs
    return DS_OK;
}

HRESULT PrimaryBuffer::Lock(DWORD, DWORD, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1, LPVOID*, LPDWORD,
                            DWORD) {
    if (HRESULT hr = CheckFault(Op::Lock); FAILED(hr)) return hr;
    // Null pointers are told apart from the general refusal; in both cases the caller's outputs
    // are left unwritten.
    if (ppvAudioPtr1 == nullptr || pdwAudioBytes1 == nullptr) return DSERR_INVALIDPARAM;
    return DSERR_PRIOLEVELNEEDED;  // writing the primary buffer is not offered
}

// Starts nothing, since the mixer runs anyway. A call without DSBPLAY_LOOPING is an error, as a
// primary buffer can only loop.
HRESULT PrimaryBuffer::Play(DWORD dwReserved1, DWORD, DWORD dwFlags) {
    if (HRESULT hr = CheckFault(Op::Play); FAILED(hr)) return hr;
    if (dwReserved1 != 0 || (dwFlags & DSBPLAY_LOOPING) == 0) return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetCurrentPosition(DWORD) {
    if (HRESULT hr = CheckFault(Op::SetCurrentPosition); FAILED(hr)) return hr;
    return DSERR_INVALIDCALL;
}

HRESULT PrimaryBuffer::SetFormat(LPCWAVEFORMATEX pcfxFormat) {
    if (HRESULT hr = CheckFault(Op::SetFormat); FAILED(hr)) return hr;
    if (pcfxFormat == nullptr) return DSERR_INVALIDPARAM;
    // Tested before the format, so a program at DSSCL_NORMAL (1, below DSSCL_PRIORITY at 2) gets
    // DSERR_PRIOLEVELNEEDED even for a format that is bad as well.
    if (m_pMixer->CooperativeLevel() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    StoredFormat f;
    if (HRESULT hr = CheckFormat(pcfxFormat, &f); FAILED(hr)) return hr;
    // Can be tested only now, since CheckFormat fills `f`. The mixer is not touched until every
    // check has passed.
    if (f.sample.channels > 2)
        return DSERR_BADFORMAT;  // the output is mono or stereo; buffers are mixed down to it
    return m_pMixer->SetOutputFormat(f);
}

HRESULT PrimaryBuffer::SetVolume(LONG lVolume) {
    if (HRESULT hr = CheckFault(Op::SetVolume); FAILED(hr)) return hr;
    if ((m_dwFlags & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    // Out of range is refused, not clamped: the range is -10000 to 0 in hundredths of a decibel,
    // so 1 fails and the old volume stays.
    if (lVolume < DSBVOLUME_MIN || lVolume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    m_lVolume = lVolume;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetPan(LONG lPan) {
    if (HRESULT hr = CheckFault(Op::SetPan); FAILED(hr)) return hr;
    if ((m_dwFlags & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    // Pan runs from -10000 (left) to 10000 (right), with 0 in the middle; a refused value leaves
    // m_lPan as it was.
    if (lPan < DSBPAN_LEFT || lPan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    m_lPan = lPan;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetFrequency(DWORD) {
    if (HRESULT hr = CheckFault(Op::SetFrequency); FAILED(hr)) return hr;
    return DSERR_CONTROLUNAVAIL;
}

// Succeeds without stopping anything: GetStatus goes on reporting a playing, looping buffer.
HRESULT PrimaryBuffer::Stop() {
    if (HRESULT hr = CheckFault(Op::Stop); FAILED(hr)) return hr;
    return DS_OK;
}

// Lock hands out no memory, so there is no lock that this call could end.
HRESULT PrimaryBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD) {
    if (HRESULT hr = CheckFault(Op::Unlock); FAILED(hr)) return hr;
    return DSERR_INVALIDCALL;
}

// Nothing to bring back: GetStatus does not report this buffer as lost.
HRESULT PrimaryBuffer::Restore() {
    if (HRESULT hr = CheckFault(Op::Restore); FAILED(hr)) return hr;
    return DS_OK;
}

}  // namespace dsound_internal
