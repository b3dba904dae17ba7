// Byte-level wave file builder and self-removing temp files for tests.
#include "tests/support/wave_builder.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace wave_test {

void PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An id is a literal of four characters plus its terminator, so one of another length does not
// compile. The terminator is not written.
void PutId(Bytes& out, const char (&id)[5]) { out.insert(out.end(), id, id + 4); }

WaveBuilder& WaveBuilder::RiffId(const char (&id)[5]) {
    std::memcpy(m_szRiffId, id, 4);
    return *this;
}

WaveBuilder& WaveBuilder::FormType(const char (&id)[5]) {
    std::memcpy(m_szFormType, id, 4);
    return *this;
}

WaveBuilder& WaveBuilder::RiffSize(uint32_t declaredSize) {
    m_dwRiffSize = declaredSize;
    return *this;
}

WaveBuilder& WaveBuilder::Chunk(const char (&id)[5], const Bytes& body, const ChunkOptions& options) {
    PutId(m_body, id);
    // A declared size changes just this field, and the body still goes in whole. The pad byte is
    // not counted: a padded 3-byte body gives a size of 3 and 4 bytes after the header.
    PutU32(m_body, options.declaredSize.value_or(static_cast<uint32_t>(body.size())));
    m_body.insert(m_body.end(), body.begin(), body.end());
    if ((body.size() & 1) != 0 && options.pad) m_body.push_back(options.padValue);
    return *this;
}

WaveBuilder& WaveBuilder::List(const char (&formType)[5], const Bytes& body, const ChunkOptions& options) {
    // The form type counts towards the chunk's size, so a 10-byte body gives a LIST size of 14.
    Bytes whole;
    PutId(whole, formType);
    whole.insert(whole.end(), body.begin(), body.end());
    return Chunk("LIST", whole, options);
}

WaveBuilder& WaveBuilder::Fmt(const Bytes& body, const ChunkOptions& options) {
    return Chunk("fmt ", body, options);
}

WaveBuilder& WaveBuilder::FmtPcm(WORD channels, DWORD samplesPerSec, WORD bitsPerSample) {
    return Fmt(FormatBytes(WAVE_FORMAT_PCM, channels, samplesPerSec, bitsPerSample));
}

WaveBuilder& WaveBuilder::Data(const Bytes& body, const ChunkOptions& options) {
    return Chunk("data", body, options);
}

WaveBuilder& WaveBuilder::Raw(const Bytes& bytes) {
    m_body.insert(m_body.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes WaveBuilder::Build() const {
    Bytes out(m_szRiffId, m_szRiffId + 4);
    // The size leaves out the 8 bytes of the id and the size itself. A 16-byte format and 4 data
    // bytes make 24 + 12 = 36 bytes of chunks, a size of 40 and a file of 48.
    PutU32(out, m_dwRiffSize.value_or(static_cast<uint32_t>(4 + m_body.size())));
    out.insert(out.end(), m_szFormType, m_szFormType + 4);
    out.insert(out.end(), m_body.begin(), m_body.end());
    return out;
}

Bytes FormatBytes(WORD formatTag, WORD channels, DWORD samplesPerSec, WORD bitsPerSample) {
    // A sample takes whole bytes, so 12 bits count as 2 and a stereo frame is 4.
    const WORD blockAlign = static_cast<WORD>(channels * ((bitsPerSample + 7) / 8));
    Bytes out;
    PutU16(out, formatTag);
    PutU16(out, channels);
    PutU32(out, samplesPerSec);
    PutU32(out, samplesPerSec * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, bitsPerSample);
    return out;
}

Bytes FormatExBytes(WORD formatTag, WORD channels, DWORD samplesPerSec, WORD bitsPerSample,
                    const Bytes& extra) {
    Bytes out = FormatBytes(formatTag, channels, samplesPerSec, bitsPerSample);
    PutU16(out, static_cast<uint16_t>(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes out(n);
    // 251 is prime, so the pattern does not line up with power-of-two block sizes, and since 7 is
    // odd, the 251 values within one run differ as bytes.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i % 251) * 7 + seed);
    return out;
}

Bytes Samples16(const std::vector<int16_t>& samples) {
    // Through raw pointers, so sanitizer builds make long data quickly.
    Bytes out(samples.size() * 2);
    const int16_t* pSrc = samples.data();
    uint8_t* pDst = out.data();
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<uint16_t>(pSrc[i]);
        pDst[2 * i] = static_cast<uint8_t>(v);
        pDst[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return out;
}

Bytes PcmWave(WORD channels, DWORD samplesPerSec, WORD bitsPerSample, const Bytes& data) {
    return WaveBuilder().FmtPcm(channels, samplesPerSec, bitsPerSample).Data(data).Build();
}

namespace {

// A new folder of our own in the system's temp folder (TMPDIR on POSIX, TEMP on Windows).
std::string MakeTempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) throw std::runtime_error("TempFile: no temp directory");
    static std::atomic<unsigned> s_nMade{0};
    std::random_device random;
    for (int nTry = 0; nTry < 100; ++nTry) {
        const fs::path dir =
            base / ("bexaro-wave-" + std::to_string(random()) + "-" + std::to_string(s_nMade++));
        // create_directory returns false for a name that is already taken, so a folder is returned
        // only if this call made it; otherwise the next try uses another name.
        if (fs::create_directory(dir, ec)) return dir.string();
    }
    throw std::runtime_error("TempFile: cannot make a temp directory in " + base.string());
}

}  // namespace

TempFile::TempFile(const Bytes& contents, const std::string& suffix) {
    m_strDir = MakeTempDir();
    m_strPath = m_strDir + "/sound" + suffix;
    std::ofstream out(m_strPath, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("TempFile: cannot create " + m_strPath);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    // Closing flushes the stream's buffer, so the check after it also catches a write that fails
    // late, as on a full disk.
    out.close();
    if (!out) throw std::runtime_error("TempFile: cannot write " + m_strPath);
}

TempFile TempFile::MissingPath() {
    TempFile t;
    t.m_strDir = MakeTempDir();
    t.m_strPath = t.m_strDir + "/missing.wav";
    return t;
}

TempFile::TempFile(TempFile&& other) noexcept
    : m_strPath(std::move(other.m_strPath)), m_strDir(std::move(other.m_strDir)) {
    // A moved-from string may keep its text, so both are cleared; otherwise the old object's
    // destructor could delete the file the new one owns.
    other.m_strPath.clear();
    other.m_strDir.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is deleted before its path is replaced. Without the self-check
        // above, assigning an object to itself would delete its own file.
        Remove();
        m_strPath = std::move(other.m_strPath);
        m_strDir = std::move(other.m_strDir);
        other.m_strPath.clear();
        other.m_strDir.clear();
    }
    return *this;
}

TempFile::~TempFile() { Remove(); }

void TempFile::Remove() {
    // The destructor calls this, so removal errors go to ec and are ignored instead of thrown. The
    // file goes first because remove deletes a folder only when it is empty.
    std::error_code ec;
    if (!m_strPath.empty()) std::filesystem::remove(m_strPath, ec);
    if (!m_strDir.empty()) std::filesystem::remove(m_strDir, ec);
    m_strPath.clear();
    m_strDir.clear();
}

}  // namespace wave_test
