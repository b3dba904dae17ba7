// The fixture of the sounds' tests: a SoundDevice (2 channels, 44100 Hz, 16 bits) initialised with
// DSSCL_PRIORITY on the offline output, its base directory a fresh program folder, Sleep counted
// (never slept), and every report captured. The seams go back to their defaults after each test (the
// test main's ResetAll); the fixture undoes only what it owns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "soundlib/device.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "tests/support/program_folder.h"

namespace test_support {

class SoundDeviceTest : public ::testing::Test {
protected:
    // `folderName` names the program folder, after the suite.
    explicit SoundDeviceTest(const char* folderName) : m_pszFolderName(folderName) {}

    void SetUp() override {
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
        ASSERT_EQ(S_OK,
                  m_pDevice->Initialize(reinterpret_cast<HWND>(static_cast<uintptr_t>(1)), DSSCL_PRIORITY));
        m_pDS = m_pDevice->AcquireDirectSound();
        ASSERT_NE(nullptr, m_pDS);
    }
    // Releases the device and lets go of the reports and the folder: a derived fixture destroys its
    // sounds before it calls this.
    void TearDown() override {
        if (m_pDS != nullptr) m_pDS->Release();
        m_pDS = nullptr;
        delete m_pDevice;
        m_pDevice = nullptr;
        debug_test::Reset();  // the sink writes into this fixture
        m_folder.reset();
    }

    // The reports so far, in order (a copy, taken under the capture's lock: a stream's worker may
    // report meanwhile).
    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> lock(m_reportsMutex);
        return m_reports;
    }
    void ClearReports() {
        std::lock_guard<std::mutex> lock(m_reportsMutex);
        m_reports.clear();
    }

    std::optional<ProgramFolder> m_folder;
    std::string m_strDir;
    SoundDevice* m_pDevice = nullptr;
    IDirectSound8* m_pDS = nullptr;
    std::mutex m_reportsMutex;
    std::vector<std::string> m_reports;  // written by the sink under m_reportsMutex

private:
    const char* m_pszFolderName;
};

}  // namespace test_support
