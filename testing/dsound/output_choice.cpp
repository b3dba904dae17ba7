// The sound output's seam that chooses, by name, the output DirectSoundCreate8 builds.
#include <atomic>

#include "testing/dsound/dsound_testing.h"
#include "platform/dsound/output.h"

namespace {

// Keeps one process-wide choice of output, set by name and read each time an output is created.
// SelectOutput stores it with release order and CreateChosenOutput loads it with acquire order, so
// no lock is needed. Until a name is chosen, the SDL output is built.
enum class Choice { kSdl, kOffline };

std::atomic<Choice> g_chosen{Choice::kSdl};

}  // namespace

namespace dsound {

std::unique_ptr<AudioOutput> CreateChosenOutput() {
    return g_chosen.load(std::memory_order_acquire) == Choice::kOffline ? CreateOfflineOutput()
                                                                         : CreateSdlOutput();
}

}  // namespace dsound

namespace dsound_test {

bool SelectOutput(std::string_view name) {
    struct Named {
        std::string_view name;
        Choice choice;
    };
    static constexpr Named kOutputs[] = {{"sdl", Choice::kSdl}, {"offline", Choice::kOffline}};
    for (const Named& output : kOutputs) {
        if (output.name != name) continue;
        g_chosen.store(output.choice, std::memory_order_release);
        return true;
    }
    // An unknown name leaves the earlier choice in place.
    return false;
}

}  // namespace dsound_test
