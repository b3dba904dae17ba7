/*
 * Brings up one DirectSound device on the offline output for each test and keeps a list of the
 * secondary buffers made through it. MakeBuffer creates and records a buffer, Fill writes it
 * through a lock, and the MakeFilledBuffer overloads join the two. Release and ReleaseBuffers take
 * buffers off that list, so one released early is not released again at the tear-down.
 */
#include "tests/support/offline_device_fixture.h"

#include <algorithm>
#include <cstring>

namespace test_support {

void OfflineDeviceTest::SetUp() {
    ASSERT_TRUE(dsound_test::SelectOutput("offline"));
    // A test started with kNoDevice gets only the output choice; a device it then stores in m_pDS
    // is still released by TearDown.
    if (m_start == Start::kNoDevice) return;
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
    ASSERT_EQ(DS_OK, m_pDS->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
    SetOutputFormat(PcmFormat(2, 44100, 16));
}

void OfflineDeviceTest::TearDown() {
    // The buffers go before the device that made them.
    ReleaseBuffers();
    if (m_pDS != nullptr) m_pDS->Release();
    m_pDS = nullptr;
}

void OfflineDeviceTest::SetOutputFormat(const WAVEFORMATEX& format) {
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE_WIN32;
    // A primary buffer is described with no size and no format, so both stay zero here and the
    // format is set by a separate call.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(DS_OK, m_pDS->CreateSoundBuffer(&desc, &primary, nullptr));
    const HRESULT hr = primary->SetFormat(&format);
    // Released before the result is checked, because a failed ASSERT_EQ returns at once and would
    // leak the primary buffer.
    primary->Release();
    ASSERT_EQ(DS_OK, hr);
}

IDirectSoundBuffer* OfflineDeviceTest::MakeBuffer(DWORD flags, DWORD bytes, const WAVEFORMATEX& format) {
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT hr = CreateBuffer(m_pDS, flags, &format, bytes, &buffer);
    EXPECT_EQ(DS_OK, hr) << "creating a buffer of " << bytes << " bytes, flags 0x" << std::hex << flags;
    // Also catches a success that gives no buffer and a failure that leaves a pointer behind.
    EXPECT_EQ(SUCCEEDED(hr), buffer != nullptr);
    if (buffer != nullptr) m_buffers.push_back(buffer);
    return buffer;
}

::testing::AssertionResult OfflineDeviceTest::Fill(IDirectSoundBuffer* buffer, const void* data,
                                                   DWORD bytes) {
    void* p = nullptr;
    DWORD n = 0;
    if (const HRESULT hr = buffer->Lock(0, bytes, &p, &n, nullptr, nullptr, 0); hr != DS_OK)
        return ::testing::AssertionFailure() << "Lock of " << bytes << " bytes: 0x" << std::hex << hr;
    // The locked length may differ from the request, so the copy stays within both the region and
    // the data.
    std::memcpy(p, data, std::min(n, bytes));
    if (const HRESULT hr = buffer->Unlock(p, n, nullptr, 0); hr != DS_OK)
        return ::testing::AssertionFailure() << "Unlock: 0x" << std::hex << hr;
    // A short lock is reported only after Unlock, so the buffer is not left locked.
    if (n != bytes) return ::testing::AssertionFailure() << "Lock of " << bytes << " bytes gave " << n;
    return ::testing::AssertionSuccess();
}

IDirectSoundBuffer* OfflineDeviceTest::MakeFilledBuffer(const WAVEFORMATEX& format, const void* data,
                                                        DWORD bytes, DWORD flags) {
    IDirectSoundBuffer* buffer = MakeBuffer(flags, bytes, format);
    if (buffer != nullptr) {
        EXPECT_TRUE(Fill(buffer, data, bytes));
    }
    return buffer;
}

IDirectSoundBuffer* OfflineDeviceTest::MakeFilledBuffer(const std::vector<int16_t>& samples, WORD channels,
                                                        DWORD rate, DWORD flags) {
    // The size is in bytes: one second of stereo at 44100 Hz is 88200 samples, so 176400 bytes.
    return MakeFilledBuffer(PcmFormat(channels, rate, 16), samples.data(),
                            static_cast<DWORD>(samples.size() * sizeof(int16_t)), flags);
}

ULONG OfflineDeviceTest::Release(IDirectSoundBuffer* buffer) {
    // Forgotten first, so that ReleaseBuffers cannot release it a second time; a buffer that is
    // not in the list is simply released.
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
    return buffer->Release();
}

void OfflineDeviceTest::ReleaseBuffers() {
    for (IDirectSoundBuffer* buffer : m_buffers) buffer->Release();
    m_buffers.clear();
}

}  // namespace test_support
