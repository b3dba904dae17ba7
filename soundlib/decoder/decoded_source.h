// DecodedSource: an encoded file decoded by libsndfile, behind the SoundSource of the sounds: 16-bit
// PCM where the file has 16 bits or fewer, 32-bit float otherwise, in the wave channel order.
// Private to the decoder.
#pragma once

#include <sndfile.h>

#include <memory>

#include "platform/wave_format.h"
#include "soundlib/decoder/byte_source.h"
#include "soundlib/decoder/channel_order.h"
#include "soundlib/sound_source.h"

namespace decoder {

class DecodedSource final : public SoundSource {
public:
    // S_OK: *ppSource decodes the bytes. S_FALSE: libsndfile cannot read them (nothing reported).
    // E_OUTOFMEMORY.
    static HRESULT Open(std::unique_ptr<ByteSource> pBytes, SoundSource** ppSource);
    ~DecodedSource() override;

    const WAVEFORMATEX* GetFormat() override { return &m_wfx.Format; }
    DWORD GetSize() override;
    BOOL IsSizeExact() override { return m_bExact ? TRUE : FALSE; }
    uint64_t GetFrameCount() override { return m_qwFrames; }
    HRESULT ResetFile() override { return Seek(0); }
    HRESULT Read(BYTE* pbDest, DWORD dwBytes, DWORD* pdwBytesRead) override;
    HRESULT Seek(DWORD dwSkipBytes) override;
    DWORD GetPosition() override;
    void EndHere() override { m_bEnded = true; }
    BOOL EndedEarly(DWORD* pdwCopied) override;
    WaveReader* GetWaveReader() override { return nullptr; }
    const char* GetDescription() override { return m_szDescription; }
    HRESULT FindSize() override;

private:
    explicit DecodedSource(std::unique_ptr<ByteSource> pBytes);
    // libsndfile on the bytes from their start; false when it cannot read them.
    bool OpenDecoder();
    void DescribeFormat();
    // The frames the data holds for certain, or a bound on them.
    void CountFrames();
    // To frame qwFrame by decoding from the start, for a file libsndfile cannot seek in.
    HRESULT SeekByDecoding(uint64_t qwFrame);
    // Decodes and drops frames from the position up to qwFrame (or the data's end, which then is).
    void DecodeUpTo(uint64_t qwFrame);
    // Frames that a read may still deliver.
    uint64_t FramesLeft() const;
    sf_count_t DecodeFrames(void* p, sf_count_t nFrames);

    std::unique_ptr<ByteSource> m_pBytes;
    SNDFILE* m_pFile = nullptr;
    SF_INFO m_info{};
    WAVEFORMATEXTENSIBLE m_wfx{};
    bool m_bFloat = false;
    bool m_bReorder = false;
    int m_anSource[kMaxMappedChannels] = {};
    uint64_t m_qwFrames = 0;  // exact when m_bExact, else a bound
    bool m_bExact = false;
    uint64_t m_qwPosition = 0;  // the frame the next read delivers
    bool m_bEnded = false;      // EndHere: nothing more until a seek
    char m_szDescription[64] = {};
};

}  // namespace decoder
