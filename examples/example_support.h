// What the examples share: the path under which a sound finds a file named on the command line, and a
// report hook that drops the stream's trace lines.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <string>

// The file's absolute path, which a sound takes as it is (any other name is taken relative to the
// program's own folder). A file that is not there keeps its name, and the sound reports it.
inline std::string AbsolutePath(const char* pszPath) {
    char szAbsolute[PATH_MAX];
    return realpath(pszPath, szAbsolute) != nullptr ? szAbsolute : pszPath;
}

//! [DropTraceLines]
// A report hook (CrtSetReportHook) that takes the stream's trace lines, so that nothing is written
// for them, and leaves every other report to the channel (stderr).
inline int DropTraceLines(int nReportType, const char* pszText, int* pnReturnValue, void* pContext) {
    return std::strncmp(pszText, "Notify:", 7) == 0 || std::strncmp(pszText, "Progress:", 9) == 0;
}
//! [DropTraceLines]
