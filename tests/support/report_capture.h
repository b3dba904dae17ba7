// Every report of the library, trace lines included, taken through the public report hook
// (CrtSetReportHook) for as long as the object lives; the reports do not reach stderr meanwhile.
// Needs nothing of our platform's test seams, so it serves the tests on Windows' own interfaces too.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/debug/debug_report.h"

namespace test_support {

class ReportCapture {
public:
    ReportCapture() { CrtSetReportHook(&ReportCapture::Hook, this); }
    ~ReportCapture() { CrtSetReportHook(nullptr); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<std::string> All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    // The reports so far, forgotten by the capture.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> taken;
        taken.swap(m_reports);
        return taken;
    }

private:
    static int Hook(int, const char* message, int*, void* context) {
        ReportCapture* self = static_cast<ReportCapture*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_reports.push_back(message);
        return 1;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_reports;
};

}  // namespace test_support
