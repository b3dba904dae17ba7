// DecodedSource: libsndfile's frames, in the sounds' formats.
#include "soundlib/decoder/decoded_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/debug/debug_report.h"

namespace decoder {

namespace {

// Frames decoded before a Vorbis or MP3 seek's frame, whose lapping they settle.
constexpr uint64_t kSeekPreRoll = 4096;
// Frames at a Vorbis file's end where libsndfile's seek is not to be trusted.
constexpr uint64_t kVorbisTail = 65536;

// The most bytes a sound held whole takes (the buffers' largest size).
constexpr uint64_t kMostHeldWhole = 0x0FFFFFFF;

// A text of the decoder's own, through "%s": it may hold any character.
void ReportText(const char* pszText) {
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", pszText) == 1) CrtDbgBreak();
}

sf_count_t IoLength(void* pUser) { return static_cast<ByteSource*>(pUser)->Size(); }
sf_count_t IoSeek(sf_count_t offset, int whence, void* pUser) {
    ByteSource* p = static_cast<ByteSource*>(pUser);
    sf_count_t to = offset;
    if (whence == SEEK_CUR) {
        to += p->Tell();
    } else if (whence == SEEK_END) {
        const int64_t size = p->Size();
        if (size < 0) return -1;
        to += size;
    }
    return p->SeekTo(to) ? p->Tell() : -1;
}
sf_count_t IoRead(void* pDest, sf_count_t count, void* pUser) {
    const int64_t n = static_cast<ByteSource*>(pUser)->Read(pDest, count);
    return n < 0 ? 0 : n;
}
sf_count_t IoWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t IoTell(void* pUser) { return static_cast<ByteSource*>(pUser)->Tell(); }

SF_VIRTUAL_IO g_io = {IoLength, IoSeek, IoRead, IoWrite, IoTell};

// Codecs of 16 bits or fewer, which decode to 16-bit PCM; every other one decodes to float.
bool DecodesToShort(int nSubtype) {
    switch (nSubtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_VOX_ADPCM:
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32:
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40:
        case SF_FORMAT_DWVW_12:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_DPCM_8:
        case SF_FORMAT_DPCM_16:
            return true;
        default:
            return false;
    }
}

const char* ContainerName(int nMajor) {
    switch (nMajor) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_RF64:
            return "RF64";
        case SF_FORMAT_W64:
            return "W64";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_CAF:
            return "CAF";
        case SF_FORMAT_AU:
            return "AU";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_OGG:
            return "Ogg";
        case SF_FORMAT_MPEG:
            return "MPEG";
        default:
            return "a container";
    }
}

// The codec's name and, for plain PCM and FLAC, its sample size.
const char* CodecName(int nSubtype) {
    switch (nSubtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "PCM, 8-bit";
        case SF_FORMAT_PCM_16:
            return "PCM, 16-bit";
        case SF_FORMAT_PCM_24:
            return "PCM, 24-bit";
        case SF_FORMAT_PCM_32:
            return "PCM, 32-bit";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        case SF_FORMAT_ULAW:
            return "mu-law";
        case SF_FORMAT_ALAW:
            return "A-law";
        case SF_FORMAT_IMA_ADPCM:
            return "IMA ADPCM";
        case SF_FORMAT_MS_ADPCM:
            return "MS ADPCM";
        case SF_FORMAT_GSM610:
            return "GSM 6.10";
        case SF_FORMAT_VORBIS:
            return "Vorbis";
        case SF_FORMAT_OPUS:
            return "Opus";
        case SF_FORMAT_MPEG_LAYER_I:
            return "MPEG Layer I";
        case SF_FORMAT_MPEG_LAYER_II:
            return "MPEG Layer II";
        case SF_FORMAT_MPEG_LAYER_III:
            return "MP3";
        case SF_FORMAT_ALAC_16:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32:
            return "ALAC";
        default:
            return "a codec";
    }
}

int FlacBits(int nSubtype) {
    switch (nSubtype) {
        case SF_FORMAT_PCM_S8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        default:
            return 24;
    }
}

// Whether an MPEG file carries its length: a Xing, Info or VBRI header in its first frame, after an
// ID3v2 tag, which mpg123 reads (the LAME header's delay and padding with it).
bool MpegHasLengthHeader(ByteSource* pBytes) {
    unsigned char b[10];
    int64_t qwAt = 0;
    if (!pBytes->SeekTo(0) || pBytes->Read(b, 10) != 10) return false;
    if (std::memcmp(b, "ID3", 3) == 0)
        qwAt = 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
    unsigned char frame[200];
    if (!pBytes->SeekTo(qwAt)) return false;
    const int64_t n = pBytes->Read(frame, sizeof frame);
    for (int64_t i = 0; i + 4 <= n; ++i)
        if (std::memcmp(frame + i, "Xing", 4) == 0 || std::memcmp(frame + i, "Info", 4) == 0 ||
            std::memcmp(frame + i, "VBRI", 4) == 0)
            return true;
    return false;
}

}  // namespace

DecodedSource::DecodedSource(std::unique_ptr<ByteSource> pBytes) : m_pBytes(std::move(pBytes)) {}

DecodedSource::~DecodedSource() {
    if (m_pFile != nullptr) sf_close(m_pFile);
}

HRESULT DecodedSource::Open(std::unique_ptr<ByteSource> pBytes, SoundSource** ppSource) {
    *ppSource = nullptr;
    DecodedSource* p = new (std::nothrow) DecodedSource(std::move(pBytes));
    if (p == nullptr) return E_OUTOFMEMORY;
    if (!p->OpenDecoder() || p->m_info.channels < 1 || p->m_info.samplerate < 1) {
        delete p;
        return S_FALSE;
    }
    p->DescribeFormat();
    p->CountFrames();
    *ppSource = p;
    return S_OK;
}

bool DecodedSource::OpenDecoder() {
    if (m_pFile != nullptr) sf_close(m_pFile);
    m_pFile = nullptr;
    if (!m_pBytes->SeekTo(0)) return false;
    SF_INFO info{};
    m_pFile = sf_open_virtual(&g_io, SFM_READ, &info, m_pBytes.get());
    if (m_pFile == nullptr) return false;
    m_info = info;
    m_qwPosition = 0;
    m_bEnded = false;
    return true;
}

void DecodedSource::DescribeFormat() {
    const int nMajor = m_info.format & SF_FORMAT_TYPEMASK;
    const int nSub = m_info.format & SF_FORMAT_SUBMASK;
    m_bFloat = !DecodesToShort(nSub);
    const WORD wChannels = static_cast<WORD>(std::min(m_info.channels, 0xFFFF));
    const WORD wBits = m_bFloat ? 32 : 16;
    WAVEFORMATEX& wfx = m_wfx.Format;
    wfx.wFormatTag = m_bFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wfx.nChannels = wChannels;
    wfx.nSamplesPerSec = static_cast<DWORD>(m_info.samplerate);
    wfx.wBitsPerSample = wBits;
    wfx.nBlockAlign = static_cast<WORD>(wChannels * (wBits / 8));
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;

    if (m_info.channels > 2) {
        // Above two channels the buffers need to know the speakers: the usual ones, in the wave
        // order, to which Vorbis and Opus channels are brought.
        wfx.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        wfx.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        m_wfx.Samples.wValidBitsPerSample = wBits;
        m_wfx.dwChannelMask = UsualChannelMask(m_info.channels);
        m_wfx.SubFormat = m_bFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        if (nMajor == SF_FORMAT_OGG && (nSub == SF_FORMAT_VORBIS || nSub == SF_FORMAT_OPUS))
            m_bReorder = VorbisToWaveOrder(m_info.channels, m_anSource);
    }

    if (nMajor == SF_FORMAT_OGG) {
        std::snprintf(m_szDescription, sizeof m_szDescription, "Ogg %s", CodecName(nSub));
    } else if (nMajor == SF_FORMAT_FLAC) {
        std::snprintf(m_szDescription, sizeof m_szDescription, "FLAC, %d-bit", FlacBits(nSub));
    } else if (nMajor == SF_FORMAT_MPEG) {
        std::snprintf(m_szDescription, sizeof m_szDescription, "%s", CodecName(nSub));
    } else if (nMajor == SF_FORMAT_AIFF && nSub >= SF_FORMAT_PCM_S8 && nSub <= SF_FORMAT_PCM_32) {
        std::snprintf(m_szDescription, sizeof m_szDescription, "AIFF, %s", CodecName(nSub) + 5);
    } else {
        std::snprintf(m_szDescription, sizeof m_szDescription, "%s in %s", CodecName(nSub),
                      ContainerName(nMajor));
    }
}

void DecodedSource::CountFrames() {
    const int nSub = m_info.format & SF_FORMAT_SUBMASK;
    const bool bMpeg =
        nSub == SF_FORMAT_MPEG_LAYER_I || nSub == SF_FORMAT_MPEG_LAYER_II || nSub == SF_FORMAT_MPEG_LAYER_III;
    const bool bKnown = m_info.frames > 0 && m_info.frames != SF_COUNT_MAX;
    m_qwFrames = bKnown ? static_cast<uint64_t>(m_info.frames) : 0;
    m_bExact = bKnown;
    if (bMpeg) {
        // Without a length header mpg123 guesses the length from the file's size and its first
        // frame, and libsndfile delivers no frame past its guess: a bound, not the length (for a
        // variable bit rate it may fall short of the data, whose tail then is not heard).
        const int64_t qwAt = m_pBytes->Tell();
        m_bExact = bKnown && MpegHasLengthHeader(m_pBytes.get());
        m_pBytes->SeekTo(qwAt);
    }
    if (!bKnown) m_qwFrames = UINT64_MAX;
}

uint64_t DecodedSource::FramesLeft() const {
    if (m_bEnded || m_qwPosition >= m_qwFrames) return 0;
    // Data bytes are counted in 32 bits: a longer file plays its first 4 GiB.
    const uint64_t qwCap = 0xFFFFFFFFu / m_wfx.Format.nBlockAlign;
    const uint64_t qwEnd = std::min(m_qwFrames, qwCap);
    return m_qwPosition >= qwEnd ? 0 : qwEnd - m_qwPosition;
}

DWORD DecodedSource::GetSize() {
    const uint64_t qwCap = 0xFFFFFFFFu / m_wfx.Format.nBlockAlign;
    return static_cast<DWORD>(std::min(m_qwFrames, qwCap) * m_wfx.Format.nBlockAlign);
}

DWORD DecodedSource::GetPosition() {
    return static_cast<DWORD>(std::min<uint64_t>(m_qwPosition * m_wfx.Format.nBlockAlign, 0xFFFFFFFFu));
}

BOOL DecodedSource::EndedEarly(DWORD* pdwCopied) {
    if (pdwCopied != nullptr) *pdwCopied = 0;
    return FALSE;
}

sf_count_t DecodedSource::DecodeFrames(void* p, sf_count_t nFrames) {
    const sf_count_t nGot = m_bFloat ? sf_readf_float(m_pFile, static_cast<float*>(p), nFrames)
                                     : sf_readf_short(m_pFile, static_cast<short*>(p), nFrames);
    if (nGot <= 0 || !m_bReorder) return std::max<sf_count_t>(nGot, 0);
    const int nChannels = m_info.channels;
    const size_t cbSample = m_bFloat ? sizeof(float) : sizeof(short);
    BYTE* pb = static_cast<BYTE*>(p);
    BYTE abFrame[kMaxMappedChannels * sizeof(float)];
    for (sf_count_t i = 0; i < nGot; ++i, pb += nChannels * cbSample) {
        std::memcpy(abFrame, pb, nChannels * cbSample);
        for (int c = 0; c < nChannels; ++c)
            std::memcpy(pb + c * cbSample, abFrame + m_anSource[c] * cbSample, cbSample);
    }
    return nGot;
}

HRESULT DecodedSource::Read(BYTE* pbDest, DWORD dwBytes, DWORD* pdwBytesRead) {
    if (m_pFile == nullptr) return CO_E_NOTINITIALIZED;
    if (pbDest == nullptr) return E_INVALIDARG;
    if (pdwBytesRead != nullptr) *pdwBytesRead = 0;
    const DWORD dwBlock = m_wfx.Format.nBlockAlign;
    const uint64_t qwWanted = std::min<uint64_t>(dwBytes / dwBlock, FramesLeft());
    uint64_t qwGot = 0;
    while (qwGot < qwWanted) {
        const sf_count_t nGot =
            DecodeFrames(pbDest + qwGot * dwBlock, static_cast<sf_count_t>(qwWanted - qwGot));
        if (nGot <= 0) break;
        qwGot += static_cast<uint64_t>(nGot);
    }
    m_qwPosition += qwGot;
    if (qwGot < qwWanted) {
        // The decoded data ends here: that is the end of the data, exact from now on. A file that
        // declared more, or that the decoder could not go on with, says so once.
        const int nError = sf_error(m_pFile);
        if (m_bExact || nError != SF_ERR_NO_ERROR) {
            char szDeclared[64] = "";
            if (m_bExact)
                std::snprintf(szDeclared, sizeof szDeclared, " of the %llu declared",
                              static_cast<unsigned long long>(m_qwFrames));
            char szText[256];
            std::snprintf(szText, sizeof szText, "%s: the data ends at frame %llu%s%s%s", m_szDescription,
                          static_cast<unsigned long long>(m_qwPosition), szDeclared,
                          nError != SF_ERR_NO_ERROR ? ": " : "",
                          nError != SF_ERR_NO_ERROR ? sf_strerror(m_pFile) : "");
            ReportText(szText);
        }
        m_qwFrames = m_qwPosition;
        m_bExact = true;
    }
    // A bound reached is the end too: libsndfile delivers nothing past the length it gave.
    if (!m_bExact && m_qwPosition >= m_qwFrames) m_bExact = true;
    if (pdwBytesRead != nullptr) *pdwBytesRead = static_cast<DWORD>(qwGot * dwBlock);
    return S_OK;
}

HRESULT DecodedSource::Seek(DWORD dwSkipBytes) {
    if (m_pFile == nullptr) return CO_E_NOTINITIALIZED;
    const uint64_t qwFrame = std::min<uint64_t>(dwSkipBytes / m_wfx.Format.nBlockAlign, m_qwFrames);
    m_bEnded = false;
    // libsndfile's Vorbis and MP3 seeks leave the first frames after them unlapped (up to a few
    // hundred, or a thousand of MP3's bit reservoir, come out wrong): land a pre-roll earlier and
    // decode up to the frame, so that a resume or a position is sample for sample.
    const int nSub = m_info.format & SF_FORMAT_SUBMASK;
    const bool bPreRoll = (nSub == SF_FORMAT_VORBIS || nSub == SF_FORMAT_MPEG_LAYER_I ||
                           nSub == SF_FORMAT_MPEG_LAYER_II || nSub == SF_FORMAT_MPEG_LAYER_III) &&
                          qwFrame > 0;
    uint64_t qwLanding = bPreRoll ? (qwFrame > kSeekPreRoll ? qwFrame - kSeekPreRoll : 0) : qwFrame;
    // Near a Vorbis file's end its seek may land on the wrong frame altogether: land before the
    // last pages instead.
    if (nSub == SF_FORMAT_VORBIS && m_bExact && qwLanding + kVorbisTail > m_qwFrames)
        qwLanding = m_qwFrames > kVorbisTail ? std::min(qwLanding, m_qwFrames - kVorbisTail) : 0;
    if (m_info.seekable && sf_seek(m_pFile, static_cast<sf_count_t>(qwLanding), SEEK_SET) ==
                               static_cast<sf_count_t>(qwLanding)) {
        m_qwPosition = qwLanding;
        DecodeUpTo(qwFrame);
        return S_OK;
    }
    return SeekByDecoding(qwFrame);
}

void DecodedSource::DecodeUpTo(uint64_t qwFrame) {
    BYTE abScratch[4096 * sizeof(float)];
    const uint64_t qwChunk = sizeof abScratch / m_wfx.Format.nBlockAlign;
    while (m_qwPosition < qwFrame) {
        const sf_count_t nGot =
            DecodeFrames(abScratch, static_cast<sf_count_t>(std::min(qwChunk, qwFrame - m_qwPosition)));
        if (nGot <= 0) {
            // The data ends before that frame: it ends here.
            m_qwFrames = m_qwPosition;
            m_bExact = true;
            break;
        }
        m_qwPosition += static_cast<uint64_t>(nGot);
    }
}

HRESULT DecodedSource::SeekByDecoding(uint64_t qwFrame) {
    const uint64_t qwFrames = m_qwFrames;
    const bool bExact = m_bExact;
    if (!OpenDecoder()) {
        // Nothing is left to read from a file that can no longer be opened.
        m_bEnded = true;
        ReportText("sf_open_virtual");
        return E_FAIL;
    }
    m_qwFrames = qwFrames;
    m_bExact = bExact;
    DecodeUpTo(qwFrame);
    return S_OK;
}

HRESULT DecodedSource::FindSize() {
    if (m_bExact) return S_OK;
    BYTE abScratch[4096 * sizeof(float)];
    const DWORD dwChunk = sizeof abScratch - sizeof abScratch % m_wfx.Format.nBlockAlign;
    HRESULT hr = ResetFile();
    if (FAILED(hr)) return hr;
    for (;;) {
        DWORD dwRead = 0;
        hr = Read(abScratch, dwChunk, &dwRead);
        if (FAILED(hr)) return hr;
        if (m_bExact || dwRead == 0) break;
        // Past the most a sound held whole takes, the bound stands: such a sound is refused.
        if (static_cast<uint64_t>(m_qwPosition) * m_wfx.Format.nBlockAlign > kMostHeldWhole) break;
    }
    return ResetFile();
}

}  // namespace decoder
