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

// The speakers of a channel mask, in the order the channels of a frame are for them.
struct Speaker {
    DWORD dwBit;
    const char* pszName;
};
constexpr Speaker kSpeakers[] = {
    {0x1, "front left"},          {0x2, "front right"},          {0x4, "front centre"},
    {0x8, "low frequency"},       {0x10, "back left"},           {0x20, "back right"},
    {0x40, "front left of centre"}, {0x80, "front right of centre"}, {0x100, "back centre"},
    {0x200, "side left"},         {0x400, "side right"},         {0x800, "top centre"},
    {0x1000, "top front left"},   {0x2000, "top front centre"},  {0x4000, "top front right"},
    {0x8000, "top back left"},    {0x10000, "top back centre"},  {0x20000, "top back right"},
};

// The mask a plain format of 3 to 8 channels stands for, as the library takes it.
DWORD UsualMask(WORD wChannels) {
    switch (wChannels) {
        case 3:
            return 0x7;
        case 4:
            return 0x33;
        case 5:
            return 0x37;
        case 6:
            return 0x3F;
        case 7:
            return 0x70F;
        case 8:
            return 0x63F;
        default:
            return 0;
    }
}

const char* LayoutName(WORD wChannels, DWORD dwMask) {
    struct Named {
        WORD wChannels;
        DWORD dwMask;
        const char* pszName;
    };
    static const Named kNamed[] = {
        {3, 0x7, "3.0"},   {4, 0x33, "quad"},   {4, 0x603, "quad, side"}, {5, 0x37, "5.0"},
        {5, 0x607, "5.0, side"}, {6, 0x3F, "5.1"}, {6, 0x60F, "5.1, side"}, {7, 0x70F, "6.1"},
        {8, 0x63F, "7.1"},
    };
    for (const Named& n : kNamed)
        if (n.wChannels == wChannels && n.dwMask == dwMask) return n.pszName;
    return nullptr;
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

std::string PlayerChannelLayout(WORD wChannels, DWORD dwChannelMask) {
    if (wChannels == 1) return "mono";
    if (wChannels == 2) return "stereo";
    const DWORD dwMask = dwChannelMask != 0 ? dwChannelMask : UsualMask(wChannels);
    std::string strSpeakers;
    WORD wNamed = 0;
    for (const Speaker& s : kSpeakers) {
        if (wNamed == wChannels) break;
        if ((dwMask & s.dwBit) == 0) continue;
        strSpeakers += (wNamed == 0 ? "" : ", ") + std::string(s.pszName);
        ++wNamed;
    }
    for (; wNamed < wChannels; ++wNamed) strSpeakers += wNamed == 0 ? "no speaker" : ", no speaker";
    const char* pszName = LayoutName(wChannels, dwMask);
    return (pszName ? std::string(pszName) : Printf("%u channels", wChannels)) + " (" + strSpeakers + ")";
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

std::string PlayerInfoText(const std::string& strFile, const WAVEFORMATEX& wfx, DWORD dwChannelMask,
                           DWORD dwDataSize, DWORD dwDataPresent, int nOutputChannels,
                           const std::string& strDecoded) {
    std::string strText = "file: " + strFile + "\n";
    if (!strDecoded.empty()) strText += "encoding: " + strDecoded + ", decoded to the format below\n";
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
    if (wfx.nChannels > PLAYER_MAX_CHANNELS)
        strText += Printf("note: %u channels, more than the %d the library mixes; it cannot be played\n",
                          wfx.nChannels, PLAYER_MAX_CHANNELS);
    else if (wfx.nChannels > nOutputChannels)
        strText += "layout: " + PlayerChannelLayout(wfx.nChannels, dwChannelMask) +
                   Printf(", mixed down to %d channels\n", nOutputChannels);
    return strText;
}

std::string PlayerOpenFailure(const std::string& strAbsolutePath) {
    struct stat st;
    if (stat(strAbsolutePath.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a pipe, not a file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (access(strAbsolutePath.c_str(), R_OK) != 0) return std::strerror(errno);
    return "it is not a sound file that the library can read";
}

std::string PlayerDeviceFailure(HRESULT hr) {
    if (hr == DSERR_NODRIVER) return "no audio output device";
    return Printf("the audio output could not be set up (0x%08X)", static_cast<unsigned>(hr));
}

std::string PlayerSoundFailure(HRESULT hr, const WAVEFORMATEX& wfx, DWORD dwDataSize, bool bStatic) {
    if (dwDataSize == 0 || dwDataSize < wfx.nBlockAlign) return "it holds no sound data";
    if (bStatic && dwDataSize > DSBSIZE_MAX)
        return Printf("its header declares %u bytes of data, more than a sound loaded whole holds (%u); "
                      "play it without --static",
                      static_cast<unsigned int>(dwDataSize), static_cast<unsigned int>(DSBSIZE_MAX));
    if (wfx.nChannels > PLAYER_MAX_CHANNELS)
        return Printf("it has %u channels; the library mixes at most %d", wfx.nChannels, PLAYER_MAX_CHANNELS);
    if (hr == DSERR_BADFORMAT) return "the output cannot play its format (" + FormatSummary(wfx) + ")";
    if (hr == E_OUTOFMEMORY) return "out of memory";
    return Printf("the library refused it (0x%08X)", static_cast<unsigned>(hr));
}
