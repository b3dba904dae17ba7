// What the benchmarks ask of OpenAL Soft, their peer, before it opens a device: it only mixes (no
// HRTF, no dither, no output limiter), optionally with a default resampler of our choosing.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

// Writes a private configuration file and points OpenAL Soft at it; `resampler` (e.g. "linear")
// sets its default resampler, or nullptr leaves its own.
inline void ConfigureOpenAL(const char* resampler = nullptr) {
    char path[] = "/tmp/bexaro-alsoft-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    std::string conf = "[general]\nhrtf = false\ndither = false\noutput-limiter = false\n";
    if (resampler != nullptr) conf += std::string("resampler = ") + resampler + "\n";
    if (write(fd, conf.data(), conf.size()) < 0) {
        close(fd);
        return;
    }
    close(fd);
    setenv("ALSOFT_CONF", path, 1);
    setenv("ALSOFT_LOGLEVEL", "0", 1);
}
