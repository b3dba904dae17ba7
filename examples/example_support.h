// What the examples share: the name under which a sound finds a file named on the command line, and a
// report hook that drops the stream's trace lines.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "soundlib/device.h"

// A sound opens "<the device's base directory>\<name>", the base directory being the program's
// folder; so the name climbs from there to the root, then follows the file's absolute path.
inline std::string NameUnderBaseDirectory(const SoundDevice& device, const char* pszPath) {
    char szAbsolute[PATH_MAX];
    if (realpath(pszPath, szAbsolute) == nullptr) return pszPath;  // missing: the sound reports it
    std::string strName;
    for (const char* p = device.GetBaseDirectory(); *p != '\0'; ++p)
        if (*p == '\\') strName += "..\\";
    return strName + (szAbsolute + 1);
}

//! [DropTraceLines]
// A report hook (CrtSetReportHook) that takes the stream's trace lines, so that nothing is written
// for them, and leaves every other report to the channel (stderr).
inline int DropTraceLines(int nReportType, const char* pszText, int* pnReturnValue, void* pContext) {
    return std::strncmp(pszText, "Notify:", 7) == 0 || std::strncmp(pszText, "Progress:", 9) == 0;
}
//! [DropTraceLines]
