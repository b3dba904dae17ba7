// WaveFileSource: a wave file read as it is by WaveReader, behind the SoundSource of the sounds.
// Every call is the reader's own, with its reports and its bytes. Private to the library.
#pragma once

#include "soundlib/sound_source.h"
#include "soundlib/wave_reader.h"

class WaveFileSource final : public SoundSource {
public:
    // Opens the file with the reader (which reports its failures). On failure the source holds no
    // file; its owner deletes it.
    HRESULT Open(const char* pszFileName) { return m_reader.Open(pszFileName); }

    const WAVEFORMATEX* GetFormat() override { return m_reader.m_pWaveformat; }
    DWORD GetSize() override { return m_reader.GetSize(); }
    BOOL IsSizeExact() override { return TRUE; }
    uint64_t GetFrameCount() override;
    HRESULT ResetFile() override { return m_reader.ResetFile(); }
    HRESULT Read(BYTE* pbDest, DWORD dwBytes, DWORD* pdwBytesRead) override {
        return m_reader.Read(pbDest, dwBytes, pdwBytesRead);
    }
    HRESULT Seek(DWORD dwSkipBytes) override { return m_reader.Seek(dwSkipBytes); }
    // The data chunk's remaining count says how much has been delivered.
    DWORD GetPosition() override { return m_reader.GetSize() - m_reader.m_ckDataChunk.cksize; }
    void EndHere() override { m_reader.m_ckDataChunk.cksize = 0; }
    BOOL EndedEarly(DWORD* pdwCopied) override { return m_reader.EndedEarly(pdwCopied); }
    WaveReader* GetWaveReader() override { return &m_reader; }
    const char* GetDescription() override { return "WAV"; }

private:
    WaveReader m_reader;
};
