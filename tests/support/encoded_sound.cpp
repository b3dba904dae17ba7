// Sound files written by libsndfile into memory through its virtual I/O.
#include "tests/support/encoded_sound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "soundlib/decoder/channel_order.h"

namespace test_support {

namespace {

// The user data behind the callbacks below: libsndfile hands it back as a void pointer on each
// call. The position may lie past the end, where Read gives 0 bytes and Write fills the gap with
// zeros. With 10 bytes held and the position at 12, writing 4 grows the file to 16 and leaves
// bytes 10 and 11 zero.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t Length(void* p) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(p)->bytes.size()); }
sf_count_t Seek(sf_count_t offset, int whence, void* p) {
    MemoryFile* f = static_cast<MemoryFile*>(p);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : Length(p);
    // A target before the start is refused and leaves the position alone; one past the end is
    // accepted.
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
    // Grows the file only when the write passes its end. A writer that goes back to complete its
    // header must overwrite those bytes without cutting off the data after them.
    if (f->bytes.size() < static_cast<size_t>(f->at + n)) f->bytes.resize(static_cast<size_t>(f->at + n));
    std::memcpy(f->bytes.data() + f->at, src, static_cast<size_t>(n));
    f->at += n;
    return n;
}
sf_count_t Tell(void* p) { return static_cast<MemoryFile*>(p)->at; }

}  // namespace

// The rows are filled by position in the order of Encoding's fields, so a field added in the
// middle shifts the later values of each row. The table is built on the first call and lives until
// the program ends, so references into it stay valid. The two mp3 rows share everything but the
// name and the constant bit rate flag.
const std::vector<Encoding>& Encodings() {
    static const std::vector<Encoding> k = {
        {"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "FLAC, 16-bit", true, false, 0, false, 2, false},
        {"flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, "FLAC, 24-bit", true, true, 0, false, 2, false},
        {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "Ogg Vorbis", false, true, 0, true, 2, false},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "Ogg Opus", false, true, 0, true, 2, false},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "MP3", false, true, 0, false, 2, false},
        {"mp3_cbr", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "MP3", false, true, 0, false, 2, true},
        {"aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, "AIFF, 16-bit", true, false, 0, false, 2, false},
        {"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 44100, "IMA ADPCM in WAV", false, false, 2041,
         false, 2, false},
        {"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 44100, "MS ADPCM in WAV", false, false, 1012, false,
         2, false},
        {"gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, "GSM 6.10 in WAV", false, false, 640, false, 1,
         false},
        {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 44100, "A-law in WAV", false, false, 0, false, 2, false},
        {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 44100, "mu-law in WAV", false, false, 0, false, 2, false},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, "64-bit float in WAV", true, true, 0, false, 2,
         false},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, "PCM, 16-bit in W64", true, false, 0, false, 2,
         false},
        {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, "PCM, 16-bit in RF64", true, false, 0, false, 2,
         false},
    };
    return k;
}

namespace {

// The width of the samples handed to the writer, not of what the codec stores: 0 means floats, and
// the ADPCM, GSM, A-law and mu-law formats fall to the default of 16. The mask removes the
// container, so a codec gives the same answer in any file type.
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

// libsndfile's Vorbis writer takes a write's frames on the stack: pieces of 4096 frames.
template <typename F>
void WriteInPieces(size_t nFrames, int nChannels, F write) {
    // The callback gets an index in samples but a length in frames. For 10000 stereo frames the
    // calls are (0, 4096), (8192, 4096) and (16384, 1808); for no frames there is none.
    for (size_t i = 0; i < nFrames; i += 4096)
        write(i * static_cast<size_t>(nChannels),
              static_cast<sf_count_t>(std::min<size_t>(4096, nFrames - i)));
}

int32_t Quantize(float f, int nBits) {
    // The scale is the largest positive sample, so full scale is symmetric: -1.0 gives -32767, and
    // -32768 never occurs. Values beyond full scale are clamped first, so 2.0 gives 32767 instead
    // of overflowing a short.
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
    // A format the library cannot write gives an empty vector, which a caller can tell from a real
    // file.
    if (pFile == nullptr) return {};
    // The best the lossy encoders do: what is measured is the decoder, not the encoder's loss.
    double dLevel = 0.0;
    // Both encoder settings have to be made before the first frame is written.
    sf_command(pFile, SFC_SET_COMPRESSION_LEVEL, &dLevel, sizeof dLevel);
    if (encoding.bConstantBitrate) {
        int nMode = SF_BITRATE_MODE_CONSTANT;
        sf_command(pFile, SFC_SET_BITRATE_MODE, &nMode, sizeof nMode);
    }
    int anSource[decoder::kMaxMappedChannels];
    // anSource is filled only when the mapping succeeds, and it is read only when bReorder is
    // true; otherwise the channels keep their order.
    const bool bReorder = encoding.bVorbisOrder && decoder::VorbisToWaveOrder(nChannels, anSource);
    std::vector<float> ordered(frames.size());
    const size_t nFrames = frames.size() / static_cast<size_t>(nChannels);
    // With an anSource of 0, 2, 1 and three channels, frame 1 puts sample 4 at index 5 and sample
    // 5 at index 4, so a decoder that maps back restores the wave order.
    for (size_t i = 0; i < nFrames; ++i)
        for (int c = 0; c < nChannels; ++c)  // wave channel c goes to the Vorbis channel read back as c
            ordered[i * nChannels + (bReorder ? anSource[c] : c)] = frames[i * nChannels + c];
    const int nBits = SampleBits(encoding);
    if (nBits == 16) {
        std::vector<short> samples(ordered.size());
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(Quantize(ordered[i], 16));
        WriteInPieces(nFrames, nChannels,
                      [&](size_t i, sf_count_t n) { sf_writef_short(pFile, &samples[i], n); });
    } else if (nBits == 24) {
        std::vector<int> samples(ordered.size());
        // libsndfile takes ints at 32-bit full scale, so the 24-bit value moves to the upper bits.
        // The largest, 8388607 * 256 = 2147483392, still fits.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = Quantize(ordered[i], 24) * 256;
        WriteInPieces(nFrames, nChannels,
                      [&](size_t i, sf_count_t n) { sf_writef_int(pFile, &samples[i], n); });
    } else {
        WriteInPieces(nFrames, nChannels,
                      [&](size_t i, sf_count_t n) { sf_writef_float(pFile, &ordered[i], n); });
    }
    // Closing flushes what the encoder still holds and completes the header in file.bytes, so the
    // bytes may be taken only afterwards.
    sf_close(pFile);
    return file.bytes;
}

std::vector<uint8_t> LosslessData(const Encoding& encoding, const std::vector<float>& frames) {
    const int nBits = SampleBits(encoding);
    std::vector<uint8_t> out(frames.size() * (nBits == 16 ? 2 : 4));
    for (size_t i = 0; i < frames.size(); ++i) {
        if (nBits == 16) {
            // The same Quantize as in EncodeSound, so both sides round alike. Channels are not
            // reordered, since no encoding marked lossless keeps Vorbis order.
            const short s = static_cast<short>(Quantize(frames[i], 16));
            std::memcpy(out.data() + 2 * i, &s, 2);
        } else {
            // Quantize scales by 8388607 but a step is 1/8388608, so 1.0 comes back just below 1.
            // A float holds any 24-bit sample exactly.
            const float f = nBits == 24 ? static_cast<float>(Quantize(frames[i], 24) / 8388608.0) : frames[i];
            std::memcpy(out.data() + 4 * i, &f, 4);
        }
    }
    return out;
}

std::vector<float> SineFrames(int nFrames, int nChannels, int nPeriod, double dAmplitude) {
    std::vector<float> out(static_cast<size_t>(nFrames) * nChannels);
    for (int i = 0; i < nFrames; ++i) {
        // The phase is computed from the frame number, so no error builds up. With a period of 4,
        // an amplitude of 0.8 and two channels, frame 1 has s = 1 and gives 0.4 and 0.8. nPeriod
        // must not be zero.
        const double s = std::sin(2.0 * M_PI * i / nPeriod);
        for (int c = 0; c < nChannels; ++c)
            out[static_cast<size_t>(i) * nChannels + c] =
                static_cast<float>(dAmplitude * s * (c + 1) / nChannels);
    }
    return out;
}

}  // namespace test_support
