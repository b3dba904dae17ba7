// Builds RIFF/WAVE files byte by byte for tests: chunks in any order, odd sizes with or without their
// pad byte, declared sizes that differ from the real ones, raw bytes anywhere, and temp files that
// remove themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/wave_format.h"

namespace wave_test {

using Bytes = std::vector<uint8_t>;

// How one chunk is written. By default the header gives the body's true size and an odd-sized body
// is followed by one zero pad byte.
struct ChunkOptions {
    std::optional<uint32_t> declaredSize;  // the size written in the header, true or not
    bool pad = true;                       // write the pad byte after an odd-sized body
    uint8_t padValue = 0;                  // its value (tests that must never see it make it stand out)
};

// A wave file under construction. Build() gives the bytes: "RIFF", the RIFF size (the true size of
// everything after it unless RiffSize() said otherwise), the form type, then the chunks and raw bytes
// in the order they were added.
class WaveBuilder {
public:
    WaveBuilder& RiffId(const char (&id)[5]);      // "RIFF" unless changed, e.g. "RIFX"
    WaveBuilder& FormType(const char (&id)[5]);    // "WAVE" unless changed, e.g. "AVI "
    WaveBuilder& RiffSize(uint32_t declaredSize);  // a RIFF size that lies

    // A chunk with any id and body.
    WaveBuilder& Chunk(const char (&id)[5], const Bytes& body, const ChunkOptions& options = {});
    // A LIST chunk: form type then body.
    WaveBuilder& List(const char (&formType)[5], const Bytes& body, const ChunkOptions& options = {});
    // A "fmt " chunk whose body is the given bytes (see the format helpers below).
    WaveBuilder& Fmt(const Bytes& body, const ChunkOptions& options = {});
    // A 16-byte PCM "fmt " chunk.
    WaveBuilder& FmtPcm(WORD channels, DWORD samplesPerSec, WORD bitsPerSample);
    // A "data" chunk.
    WaveBuilder& Data(const Bytes& body, const ChunkOptions& options = {});
    // Bytes written as they are, with no header.
    WaveBuilder& Raw(const Bytes& bytes);

    Bytes Build() const;

private:
    char m_szRiffId[4] = {'R', 'I', 'F', 'F'};
    char m_szFormType[4] = {'W', 'A', 'V', 'E'};
    std::optional<uint32_t> m_dwRiffSize;
    Bytes m_body;  // everything after the form type
};

// The 16 bytes of a PCMWAVEFORMAT-shaped record (tag, channels, rate, average rate, block align and
// bits; rate and align derived from the others).
Bytes FormatBytes(WORD formatTag, WORD channels, DWORD samplesPerSec, WORD bitsPerSample);
// A WAVEFORMATEX-shaped "fmt " body: the 16 bytes above, cbSize = extra.size(), then the extra bytes.
Bytes FormatExBytes(WORD formatTag, WORD channels, DWORD samplesPerSec, WORD bitsPerSample,
                    const Bytes& extra);

// n bytes of a pattern that does not repeat within 251 bytes, so misplaced bytes show.
Bytes Pattern(size_t n, uint8_t seed = 0);
// 16-bit little-endian samples as bytes.
Bytes Samples16(const std::vector<int16_t>& samples);
// A whole PCM wave file: "fmt " (16 bytes) then "data".
Bytes PcmWave(WORD channels, DWORD samplesPerSec, WORD bitsPerSample, const Bytes& data);

// Little-endian writers, for tests that build records by hand.
void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);
void PutId(Bytes& out, const char (&id)[5]);

// A file in the temp directory, removed when the object goes. Movable, not copyable.
class TempFile {
public:
    explicit TempFile(const Bytes& contents, const std::string& suffix = ".wav");
    // A path in a fresh temp directory where no file exists (the directory is removed afterwards).
    static TempFile MissingPath();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& Path() const { return m_strPath; }
    const char* c_str() const { return m_strPath.c_str(); }

private:
    TempFile() = default;
    void Remove();
    std::string m_strPath;
    std::string m_strDir;  // the temp directory made for this file, removed with it
};

}  // namespace wave_test
