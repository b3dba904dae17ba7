// The platform's part of the debug-report channel: where a report's line goes and how its code page
// 932 text is converted. One source per platform (linux/, windows/); private to the debug sources.
#pragma once

#include <string>

namespace debug_channel {

// Writes one report, as formatted and not yet converted, as the channel's line (StderrLine) to the
// process's error output, in one piece; a closed or missing error output loses it and nothing else.
void WriteReport(const std::string& text);

}  // namespace debug_channel
