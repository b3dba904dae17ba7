// The random driver of the library's public API (sound_api_driver.cpp): one input, one run.
#pragma once

#include <cstddef>
#include <cstdint>

struct DriverOptions {
    // Between the checks the streams' workers run as they please, racing the calls; otherwise each
    // step waits until every worker is back in its wait, so that an input always runs the same way.
    bool bLiveWorkers = false;
    // A step that takes longer than this aborts the run.
    int nWatchdogMs = 30000;
};

// Runs one input; aborts, saying what broke, when an invariant does not hold.
void RunSoundApiInput(const uint8_t* data, size_t size, const DriverOptions& options);
