// The wave files of the reader's tests that need no fault injected: those that open, with the format
// block and data the reader must deliver, and those it must refuse, with its reports in order. The
// Linux tests run them on our file functions, the Windows tests on the system's.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "soundlib/wave_reader.h"
#include "tests/support/wave_builder.h"

namespace wave_test {

struct GoodWaveCase {
    const char* name;
    Bytes file;
    Bytes formatBlock;  // all 18 + cbSize bytes
    Bytes data;         // the bytes Read delivers from the start
    DWORD declaredSize;
};
std::vector<GoodWaveCase> GoodWaveFiles();
inline void PrintTo(const GoodWaveCase& c, std::ostream* os) { *os << c.name; }

struct BrokenWaveCase {
    const char* name;
    Bytes file;
    std::vector<std::string> reports;  // what Open reports, the inner failure first
    bool fileOpenAfter;                // true only for failures in ResetFile
};
std::vector<BrokenWaveCase> BrokenWaveFiles();
inline void PrintTo(const BrokenWaveCase& c, std::ostream* os) { *os << c.name; }

// What Open reports when a step inside ReadMMIO or ResetFile fails: that step, then the outer call.
std::vector<std::string> InReadMMIO(const char* inner);
std::vector<std::string> InResetFile(const char* inner);

// The open reader's format block: the WAVEFORMATEX and its cbSize extra bytes.
Bytes FormatBlockOf(const WaveReader& r);
// Reads `chunk` bytes at a time to the end, checking every read: it succeeds, delivers no more than
// asked and writes no byte beyond the request (a test failure where one does not).
Bytes ReadAll(WaveReader& reader, DWORD chunk);

Bytes Cat(Bytes a, const Bytes& b);
Bytes FirstBytes(Bytes b, size_t n);
// A PCM format block as the reader gives it: the 16 bytes and a cbSize of 0.
Bytes PcmFormatBlock(WORD channels, DWORD rate, WORD bits);

}  // namespace wave_test
