// The debug channel on Linux: stderr through write(2) with SIGPIPE ignored, CP932 to UTF-8 through
// iconv when the locale's codeset is UTF-8, and a tracer (TracerPid) as the attached debugger.
#include "platform/debug/debug_channel.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug/debug_report.h"
#include "platform/debug/debug_report_internal.h"

namespace {

// One report's bytes are never interleaved with another's.
std::mutex& WriteMutex() {
    static std::mutex* pMutex = new std::mutex;  // reports may come from static destructors
    return *pMutex;
}

void IgnoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

// At start-up too, so that the platform's other lines on a closed stderr are as harmless as ours.
const bool g_bSigpipeIgnored = (IgnoreSigpipeOnce(), true);

bool LocaleIsUtf8() {
    const char* pszCodeset = nl_langinfo(CODESET);
    return pszCodeset && (strcasecmp(pszCodeset, "UTF-8") == 0 || strcasecmp(pszCodeset, "utf8") == 0);
}

// Writes all of `data`, again after short writes and interruptions; gives up on any other error
// (a closed stderr loses the report, nothing else).
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

namespace debug_report_internal {

std::string Cp932ToUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    std::vector<char> buffer(text.size() * 3 + 16);  // one CP932 byte never grows beyond 3 UTF-8 bytes
    char* pIn = const_cast<char*>(text.data());
    size_t nIn = text.size();
    while (nIn > 0) {
        char* pOut = buffer.data();
        size_t nOut = buffer.size();
        size_t rc = iconv(cd, &pIn, &nIn, &pOut, &nOut);
        out.append(buffer.data(), static_cast<size_t>(pOut - buffer.data()));
        if (rc == static_cast<size_t>(-1) && (errno == EILSEQ || errno == EINVAL)) {
            // A byte that is no CP932 character is kept as it is, so nothing of the report is lost.
            out += *pIn;
            ++pIn;
            --nIn;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            out.append(pIn, nIn);
            break;
        }
    }
    iconv_close(cd);
    return out;
}

int TracerPidOf(const std::string& status) {
    size_t at = status.find("TracerPid:");
    if (at == std::string::npos) return 0;
    return atoi(status.c_str() + at + sizeof("TracerPid:") - 1);
}

void WriteLine(int fd, const std::string& text) {
    IgnoreSigpipeOnce();
    std::string line = debug_report_internal::StderrLine(text, LocaleIsUtf8());
    std::lock_guard<std::mutex> lock(WriteMutex());
    WriteAll(fd, line.data(), line.size());
}

}  // namespace debug_report_internal

void debug_channel::WriteReport(const std::string& text, bool bToStderr) {
    if (bToStderr) debug_report_internal::WriteLine(STDERR_FILENO, text);
}

bool debug_channel::DebuggerAttached() {
    std::ifstream file("/proc/self/status");
    std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return debug_report_internal::TracerPidOf(status) != 0;
}

void CrtDbgBreak() {
    if (debug_channel::DebuggerAttached()) raise(SIGTRAP);
}
