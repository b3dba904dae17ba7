// The fixture of the sounds' tests: a SoundDevice (2 channels, 44100 Hz, 16 bits) initialised with
// DSSCL_PRIORITY on the offline output, its base directory a fresh program folder, Sleep counted
// (never slept), and every report captured. The seams go back to their defaults after each test (the
// test main's ResetAll); the fixture undoes only what it owns.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "soundlib/device.h"
#include "tests/support/program_folder.h"

namespace test_support {

class SoundDeviceTest : public ::testing::Test {
protected:
    // `folderName` names the program folder, after the suite.
    explicit SoundDeviceTest(const char* folderName) : m_pszFolderName(folderName) {}

    void SetUp() override;
    // Releases the device and lets go of the reports and the folder: a derived fixture destroys its
    // sounds before it calls this.
    void TearDown() override;

    // The reports so far, in order (a copy, taken under the capture's lock: a stream's worker may
    // report meanwhile).
    std::vector<std::string> Reports();
    void ClearReports();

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
