/*
 * Starts a SoundDevice on the offline output inside a temporary program folder, with reports
 * gathered under a mutex. The output, sleep, sink and folder are in place before the device is
 * created, so they cover its initialisation too.
 */
#include "tests/support/sound_device_fixture.h"

#include <cstdint>

#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"

namespace test_support {

void SoundDeviceTest::SetUp() {
    ASSERT_TRUE(dsound_test::SelectOutput("offline"));
    kernel_test::InstallCountingSleep();
    debug_test::SetSink([this](const std::string& text) {
        std::lock_guard<std::mutex> lock(m_reportsMutex);
        m_reports.push_back(text);
        return 0;
    });

    m_folder.emplace(m_pszFolderName);
    ASSERT_TRUE(m_folder->Ok());
    m_strDir = m_folder->Dir();

    m_pDevice = new SoundDevice(2, 44100, 16);
    ASSERT_EQ(S_OK, m_pDevice->Initialize(reinterpret_cast<HWND>(static_cast<uintptr_t>(1)), DSSCL_PRIORITY));
    m_pDS = m_pDevice->AcquireDirectSound();
    ASSERT_NE(nullptr, m_pDS);
}

// Runs even when an assertion stopped SetUp, so the pointers may still be null. The acquired
// interface is released before its device is deleted.
void SoundDeviceTest::TearDown() {
    if (m_pDS != nullptr) m_pDS->Release();
    m_pDS = nullptr;
    delete m_pDevice;
    m_pDevice = nullptr;
    debug_test::Reset();  // the sink writes into this fixture
    m_folder.reset();
}

std::vector<std::string> SoundDeviceTest::Reports() {
    std::lock_guard<std::mutex> lock(m_reportsMutex);
    return m_reports;
}

void SoundDeviceTest::ClearReports() {
    std::lock_guard<std::mutex> lock(m_reportsMutex);
    m_reports.clear();
}

}  // namespace test_support
