// What the player says about a wave file.
#include "player_info.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "soundlib/audio_output.h"

namespace {

const char* TagName(WORD wTag) {
    switch (wTag) {
        case WAVE_FORMAT_PCM:
            return "PCM";
        case WAVE_FORMAT_IEEE_FLOAT:
            return "IEEE float";
        case WAVE_FORMAT_EXTENSIBLE:
            return "extensible";
        default:
            return "not PCM";
    }
}

std::string Printf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* pszFormat, ...) {
    char szText[256];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    return szText;
}

std::string FormatSummary(const WAVEFORMATEX& wfx) {
    return Printf("tag 0x%04X, %u channels, %u Hz, %u bits", wfx.wFormatTag, wfx.nChannels,
                  static_cast<unsigned int>(wfx.nSamplesPerSec), wfx.wBitsPerSample);
}

}  // namespace

double PlayerDurationSeconds(const WAVEFORMATEX& wfx, DWORD dwDataSize) {
    const double dBytesPerSecond = static_cast<double>(wfx.nBlockAlign) * wfx.nSamplesPerSec;
    return dBytesPerSecond > 0.0 ? dwDataSize / dBytesPerSecond : -1.0;
}

DWORD PlayerDataPresent(const std::string& strAbsolutePath, DWORD dwDataOffset, DWORD dwDeclared) {
    struct stat st;
    if (stat(strAbsolutePath.c_str(), &st) != 0 || st.st_size < 0) return dwDeclared;
    const unsigned long long qwSize = static_cast<unsigned long long>(st.st_size);
    if (qwSize <= dwDataOffset) return 0;
    return qwSize - dwDataOffset < dwDeclared ? static_cast<DWORD>(qwSize - dwDataOffset) : dwDeclared;
}

std::string PlayerLineName(const std::string& strFile) {
    std::string strOut;
    for (const char c : strFile) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n')
            strOut += "\\n";
        else if (c == '\r')
            strOut += "\\r";
        else if (c == '\t')
            strOut += "\\t";
        else if (u < 0x20 || u == 0x7F)
            strOut += Printf("\\x%02X", u);
        else
            strOut += c;
    }
    return strOut;
}

std::string PlayerInfoText(const std::string& strFile, const WAVEFORMATEX& wfx, DWORD dwDataSize,
                           DWORD dwDataPresent, int nOutputChannels) {
    std::string strText = "file: " + strFile + "\n";
    strText += Printf("format: 0x%04X (%s)\n", wfx.wFormatTag, TagName(wfx.wFormatTag));
    strText += Printf("channels: %u\n", wfx.nChannels);
    // A DWORD is an unsigned long on Windows: %u takes an unsigned int.
    strText += Printf("rate: %u Hz\n", static_cast<unsigned int>(wfx.nSamplesPerSec));
    strText += Printf("bits: %u\n", wfx.wBitsPerSample);
    strText += Printf("block: %u bytes\n", wfx.nBlockAlign);
    strText += Printf("data: %u bytes\n", static_cast<unsigned int>(dwDataSize));
    const double dSeconds = PlayerDurationSeconds(wfx, dwDataSize);
    strText += dSeconds < 0.0 ? std::string("duration: unknown (no block size or rate)\n")
                              : Printf("duration: %.3f s\n", dSeconds);
    if (dwDataPresent < dwDataSize) {
        const double dPresent = PlayerDurationSeconds(wfx, dwDataPresent);
        strText += Printf("present: %u bytes", static_cast<unsigned int>(dwDataPresent));
        strText += dPresent < 0.0 ? std::string() : Printf(", %.3f s", dPresent);
        strText += " (the file ends before the data its header declares)\n";
    }
    if (wfx.nChannels > nOutputChannels)
        strText += Printf("note: %u channels, more than the %d the output plays; it cannot be played\n",
                          wfx.nChannels, nOutputChannels);
    return strText;
}

std::string PlayerOpenFailure(const std::string& strAbsolutePath) {
    struct stat st;
    if (stat(strAbsolutePath.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a pipe, not a file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (access(strAbsolutePath.c_str(), R_OK) != 0) return std::strerror(errno);
    return "it is not a wave file that the library can read";
}

std::string PlayerDeviceFailure(HRESULT hr) {
    if (hr == DSERR_NODRIVER) return "no audio output device";
    return Printf("the audio output could not be set up (0x%08X)", static_cast<unsigned>(hr));
}

std::string PlayerSoundFailure(HRESULT hr, const WAVEFORMATEX& wfx, DWORD dwDataSize, int nOutputChannels,
                               bool bStatic) {
    if (dwDataSize == 0 || dwDataSize < wfx.nBlockAlign) return "it holds no sound data";
    if (bStatic && dwDataSize > DSBSIZE_MAX)
        return Printf("its header declares %u bytes of data, more than a sound loaded whole holds (%u); "
                      "play it without --static",
                      static_cast<unsigned int>(dwDataSize), static_cast<unsigned int>(DSBSIZE_MAX));
    if (wfx.nChannels > nOutputChannels)
        return Printf("it has %u channels; the output plays at most %d", wfx.nChannels, nOutputChannels);
    if (hr == DSERR_BADFORMAT) return "the output cannot play its format (" + FormatSummary(wfx) + ")";
    if (hr == E_OUTOFMEMORY) return "out of memory";
    return Printf("the library refused it (0x%08X)", static_cast<unsigned>(hr));
}
