// Sound files written by libsndfile into memory through its virtual I/O.
#include "tests/support/encoded_sound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "soundlib/decoder/channel_order.h"

namespace test_support {

namespace {

struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t Length(void* p) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(p)->bytes.size()); }
sf_count_t Seek(sf_count_t offset, int whence, void* p) {
    MemoryFile* f = static_cast<MemoryFile*>(p);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : Length(p);
    if (base + offset < 0) return -1;
    f->at = base + offset;
    return f->at;
}
sf_count_t Read(void* dest, sf_count_t n, void* p) {
    MemoryFile* f = static_cast<MemoryFile*>(p);
    const sf_count_t left = std::max<sf_count_t>(0, Length(p) - f->at);
    const sf_count_t k = std::min(n, left);
    if (k > 0) std::memcpy(dest, f->bytes.data() + f->at, static_cast<size_t>(k));
    f->at += k;
    return k;
}
sf_count_t Write(const void* src, sf_count_t n, void* p) {
    MemoryFile* f = static_cast<MemoryFile*>(p);
    if (f->bytes.size() < static_cast<size_t>(f->at + n)) f->bytes.resize(static_cast<size_t>(f->at + n));
    std::memcpy(f->bytes.data() + f->at, src, static_cast<size_t>(n));
    f->at += n;
    return n;
}
sf_count_t Tell(void* p) { return static_cast<MemoryFile*>(p)->at; }

}  // namespace

const std::vector<Encoding>& Encodings() {
    static const std::vector<Encoding> k = {
        {"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "FLAC, 16-bit", true, false, 0, false, 2},
        {"flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, "FLAC, 24-bit", true, true, 0, false, 2},
        {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "Ogg Vorbis", false, true, 0, true, 2},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "Ogg Opus", false, true, 0, true, 2},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "MP3", false, true, 0, false, 2},
        {"aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, "AIFF, 16-bit", true, false, 0, false, 2},
        {"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 44100, "IMA ADPCM in WAV", false, false, 2041, false, 2},
        {"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 44100, "MS ADPCM in WAV", false, false, 1012, false, 2},
        {"gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, "GSM 6.10 in WAV", false, false, 640, false, 1},
        {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 44100, "A-law in WAV", false, false, 0, false, 2},
        {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 44100, "mu-law in WAV", false, false, 0, false, 2},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, "64-bit float in WAV", true, true, 0, false, 2},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, "PCM, 16-bit in W64", true, false, 0, false, 2},
        {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, "PCM, 16-bit in RF64", true, false, 0, false, 2},
    };
    return k;
}

namespace {

int SampleBits(const Encoding& encoding) {
    switch (encoding.nFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_III:
            return 0;
        default:
            return 16;
    }
}

int32_t Quantize(float f, int nBits) {
    const double dTop = nBits == 24 ? 8388607.0 : 32767.0;
    return static_cast<int32_t>(std::lrint(std::clamp(static_cast<double>(f), -1.0, 1.0) * dTop));
}

}  // namespace

std::vector<uint8_t> EncodeSound(const Encoding& encoding, int nChannels, const std::vector<float>& frames) {
    MemoryFile file;
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    SF_INFO info{};
    info.samplerate = encoding.nRate;
    info.channels = nChannels;
    info.format = encoding.nFormat;
    SNDFILE* pFile = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (pFile == nullptr) return {};
    // The best the lossy encoders do: what is measured is the decoder, not the encoder's loss.
    double dLevel = 0.0;
    sf_command(pFile, SFC_SET_COMPRESSION_LEVEL, &dLevel, sizeof dLevel);
    int anSource[decoder::kMaxMappedChannels];
    const bool bReorder = encoding.bVorbisOrder && decoder::VorbisToWaveOrder(nChannels, anSource);
    std::vector<float> ordered(frames.size());
    const size_t nFrames = frames.size() / static_cast<size_t>(nChannels);
    for (size_t i = 0; i < nFrames; ++i)
        for (int c = 0; c < nChannels; ++c)  // wave channel c goes to the Vorbis channel read back as c
            ordered[i * nChannels + (bReorder ? anSource[c] : c)] = frames[i * nChannels + c];
    const int nBits = SampleBits(encoding);
    if (nBits == 16) {
        std::vector<short> samples(ordered.size());
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(Quantize(ordered[i], 16));
        sf_writef_short(pFile, samples.data(), static_cast<sf_count_t>(nFrames));
    } else if (nBits == 24) {
        std::vector<int> samples(ordered.size());
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = Quantize(ordered[i], 24) * 256;
        sf_writef_int(pFile, samples.data(), static_cast<sf_count_t>(nFrames));
    } else {
        sf_writef_float(pFile, ordered.data(), static_cast<sf_count_t>(nFrames));
    }
    sf_close(pFile);
    return file.bytes;
}

std::vector<uint8_t> LosslessData(const Encoding& encoding, const std::vector<float>& frames) {
    const int nBits = SampleBits(encoding);
    std::vector<uint8_t> out(frames.size() * (nBits == 16 ? 2 : 4));
    for (size_t i = 0; i < frames.size(); ++i) {
        if (nBits == 16) {
            const short s = static_cast<short>(Quantize(frames[i], 16));
            std::memcpy(out.data() + 2 * i, &s, 2);
        } else {
            const float f = nBits == 24 ? static_cast<float>(Quantize(frames[i], 24) / 8388608.0) : frames[i];
            std::memcpy(out.data() + 4 * i, &f, 4);
        }
    }
    return out;
}

std::vector<float> SineFrames(int nFrames, int nChannels, int nPeriod, double dAmplitude) {
    std::vector<float> out(static_cast<size_t>(nFrames) * nChannels);
    for (int i = 0; i < nFrames; ++i) {
        const double s = std::sin(2.0 * M_PI * i / nPeriod);
        for (int c = 0; c < nChannels; ++c)
            out[static_cast<size_t>(i) * nChannels + c] = static_cast<float>(dAmplitude * s * (c + 1) / nChannels);
    }
    return out;
}

}  // namespace test_support
