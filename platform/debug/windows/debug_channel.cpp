// The debug channel on Windows: each report's line goes to an attached debugger
// (OutputDebugStringA, as an ANSI text: converted to UTF-8 when the ANSI code page is UTF-8, as the
// programs' manifest makes it, else the report's own code page 932 bytes) and, when the channel says
// so, to the standard error handle, converted to UTF-8 when it is read so (a console whose output
// code page is UTF-8; a pipe or a file under a UTF-8 ANSI code page); CrtDbgBreak breaks only into an
// attached debugger.
#include "platform/debug/debug_channel.h"

#include <mutex>
#include <string>

#include "platform/debug/debug_report.h"
#include "platform/debug/debug_report_internal.h"

namespace {

const UINT CP_SHIFT_JIS = 932;

// One report's bytes are never interleaved with another's.
std::mutex& WriteMutex() {
    static std::mutex* pMutex = new std::mutex;  // reports may come from static destructors
    return *pMutex;
}

// The code page that the bytes written to `hFile` are read in: the console's output code page for a
// console, else (a pipe, a file) the process's ANSI code page, UTF-8 under the programs' manifest.
bool ReadAsUtf8(HANDLE hFile) {
    DWORD dwMode = 0;
    if (hFile != nullptr && hFile != INVALID_HANDLE_VALUE && GetConsoleMode(hFile, &dwMode))
        return GetConsoleOutputCP() == CP_UTF8;
    return GetACP() == CP_UTF8;
}

// Writes all of `data`, again after short writes; gives up on an error (a closed or missing error
// output loses the report, nothing else).
void WriteAll(HANDLE hFile, const char* data, size_t size) {
    if (hFile == nullptr || hFile == INVALID_HANDLE_VALUE) return;
    while (size > 0) {
        const DWORD nChunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD nWritten = 0;
        if (!WriteFile(hFile, data, nChunk, &nWritten, nullptr) || nWritten == 0) return;
        data += nWritten;
        size -= nWritten;
    }
}

}  // namespace

namespace debug_report_internal {

// One character at a time (a lead byte and its trail byte, or one byte), so that a byte that is no
// code page 932 character is kept as it is and nothing of the report is lost.
std::string Cp932ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const BYTE lead = static_cast<BYTE>(text[i]);
        const size_t nBytes = (IsDBCSLeadByteEx(CP_SHIFT_JIS, lead) && i + 1 < text.size()) ? 2 : 1;
        WCHAR wide[2];
        const int nWide = MultiByteToWideChar(CP_SHIFT_JIS, MB_ERR_INVALID_CHARS, text.data() + i,
                                              static_cast<int>(nBytes), wide, 2);
        char utf8[8];
        const int nUtf8 =
            nWide > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, nWide, utf8, sizeof utf8, nullptr, nullptr) : 0;
        if (nUtf8 <= 0) {
            out += text[i];
            ++i;
            continue;
        }
        out.append(utf8, static_cast<size_t>(nUtf8));
        i += nBytes;
    }
    return out;
}

}  // namespace debug_report_internal

void debug_channel::WriteReport(const std::string& text, bool bToStderr) {
    const std::string raw = debug_report_internal::StderrLine(text, false);
    const bool bAnsiIsUtf8 = GetACP() == CP_UTF8;
    const std::string utf8 = debug_report_internal::StderrLine(text, true);
    const HANDLE hStderr = GetStdHandle(STD_ERROR_HANDLE);
    std::lock_guard<std::mutex> lock(WriteMutex());
    // OutputDebugStringA reads its text in the ANSI code page.
    OutputDebugStringA(bAnsiIsUtf8 ? utf8.c_str() : raw.c_str());
    if (!bToStderr) return;
    const std::string& line = ReadAsUtf8(hStderr) ? utf8 : raw;
    WriteAll(hStderr, line.data(), line.size());
}

bool debug_channel::DebuggerAttached() { return IsDebuggerPresent() != FALSE; }

void CrtDbgBreak() {
    if (debug_channel::DebuggerAttached()) DebugBreak();
}
