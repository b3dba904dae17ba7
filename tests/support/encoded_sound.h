// Sound files of every encoding the decoder reads, made by libsndfile's own writer from our own
// signals (no file is committed): FLAC, Ogg Vorbis, Opus, MP3 (through LAME), AIFF, the wave codecs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// One encoding of the tables: how libsndfile writes it and what the decoder should make of it.
struct Encoding {
    const char* pszName;         // the table's name for it
    int nFormat;                 // libsndfile's SF_FORMAT_* of the file
    int nRate;                   // the file's rate (Opus takes 48000, GSM 6.10 is for 8000)
    const char* pszDescription;  // what the source says of it
    bool bLossless;              // decodes sample for sample to what was written
    bool bFloat;                 // decodes to 32-bit float (else 16-bit PCM)
    int nPadFrames;              // frames a block codec may add at the end (0: the length is exact)
    bool bVorbisOrder;           // its channels are kept in Vorbis order (the writer takes them so)
    int nChannels;               // the channels the tables use (GSM 6.10 is mono only)
    bool bConstantBitrate;       // an MP3 file at a constant bit rate (LAME's default is variable)
};

// Every encoding of the tables.
const std::vector<Encoding>& Encodings();

// The bytes of a file of `encoding` holding `frames` (interleaved, `nChannels` a frame, in the wave
// order; written in Vorbis order where the encoding keeps it): 16-bit samples for a 16-bit codec,
// 24-bit ones for FLAC, 24-bit, floats otherwise.
std::vector<uint8_t> EncodeSound(const Encoding& encoding, int nChannels, const std::vector<float>& frames);

// The data a lossless decode of EncodeSound's file gives, byte for byte: the 16-bit samples written,
// or as float the 24-bit samples (at 1/2^23 a step) or the floats written.
std::vector<uint8_t> LosslessData(const Encoding& encoding, const std::vector<float>& frames);

// `nFrames` of a sine of `nPeriod` frames at `dAmplitude` (of full scale), the same in each channel
// but scaled by channel: channel c at (c + 1) / nChannels of the amplitude, so channels tell apart.
std::vector<float> SineFrames(int nFrames, int nChannels, int nPeriod, double dAmplitude);

}  // namespace test_support
