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

// The codecs a wave file is most often in; null for another tag.
const char* CodecName(WORD wTag) {
    // Tags that have no constant here are given by number. Null for the rest lets each caller
    // choose its own fallback: TagName says "not PCM", FormatSummary prints the bare tag.
    switch (wTag) {
        case WAVE_FORMAT_PCM:
            return "PCM";
        case WAVE_FORMAT_IEEE_FLOAT:
            return "IEEE float";
        // Names only the wrapper: the sub-format that an extensible block carries is not looked
        // at.
        case WAVE_FORMAT_EXTENSIBLE:
            return "extensible";
        case 0x0002:
            return "Microsoft ADPCM";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "IMA ADPCM";
        case 0x0031:
            return "GSM 6.10";
        case 0x0050:
            return "MPEG audio";
        case 0x0055:
            return "MP3";
        case 0x00FF:
            return "AAC";
        case 0x0161:
        case 0x0162:
        case 0x0163:
            return "Windows Media Audio";
        default:
            return nullptr;
    }
}

// Never null, so the result can go straight to a %s. PlayerInfoText prints the tag's number beside
// it, which still identifies a codec that reads "not PCM".
const char* TagName(WORD wTag) {
    const char* pszName = CodecName(wTag);
    return pszName ? pszName : "not PCM";
}

// The formats the library's buffers take: PCM and float, plainly or through WAVE_FORMAT_EXTENSIBLE.
bool BufferFormatTag(WORD wTag) {
    // PlayerSoundFailure puts any failure down to the format when the tag is not one of these,
    // whatever the code says: tag 0x0011 with E_FAIL reads as a format the output cannot play.
    return wTag == WAVE_FORMAT_PCM || wTag == WAVE_FORMAT_IEEE_FLOAT || wTag == WAVE_FORMAT_EXTENSIBLE;
}

// The attribute has the compiler check the arguments against the format, text first and values
// from the second parameter on. It stands on a separate declaration because GCC does not take it
// in this place on a definition.
std::string Printf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* pszFormat, ...) {
    // Holds 255 characters and the terminator; vsnprintf cuts anything longer. Text of open
    // length, such as a file name or a list of speakers, is therefore joined as std::string
    // outside this function.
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
// The order matters: PlayerChannelLayout walks the table from the top and gives each set bit to
// the next channel, and the channels of an extensible format lie in ascending order of their mask
// bits. An entry out of place would name the wrong speaker.
constexpr Speaker kSpeakers[] = {
    {0x1, "front left"},
    {0x2, "front right"},
    {0x4, "front centre"},
    {0x8, "low frequency"},
    {0x10, "back left"},
    {0x20, "back right"},
    {0x40, "front left of centre"},
    {0x80, "front right of centre"},
    {0x100, "back centre"},
    {0x200, "side left"},
    {0x400, "side right"},
    {0x800, "top centre"},
    {0x1000, "top front left"},
    {0x2000, "top front centre"},
    {0x4000, "top front right"},
    {0x8000, "top back left"},
    {0x10000, "top back centre"},
    {0x20000, "top back right"},
};

// The mask a plain format of 3 to 8 channels stands for, as the library takes it.
DWORD UsualMask(WORD wChannels) {
    // For example 4 channels give 0x33 = 0x1 + 0x2 + 0x10 + 0x20: front left, front right, back
    // left, back right. One and two channels never get here from PlayerChannelLayout, and 0 for
    // more than 8 leaves all of them without a speaker.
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
        {3, 0x7, "3.0"},         {4, 0x33, "quad"},       {4, 0x603, "quad, side"},
        {5, 0x37, "5.0"},        {5, 0x607, "5.0, side"}, {6, 0x3F, "5.1"},
        {6, 0x60F, "5.1, side"}, {7, 0x70F, "6.1"},       {8, 0x63F, "7.1"},
    };
    // Count and mask must both match exactly. Six channels with 0x60F are "5.1, side", but six
    // with 0x37 have no name, and the caller then writes "6 channels".
    for (const Named& n : kNamed)
        if (n.wChannels == wChannels && n.dwMask == dwMask) return n.pszName;
    return nullptr;
}

// "IMA ADPCM (tag 0x0011), 1 channel, 22050 Hz, 4 bits"; "tag 0x1234, ..." for a codec not named here.
std::string FormatSummary(const WAVEFORMATEX& wfx) {
    const char* pszCodec = CodecName(wfx.wFormatTag);
    const std::string strTag =
        pszCodec ? Printf("%s (tag 0x%04X)", pszCodec, wfx.wFormatTag) : Printf("tag 0x%04X", wfx.wFormatTag);
    return strTag + Printf(", %u %s, %u Hz, %u bits", wfx.nChannels,
                           wfx.nChannels == 1 ? "channel" : "channels",
                           static_cast<unsigned int>(wfx.nSamplesPerSec), wfx.wBitsPerSample);
}

// A result code in words where it has a usual meaning here, with the code: "0x80070057, an invalid
// argument".
std::string CodeInWords(HRESULT hr) {
    const char* pszWords = nullptr;
    // The DSERR names in the comments are the same values as the codes beside them, so a case of
    // their own would be a duplicate label and would not compile.
    switch (hr) {
        case E_INVALIDARG:  // DSERR_INVALIDPARAM
            pszWords = "an invalid argument";
            break;
        case E_NOTIMPL:
            pszWords = "not supported";
            break;
        case E_FAIL:  // DSERR_GENERIC
            pszWords = "a failure it did not name";
            break;
        case DSERR_ALLOCATED:
            pszWords = "the device is in use";
            break;
        case DSERR_CONTROLUNAVAIL:
            pszWords = "a control the buffer lacks";
            break;
        case DSERR_BUFFERLOST:
            pszWords = "the buffer was lost";
            break;
        case CO_E_NOTINITIALIZED:
            pszWords = "not set up";
            break;
        default:
            break;
    }
    const std::string strCode = Printf("0x%08X", static_cast<unsigned>(hr));
    return pszWords ? strCode + ", " + pszWords : strCode;
}

// 268435455 bytes as "256 MB", 4294967295 as "4.0 GB".
std::string SizeInWords(DWORD dwBytes) {
    // The unit is chosen before rounding: 1073741823 bytes are just under 1024 MB and read "1024
    // MB", one byte more reads "1.0 GB". Below 1 MB the exact count is given.
    const double dMiB = dwBytes / (1024.0 * 1024.0);
    if (dMiB >= 1024.0) return Printf("%.1f GB", dMiB / 1024.0);
    if (dMiB >= 1.0) return Printf("%.0f MB", dMiB);
    return Printf("%u bytes", static_cast<unsigned int>(dwBytes));
}

}  // namespace

double PlayerDurationSeconds(const WAVEFORMATEX& wfx, DWORD dwDataSize) {
    // The product is taken in double because in 32 bits a large block size times a large rate
    // could wrap. With 4-byte blocks at 44100 Hz, 176400 bytes last 1.0 s.
    const double dBytesPerSecond = static_cast<double>(wfx.nBlockAlign) * wfx.nSamplesPerSec;
    // No data gives 0.0, which stays distinct from the -1.0 of a format without block size or
    // rate; callers test for less than zero.
    return dBytesPerSecond > 0.0 ? dwDataSize / dBytesPerSecond : -1.0;
}

std::string PlayerChannelLayout(WORD wChannels, DWORD dwChannelMask) {
    if (wChannels == 1) return "mono";
    if (wChannels == 2) return "stereo";
    const DWORD dwMask = dwChannelMask != 0 ? dwChannelMask : UsualMask(wChannels);
    std::string strSpeakers;
    WORD wNamed = 0;
    for (const Speaker& s : kSpeakers) {
        // A mask may have more bits than the file has channels; the surplus high bits name
        // nothing.
        if (wNamed == wChannels) break;
        if ((dwMask & s.dwBit) == 0) continue;
        strSpeakers += (wNamed == 0 ? "" : ", ") + std::string(s.pszName);
        ++wNamed;
    }
    // Channels beyond the mask's bits have no speaker. Four channels with mask 0x7 become "4
    // channels (front left, front right, front centre, no speaker)".
    for (; wNamed < wChannels; ++wNamed) strSpeakers += wNamed == 0 ? "no speaker" : ", no speaker";
    const char* pszName = LayoutName(wChannels, dwMask);
    return (pszName ? std::string(pszName) : Printf("%u channels", wChannels)) + " (" + strSpeakers + ")";
}

DWORD PlayerDataPresent(const std::string& strAbsolutePath, DWORD dwDataOffset, DWORD dwDeclared) {
    struct stat st;
    // When the size cannot be found, the declared length is returned, so no shortfall is shown.
    if (stat(strAbsolutePath.c_str(), &st) != 0 || st.st_size < 0) return dwDeclared;
    const unsigned long long qwSize = static_cast<unsigned long long>(st.st_size);
    // Must come before the subtraction below, which is unsigned and would wrap for a file that
    // ends before its data starts.
    if (qwSize <= dwDataOffset) return 0;
    // A file of 1000 bytes with data at 44 holds 956 of 2000 declared, but 900 of 900 declared:
    // bytes after the data do not count. The cast loses nothing, as the value is below a DWORD.
    return qwSize - dwDataOffset < dwDeclared ? static_cast<DWORD>(qwSize - dwDataOffset) : dwDeclared;
}

std::string PlayerLineName(const std::string& strFile) {
    std::string strOut;
    for (const char c : strFile) {
        // Where char is signed, the bytes of a UTF-8 character are negative and would pass for
        // control characters in the test against 0x20. As unsigned they are left alone, while 0x1B
        // becomes \x1B.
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
    // Reckoned from the declared size; the time really there follows on the "present" line when
    // the file is short.
    const double dSeconds = PlayerDurationSeconds(wfx, dwDataSize);
    strText += dSeconds < 0.0 ? std::string("duration: unknown (no block size or rate)\n")
                              : Printf("duration: %.3f s\n", dSeconds);
    if (dwDataPresent < dwDataSize) {
        const double dPresent = PlayerDurationSeconds(wfx, dwDataPresent);
        strText += Printf("present: %u bytes", static_cast<unsigned int>(dwDataPresent));
        // Without a block size or rate only the byte count is given, since the duration line has
        // already said that the time is unknown.
        strText += dPresent < 0.0 ? std::string() : Printf(", %.3f s", dPresent);
        strText += " (the file ends before the data its header declares)\n";
    }
    // The note takes the place of the layout line, which would promise a mix-down. A file with no
    // more channels than the output gets neither.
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
    // The reason is read from errno at once, before another call can change it.
    if (stat(strAbsolutePath.c_str(), &st) != 0) return std::strerror(errno);
    // The kind is tested before the access rights, because a folder or a pipe may well be readable
    // and would otherwise be reported as a bad sound file.
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a pipe, not a file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (access(strAbsolutePath.c_str(), R_OK) != 0) return std::strerror(errno);
    // Reached when the file system finds nothing wrong, which leaves the contents as the reason.
    return "it is not a sound file that the library can read";
}

std::string PlayerDeviceFailure(HRESULT hr) {
    if (hr == DSERR_NODRIVER) return "no audio output device";
    // DirectSoundCreate8 with no device named: Windows' DirectSound (Wine's among them) answers so
    // when the system has no default output device.
    if (hr == DSERR_INVALIDPARAM) return "no default audio output device (0x80070057)";
    if (hr == DSERR_ALLOCATED) return "the audio output device is in use by another program";
    if (hr == E_OUTOFMEMORY) return "out of memory";  // DSERR_OUTOFMEMORY too
    // Any other code is shown as a number, with words where CodeInWords has them.
    return "the audio output could not be set up (" + CodeInWords(hr) + ")";
}

std::string PlayerSoundFailure(HRESULT hr, const WAVEFORMATEX& wfx, DWORD dwDataSize, bool bStatic) {
    // What the file itself shows is tested before hr, since it explains more than a code does.
    // Less than one block is no whole frame, 3 bytes of 4-byte blocks for instance; the test for 0
    // also covers a block size of 0.
    if (dwDataSize == 0 || dwDataSize < wfx.nBlockAlign) return "it holds no sound data";
    // The two size limits concern a sound loaded whole into one buffer, so a streamed file skips
    // them.
    if (bStatic && dwDataSize > DSBSIZE_MAX)
        return "its data size (" + SizeInWords(dwDataSize) +
               Printf(", %u bytes", static_cast<unsigned int>(dwDataSize)) +
               ") is more than the library can load whole (" + SizeInWords(DSBSIZE_MAX) +
               "); play it without --static";
    if (bStatic && dwDataSize < DSBSIZE_MIN)
        return Printf("its data (%u bytes) is less than a sound loaded whole holds (%u bytes)",
                      static_cast<unsigned int>(dwDataSize), static_cast<unsigned int>(DSBSIZE_MIN));
    if (wfx.nChannels > PLAYER_MAX_CHANNELS)
        return Printf("it has %u channels; the library mixes at most %d", wfx.nChannels, PLAYER_MAX_CHANNELS);
    // DirectSound's answer to a codec it does not play: DSERR_BADFORMAT, or (Wine's) E_NOTIMPL.
    if (hr == DSERR_BADFORMAT || hr == E_NOTIMPL || (FAILED(hr) && !BufferFormatTag(wfx.wFormatTag)))
        return "the output cannot play its format (" + FormatSummary(wfx) + ")";
    if (hr == E_OUTOFMEMORY) return "out of memory";  // DSERR_OUTOFMEMORY too
    // PlayerPlay answers E_INVALIDARG itself, as a position outside the data, and does not pass it
    // on to here.
    return "the library refused it (" + CodeInWords(hr) + ")";
}
