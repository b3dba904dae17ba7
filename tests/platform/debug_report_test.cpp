// The debug-report channel: formatting, the report hook and how it meets the capture sink and
// stderr, the stderr line with its CP932 to UTF-8 conversion, a closed stderr, the debugger break and
// the leak-report flag.
#include "platform/debug/debug_report.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug/debug_report_internal.h"
#include "testing/debug/debug_testing.h"

namespace {

// "に失敗" in code page 932 and in UTF-8.
const char kCp932Failed[] = "\x82\xc9\x8e\xb8\x94\x73";
// Byte strings of the same text for the tests that expect conversion and those that expect raw
// bytes. None of the CP932 bytes is 0x25, the percent sign, so the text can sit inside a format
// string without adding a conversion.
const char kUtf8Failed[] = "\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97";

// Replaces the channel's output with a list for the length of a scope. The sink's return value is
// fixed when the object is built, so a test that needs another answer builds another Capture.
class Capture {
public:
    explicit Capture(int nAnswer = 0) {
        // The sink keeps a pointer to this object, so a Capture has to stay where it was built; a
        // copy or a move would leave the sink filling the old one.
        debug_test::SetSink([this, nAnswer](const std::string& text) {
            m_vTexts.push_back(text);
            return nAnswer;
        });
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so no
    // later report is sent to a list that has been destroyed.
    ~Capture() { debug_test::Reset(); }
    std::vector<std::string> m_vTexts;
};

// Sets LC_ALL for the test and restores the "C" locale after it.
class Locale {
public:
    // setlocale returns null and leaves the locale as it was when the name is not installed. Tests
    // that need the locale check m_bOk first, or they would be judging output made under another
    // one.
    explicit Locale(const char* name) { m_bOk = setlocale(LC_ALL, name) != nullptr; }
    ~Locale() { setlocale(LC_ALL, "C"); }
    bool m_bOk;
};

// Everything one call writes to fd 2, read back from a pipe.
template <typename F>
std::string StderrOf(F call) {
    // Nothing reads the pipe until the call has returned, so its output has to fit in the pipe's
    // buffer; a longer report would block in write for good. LongReportArrivesWhole drains its
    // pipe from a thread for that reason.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    call();
    // Puts the real stderr back and by that closes the pipe's write end held at fd 2. With fds[1]
    // closed as well no writer is left, so the read loop gets 0 at the end instead of waiting for
    // more.
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

TEST(DebugReport, SinkReceivesTheFormattedBytesExactly) {
    Capture capture;
    // The CP932 bytes are part of the format itself here and an argument in the next report, so
    // both ways into the formatter are covered.
    std::string failedFormat = std::string("DirectSoundCreate8") + kCp932Failed + " 0x%x";
    EXPECT_EQ(
        CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, failedFormat.c_str(), static_cast<HRESULT>(0x88780078)),
        0);
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", (std::string("SetFormat") + kCp932Failed).c_str());
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Progress:%x total %x\n", 0x1200, 0x3400);
    // An empty report still counts as one: the sink is called with an empty text, which makes the
    // fourth entry.
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "");
    // ASSERT and not EXPECT, because the lines below index the list and would read past its end if
    // a report were missing.
    ASSERT_EQ(capture.m_vTexts.size(), 4u);
    EXPECT_EQ(capture.m_vTexts[0], std::string("DirectSoundCreate8") + kCp932Failed + " 0x88780078");
    EXPECT_EQ(capture.m_vTexts[1], std::string("SetFormat") + kCp932Failed);
    EXPECT_EQ(capture.m_vTexts[2], "Progress:1200 total 3400\n");
    EXPECT_EQ(capture.m_vTexts[3], "");
}

TEST(DebugReport, SinksAnswerIsTheReportsResult) {
    for (int nAnswer : {0, 1}) {
        Capture capture(nAnswer);
        EXPECT_EQ(CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "x"), nAnswer);
    }
}

// A hook that records what it sees and answers as it is told.
struct HookRecord {
    // Zero passes the report on to the sink or stderr; any other value takes it.
    int nTakes = 0;      // the hook's result
    int nSetValue = -1;  // written to *returnValue unless -1
    std::vector<int> vTypes;
    std::vector<std::string> vTexts;
    std::vector<void*> vContexts;
};

// Finds its record through the context pointer, so one function can serve several installations,
// each with its own record. It writes *returnValue even when it passes the report on, which lets a
// test show that the value is then ignored.
int RecordingHook(int reportType, const char* message, int* returnValue, void* context) {
    HookRecord* pRecord = static_cast<HookRecord*>(context);
    pRecord->vTypes.push_back(reportType);
    pRecord->vTexts.push_back(message);
    pRecord->vContexts.push_back(context);
    if (pRecord->nSetValue != -1) *returnValue = pRecord->nSetValue;
    return pRecord->nTakes;
}

// Installs a hook for one test and takes it away after it.
class HookFor {
public:
    // The context is kept as a bare pointer. Declare the record before the HookFor: locals are
    // destroyed in reverse order, so the hook is gone before its record is.
    HookFor(CRT_REPORT_HOOK pfnHook, void* pContext) { CrtSetReportHook(pfnHook, pContext); }
    ~HookFor() { CrtSetReportHook(nullptr); }
};

TEST(DebugReportHook, SeesTheTypeTheFormattedBytesAndItsContext) {
    HookRecord record;
    HookFor hook(RecordingHook, &record);
    Capture capture;
    std::string failedFormat = std::string("SetCooperativeLevel") + kCp932Failed + " 0x%x";
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, failedFormat.c_str(), static_cast<HRESULT>(0x80004005));
    CrtDbgReport(CRT_ERROR, "file.cpp", 12, nullptr, "Notify:%d\n", 7);
    ASSERT_EQ(record.vTexts.size(), 2u);
    // The library's bytes, before the channel's conversion; the trace line keeps its own newline.
    EXPECT_EQ(record.vTexts[0], std::string("SetCooperativeLevel") + kCp932Failed + " 0x80004005");
    EXPECT_EQ(record.vTexts[1], "Notify:7\n");
    EXPECT_EQ(record.vTypes, (std::vector<int>{CRT_WARN, CRT_ERROR}));
    EXPECT_EQ(record.vContexts, (std::vector<void*>{&record, &record}));
    // The sink comes after the hook and gets the same bytes, so the two lists must be equal, order
    // included.
    EXPECT_EQ(capture.m_vTexts, record.vTexts) << "a hook that returns 0 leaves the report to the channel";
}

TEST(DebugReportHook, ATakenReportReachesNoSinkAndItsResultIsTheHooks) {
    struct Case {
        const char* name;
        int nTakes, nSetValue, nSinkAnswer;
        size_t nSinkReports;
        int nResult;
    } cases[] = {
        {"passed on: the sink answers", 0, 1, 1, 1, 1},
        {"passed on: the hook's value is not used", 0, 1, 0, 1, 0},
        {"taken, value left alone", 1, -1, 1, 0, 0},
        {"taken, asks to break", 1, 1, 0, 0, 1},
        {"taken, any nonzero result takes", 7, 0, 1, 0, 0},
    };
    // The third row shows the default result: the hook takes the report and writes nothing, and
    // the result is 0 although the sink would have answered 1. In the second row the hook writes 1
    // but passes the report on, so the sink's 0 wins.
    for (const Case& c : cases) {
        HookRecord record;
        record.nTakes = c.nTakes;
        record.nSetValue = c.nSetValue;
        HookFor hook(RecordingHook, &record);
        Capture capture(c.nSinkAnswer);
        EXPECT_EQ(CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "Lock"), c.nResult) << c.name;
        EXPECT_EQ(capture.m_vTexts.size(), c.nSinkReports) << c.name;
        EXPECT_EQ(record.vTexts.size(), 1u) << c.name;
    }
}

TEST(DebugReportHook, RunsBeforeStderrAndATakenReportNeverGetsThere) {
    Locale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.m_bOk);
    std::string text = std::string("SetFormat") + kCp932Failed;
    HookRecord record;
    HookFor hook(RecordingHook, &record);
    EXPECT_EQ(StderrOf([&] { CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", text.c_str()); }),
              std::string("SetFormat") + kUtf8Failed + "\n");
    // The installed hook reads its record on each call, so this changes its answer without
    // installing it again.
    record.nTakes = 1;
    EXPECT_EQ(StderrOf([&] { CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", text.c_str()); }), "");
    // Both calls are recorded, the taken one too, and in CP932: the conversion seen on stderr
    // happens after the hook.
    EXPECT_EQ(record.vTexts, (std::vector<std::string>{text, text}));
}

TEST(DebugReportHook, InstallingGivesBackThePreviousHookAndContextAndNullRemovesIt) {
    HookRecord first, second;
    first.nTakes = second.nTakes = 1;
    // Starts as something other than null, so the null expected below proves that the call wrote
    // to it.
    void* pPrevious = &first;
    EXPECT_EQ(CrtSetReportHook(RecordingHook, &first, &pPrevious), nullptr);
    EXPECT_EQ(pPrevious, nullptr);
    EXPECT_EQ(CrtSetReportHook(RecordingHook, &second, &pPrevious), &RecordingHook);
    EXPECT_EQ(pPrevious, &first);
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "to the second");
    EXPECT_EQ(CrtSetReportHook(nullptr, nullptr, &pPrevious), &RecordingHook);
    EXPECT_EQ(pPrevious, &second);
    Capture capture;
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "to nobody");
    EXPECT_TRUE(first.vTexts.empty());
    EXPECT_EQ(second.vTexts, std::vector<std::string>{"to the second"});
    EXPECT_EQ(capture.m_vTexts, std::vector<std::string>{"to nobody"});
    // The hook was already removed above, so a second removal has no previous hook to give back.
    EXPECT_EQ(CrtSetReportHook(nullptr), nullptr);
}

// Reports from inside the hook go to the channel instead of calling the hook again.
int ReportingHook(int, const char* message, int*, void* context) {
    ++*static_cast<int*>(context);
    // If the channel called the hook again for this report, it would recurse without end; the
    // counter of 1 in the test shows that it does not.
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "seen: %s", message);
    // Takes the outer report, so the sink sees "seen: Read" and not "Read" as well.
    return 1;
}

TEST(DebugReportHook, AReportFromInsideTheHookSkipsItAndReachesTheChannel) {
    int nCalls = 0;
    HookFor hook(ReportingHook, &nCalls);
    Capture capture;
    CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "Read");
    EXPECT_EQ(nCalls, 1);
    EXPECT_EQ(capture.m_vTexts, std::vector<std::string>{"seen: Read"});
}

// True when the thread is asleep (blocked in a wait), from /proc/self/task/<tid>/stat.
bool ThreadSleeping(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the search is for the last one. In "42 (a) b) S 1" the state letter is two characters
    // after it. A file that could not be read gives an empty text and the answer false.
    size_t at = stat.rfind(')');
    return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'S';
}

// A hook that holds the report on its thread until the test lets it go.
struct GateHook {
    // Set by the hook once it is running; the test waits for it before it starts the removal, so
    // there is a call in progress to wait for.
    std::atomic<bool> bEntered{false};
    std::atomic<bool> bOpen{false};
    std::mutex mutex;
    std::vector<std::string> vEvents;
    // Two threads add events, hence the lock. The test reads the list without it, but only after
    // joining both.
    void Log(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        vEvents.push_back(event);
    }
};

int GatedHook(int, const char*, int*, void* context) {
    GateHook* pGate = static_cast<GateHook*>(context);
    pGate->bEntered = true;
    while (!pGate->bOpen) std::this_thread::yield();
    // Logged before the hook returns, so a removal that waits for the call can only log after it.
    pGate->Log("hook left");
    return 1;
}

TEST(DebugReportHook, RemovingWaitsForACallInProgressOnAnotherThread) {
    GateHook gate;
    // Not a HookFor: the removal is what is being tested, and it has to run on a thread of its own
    // while the hook is held.
    CrtSetReportHook(GatedHook, &gate);
    std::thread worker([] { CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Notify:%d\n", 3); });
    while (!gate.bEntered) std::this_thread::yield();

    std::atomic<pid_t> remover{0};
    std::atomic<bool> bRemoved{false};
    std::thread removing([&] {
        // The directories under /proc/self/task are named by the kernel's thread id, which
        // std::thread's own id does not give. Storing it also tells the test that the thread has
        // started, as 0 is no thread's id.
        remover = static_cast<pid_t>(syscall(SYS_gettid));
        CrtSetReportHook(nullptr);
        gate.Log("removed");
        bRemoved = true;
    });
    // Let the hook go only once the removal has returned (wrong) or is asleep waiting for it.
    while (remover == 0) std::this_thread::yield();
    while (!bRemoved && !ThreadSleeping(remover)) std::this_thread::yield();
    gate.bOpen = true;
    removing.join();
    worker.join();
    EXPECT_EQ(gate.vEvents, (std::vector<std::string>{"hook left", "removed"}));
}

TEST(DebugReport, StderrLineEndsInExactlyOneNewline) {
    struct Case {
        std::string text, line;
    } cases[] = {
        {"Lock", "Lock\n"},
        {"Notify:3\n", "Notify:3\n"},
        {"", "\n"},
        {"a\nb", "a\nb\n"},
    };
    // A newline is added unless the text already ends in one; a newline in the middle does not
    // count, so "a\nb" gains one at the end. An empty text becomes a bare newline.
    for (const Case& c : cases) EXPECT_EQ(debug_report_internal::StderrLine(c.text, false), c.line) << c.text;
}

TEST(DebugReport, Cp932BecomesUtf8AndBadBytesAreKept) {
    struct Case {
        std::string cp932, utf8;
    } cases[] = {
        {std::string("SetFormat") + kCp932Failed, std::string("SetFormat") + kUtf8Failed},
        {"\xb1\xb2", "\xef\xbd\xb1\xef\xbd\xb2"},  // half-width katakana
        {"plain 0x1", "plain 0x1"},
        {"cut \x82", "cut \x82"},  // a lead byte without its trail byte
        {std::string("\x82\xc9\xa0") + kCp932Failed, std::string("\xe3\x81\xab\xa0") + kUtf8Failed},
    };
    // A byte that cannot be converted is copied and the conversion goes on after it. In the last
    // row 82 c9 becomes e3 81 ab, a0 stays as it is, and the characters behind it are still
    // converted.
    for (const Case& c : cases) EXPECT_EQ(debug_report_internal::Cp932ToUtf8(c.cp932), c.utf8) << c.cp932;
}

TEST(DebugReport, StderrShowsUtf8InAUtf8LocaleAndRawBytesOtherwise) {
    // Has no line break at its end, so it is not a trace line and reaches stderr whatever
    // BEXARO_TRACE says.
    std::string text = std::string("CreateSoundBuffer") + kCp932Failed + " 0x%x";
    {
        Locale utf8("C.UTF-8");
        ASSERT_TRUE(utf8.m_bOk);
        EXPECT_EQ(StderrOf([&] { CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, text.c_str(), 0x80004005); }),
                  std::string("CreateSoundBuffer") + kUtf8Failed + " 0x80004005\n");
    }
    {
        Locale c("C");
        EXPECT_EQ(StderrOf([&] { CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, text.c_str(), 0x80004005); }),
                  std::string("CreateSoundBuffer") + kCp932Failed + " 0x80004005\n");
    }
}

// Sets BEXARO_TRACE (or unsets it, for null) for one test and puts back what was there.
class TraceVariable {
public:
    explicit TraceVariable(const char* pszValue) {
        // The value is copied because setenv may invalidate the pointer that getenv returned. The
        // flag tells a variable that was set but empty from one that was not set, so that each is
        // restored as it was.
        if (const char* pszOld = std::getenv("BEXARO_TRACE")) m_strOld = pszOld, m_bHadOld = true;
        if (pszValue) {
            setenv("BEXARO_TRACE", pszValue, 1);
        } else {
            unsetenv("BEXARO_TRACE");
        }
    }
    ~TraceVariable() {
        if (m_bHadOld) {
            setenv("BEXARO_TRACE", m_strOld.c_str(), 1);
        } else {
            unsetenv("BEXARO_TRACE");
        }
    }

private:
    std::string m_strOld;
    bool m_bHadOld = false;
};

// Asks the same parser that the channel's internals offer whether a tracer is attached to this
// process right now.
bool TracedNow() {
    std::ifstream file("/proc/self/status");
    std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return debug_report_internal::TracerPidOf(status) != 0;
}

TEST(DebugReport, TraceLinesReachStderrOnlyWhenAskedForAndFailuresAlways) {
    if (TracedNow())
        GTEST_SKIP() << "a debugger is attached: it gets the trace lines whatever the variable says";
    struct Case {
        const char* pszVariable;  // null: unset
        bool bTraced;
    } cases[] = {
        {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszVariable ? c.pszVariable : "(unset)");
        // The rows run in one process and expect different results, so the channel has to notice a
        // changed variable and cannot keep the first value it read. Empty and "0" both mean off.
        TraceVariable variable(c.pszVariable);
        const std::string out = StderrOf([] {
            CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Notify:%d\n", 3);
            CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "Lock");
            CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Progress:%x total %x\n", 0x8130, 0x10260);
        });
        // "Lock" carries no line break of its own, which marks it as a failure and not a trace
        // line; it is printed in each row and gets its newline from the channel.
        EXPECT_EQ(out, c.bTraced ? "Notify:3\nLock\nProgress:8130 total 10260\n" : "Lock\n");
    }
}

TEST(DebugReport, ATraceLineIsATextWithItsOwnLineBreak) {
    struct Case {
        std::string text;
        bool bTrace;
    } cases[] = {
        {"Notify:3\n", true}, {"Progress:8130 total 10260\n", true},
        {"\n", true},         {"Notify:3", false},
        {"a\nb", false},      {"", false},
    };
    // Only the last character decides: "\n" alone is a trace line, while "a\nb" and the empty text
    // are not.
    for (const Case& c : cases) EXPECT_EQ(debug_report_internal::IsTraceLine(c.text), c.bTrace) << c.text;
}

TEST(DebugReport, SinkTakesTheReportsAwayFromStderrUntilRemoved) {
    // The Capture lives inside the call, so the sink is removed before the second StderrOf runs.
    std::string out = StderrOf([] {
        Capture capture;
        CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "captured");
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(StderrOf([] { CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "back"); }), "back\n");
}

TEST(DebugReport, ClosedStderrLosesTheReportAndNothingElse) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // nobody reads: a write raises SIGPIPE unless it is ignored
    // The write fails with EPIPE here and with EBADF for the descriptor -1 below. There is no
    // result to compare: the test passes by getting to its end, since an unhandled SIGPIPE would
    // kill the program.
    debug_report_internal::WriteLine(fds[1], "into the void");
    close(fds[1]);
    debug_report_internal::WriteLine(-1, "to no descriptor");
    SUCCEED();
}

TEST(DebugReport, LongReportArrivesWhole) {
    // More than a Linux pipe holds by default (65536 bytes), so one write cannot deliver it all at
    // once and WriteLine has to carry on until the rest is through.
    std::string big(200000, 'x');
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    // The pipe holds less than the report: drain it from a second thread while the write loops.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) got.append(buf, static_cast<size_t>(n));
    });
    debug_report_internal::WriteLine(fds[1], big);
    // Has to come before the join: the reader's loop ends only when the last write end is closed.
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(got, big + "\n");
}

TEST(DebugReport, TracerPidIsReadFromTheStatusText) {
    struct Case {
        const char* status;
        int pid;
    } cases[] = {
        {"Name:\tx\nState:\tR\nTracerPid:\t0\nUid:\t0\n", 0},
        {"Name:\tx\nTracerPid:\t4242\nUid:\t0\n", 4242},
        {"Name:\tx\n", 0},
    };
    // A status text without a TracerPid line counts as not traced, the same answer as for a pid of
    // 0.
    for (const Case& c : cases) EXPECT_EQ(debug_report_internal::TracerPidOf(c.status), c.pid) << c.status;
}

TEST(DebugReport, BreakWithoutATracerDoesNothing) {
    CrtDbgBreak();  // a SIGTRAP here would end the test program
    SUCCEED();
}

TEST(DebugHeap, FlagsAreKeptAndReadBack) {
    // CRTDBG_REPORT_FLAG asks for the current flags without changing them; a call with real flags
    // returns the ones it replaces.
    int nBefore = CrtSetDbgFlag(CRTDBG_REPORT_FLAG);
    EXPECT_EQ(CrtSetDbgFlag(CRTDBG_ALLOC_MEM_DF | CRTDBG_LEAK_CHECK_DF), nBefore);
    // 0x21 is CRTDBG_ALLOC_MEM_DF (0x01) together with CRTDBG_LEAK_CHECK_DF (0x20).
    EXPECT_EQ(CrtSetDbgFlag(CRTDBG_REPORT_FLAG), 0x21);
    // The flags belong to the whole process, so they are put back for the tests that follow and
    // for the program's own exit.
    CrtSetDbgFlag(nBefore);
}

// The block runs in a child process, so the flags set there do not touch this one. It leaves
// through exit, which runs the handlers registered for exit, and the pattern "^$" demands that the
// child wrote nothing to stderr.
TEST(DebugHeap, LeakReportIsSilentWhenNothingLeaks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // sanitizer runtimes keep threads of their own
    EXPECT_EXIT(
        {
            CrtSetDbgFlag(CRTDBG_ALLOC_MEM_DF | CRTDBG_LEAK_CHECK_DF);
            int* p = new int(3);
            delete p;
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
