// What the app's tests share: a program folder with an empty sound folder, a Windows-style command
// line that names a program in it, the offline output, a fake performance counter, the fake window
// system, the reports captured in order, and a probe of the stream's state.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/debug/debug_report.h"
#include "soundlib/stream_sound.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "testing/reset_all.h"
#include "testing/window/window_testing.h"
#include "tests/support/program_folder.h"
#include "tests/support/stream_sound_probe.h"
#include "tests/support/wave_builder.h"

namespace app_test {

constexpr int64_t TEST_COUNTER_HZ = 6000000;  // one frame of 1/60 s is 100000 ticks

inline void WriteFile(const std::string& path, const wave_test::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_reports.clear();
        ASSERT_TRUE(dsound_test::SelectOutput("offline"));
        kernel_test::InstallFakeCounter(TEST_COUNTER_HZ);
        debug_test::SetSink([this](const std::string& text) {
            m_reports.push_back(text);
            return 0;
        });
        window_test::UseFakeWindowSystem();

        m_folder.emplace("app_test");
        ASSERT_TRUE(m_folder->Ok());
        m_strDir = m_folder->Dir();
    }

    void TearDown() override {
        window_test::Reset();  // the windows go before the folder and the reports
        debug_test::Reset();   // the sink writes into this fixture
        m_folder.reset();
    }

    // For a case of a table: the fixture torn down and every seam reset, as between two tests, then
    // set up again.
    void StartOver() {
        TearDown();
        bexaro_testing::ResetAll();
        SetUp();
    }

    std::vector<std::string> m_reports;
    std::optional<test_support::ProgramFolder> m_folder;
    std::string m_strDir;
};

}  // namespace app_test
