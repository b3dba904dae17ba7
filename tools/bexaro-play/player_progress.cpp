// The progress line on a terminal.
#include "player_progress.h"

#include <errno.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

// Formats playing times and keeps one line on a terminal up to date. Show builds its text with
// PlayerProgressText, which calls PlayerClock twice, and writes only when that text differs from
// what is showing. Show, WriteAbove and Finish share m_bShown and m_strShown under m_mutex, and
// send their bytes through WriteText.
std::string PlayerClock(double dSeconds, bool bRoundUp) {
    // Written as a negation so that NaN also becomes 0 before the conversion to an integer.
    if (!(dSeconds > 0.0)) dSeconds = 0.0;
    const long long llSeconds = static_cast<long long>(bRoundUp ? std::ceil(dSeconds) : std::floor(dSeconds));
    char szText[48];
    if (llSeconds >= 3600) {
        std::snprintf(szText, sizeof(szText), "%lld:%02lld:%02lld", llSeconds / 3600, llSeconds / 60 % 60,
                      llSeconds % 60);
    } else {
        std::snprintf(szText, sizeof(szText), "%lld:%02lld", llSeconds / 60, llSeconds % 60);
    }
    return szText;
}

std::string PlayerProgressText(double dElapsed, double dTotal, bool bLoop) {
    if (dElapsed > dTotal) dElapsed = dTotal;
    return PlayerClock(dElapsed, false) + " / " + PlayerClock(dTotal, true) + (bLoop ? ", looping" : "");
}

ProgressLine::ProgressLine(int fd, bool bEscapes)
    : m_fd(fd), m_bEnabled(isatty(fd) != 0), m_bEscapes(bEscapes) {}

void ProgressLine::Show(double dElapsed, double dTotal, bool bLoop) {
    if (!m_bEnabled) return;
    const std::string strText = PlayerProgressText(dElapsed, dTotal, bLoop);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bShown && strText == m_strShown) return;
    // Without the escape, spaces cover what is left of a longer old text (the texts are ASCII).
    const size_t nOld = m_bShown ? m_strShown.size() : 0;
    // When a loop goes from "10:00 / 12:00" back to "0:00 / 12:00", the text is one character
    // shorter, so one space covers the leftover.
    WriteText(
        "\r" + strText +
        (m_bEscapes ? std::string("\x1b[K") : Blank(nOld > strText.size() ? nOld - strText.size() : 0)));
    m_bShown = true;
    m_strShown = strText;
}

void ProgressLine::Finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing is written when no line shows, so a second call adds no blank line.
    if (m_bShown) WriteText("\n");
    m_bShown = false;
}

void ProgressLine::WriteText(const std::string& strText) {
    const char* p = strText.data();
    size_t n = strText.size();
    while (n > 0) {
        const ssize_t nWritten = write(m_fd, p, n);
        // A signal can interrupt the write before any byte is out; the same bytes are tried again.
        if (nWritten < 0 && errno == EINTR) continue;
        if (nWritten <= 0) return;  // a terminal that went away loses the line, nothing else
        p += nWritten;
        n -= static_cast<size_t>(nWritten);
    }
}
