// The debug channel on Windows, in a program with the demo's manifest (the UTF-8 ANSI code page):
// a failure report reaches a pipe as stderr converted to UTF-8, a trace line only when BEXARO_TRACE
// asks for it, and the report hook still gets the code page 932 bytes.
#include "platform/win32.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/debug/debug_report.h"

namespace {

// "DirectSoundCreate8に失敗" in code page 932 and in UTF-8.
const char kCp932Report[] = "DirectSoundCreate8\x82\xc9\x8e\xb8\x94\x73";
const char kUtf8Report[] = "DirectSoundCreate8\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97";

// Everything `call` writes to the standard error handle, read back from a pipe.
template <typename F>
std::string StderrOf(F call) {
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&hRead, &hWrite, nullptr, 1 << 16));
    const HANDLE hSaved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, hWrite);
    call();
    SetStdHandle(STD_ERROR_HANDLE, hSaved);
    CloseHandle(hWrite);
    std::string out;
    char buf[256];
    DWORD n = 0;
    while (ReadFile(hRead, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(hRead);
    return out;
}

void Reports() {
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s 0x%x", kCp932Report, 0x88780078u);
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Notify:%d\n", 3);
}

TEST(DebugChannelWindows, TheManifestMakesTheCodePageUtf8) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

TEST(DebugChannelWindows, AFailureReachesAPipeInUtf8AndATraceLineOnlyWhenAskedFor) {
    _putenv_s("BEXARO_TRACE", "");
    EXPECT_EQ(StderrOf(Reports), std::string(kUtf8Report) + " 0x88780078\n");
    _putenv_s("BEXARO_TRACE", "1");
    EXPECT_EQ(StderrOf(Reports), std::string(kUtf8Report) + " 0x88780078\nNotify:3\n");
    _putenv_s("BEXARO_TRACE", "");
}

int Record(int, const char* pszText, int*, void* pContext) {
    static_cast<std::vector<std::string>*>(pContext)->push_back(pszText);
    return 1;
}

TEST(DebugChannelWindows, TheHookGetsTheCodePage932Bytes) {
    std::vector<std::string> texts;
    CrtSetReportHook(Record, &texts);
    EXPECT_EQ(StderrOf(Reports), "");
    CrtSetReportHook(nullptr);
    EXPECT_EQ(texts, (std::vector<std::string>{std::string(kCp932Report) + " 0x88780078", "Notify:3\n"}));
}

}  // namespace
