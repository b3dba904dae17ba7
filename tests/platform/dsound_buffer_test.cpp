// Secondary buffers as objects: the refusals of bad descriptors and calls, lock regions,
// duplicates sharing memory, lifetimes, and lazily allocated memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "tests/support/offline_device_fixture.h"

namespace {

// The two sets differ in location on purpose: deferred here, software for the stream. Both at once
// are refused, as the table below checks.
constexpr DWORD kStaticFlags = 0x400E0;  // volume, pan, frequency, deferred location
constexpr DWORD kStreamFlags = 0x101E8;  // the same with notifications, software, cursor 2

using BufferTest = test_support::OfflineDeviceTest;

// cbSize counts the bytes that follow the WAVEFORMATEX part: 22 after 18, so 40 in all. The
// speaker mask is 3 (front left and right) for two channels and 4 (front centre) for any other
// number; a format with more channels has to set its own mask afterwards.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, WORD bits, const GUID& sub, WORD cbSize = 22) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = test_support::PcmFormat(channels, 48000, bits);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.cbSize = cbSize;
    x.Samples.wValidBitsPerSample = bits;
    x.dwChannelMask = channels == 2 ? 3 : 4;
    x.SubFormat = sub;
    return x;
}

TEST_F(BufferTest, DescriptorTable) {
    const WAVEFORMATEX s16 = test_support::PcmFormat(2, 44100, 16);
    WAVEFORMATEX badAvg = s16;
    // 44100 frames of 4 bytes make 176400 bytes a second, so 1 contradicts the other fields.
    badAvg.nAvgBytesPerSec = 1;
    WAVEFORMATEX floatBits = test_support::PcmFormat(2, 44100, 16, true);
    const WAVEFORMATEXTENSIBLE extPcm = Extensible(2, 24, KSDATAFORMAT_SUBTYPE_PCM);
    const WAVEFORMATEXTENSIBLE extFloat = Extensible(1, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    // One byte short of the 22 that the extensible part needs.
    const WAVEFORMATEXTENSIBLE extShort = Extensible(2, 16, KSDATAFORMAT_SUBTYPE_PCM, 21);
    WAVEFORMATEXTENSIBLE extOther = Extensible(2, 16, KSDATAFORMAT_SUBTYPE_PCM);
    // Data1 carries the format tag, 1 for PCM and 3 for float; 2 is neither of them.
    extOther.SubFormat.Data1 = 2;
    WAVEFORMATEXTENSIBLE extValid = Extensible(2, 16, KSDATAFORMAT_SUBTYPE_PCM);
    extValid.Samples.wValidBitsPerSample = 20;
    struct Case {
        const char* name;
        DWORD flags, bytes;
        const void* format;
        HRESULT expected;
    };
    const WAVEFORMATEX pcm8 = test_support::PcmFormat(1, 100, 8),
                       pcm32 = test_support::PcmFormat(2, 200000, 32),
                       f32 = test_support::PcmFormat(2, 44100, 32, true);
    const WAVEFORMATEX slow = test_support::PcmFormat(2, 99, 16),
                       fast = test_support::PcmFormat(2, 200001, 16),
                       mono12 = test_support::PcmFormat(1, 44100, 12),
                       six = test_support::PcmFormat(6, 44100, 16),
                       three = test_support::PcmFormat(3, 22050, 8),
                       nine = test_support::PcmFormat(9, 44100, 16);
    WAVEFORMATEXTENSIBLE ext71 = Extensible(8, 24, KSDATAFORMAT_SUBTYPE_PCM);
    // Eight bits are set in 0x63F, one for each of the eight channels: six in 0x3F and two in
    // 0x600.
    ext71.dwChannelMask = 0x63F;
    // The sizes lie on both sides of each limit. A 16-bit stereo frame has 4 bytes, so 4 is the
    // smallest buffer, and 4003 passes although its last frame is incomplete. A 24-bit stereo
    // frame has 6 bytes, so 5 bytes hold no frame and are refused even though 5 is above the
    // smallest size.
    const Case cases[] = {
        {"static sound", kStaticFlags, 4000, &s16, DS_OK},
        {"stream", kStreamFlags, 529200, &s16, DS_OK},
        {"smallest", 0, 4, &s16, DS_OK},
        {"largest", 0, DSBSIZE_MAX, &s16, DS_OK},
        {"part frame at the end", 0, 4003, &s16, DS_OK},
        {"8-bit mono 100 Hz", 0, 100, &pcm8, DS_OK},
        {"32-bit 200 kHz", 0, 800, &pcm32, DS_OK},
        {"float", 0, 800, &f32, DS_OK},
        {"extensible 24-bit", 0, 600, &extPcm, DS_OK},
        {"extensible float", 0, 600, &extFloat, DS_OK},
        {"empty", kStaticFlags, 0, &s16, DSERR_INVALIDPARAM},
        {"3 bytes", 0, 3, &s16, DSERR_INVALIDPARAM},
        {"too large", 0, DSBSIZE_MAX + 1, &s16, DSERR_INVALIDPARAM},
        {"less than a frame", 0, 5, &extPcm, DSERR_INVALIDPARAM},
        {"no format", 0, 400, nullptr, DSERR_INVALIDPARAM},
        {"unknown flag", 0x80000000, 400, &s16, DSERR_INVALIDPARAM},
        {"software and deferred", DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCDEFER, 400, &s16, DSERR_INVALIDPARAM},
        {"3D", DSBCAPS_CTRL3D, 400, &s16, DSERR_UNSUPPORTED},
        {"hardware", DSBCAPS_LOCHARDWARE, 400, &s16, DSERR_UNSUPPORTED},
        {"99 Hz", 0, 400, &slow, DSERR_BADFORMAT},
        {"200001 Hz", 0, 400, &fast, DSERR_BADFORMAT},
        {"12 bits", 0, 400, &mono12, DSERR_BADFORMAT},
        {"6 channels", 0, 480, &six, DS_OK},
        {"3 channels, 8 bits", 0, 300, &three, DS_OK},
        {"extensible 7.1", 0, 2400, &ext71, DS_OK},
        {"9 channels", 0, 720, &nine, DSERR_BADFORMAT},
        {"byte rate", 0, 400, &badAvg, DSERR_BADFORMAT},
        {"16-bit float", 0, 400, &floatBits, DSERR_BADFORMAT},
        {"short extensible", 0, 400, &extShort, DSERR_BADFORMAT},
        {"extensible of another kind", 0, 400, &extOther, DSERR_BADFORMAT},
        {"more valid bits than bits", 0, 400, &extValid, DSERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        // Starts as a pointer that is not null, so the check after a refusal proves that the call
        // itself cleared it.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(c.expected, test_support::CreateBuffer(
                                  m_pDS, c.flags, static_cast<const WAVEFORMATEX*>(c.format), c.bytes, &b))
            << c.name;
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(nullptr, b) << c.name;
            b->Release();
        } else {
            EXPECT_EQ(nullptr, b) << c.name;
        }
    }
    DSBUFFERDESC desc{};
    // Too small for the structure, so the descriptor is refused although its size and format
    // fields are good; with the full size set below, the same descriptor gets past this check.
    desc.dwSize = 12;
    desc.dwBufferBytes = 400;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&s16);
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(DSERR_INVALIDPARAM, m_pDS->CreateSoundBuffer(&desc, &b, nullptr));
    desc.dwSize = sizeof desc;
    // The outer object just has to be non-null to ask for aggregation; the device is at hand and
    // serves for it.
    EXPECT_EQ(DSERR_NOAGGREGATION, m_pDS->CreateSoundBuffer(&desc, &b, reinterpret_cast<IUnknown*>(m_pDS)));
    EXPECT_EQ(DSERR_INVALIDPARAM, m_pDS->CreateSoundBuffer(&desc, nullptr, nullptr));
}

// The library reports its own failures: a refused call leaves stderr alone.
TEST_F(BufferTest, RefusalsWriteNothingToStderr) {
    // Both buffers are made before the capture starts, so the text collected belongs to the
    // refused calls alone. The plain one has no control flags, which is what makes its volume and
    // pan calls fail.
    IDirectSoundBuffer* plain = MakeBuffer(0, 400);
    IDirectSoundBuffer* stream = MakeBuffer(kStreamFlags, 400);
    WAVEFORMATEX bad = test_support::PcmFormat(2, 44100, 16);
    // Two channels of 16 bits need a block of 4 bytes, so 3 makes the format inconsistent.
    bad.nBlockAlign = 3;
    ::testing::internal::CaptureStderr();
    IDirectSoundBuffer* none = nullptr;
    void* p = nullptr;
    DWORD n = 0;
    LONG l = 0;
    // The calls run in the order written while the array is being filled, and their results are
    // checked after the capture has ended. Several pass values just beyond a limit: offset 400 and
    // position 400 in a buffer of 400 bytes, volume 1 where 0 is the loudest.
    const HRESULT results[] = {
        test_support::CreateBuffer(m_pDS, 0, &bad, 400, &none),
        test_support::CreateBuffer(m_pDS, 0, &bad, 0, &none),
        test_support::CreateBuffer(m_pDS, 0, nullptr, 400, &none),
        plain->SetVolume(-100),
        plain->GetPan(&l),
        stream->SetVolume(1),
        stream->Lock(400, 4, &p, &n, nullptr, nullptr, 0),
        stream->Unlock(&n, 4, nullptr, 0),
        stream->SetCurrentPosition(400),
        stream->Play(1, 0, 0),
        plain->SetFormat(&bad),
    };
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (HRESULT hr : results) EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ("", said);
    Release(plain);
    Release(stream);
}

TEST_F(BufferTest, ExtensibleFormatsComeBackWhole) {
    const WAVEFORMATEXTENSIBLE ext = Extensible(2, 24, KSDATAFORMAT_SUBTYPE_PCM);
    IDirectSoundBuffer* whole = nullptr;
    ASSERT_EQ(DS_OK, test_support::CreateBuffer(m_pDS, 0, &ext.Format, 600, &whole));
    DWORD size = 0;
    // With no destination the call just reports the size needed, here 40 bytes rather than the 18
    // of a plain WAVEFORMATEX. That is the way to learn how much room the next call needs.
    ASSERT_EQ(DS_OK, whole->GetFormat(nullptr, 0, &size));
    EXPECT_EQ(sizeof(WAVEFORMATEXTENSIBLE), size);
    WAVEFORMATEXTENSIBLE got{};
    // Room for the plain part alone is refused; the format is not cut short to fit.
    EXPECT_EQ(DSERR_INVALIDPARAM, whole->GetFormat(&got.Format, sizeof(WAVEFORMATEX), &size));
    ASSERT_EQ(DS_OK, whole->GetFormat(&got.Format, sizeof got, &size));
    EXPECT_EQ(0, std::memcmp(&ext, &got, sizeof got));
    whole->Release();
}

TEST_F(BufferTest, ControlsAndRanges) {
    IDirectSoundBuffer* plain = MakeBuffer(0, 400);
    IDirectSoundBuffer* full = MakeBuffer(kStaticFlags, 400, test_support::PcmFormat(2, 22050, 16));
    LONG l = 0;
    DWORD d = 0;
    IDirectSoundBuffer* none = nullptr;
    struct Case {
        const char* name;
        HRESULT got, expected;
    };
    // The calls run while the table is built, from top to bottom, and the loop compares the
    // results afterwards. Volume goes from -10000 to 0, pan from -10000 to 10000 and frequency
    // from 100 to 200000, so most values here are one step outside. A frequency of -1 arrives as
    // 0xFFFFFFFF, far above the top. SetFormat belongs to the primary buffer, so it is refused as
    // a call and not for its null pointer.
    const Case cases[] = {
        {"volume without control", plain->SetVolume(-100), DSERR_CONTROLUNAVAIL},
        {"pan without control", plain->SetPan(100), DSERR_CONTROLUNAVAIL},
        {"frequency without control", plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL},
        {"get volume without control", plain->GetVolume(&l), DSERR_CONTROLUNAVAIL},
        {"get frequency without control", plain->GetFrequency(&d), DSERR_CONTROLUNAVAIL},
        {"volume above 0", full->SetVolume(1), DSERR_INVALIDPARAM},
        {"volume below -10000", full->SetVolume(-10001), DSERR_INVALIDPARAM},
        {"pan beyond right", full->SetPan(10001), DSERR_INVALIDPARAM},
        {"pan beyond left", full->SetPan(-10001), DSERR_INVALIDPARAM},
        {"frequency 99", full->SetFrequency(99), DSERR_INVALIDPARAM},
        {"frequency 200001", full->SetFrequency(200001), DSERR_INVALIDPARAM},
        {"frequency -1", full->SetFrequency(0xFFFFFFFF), DSERR_INVALIDPARAM},
        {"position at the end", full->SetCurrentPosition(400), DSERR_INVALIDPARAM},
        {"play reserved", full->Play(1, 0, 0), DSERR_INVALIDPARAM},
        {"status pointer", full->GetStatus(nullptr), DSERR_INVALIDPARAM},
        {"cursor pointers", full->GetCurrentPosition(nullptr, nullptr), DSERR_INVALIDPARAM},
        {"secondary SetFormat", full->SetFormat(nullptr), DSERR_INVALIDCALL},
        {"duplicate of nothing", m_pDS->DuplicateSoundBuffer(nullptr, &none), DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.name;
    ASSERT_EQ(DS_OK, full->SetVolume(-1234));
    ASSERT_EQ(DS_OK, full->SetPan(-4321));
    ASSERT_EQ(DS_OK, full->SetFrequency(30000));
    ASSERT_EQ(DS_OK, full->GetVolume(&l));
    EXPECT_EQ(-1234, l);
    ASSERT_EQ(DS_OK, full->GetPan(&l));
    EXPECT_EQ(-4321, l);
    ASSERT_EQ(DS_OK, full->GetFrequency(&d));
    EXPECT_EQ(30000u, d);
    // This value is not a rate of its own: it brings back the one from the buffer's format, 22050,
    // and GetFrequency then reports that.
    ASSERT_EQ(DS_OK, full->SetFrequency(DSBFREQUENCY_ORIGINAL));
    ASSERT_EQ(DS_OK, full->GetFrequency(&d));
    EXPECT_EQ(22050u, d);
    // A block has 4 bytes: 399 / 4 is 99 whole blocks, and 99 * 4 gives 396.
    ASSERT_EQ(DS_OK, full->SetCurrentPosition(399));  // rounded down to a whole block
    DWORD play = 0, write = 0;
    ASSERT_EQ(DS_OK, full->GetCurrentPosition(&play, &write));
    EXPECT_EQ(396u, play);
    EXPECT_EQ(396u, write);  // stopped: the write cursor is the play cursor
    Release(plain);
    Release(full);
}

TEST_F(BufferTest, LockRegionsAtTheEndAndAroundTheWrap) {
    IDirectSoundBuffer* b = MakeBuffer(kStreamFlags, 1000);
    struct Case {
        DWORD offset, bytes, flags;
        DWORD size1, offset1, size2;  // offset1 of region 1; region 2 starts at 0
    };
    // A lock that runs past the end goes on at the start. From 600, 500 bytes would reach 1100, so
    // region 1 has the 400 up to the end and region 2 the remaining 100. From 999 just one byte is
    // left before the wrap. Offsets need not fall on a frame. Locking the entire buffer from 123
    // gives 877 and 123 bytes, together 1000.
    const Case cases[] = {
        {0, 1000, 0, 1000, 0, 0},
        {600, 400, 0, 400, 600, 0},  // up to the end exactly: no second region
        {600, 500, 0, 400, 600, 100},
        {999, 1000, 0, 1, 999, 999},
        {123, 0, DSBLOCK_ENTIREBUFFER, 877, 123, 123},  // the size is ignored, not the offset
    };
    for (const Case& c : cases) {
        void* p1 = nullptr;
        // p2 and n2 start as junk, so a case without a second region shows that Lock sets them to
        // null and 0.
        void* p2 = reinterpret_cast<void*>(1);
        DWORD n1 = 0, n2 = 7;
        ASSERT_EQ(DS_OK, b->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, c.flags)) << c.offset;
        EXPECT_EQ(c.size1, n1) << c.offset;
        EXPECT_EQ(c.size2, n2) << c.offset;
        EXPECT_EQ(c.size2 == 0, p2 == nullptr) << c.offset;
        if (p2 != nullptr) {
            // Region 2 starts at the first byte of the buffer, so region 1 must lie offset1 bytes
            // after it in the same memory.
            EXPECT_EQ(static_cast<uint8_t*>(p2) + c.offset1, static_cast<uint8_t*>(p1)) << c.offset;
        }
        // Writes both regions to their full length, which shows that the reported sizes are really
        // there.
        std::memset(p1, 0x11, n1);
        if (p2 != nullptr) std::memset(p2, 0x22, n2);
        ASSERT_EQ(DS_OK, b->Unlock(p1, n1, p2, n2)) << c.offset;
    }
    // Without room for a second region the lock ends at the end of the buffer; a pointer given
    // without its size is still cleared.
    void* p1 = nullptr;
    void* stale = reinterpret_cast<void*>(1);
    DWORD n1 = 0;
    // Of the 300 bytes asked for, 100 remain before the end; the other 200 are dropped without an
    // error, so a caller has to use the returned size.
    ASSERT_EQ(DS_OK, b->Lock(900, 300, &p1, &n1, &stale, nullptr, 0));
    EXPECT_EQ(100u, n1);
    EXPECT_EQ(nullptr, stale);
    // A second lock of a locked region is refused; a separate region is fine.
    void* q = nullptr;
    DWORD m = 0;
    EXPECT_EQ(DSERR_INVALIDCALL, b->Lock(950, 10, &q, &m, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, q);
    // Bytes 0 to 899 touch the locked region that starts at 900 but do not overlap it, and so two
    // locks can be held at once.
    ASSERT_EQ(DS_OK, b->Lock(0, 900, &q, &m, nullptr, nullptr, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM,
              b->Unlock(static_cast<uint8_t*>(q) + 1, 10, nullptr, 0));  // not a locked pointer
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Unlock(q, 901, nullptr, 0));        // more than was locked
    // The two refused calls above left the lock in place, so the right pointer and size still
    // release it.
    EXPECT_EQ(DS_OK, b->Unlock(q, m, nullptr, 0));
    EXPECT_EQ(DS_OK, b->Unlock(p1, n1, nullptr, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Unlock(p1, n1, nullptr, 0));  // twice
    struct Bad {
        DWORD offset, bytes, flags;
    };
    // In order: an offset equal to the size, no bytes at all, one byte more than the buffer has,
    // and a flag that Lock does not know.
    const Bad bad[] = {{1000, 10, 0}, {0, 0, 0}, {0, 1001, 0}, {0, 10, 0x4}};
    for (const Bad& c : bad)
        EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(c.offset, c.bytes, &q, &m, nullptr, nullptr, c.flags));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(0, 10, nullptr, &m, nullptr, nullptr, 0));
    Release(b);
}

// A region being written is never read, also not as the interpolation's neighbour of the last
// frame of a period. At 13230 Hz (0.3 source frames an output frame) a period from frame 0 ends
// between frames 153 and 154, one from frame 46 of a 200-frame loop between frame 199 and frame 0.
TEST_F(BufferTest, TheMixerNeverReadsALockedRegion) {
    struct Case {
        const char* name;
        DWORD start, frames, lockFrom, lockFrames, flags;
    };
    // Rendering 512 output frames at 0.3 advances 153.6 source frames, so the last output lies
    // past frame 153 and interpolation would want 154, the first locked one. From frame 46 the
    // same distance ends at 199.6, where the neighbour of 199 is frame 0 of the loop, again
    // locked.
    const Case cases[] = {
        {"neighbour of the last frame", 0, 1000, 154, 46, 0},
        {"frame 0 behind the loop's end", 46, 200, 0, 10, DSBPLAY_LOOPING},
    };
    for (const Case& c : cases) {
        IDirectSoundBuffer* b = MakeBuffer(kStaticFlags, c.frames * 4, test_support::PcmFormat(2, 13230, 16));
        void* p = nullptr;
        DWORD n = 0;
        ASSERT_EQ(DS_OK, b->Lock(c.lockFrom * 4, c.lockFrames * 4, &p, &n, nullptr, nullptr, 0)) << c.name;
        // n counts bytes and a sample has two, hence n / 2.
        const std::vector<int16_t> loud(n / 2, 20000);
        std::memcpy(p, loud.data(), n);  // written while locked: not to be heard yet
        ASSERT_EQ(DS_OK, b->SetCurrentPosition(c.start * 4)) << c.name;
        ASSERT_EQ(DS_OK, b->Play(0, 0, c.flags)) << c.name;
        const std::vector<int16_t> out = Render(512);
        // Nothing but the locked region was ever written, so a sample other than 0 could only have
        // come from there. Even a small share of 20000 mixed in by interpolation would show.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(0, out[i]) << c.name << " at " << i;
        ASSERT_EQ(DS_OK, b->Unlock(p, n, nullptr, 0)) << c.name;
        ASSERT_EQ(DS_OK, b->Stop()) << c.name;
        // Rendered here and thrown away, so that it cannot run into the next case's check for
        // silence.
        Render(512);  // the stop tail
        Release(b);
    }
}

TEST_F(BufferTest, DuplicatesShareMemoryButNotState) {
    IDirectSoundBuffer* original = MakeBuffer(kStaticFlags, 4096);
    // Set before duplicating, so that the later change through the duplicate can be shown not to
    // reach the original.
    ASSERT_EQ(DS_OK, original->SetVolume(-500));
    IDirectSoundBuffer* dup = nullptr;
    ASSERT_EQ(DS_OK, m_pDS->DuplicateSoundBuffer(original, &dup));
    ASSERT_NE(nullptr, dup);
    // One fill serves both.
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(DS_OK, original->Lock(0, 4096, &p, &n, nullptr, nullptr, 0));
    // 2048 samples fill the 4096 bytes. The highest, 2047 * 7 = 14329, fits in 16 bits, so each
    // value is different and a shift by even one sample would be noticed.
    std::vector<int16_t> ramp(2048);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 7);
    std::memcpy(p, ramp.data(), n);
    ASSERT_EQ(DS_OK, original->Unlock(p, n, nullptr, 0));
    // Own state: position, volume, play state.
    ASSERT_EQ(DS_OK, dup->SetVolume(0));
    ASSERT_EQ(DS_OK, dup->SetCurrentPosition(400));
    ASSERT_EQ(DS_OK, dup->Play(0, 0, 0));
    DWORD play = 0, status = 0;
    ASSERT_EQ(DS_OK, original->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(0u, play);
    ASSERT_EQ(DS_OK, original->GetStatus(&status));
    EXPECT_EQ(0u, status);
    LONG volume = 0;
    ASSERT_EQ(DS_OK, original->GetVolume(&volume));
    EXPECT_EQ(-500, volume);
    // The memory lives on with the duplicate after the original is released.
    EXPECT_EQ(0u, Release(original));
    const std::vector<int16_t> out = Render(512);
    // Position 400 is in bytes and a sample has two, so playback starts at sample 200, and the
    // first output is 200 * 7 = 1400. The 1024 samples rendered end at 1223, well inside the ramp.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(ramp[200 + i], out[i]) << i;
    // A lock through the duplicate and through its own duplicate cannot overlap either.
    IDirectSoundBuffer* third = nullptr;
    ASSERT_EQ(DS_OK, m_pDS->DuplicateSoundBuffer(dup, &third));
    ASSERT_EQ(DS_OK, dup->Lock(0, 100, &p, &n, nullptr, nullptr, 0));
    void* q = nullptr;
    // Bytes 50 to 149 overlap the locked 0 to 99. Locks are kept with the shared memory, not with
    // each buffer object, so it does not matter through which duplicate they were taken.
    EXPECT_EQ(DSERR_INVALIDCALL, third->Lock(50, 100, &q, &n, nullptr, nullptr, 0));
    // The size is written out because the refused call above was given the same n and may have
    // changed it.
    EXPECT_EQ(DS_OK, dup->Unlock(p, 100, nullptr, 0));
    third->Release();
    dup->Release();
    // The primary buffer cannot be duplicated.
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(DS_OK, m_pDS->CreateSoundBuffer(&desc, &primary, nullptr));
    EXPECT_EQ(DSERR_INVALIDCALL, m_pDS->DuplicateSoundBuffer(primary, &dup));
    primary->Release();
}

TEST_F(BufferTest, BuffersOutlivingTheirDeviceStaySafe) {
    IDirectSoundBuffer* b = MakeBuffer(kStreamFlags, 4000);
    IDirectSoundBuffer* dup = nullptr;
    ASSERT_EQ(DS_OK, m_pDS->DuplicateSoundBuffer(b, &dup));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    // The count drops to 0 although two buffers exist and one is playing: buffers do not keep
    // their device alive.
    EXPECT_EQ(0u, m_pDS->Release());
    // The object is gone, so the fixture must not be left with a pointer to it.
    m_pDS = nullptr;
    DWORD status = 0;
    ASSERT_EQ(DS_OK, b->GetStatus(&status));
    // Lost is the one bit set: the looping playback started above is no longer reported.
    EXPECT_EQ(DWORD{DSBSTATUS_BUFFERLOST}, status);
    EXPECT_EQ(DSERR_BUFFERLOST, b->Play(0, 0, 0));
    // Restore cannot bring the buffer back either, since there is no device to restore it on.
    // Settings and Stop still succeed, so a program can shut down in any order without handling
    // new errors.
    EXPECT_EQ(DSERR_BUFFERLOST, b->Restore());
    EXPECT_EQ(DS_OK, b->SetVolume(-100));
    EXPECT_EQ(DS_OK, b->Stop());
    EXPECT_EQ(0u, Release(b));
    EXPECT_EQ(0u, dup->Release());
}

long ResidentKiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr) {
        // The second number in statm is the resident size in pages; the result is in KiB for pages
        // of 4 KiB. If the file cannot be read the function returns 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

TEST_F(BufferTest, AHugeDeclaredSizeCostsOnlyWhatIsWritten) {
    // Taken before the buffer exists, so the difference covers creating, locking and writing it.
    const long before = ResidentKiB();
    IDirectSoundBuffer* b = MakeBuffer(kStaticFlags, DSBSIZE_MAX);
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(DS_OK, b->Lock(0, DSBSIZE_MAX, &p, &n, nullptr, nullptr, 0));
    EXPECT_EQ(DWORD{DSBSIZE_MAX}, n);
    // Touches 64 KiB of the whole buffer that is locked. Memory becomes resident when it is first
    // written, so creating and locking must not fill the buffer themselves.
    std::memset(p, 0x40, 65536);
    // Unlocking with fewer bytes than were locked is allowed and tells how much was really
    // written.
    ASSERT_EQ(DS_OK, b->Unlock(p, 65536, nullptr, 0));
    // The limit is 64 MiB, far above the 64 KiB written, which leaves room for what else the
    // process allocates, yet a quarter of what a filled buffer would take.
    EXPECT_LT(ResidentKiB() - before, 64 * 1024);  // of 256 MiB declared
    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    const std::vector<int16_t> out = Render(512);
    // Two bytes of 0x40 make the 16-bit sample 0x4040, so the written part is what plays.
    EXPECT_EQ(0x4040, out[0]);
    Release(b);
}

}  // namespace
