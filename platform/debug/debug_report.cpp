// The debug-report channel (CrtDbgReport, CrtDbgBreak, CrtSetReportHook): the program's report hook
// first, then one line per report (the platform's part, debug_channel.h), or the test's capture sink.
// Failure reports always reach stderr; trace lines only when someone asked for them, as a debugger's
// output is seen only by a debugger.
#include "platform/debug/debug_report.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/debug/debug_channel.h"
#include "platform/debug/debug_hook.h"
#include "platform/debug/debug_report_internal.h"

// The test hook (debug_hook.h): null unless a test program's testing target sets it.
constinit std::atomic<debug_report_internal::TestHook*> debug_report_internal::g_pTestHook{nullptr};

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
};

// Set while this thread runs a hook: its own reports then skip the hook, and its installs do not
// wait for themselves.
thread_local bool t_bInHook = false;

Channel& TheChannel() {
    static Channel* pChannel = new Channel;  // reports may come from static destructors
    return *pChannel;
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

bool IsTraceLine(const std::string& text) { return !text.empty() && text.back() == '\n'; }

bool TraceVariableAsks(const char* pszValue) {
    return pszValue && pszValue[0] != '\0' && std::strcmp(pszValue, "0") != 0;
}

std::string StderrLine(const std::string& text, bool bUtf8) {
    std::string line = bUtf8 ? Cp932ToUtf8(text) : text;
    if (line.empty() || line.back() != '\n') line += '\n';
    return line;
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
    // Trace lines go to stderr while a debugger is attached or BEXARO_TRACE asks for them (read at
    // each line, so a debugger that attaches later gets them from then on).
    const bool bToStderr = !debug_report_internal::IsTraceLine(text) ||
                           debug_report_internal::TraceVariableAsks(std::getenv("BEXARO_TRACE")) ||
                           debug_channel::DebuggerAttached();
    debug_channel::WriteReport(text, bToStderr);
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
