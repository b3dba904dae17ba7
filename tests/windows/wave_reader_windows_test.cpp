// WaveReader on the system's multimedia file functions: every file of the reader's tests that needs
// no injected fault opens, or is refused, exactly as on our own file functions, with the same
// format block, data and reports. Reports are taken through the public report hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/debug/debug_report.h"
#include "soundlib/wave_reader.h"
#include "tests/support/report_capture.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_cases.h"

using namespace wave_test;
using test_support::ReportCapture;

namespace {

bool UnderWine() {
    const HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version");
}

// The broken files that Wine's file functions answer otherwise than Windows', and why: the reader
// relies on the system to bound a search by its parent chunk and to refuse a chunk end past the end of
// the file.
struct WineDifference {
    const char* name;
    const char* reason;
};
const WineDifference WINE_DIFFERENCES[] = {
    {"fmt_only_after_riff_end", "Wine's mmioDescend finds a chunk beyond its parent RIFF chunk's end"},
    {"data_only_after_riff_end", "Wine's mmioDescend finds a chunk beyond its parent RIFF chunk's end"},
    {"fmt_end_unreachable", "Wine's mmioAscend accepts a chunk that ends past the end of the file"},
};

const char* WineDifferenceOf(const char* pszName) {
    if (!UnderWine()) return nullptr;
    for (const WineDifference& d : WINE_DIFFERENCES)
        if (std::strcmp(d.name, pszName) == 0) return d.reason;
    return nullptr;
}

class WindowsGoodWaveTest : public ::testing::TestWithParam<GoodWaveCase> {
protected:
    ReportCapture m_reports;
};

TEST_P(WindowsGoodWaveTest, OpensWithFormatAndDeliversExactlyTheData) {
    const GoodWaveCase& c = GetParam();
    TempFile file(c.file);
    WaveReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), S_OK);
    EXPECT_EQ(m_reports.Take(), std::vector<std::string>{});
    ASSERT_NE(reader.m_pWaveformat, nullptr);
    EXPECT_EQ(FormatBlockOf(reader), c.formatBlock);
    EXPECT_EQ(reader.GetSize(), c.declaredSize);
    for (DWORD chunk : {1u, 7u, 4096u}) {
        ASSERT_EQ(reader.ResetFile(), S_OK);
        EXPECT_EQ(ReadAll(reader, chunk), c.data) << "chunk " << chunk;
    }
    EXPECT_EQ(m_reports.Take(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, WindowsGoodWaveTest, ::testing::ValuesIn(GoodWaveFiles()),
                         [](const ::testing::TestParamInfo<GoodWaveCase>& info) {
                             return std::string(info.param.name);
                         });

class WindowsBrokenWaveTest : public ::testing::TestWithParam<BrokenWaveCase> {
protected:
    ReportCapture m_reports;
};

TEST_P(WindowsBrokenWaveTest, IsRefusedWithTheSameReports) {
    const BrokenWaveCase& c = GetParam();
    if (const char* pszReason = WineDifferenceOf(c.name)) GTEST_SKIP() << pszReason;
    TempFile file(c.file);
    {
        WaveReader reader;
        EXPECT_EQ(reader.Open(file.c_str()), E_FAIL);
        EXPECT_EQ(m_reports.Take(), c.reports);
        EXPECT_EQ(reader.GetSize(), 0u);
        EXPECT_EQ(reader.m_hFile != nullptr, c.fileOpenAfter);
        EXPECT_EQ(reader.m_pWaveformat != nullptr, c.fileOpenAfter);
        if (!c.fileOpenAfter) {
            BYTE b[4];
            DWORD got = 77;
            EXPECT_EQ(reader.Read(b, 4, &got), CO_E_NOTINITIALIZED);
            EXPECT_EQ(got, 77u);
        }
    }
    EXPECT_EQ(m_reports.Take(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, WindowsBrokenWaveTest, ::testing::ValuesIn(BrokenWaveFiles()),
                         [](const ::testing::TestParamInfo<BrokenWaveCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WindowsWaveReader, AMissingFileIsReportedAndRefused) {
    ReportCapture reports;
    TempFile missing = TempFile::MissingPath();
    WaveReader reader;
    EXPECT_EQ(reader.Open(missing.c_str()), E_FAIL);
    EXPECT_EQ(reports.Take(), InReadMMIO("mmioDescend"));
    EXPECT_EQ(reader.m_hFile, nullptr);
}

TEST(WindowsWaveReader, SeekThenReadStartsAtTheOffset) {
    ReportCapture reports;
    TempFile file(PcmWave(2, 44100, 16, Pattern(40)));
    WaveReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), S_OK);
    ASSERT_EQ(reader.Seek(13), S_OK);
    Bytes all = Pattern(40);
    EXPECT_EQ(ReadAll(reader, 5), Bytes(all.begin() + 13, all.end()));
    EXPECT_EQ(reports.Take(), std::vector<std::string>{});
}

}  // namespace
