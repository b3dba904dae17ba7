// The device object: creation, cooperative level, the primary buffer and its format, reference
// counts and injected faults.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_device_fixture.h"

namespace {

using dsound_test::Op;

// Each test creates its device itself.
class DeviceTest : public test_support::OfflineDeviceTest {
protected:
    // The base is told to start without a device, so m_pDS has to be filled by DirectSoundCreate8
    // in the test body before CreatePrimary or any device call.
    DeviceTest() : OfflineDeviceTest(Start::kNoDevice) {}

    // Needs m_pDS set. A failed creation is only recorded by EXPECT_EQ, so the result can be null;
    // otherwise the caller owns one reference and must release it.
    IDirectSoundBuffer* CreatePrimary() {
        // Zeroing leaves dwBufferBytes at 0 and lpwfxFormat null, which a primary descriptor
        // needs: PrimaryDescriptorChecks expects DSERR_INVALIDPARAM when either is set.
        DSBUFFERDESC desc{};
        desc.dwSize = DSBUFFERDESC_SIZE_WIN32;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primary = nullptr;
        EXPECT_EQ(DS_OK, m_pDS->CreateSoundBuffer(&desc, &primary, nullptr));
        return primary;
    }
};

TEST_F(DeviceTest, OutputFormatOutlivesThePrimaryBuffer) {
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
    // SetFormat below is refused with DSERR_PRIOLEVELNEEDED under a lower level, as
    // SetFormatRefusals checks.
    ASSERT_EQ(DS_OK, m_pDS->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
    IDirectSoundBuffer* primary = CreatePrimary();
    ASSERT_NE(nullptr, primary);
    WAVEFORMATEX wfx = test_support::PcmFormat(1, 22050, 8);
    ASSERT_EQ(DS_OK, primary->SetFormat(&wfx));
    // A count of 0 shows this was the last reference, so the format read back later cannot come
    // from a buffer object still held here.
    EXPECT_EQ(0u, primary->Release());

    // A fresh primary buffer reports the format, and the output renders in it: 8-bit silence is 0x80.
    primary = CreatePrimary();
    WAVEFORMATEX got{};
    DWORD written = 0;
    ASSERT_EQ(DS_OK, primary->GetFormat(&got, sizeof got, &written));
    EXPECT_EQ(sizeof(WAVEFORMATEX), written);
    EXPECT_EQ(1, got.nChannels);
    EXPECT_EQ(22050u, got.nSamplesPerSec);
    EXPECT_EQ(8, got.wBitsPerSample);
    primary->Release();
    // One channel of 8 bits is one byte a frame, so 100 frames fill exactly 100 bytes. Starting
    // from 0 rather than 0x80 proves that Render wrote each of them.
    std::vector<uint8_t> out(100, 0);
    dsound_test::Render(m_pDS, out.data(), 100);
    EXPECT_EQ(std::vector<uint8_t>(100, 0x80), out);
    EXPECT_TRUE(Render(4).empty());  // not a 16-bit output any more
}

TEST_F(DeviceTest, DefaultOutputIsSilent16BitStereo) {
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
    // No format or cooperative level has been set, so this is the device's initial output: 700
    // frames of two interleaved samples, 1400 zeros.
    EXPECT_EQ(std::vector<int16_t>(2 * 700, 0), Render(700));
}

TEST_F(DeviceTest, SetFormatRefusals) {
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
    IDirectSoundBuffer* primary = CreatePrimary();
    WAVEFORMATEX good = test_support::PcmFormat(2, 44100, 16);
    EXPECT_EQ(DSERR_PRIOLEVELNEEDED, primary->SetFormat(&good));  // no cooperative level yet
    ASSERT_EQ(DS_OK, m_pDS->SetCooperativeLevel(nullptr, DSSCL_NORMAL));
    // The same format is accepted by the last row of the table below, so both refusals here come
    // from the level and not from the format.
    EXPECT_EQ(DSERR_PRIOLEVELNEEDED, primary->SetFormat(&good));
    ASSERT_EQ(DS_OK, m_pDS->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));

    struct Case {
        const char* name;
        WAVEFORMATEX wfx;
        HRESULT expected;
    };
    WAVEFORMATEX badBlock = good;
    // Two channels of 16 bits make a block of 4 bytes, so 3 contradicts the other fields.
    badBlock.nBlockAlign = 3;
    WAVEFORMATEX badRate = good;
    // The consistent rate is 44100 * 4 = 176400 bytes a second; being off by one is enough to be
    // refused.
    badRate.nAvgBytesPerSec += 1;
    WAVEFORMATEX badTag = good;
    // The remaining fields still describe valid PCM, so the tag alone causes the refusal.
    badTag.wFormatTag = 2;
    // Each refused row departs from a valid format in one respect. The valid one comes last, which
    // also shows that earlier refusals leave the buffer able to take a format.
    const Case cases[] = {
        {"12 bits", test_support::PcmFormat(2, 44100, 12), DSERR_BADFORMAT},
        {"3 channels", test_support::PcmFormat(3, 44100, 16), DSERR_BADFORMAT},
        {"99 Hz", test_support::PcmFormat(2, 99, 16), DSERR_BADFORMAT},
        {"block", badBlock, DSERR_BADFORMAT},
        {"byte rate", badRate, DSERR_BADFORMAT},
        {"ADPCM", badTag, DSERR_BADFORMAT},
        {"44100/16/2", good, DS_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, primary->SetFormat(&c.wfx)) << c.name;
    EXPECT_EQ(DSERR_INVALIDPARAM, primary->SetFormat(nullptr));
    EXPECT_EQ(DSERR_INVALIDPARAM, m_pDS->SetCooperativeLevel(nullptr, 7));
    primary->Release();
}

TEST_F(DeviceTest, PrimaryDescriptorChecks) {
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
    WAVEFORMATEX wfx = test_support::PcmFormat(2, 44100, 16);
    struct Case {
        const char* name;
        DWORD size, flags, bytes;
        WAVEFORMATEX* format;
        HRESULT expected;
    };
    // The structure holds a pointer, so its size depends on the pointer width; both the 32-bit
    // size and the build's own size must be accepted. Each refused row changes one thing in the
    // accepted 32-bit descriptor.
    const Case cases[] = {
        {"32-bit layout", DSBUFFERDESC_SIZE_WIN32, DSBCAPS_PRIMARYBUFFER, 0, nullptr, DS_OK},
        {"own layout", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, nullptr, DS_OK},
        {"bad size", 20, DSBCAPS_PRIMARYBUFFER, 0, nullptr, DSERR_INVALIDPARAM},
        {"bytes", DSBUFFERDESC_SIZE_WIN32, DSBCAPS_PRIMARYBUFFER, 4096, nullptr, DSERR_INVALIDPARAM},
        {"format", DSBUFFERDESC_SIZE_WIN32, DSBCAPS_PRIMARYBUFFER, 0, &wfx, DSERR_INVALIDPARAM},
        {"frequency control", DSBUFFERDESC_SIZE_WIN32, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLFREQUENCY, 0,
         nullptr, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        DSBUFFERDESC desc{};
        desc.dwSize = c.size;
        desc.dwFlags = c.flags;
        desc.dwBufferBytes = c.bytes;
        desc.lpwfxFormat = c.format;
        // A non-null marker, never dereferenced on the refused rows: it lets the check below tell
        // a pointer cleared by the failed call from one left untouched.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(c.expected, m_pDS->CreateSoundBuffer(&desc, &b, nullptr)) << c.name;
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(nullptr, b) << c.name;
            b->Release();
        } else {
            EXPECT_EQ(nullptr, b) << c.name;
        }
    }
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(DSERR_INVALIDPARAM, m_pDS->CreateSoundBuffer(nullptr, &b, nullptr));
}

TEST_F(DeviceTest, ReferenceCounts) {
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
    // AddRef and Release return the new count: creation gives 1, this makes 2, and the next line
    // goes back to 1.
    EXPECT_EQ(2u, m_pDS->AddRef());
    EXPECT_EQ(1u, m_pDS->Release());
    IDirectSoundBuffer* primary = CreatePrimary();
    IDirectSoundBuffer* same = nullptr;
    // A successful query hands out the same object with one more reference, so primary stands at 2
    // until same is released, which returns 1 below.
    ASSERT_EQ(S_OK, primary->QueryInterface(IID_IDirectSoundBuffer, reinterpret_cast<void**>(&same)));
    EXPECT_EQ(primary, same);
    // Starts non-null so that the failed query is seen to clear it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, primary->QueryInterface(IID_IDirectSoundNotify, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(1u, same->Release());
    // The primary buffer outlives its device and stays callable.
    m_pDS->Release();
    // The test has given up its only device reference, so the member must not be used again.
    m_pDS = nullptr;
    DWORD status = 0;
    EXPECT_EQ(DS_OK, primary->GetStatus(&status));
    EXPECT_EQ(0u, primary->Release());
}

TEST_F(DeviceTest, InjectedFaultsFailTheChosenCallsAndCount) {
    // The numbers are how many calls to let through first and how many to fail after that: 0 and 1
    // fail just the next call.
    dsound_test::InjectFailure(Op::DirectSoundCreate8, 0, 1, DSERR_NODRIVER);
    IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(nullptr, &ds, nullptr));
    EXPECT_EQ(nullptr, ds);
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));  // once only
    // The failed call counts as well as the successful one.
    EXPECT_EQ(2, dsound_test::CallCount(Op::DirectSoundCreate8));

    // The second and third SetCooperativeLevel fail; the others pass.
    dsound_test::InjectFailure(Op::SetCooperativeLevel, 1, 2, DSERR_ALLOCATED);
    // With 1 call let through and 2 failed, the calls give pass, fail, fail, pass, and the count
    // below is 4.
    const HRESULT expected[] = {DS_OK, DSERR_ALLOCATED, DSERR_ALLOCATED, DS_OK};
    for (HRESULT e : expected) EXPECT_EQ(e, m_pDS->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
    EXPECT_EQ(4, dsound_test::CallCount(Op::SetCooperativeLevel));

    // A primary-only fault leaves secondary buffers alone.
    dsound_test::InjectFailure(Op::CreatePrimaryBuffer, 0, -1, E_OUTOFMEMORY);
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE_WIN32;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(E_OUTOFMEMORY, m_pDS->CreateSoundBuffer(&desc, &b, nullptr));
    EXPECT_EQ(E_OUTOFMEMORY, m_pDS->CreateSoundBuffer(&desc, &b, nullptr));
    WAVEFORMATEX wfx = test_support::PcmFormat(2, 44100, 16);
    desc.dwFlags = DSBCAPS_CTRLVOLUME;
    // Unlike a primary buffer, this secondary one is given a size and a format: 400 bytes are 100
    // frames of 4 bytes.
    desc.dwBufferBytes = 400;
    desc.lpwfxFormat = &wfx;
    ASSERT_EQ(DS_OK, m_pDS->CreateSoundBuffer(&desc, &b, nullptr));
    b->Release();
    // Each creation is counted under the general operation and again under its kind: 2 primary and
    // 1 secondary make 3.
    EXPECT_EQ(3, dsound_test::CallCount(Op::CreateSoundBuffer));
    EXPECT_EQ(2, dsound_test::CallCount(Op::CreatePrimaryBuffer));
    EXPECT_EQ(1, dsound_test::CallCount(Op::CreateSecondaryBuffer));

    dsound_test::Reset();
    // The count was 4 before the reset. The device itself survives it and still takes calls.
    EXPECT_EQ(0, dsound_test::CallCount(Op::SetCooperativeLevel));
    EXPECT_EQ(DS_OK, m_pDS->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
}

TEST_F(DeviceTest, FaultSeamsIgnoreAnOperationOutsideTheList) {
    // Past the last operation and before the first: an index outside the table sets nothing.
    for (Op op : {static_cast<Op>(static_cast<int>(Op::Restore) + 1), static_cast<Op>(-1)}) {
        // With no limit on failures, a fault that landed on a neighbouring operation would still
        // be active for the calls after the loop.
        dsound_test::InjectFailure(op, 0, -1, DSERR_GENERIC);
        EXPECT_EQ(0, dsound_test::CallCount(op));
    }
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
    EXPECT_EQ(DS_OK, m_pDS->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
    // Real operations are still counted after the out-of-range requests, and the count holds only
    // this one call.
    EXPECT_EQ(1, dsound_test::CallCount(Op::SetCooperativeLevel));
}

}  // namespace
