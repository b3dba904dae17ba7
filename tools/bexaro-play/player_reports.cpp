// The player's report hook.
#include "player_reports.h"

#include <cstring>

#include "platform/debug/debug_report.h"
#include "player_progress.h"

bool PlayerIsTraceLine(const char* pszText) {
    const size_t n = std::strlen(pszText);
    if (n == 0 || pszText[n - 1] != '\n') return false;
    return std::strncmp(pszText, "Notify:", 7) == 0 || std::strncmp(pszText, "Progress:", 9) == 0;
}

int PlayerReportHook(int nReportType, const char* pszMessage, int* pnReturnValue, void* pContext) {
    const PlayerReportFilter* pFilter = static_cast<const PlayerReportFilter*>(pContext);
    if (!pFilter->bVerbose && PlayerIsTraceLine(pszMessage)) return 1;
    if (!pFilter->pProgress || !pFilter->pProgress->Enabled()) return 0;
    // A report made inside the hook goes straight to the channel (converted as ever), here between
    // clearing the progress line and its next showing.
    pFilter->pProgress->WriteAbove(
        [&] { *pnReturnValue = CrtDbgReport(nReportType, nullptr, 0, nullptr, "%s", pszMessage); });
    return 1;
}
