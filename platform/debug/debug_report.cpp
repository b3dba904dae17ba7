// The debug-report channel (CrtDbgReport, CrtDbgBreak, CrtSetReportHook): the program's report hook
// first, then one line per report on stderr, code page 932 converted to UTF-8 in a UTF-8 locale, or
// the test's capture sink.
#include "platform/debug/debug_report.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/debug/debug_hook.h"
#include "platform/debug/debug_report_internal.h"

namespace {

// One installed hook, and how many threads are inside it now (guarded by the channel's hookMutex).
struct Hook {
    CRT_REPORT_HOOK pfn;
    void* pContext;
    int nCalls = 0;
};

struct Channel {
    std::mutex hookMutex;
    std::shared_ptr<Hook> hook;  // null: no hook
    std::condition_variable hookLeft;
    std::mutex writeMutex;  // one report's bytes are never interleaved with another's
};

// Set while this thread runs a hook: its own reports then skip the hook, and its installs do not
// wait for themselves.
thread_local bool t_bInHook = false;

Channel& TheChannel() {
    static Channel* pChannel = new Channel;  // reports may come from static destructors
    return *pChannel;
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

// Offers the text to the hook. True when the hook took it, with its answer in *pnAnswer.
bool HookTakes(int reportType, const std::string& text, int* pnAnswer) {
    if (t_bInHook) return false;
    Channel& channel = TheChannel();
    std::shared_ptr<Hook> hook;
    {
        std::lock_guard<std::mutex> lock(channel.hookMutex);
        hook = channel.hook;
        if (!hook) return false;
        ++hook->nCalls;
    }
    int nAnswer = 0;
    t_bInHook = true;
    const bool bTaken = hook->pfn(reportType, text.c_str(), &nAnswer, hook->pContext) != 0;
    t_bInHook = false;
    {
        std::lock_guard<std::mutex> lock(channel.hookMutex);
        if (--hook->nCalls == 0) channel.hookLeft.notify_all();
    }
    *pnAnswer = nAnswer;
    return bTaken;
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

std::string StderrLine(const std::string& text, bool bUtf8) {
    std::string line = bUtf8 ? Cp932ToUtf8(text) : text;
    if (line.empty() || line.back() != '\n') line += '\n';
    return line;
}

int TracerPidOf(const std::string& status) {
    size_t at = status.find("TracerPid:");
    if (at == std::string::npos) return 0;
    return atoi(status.c_str() + at + sizeof("TracerPid:") - 1);
}

}  // namespace debug_report_internal

int CrtDbgReport(int reportType, const char* file, int line, const char* module, const char* format, ...) {
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);

    int nAnswer = 0;
    if (HookTakes(reportType, text, &nAnswer)) return nAnswer;

    debug_report_internal::TestHook* pTestHook = debug_report_internal::CurrentTestHook();
    if (pTestHook && pTestHook->SinkTakes(text, &nAnswer)) return nAnswer;
    debug_report_internal::WriteLine(STDERR_FILENO, text);
    return 0;  // nobody can be asked on stderr whether to debug
}

CRT_REPORT_HOOK CrtSetReportHook(CRT_REPORT_HOOK pfnHook, void* pContext, void** ppPreviousContext) {
    std::shared_ptr<Hook> installed = pfnHook ? std::make_shared<Hook>(Hook{pfnHook, pContext}) : nullptr;
    Channel& channel = TheChannel();
    std::unique_lock<std::mutex> lock(channel.hookMutex);
    std::shared_ptr<Hook> previous = std::move(channel.hook);
    channel.hook = std::move(installed);
    if (ppPreviousContext) *ppPreviousContext = previous ? previous->pContext : nullptr;
    if (!previous) return nullptr;
    // Reports that began before the change may still be inside the old hook: the caller may free its
    // context once this returns. A hook that installs another cannot wait for its own call.
    if (!t_bInHook) channel.hookLeft.wait(lock, [&] { return previous->nCalls == 0; });
    return previous->pfn;
}

void CrtDbgBreak() {
    std::ifstream file("/proc/self/status");
    std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (debug_report_internal::TracerPidOf(status) != 0) raise(SIGTRAP);
}

namespace debug_report_internal {

void WriteLine(int fd, const std::string& text) {
    IgnoreSigpipeOnce();
    std::string line = debug_report_internal::StderrLine(text, LocaleIsUtf8());
    std::lock_guard<std::mutex> lock(TheChannel().writeMutex);
    WriteAll(fd, line.data(), line.size());
}

}  // namespace debug_report_internal
