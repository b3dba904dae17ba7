// The progress line on a terminal: "elapsed / total", rewritten in place on stderr, and nothing of it
// when stderr is not a terminal. Reports that pass while it shows are written through it, so a report
// never runs into the line. A terminal that takes no escape sequences gets a carriage return and
// spaces over the old text instead of "\x1b[K".
#pragma once

#include <mutex>
#include <string>

// m:ss, or h:mm:ss from an hour on; whole seconds, rounded down or (for a total) up.
std::string PlayerClock(double dSeconds, bool bRoundUp);
// "elapsed / total" (", looping" when it loops); the elapsed time kept within the total.
std::string PlayerProgressText(double dElapsed, double dTotal, bool bLoop);

class ProgressLine {
public:
    // Shows itself only when `fd` is a terminal; `bEscapes`: the terminal takes "\x1b[K".
    explicit ProgressLine(int fd, bool bEscapes = true);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Enabled() const { return m_bEnabled; }
    // Rewrites the line when its text changes (main thread).
    void Show(double dElapsed, double dTotal, bool bLoop);
    // Clears the line, lets `write` put its own line there, and shows the progress again at the next
    // Show (any thread: a stream's reports come from its worker).
    template <typename F>
    void WriteAbove(F write) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bShown)
            WriteText(m_bEscapes ? std::string("\r\x1b[K") : "\r" + Blank(m_strShown.size()) + "\r");
        m_bShown = false;
        write();
    }
    // Ends the line, so what follows starts on a line of its own.
    void Finish();

private:
    void WriteText(const std::string& strText);  // the caller holds m_mutex
    static std::string Blank(size_t nColumns) { return std::string(nColumns, ' '); }

    int m_fd;
    bool m_bEnabled;
    bool m_bEscapes;
    std::mutex m_mutex;
    bool m_bShown = false;   // guarded by m_mutex
    std::string m_strShown;  // the text on the line while m_bShown
};
