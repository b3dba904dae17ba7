// WaveFileSource: the reader's frames.
#include "soundlib/wave_file_source.h"

uint64_t WaveFileSource::GetFrameCount() {
    const WAVEFORMATEX* pwfx = m_reader.m_pWaveformat;
    // ReadMMIO lets a zero nBlockAlign through, hence the guard; 10 bytes at 4 give 2 frames.
    return pwfx != nullptr && pwfx->nBlockAlign != 0 ? m_reader.GetSize() / pwfx->nBlockAlign : 0;
}
