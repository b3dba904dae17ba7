// libFuzzer target: the random driver of the library's public API (sound_api_driver.cpp), each run
// in step with the streams' workers so that an input always runs the same way.
#include "fuzz/sound_api_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunSoundApiInput(data, size, DriverOptions{});
    return 0;
}
