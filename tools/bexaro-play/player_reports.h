// The player's report hook: it drops the stream's trace lines ("Notify:%d\n", "Progress:%x total %x\n")
// unless --verbose, and writes the reports that pass above the progress line when that shows.
#pragma once

class ProgressLine;

struct PlayerReportFilter {
    bool bVerbose = false;
    ProgressLine* pProgress = nullptr;  // may be null
};

// A trace line of the stream: "Notify:" or "Progress:" at the start and a line break at the end (the
// library's failure texts end without one).
bool PlayerIsTraceLine(const char* pszText);

// The hook, with a PlayerReportFilter as its context (see CrtSetReportHook).
int PlayerReportHook(int nReportType, const char* pszMessage, int* pnReturnValue, void* pContext);
