// The debug channel's test seam: the capture sink that stands in for stderr.
#include "platform/debug/debug_seams.h"

#include <mutex>

#include "testing/debug/debug_testing.h"

namespace {

struct Sink {
    std::mutex mutex;
    std::function<int(const std::string&)> sink;
};

Sink& TheSink() {
    static Sink* pSink = new Sink;  // reports may come from static destructors
    return *pSink;
}

}  // namespace

bool debug_seams::SinkTakes(const std::string& text, int* pAnswer) {
    std::function<int(const std::string&)> sink;
    {
        Sink& s = TheSink();
        std::lock_guard<std::mutex> lock(s.mutex);
        sink = s.sink;
    }
    if (!sink) return false;
    *pAnswer = sink(text);
    return true;
}

void debug_test::SetSink(std::function<int(const std::string& text)> sink) {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}
