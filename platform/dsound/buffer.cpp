// Secondary buffers: play control, cursors, locks, controls, lost state and notifications.
#include "platform/dsound/buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/dsound/channel_layout.h"
#include "platform/dsound/dsound_hook.h"

namespace dsound_internal {

namespace {

// Each buffer here is one voice of a shared mixer. It fills in `m_voice`, registers its address
// with the mixer, and from then on changes playing, gains, position and notifications under the
// mixer's mutex; a method whose name ends in Locked expects that mutex to be held already. Many of
// the interface methods first ask CheckFault for an injected result, then check control flags and
// arguments, and only then take the mutex. The sample bytes and the list of locked ranges live in
// a SampleMemory that duplicates share, so a range locked through one buffer is also locked for
// its duplicates.
constexpr DWORD MAX_NOTIFIES = 65536;

bool Has(DWORD flags, DWORD bit) { return (flags & bit) != 0; }

}  // namespace

// The frame count rounds down: 10 bytes of 4-byte frames make 2 frames, and the last 2 bytes
// belong to no frame.
SecondaryBuffer::SecondaryBuffer(std::shared_ptr<Mixer> mixer, DWORD flags, const StoredFormat& format,
                                 std::shared_ptr<SampleMemory> memory)
    : m_pMixer(std::move(mixer)), m_dwFlags(flags), m_format(format) {
    m_voice.memory = std::move(memory);
    m_voice.format = format.sample;
    m_voice.downmix = DownmixFor(format.sample);
    m_voice.bytes = m_voice.memory->Bytes();
    m_voice.frames = m_voice.bytes / format.sample.blockAlign;
    m_voice.frequency = format.sample.rate;
    // Registering comes last, because the mixer can reach the voice as soon as it is added, and
    // its memory, format and frequency must be set by then. The mixer is given the address of a
    // member, so the object must stay where it is until the destructor removes the voice.
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    m_pMixer->AddVoiceLocked(&m_voice);
}

// The voice leaves the mixer before its members are destroyed; otherwise the mixer would keep a
// pointer into freed memory. Both steps run under one hold of the mutex.
SecondaryBuffer::~SecondaryBuffer() {
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    m_pMixer->RemoveVoiceLocked(&m_voice);
    ReleaseNotifiesLocked();
}

HRESULT SecondaryBuffer::Create(std::shared_ptr<Mixer> mixer, const DSBUFFERDESC& desc,
                                IDirectSoundBuffer** out) {
    const DWORD flags = desc.dwFlags;
    // Flags outside the accepted set are invalid; the ones tested next are accepted as known but
    // refused as unsupported, so a caller can tell the two cases apart.
    if ((flags & ~DS_SECONDARY_FLAGS) != 0) return DSERR_INVALIDPARAM;
    if (Has(flags, DSBCAPS_CTRL3D) || Has(flags, DSBCAPS_CTRLFX) || Has(flags, DSBCAPS_MUTE3DATMAXDISTANCE) ||
        Has(flags, DSBCAPS_LOCHARDWARE))
        return DSERR_UNSUPPORTED;  // no 3D, no effects, no hardware voices
    if (Has(flags, DSBCAPS_LOCSOFTWARE) && Has(flags, DSBCAPS_LOCDEFER)) return DSERR_INVALIDPARAM;
    if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    StoredFormat format;
    if (desc.lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
    if (HRESULT hr = CheckFormat(desc.lpwfxFormat, &format); FAILED(hr)) return hr;
    // Guarantees at least one whole frame. WriteFrameLocked takes a remainder by the frame count,
    // which would divide by zero without this.
    if (desc.dwBufferBytes < format.sample.blockAlign) return DSERR_INVALIDPARAM;
    auto memory = std::make_shared<SampleMemory>(desc.dwBufferBytes);
    if (!memory->Valid()) return DSERR_OUTOFMEMORY;
    // The argument is the step through the source per output frame, with 32 fraction bits: 22050
    // Hz on a 44100 Hz output gives 0x80000000, half a frame. SetFrequency prepares the filter in
    // the same way for a later rate.
    PrepareResampleFilter((static_cast<uint64_t>(format.sample.rate) << 32) /
                          mixer->OutputFormat().sample.rate);
    *out = new SecondaryBuffer(std::move(mixer), flags, format, std::move(memory));
    return DS_OK;
}

// The new buffer shares the sample memory and copies volume, pan and frequency. Play position,
// playing and lost state, and notifications are not carried over.
HRESULT SecondaryBuffer::Duplicate(const std::shared_ptr<Mixer>& mixer, IDirectSoundBuffer** out) {
    if (mixer != m_pMixer) return DSERR_INVALIDPARAM;
    // Built before the mutex is taken, since the constructor locks the same non-recursive mutex
    // and would deadlock under it.
    auto* dup = new SecondaryBuffer(m_pMixer, m_dwFlags, m_format, m_voice.memory);
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    dup->m_lVolume = m_lVolume;
    dup->m_lPan = m_lPan;
    dup->m_dwFrequencySet = m_dwFrequencySet;
    dup->m_voice.frequency = m_voice.frequency;
    dup->ApplyGainsLocked();
    *out = dup;
    return DS_OK;
}

void SecondaryBuffer::MarkLost() {
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    // A buffer that plays when it is lost plays on unheard, its cursor and notifications running, so
    // that whoever waits on them learns of the loss and restores it; a stop's fade is cut.
    m_voice.lost = true;
    m_voice.tailActive = false;
}

// IUnknown and IDirectSoundBuffer yield the same pointer, so a caller can compare identities. The
// notify interface is another base of the object, and its cast may adjust the address. On success
// the caller owns one more reference.
HRESULT SecondaryBuffer::QueryInterface(REFIID riid, LPVOID* ppvObject) {
    if (HRESULT hr = CheckFault(Op::QueryInterface); FAILED(hr)) return hr;
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
        *ppvObject = static_cast<IDirectSoundBuffer*>(this);
    } else if (riid == IID_IDirectSoundNotify) {
        *ppvObject = static_cast<IDirectSoundNotify*>(this);
    } else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG SecondaryBuffer::AddRef() { return ++m_ulRefs; }

// The count is kept in a local because the member no longer exists after the delete.
ULONG SecondaryBuffer::Release() {
    const ULONG left = --m_ulRefs;
    if (left == 0) delete this;
    return left;
}

// The position holds whole frames in its upper 32 bits and the fraction below. A stopped voice has
// its write cursor on its play cursor; a playing one has it ahead by what the mixer may already
// have read.
DWORD SecondaryBuffer::WriteFrameLocked() const {
    const DWORD frame = static_cast<DWORD>(m_voice.main.pos >> 32);
    if (!m_voice.playing) return frame;
    // The mixer reads up to one period ahead of the play cursor.
    const uint64_t rate = m_pMixer->OutputRateLocked();
    const uint64_t step = (static_cast<uint64_t>(m_voice.frequency) << 32) / rate;
    // The division rounds up, so the cursor never falls short of the period: if a period were 441
    // frames, 22050 Hz on a 44100 Hz output would need 220.5 source frames and count 221. Half the
    // filter's taps are added unless the step is exactly MIX_ONE.
    const uint64_t lead =
        (static_cast<uint64_t>(m_voice.frequency) * MIX_PERIOD_FRAMES + rate - 1) / rate +
        (step == MIX_ONE ? 0 : ResampleFilterFor(step).taps / 2);  // the filter's reach ahead
    // Wraps at the end of the buffer: frame 990 with a lead of 20 in 1000 frames gives frame 10.
    return static_cast<DWORD>((frame + lead) % m_voice.frames);
}

HRESULT SecondaryBuffer::GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) {
    if (HRESULT hr = CheckFault(Op::GetCurrentPosition); FAILED(hr)) return hr;
    if (pdwCurrentPlayCursor == nullptr && pdwCurrentWriteCursor == nullptr) return DSERR_INVALIDPARAM;
    // Both cursors are read under one hold of the mutex, so they belong to the same moment. They
    // are whole frames times the block size, the fraction being dropped.
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    const DWORD block = m_voice.format.blockAlign;
    if (pdwCurrentPlayCursor != nullptr)
        *pdwCurrentPlayCursor = static_cast<DWORD>(m_voice.main.pos >> 32) * block;
    if (pdwCurrentWriteCursor != nullptr) *pdwCurrentWriteCursor = WriteFrameLocked() * block;
    return DS_OK;
}

// A null format pointer asks only for the size, so a caller can allocate that much and call again.
// A buffer that is too small gets an error and no partial copy.
HRESULT SecondaryBuffer::GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) {
    if (pwfxFormat == nullptr) {
        if (pdwSizeWritten == nullptr) return DSERR_INVALIDPARAM;
        *pdwSizeWritten = m_format.bytes;
        return DS_OK;
    }
    if (dwSizeAllocated < m_format.bytes) return DSERR_INVALIDPARAM;
    std::memcpy(pwfxFormat, &m_format.wfx, m_format.bytes);
    if (pdwSizeWritten != nullptr) *pdwSizeWritten = m_format.bytes;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetVolume(LPLONG plVolume) {
    // The control flag is tested before the pointer, so a buffer made without volume control
    // answers DSERR_CONTROLUNAVAIL even for a null pointer. Pan and frequency follow the same
    // order.
    if (!Has(m_dwFlags, DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (plVolume == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    *plVolume = m_lVolume;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetPan(LPLONG plPan) {
    if (!Has(m_dwFlags, DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (plPan == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    *plPan = m_lPan;
    return DS_OK;
}

// Gives the rate in use: after SetFrequency with DSBFREQUENCY_ORIGINAL it is the format's own
// rate, not that constant.
HRESULT SecondaryBuffer::GetFrequency(LPDWORD pdwFrequency) {
    if (!Has(m_dwFlags, DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (pdwFrequency == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    *pdwFrequency = m_voice.frequency;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetStatus(LPDWORD pdwStatus) {
    if (HRESULT hr = CheckFault(Op::GetStatus); FAILED(hr)) return hr;
    if (pdwStatus == nullptr) return DSERR_INVALIDPARAM;
    *pdwStatus = StatusNow();
    return DS_OK;
}

// Playing and lost can be reported together, since MarkLost leaves a playing voice playing.
// Looping is reported only along with playing, although the flag itself outlives a stop.
DWORD SecondaryBuffer::StatusNow() {
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    DWORD status = 0;
    if (m_voice.playing) status |= DSBSTATUS_PLAYING | (m_voice.main.looping ? DSBSTATUS_LOOPING : 0);
    if (m_voice.lost) status |= DSBSTATUS_BUFFERLOST;
    return status;
}

// Hands out up to two regions and records them in the shared memory's list until Unlock. In a
// buffer of 1000 bytes, offset 900 with 300 bytes gives 100 bytes at 900 and 200 at the start; a
// caller that passes no second pair gets only the first 100.
HRESULT SecondaryBuffer::Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                              LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) {
    if (HRESULT hr = CheckFault(Op::Lock); FAILED(hr)) return hr;
    if (ppvAudioPtr1 == nullptr || pdwAudioBytes1 == nullptr) return DSERR_INVALIDPARAM;
    *ppvAudioPtr1 = nullptr;
    *pdwAudioBytes1 = 0;
    // Either half of the second region's pair is cleared on its own, so that no caller reads back a
    // stale pointer; a second region is handed out only with both.
    if (ppvAudioPtr2 != nullptr) *ppvAudioPtr2 = nullptr;
    if (pdwAudioBytes2 != nullptr) *pdwAudioBytes2 = 0;
    const bool second = ppvAudioPtr2 != nullptr && pdwAudioBytes2 != nullptr;
    if ((dwFlags & ~(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER)) != 0) return DSERR_INVALIDPARAM;
    const DWORD size = m_voice.bytes;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    if (m_voice.lost) return DSERR_BUFFERLOST;
    // The caller's offset is ignored with this flag. DSBLOCK_ENTIREBUFFER replaces only the
    // length, so the offset still counts and the lock wraps round from there.
    if (Has(dwFlags, DSBLOCK_FROMWRITECURSOR)) dwOffset = WriteFrameLocked() * m_voice.format.blockAlign;
    if (Has(dwFlags, DSBLOCK_ENTIREBUFFER)) dwBytes = size;
    // A length within the buffer size also keeps the two regions apart: the second ends at or
    // before the offset where the first begins.
    if (dwOffset >= size || dwBytes == 0 || dwBytes > size) return DSERR_INVALIDPARAM;
    const DWORD first = std::min(dwBytes, size - dwOffset);
    const DWORD rest = second ? dwBytes - first : 0;  // without room for it the lock ends at the end
    SampleMemory& mem = *m_voice.memory;
    // Both regions are checked before either is recorded, so a refused lock leaves nothing in the
    // list.
    if (mem.OverlapsLockedRangeLocked(dwOffset, dwOffset + first) ||
        (rest > 0 && mem.OverlapsLockedRangeLocked(0, rest)))
        return DSERR_INVALIDCALL;
    m_pMixer->SettleHistoriesLocked(m_voice.memory.get());  // before the bytes may change
    mem.LocksLocked().push_back({dwOffset, dwOffset + first});
    if (rest > 0) mem.LocksLocked().push_back({0, rest});
    *ppvAudioPtr1 = mem.Data() + dwOffset;
    *pdwAudioBytes1 = first;
    if (rest > 0) {
        *ppvAudioPtr2 = mem.Data();
        *pdwAudioBytes2 = rest;
    }
    return DS_OK;
}

// Works in three steps: find and remove the ranges under the mutex, convert float data without it,
// then take the mutex again to release the converted spans. Other sample types finish after the
// first step. The whole recorded range is released, even when the caller names fewer bytes than it
// locked.
HRESULT SecondaryBuffer::Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2,
                                DWORD dwAudioBytes2) {
    if (HRESULT hr = CheckFault(Op::Unlock); FAILED(hr)) return hr;
    SampleMemory& mem = *m_voice.memory;
    std::vector<LockedRange>& locks = mem.LocksLocked();
    LockedRange spans[2] = {};
    {
        std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
        const uintptr_t base = reinterpret_cast<uintptr_t>(mem.Data());
        // Matches by the exact start of a locked range, not by any address inside it. For a range
        // from 100 to 300, a pointer to 100 with 150 bytes matches, and one with 250 bytes is
        // refused because only 200 were locked.
        auto find = [&](LPVOID p, DWORD bytes) -> std::vector<LockedRange>::iterator {
            const uintptr_t at = reinterpret_cast<uintptr_t>(p);
            if (p == nullptr || at < base || at - base >= mem.Bytes()) return locks.end();
            const DWORD offset = static_cast<DWORD>(at - base);
            auto it = std::find_if(locks.begin(), locks.end(),
                                   [&](const LockedRange& r) { return r.begin == offset; });
            if (it != locks.end() && bytes > it->end - it->begin) return locks.end();
            return it;
        };
        auto it1 = find(pvAudioPtr1, dwAudioBytes1);
        if (it1 == locks.end()) return DSERR_INVALIDPARAM;
        // Copied now, because the conversion below still needs the bounds after the entries are
        // erased.
        LockedRange unlocked[2] = {*it1, {0, 0}};
        if (pvAudioPtr2 != nullptr) {
            auto it2 = find(pvAudioPtr2, dwAudioBytes2);
            // Also refuses the same region passed twice. Nothing has been erased yet, so a failed
            // call leaves both ranges locked.
            if (it2 == locks.end() || it2 == it1) return DSERR_INVALIDPARAM;
            unlocked[1] = *it2;
            locks.erase(it2);
            // Erasing from the vector may have moved or invalidated the first iterator, so it is
            // looked up again.
            it1 = find(pvAudioPtr1, dwAudioBytes1);
        }
        locks.erase(it1);
        if (m_voice.format.type != SampleType::F32) return DS_OK;
        // Float data is made playable outside the lock, as it may be megabytes (a decoded sound): it
        // stays locked meanwhile, so the mixer does not read it. No allocation: as many ranges were
        // just erased.
        for (int i = 0; i < 2; ++i) spans[i] = mem.FloatSpanLocked(unlocked[i].begin, unlocked[i].end);
        for (const LockedRange& span : spans)
            if (span.begin < span.end) locks.push_back(span);
    }
    for (const LockedRange& span : spans)
        if (span.begin < span.end) mem.MakeFloatsPlayable(span);
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    for (const LockedRange& span : spans) {
        // Searched by its bounds, since other threads may have changed the list while the mutex
        // was free and an earlier iterator would be stale.
        auto it = std::find_if(locks.begin(), locks.end(), [&](const LockedRange& r) {
            return r.begin == span.begin && r.end == span.end;
        });
        if (span.begin < span.end && it != locks.end()) locks.erase(it);
    }
    return DS_OK;
}

// Starts from the current position, so a stopped buffer goes on from wherever its cursor stands.
HRESULT SecondaryBuffer::Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) {
    if (HRESULT hr = CheckFault(Op::Play); FAILED(hr)) return hr;
    if (dwReserved1 != 0) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    if (m_voice.lost) return DSERR_BUFFERLOST;
    if (!m_voice.playing) {
        // A full ramp means that none of the fade has been mixed, and equal positions mean that
        // the cursor has not been moved since. If either fails, the tail is left to fade out
        // beside the new play.
        if (m_voice.tailActive && m_voice.tail.rampLeft == MIX_TAIL_FRAMES &&
            m_voice.tail.pos == m_voice.main.pos) {
            // Stopped and played again before the next period: the stop never reaches the mix, so
            // its fade-out tail would only be heard on top of the same samples.
            m_voice.tailActive = false;
        } else {
            // A play starts at its set gain, without a ramp.
            m_voice.main.gainL = m_voice.main.targetL;
            m_voice.main.gainR = m_voice.main.targetR;
            m_voice.main.rampLeft = 0;
            m_voice.gainChanged = false;
        }
        m_voice.playing = true;
    }
    // Outside the test for playing, so calling Play on a buffer that already plays turns looping
    // on or off without restarting it.
    m_voice.main.looping = Has(dwFlags, DSBPLAY_LOOPING);
    return DS_OK;
}

HRESULT SecondaryBuffer::SetCurrentPosition(DWORD dwNewPosition) {
    if (HRESULT hr = CheckFault(Op::SetCurrentPosition); FAILED(hr)) return hr;
    if (dwNewPosition >= m_voice.bytes) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    // Rounds down to a frame: with 4-byte frames, position 10 becomes frame 2.
    DWORD frame = dwNewPosition / m_voice.format.blockAlign;
    // A 10-byte buffer of 4-byte frames has frames 0 and 1, yet position 9 passes the byte check
    // and gives frame 2, so it goes to the start.
    if (frame >= m_voice.frames) frame = 0;  // inside the part frame at the end
    m_voice.main.pos = static_cast<uint64_t>(frame) << 32;
    m_voice.main.ClearHistory();  // what played before is not what comes before the new position
    return DS_OK;
}

HRESULT SecondaryBuffer::SetFormat(LPCWAVEFORMATEX) {
    if (HRESULT hr = CheckFault(Op::SetFormat); FAILED(hr)) return hr;
    return DSERR_INVALIDCALL;  // only the primary buffer has a settable format
}

// Works out the target gains from volume and pan. While the voice plays, only the targets move and
// the change is flagged, so the gain in use does not jump here; a stopped voice takes the new gain
// at once.
void SecondaryBuffer::ApplyGainsLocked() {
    GainsFor(m_lVolume, m_lPan, &m_voice.main.targetL, &m_voice.main.targetR);
    if (m_voice.playing) {
        m_voice.gainChanged = true;
    } else {
        m_voice.main.gainL = m_voice.main.targetL;
        m_voice.main.gainR = m_voice.main.targetR;
    }
}

HRESULT SecondaryBuffer::SetVolume(LONG lVolume) {
    if (HRESULT hr = CheckFault(Op::SetVolume); FAILED(hr)) return hr;
    if (!Has(m_dwFlags, DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (lVolume < DSBVOLUME_MIN || lVolume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    // An unchanged value returns before ApplyGainsLocked, so repeating the same volume on a
    // playing buffer flags no gain change.
    if (m_lVolume == lVolume) return DS_OK;
    m_lVolume = lVolume;
    ApplyGainsLocked();
    return DS_OK;
}

HRESULT SecondaryBuffer::SetPan(LONG lPan) {
    if (HRESULT hr = CheckFault(Op::SetPan); FAILED(hr)) return hr;
    if (!Has(m_dwFlags, DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (lPan < DSBPAN_LEFT || lPan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    if (m_lPan == lPan) return DS_OK;
    m_lPan = lPan;
    ApplyGainsLocked();
    return DS_OK;
}

HRESULT SecondaryBuffer::SetFrequency(DWORD dwFrequency) {
    if (HRESULT hr = CheckFault(Op::SetFrequency); FAILED(hr)) return hr;
    if (!Has(m_dwFlags, DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (dwFrequency != DSBFREQUENCY_ORIGINAL &&
        (dwFrequency < DSBFREQUENCY_MIN || dwFrequency > DSBFREQUENCY_MAX))
        return DSERR_INVALIDPARAM;
    const DWORD hz = dwFrequency == DSBFREQUENCY_ORIGINAL ? m_format.sample.rate : dwFrequency;
    // Done before the mutex is taken and before the new rate is visible, because WriteFrameLocked
    // looks up the filter for the current rate while holding the mutex. For example, 88200 Hz on a
    // 44100 Hz output prepares a step of two frames.
    PrepareResampleFilter((static_cast<uint64_t>(hz) << 32) / m_pMixer->OutputFormat().sample.rate);
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    // Keeps the value as requested, next to the resolved rate in the voice; Duplicate copies both.
    m_dwFrequencySet = dwFrequency;
    m_voice.frequency = dwFrequency == DSBFREQUENCY_ORIGINAL ? m_format.sample.rate : dwFrequency;
    return DS_OK;
}

HRESULT SecondaryBuffer::Stop() {
    if (HRESULT hr = CheckFault(Op::Stop); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    m_pMixer->StopVoiceLocked(m_voice);
    return DS_OK;
}

HRESULT SecondaryBuffer::Restore() {
    if (HRESULT hr = CheckFault(Op::Restore); FAILED(hr)) return hr;
    // Tested before the lost state, so a pending test failure is used up and reported even by a
    // buffer that is not lost.
    if (ConsumeRestoreFailure()) return DSERR_BUFFERLOST;
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    if (!m_voice.lost) return DS_OK;
    // Succeeds at once whether the output device is there or not, so a caller never waits for it.
    if (m_pMixer->ShutDownLocked()) return DSERR_BUFFERLOST;
    // Only the flag changes: sample bytes, position and playing state are not touched here, so a
    // buffer that was still playing needs no new Play.
    m_voice.lost = false;
    return DS_OK;
}

// Dropping the entries gives up the event references they hold.
void SecondaryBuffer::ReleaseNotifiesLocked() {
    m_voice.notifies.clear();
    m_voice.stopEvents.clear();
}

// Replaces the whole set of notifications, and a count of zero clears it. The new lists are
// completed before the old ones are touched, so a bad entry or a playing buffer leaves the earlier
// notifications in force.
HRESULT SecondaryBuffer::SetNotificationPositions(DWORD dwPositionNotifies,
                                                  LPCDSBPOSITIONNOTIFY pcPositionNotifies) {
    if (HRESULT hr = CheckFault(Op::SetNotificationPositions); FAILED(hr)) return hr;
    if (!Has(m_dwFlags, DSBCAPS_CTRLPOSITIONNOTIFY)) return DSERR_CONTROLUNAVAIL;
    if (dwPositionNotifies > MAX_NOTIFIES) return DSERR_INVALIDPARAM;
    if (dwPositionNotifies > 0 && pcPositionNotifies == nullptr) return DSERR_INVALIDPARAM;
    std::vector<NotifyPoint> points;
    std::vector<EventRef> stops;
    for (DWORD i = 0; i < dwPositionNotifies; ++i) {
        const DSBPOSITIONNOTIFY& n = pcPositionNotifies[i];
        // The reference is held by the lists, and an early return gives back those collected so
        // far.
        EventRef event = kernel_internal::RetainEvent(n.hEventNotify);
        if (event == nullptr) return DSERR_INVALIDPARAM;
        // The stop marker is tested before the range check, which would otherwise refuse it as an
        // offset past the end.
        if (n.dwOffset == DSBPN_OFFSETSTOP)
            stops.push_back(std::move(event));
        else if (n.dwOffset < m_voice.bytes)
            points.push_back({n.dwOffset, std::move(event)});
        else
            return DSERR_INVALIDPARAM;
    }
    // Orders the points by offset, while points at the same offset keep the caller's order.
    std::stable_sort(points.begin(), points.end(),
                     [](const NotifyPoint& a, const NotifyPoint& b) { return a.dwOffset < b.dwOffset; });
    std::lock_guard<std::mutex> lock(m_pMixer->Mutex());
    if (m_voice.playing) return DSERR_INVALIDCALL;
    ReleaseNotifiesLocked();
    m_voice.notifies.swap(points);
    m_voice.stopEvents.swap(stops);
    return DS_OK;
}

}  // namespace dsound_internal
