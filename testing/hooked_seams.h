// The one object of a subsystem's seams, made and set as that subsystem's test hook on first use.
// Each seams file also uses it from a static initializer, so that the hook is set before main.
#pragma once

#include <atomic>

namespace bexaro_testing {

template <typename Seams, typename Hook>
Seams& HookedSeams(std::atomic<Hook*>& hook) {
    // Never destroyed: the libraries may call their hook from static destructors and late threads.
    static Seams* const pSeams = [&hook] {
        auto* p = new Seams;
        hook.store(p, std::memory_order_release);
        return p;
    }();
    return *pSeams;
}

}  // namespace bexaro_testing
