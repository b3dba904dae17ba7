// The wave files of the reader's tests that need no fault injected.
#include "tests/support/wave_cases.h"

#include <gtest/gtest.h>

namespace wave_test {

namespace {

// Builds two tables, the files the reader must open and the files it must refuse, each entry
// pairing generated bytes with the result to expect. The helpers ahead of the tables cover the
// awkward entries, whose bytes are cut after building or whose expected format block has to be
// pieced together. FormatBlockOf and ReadAll work on a reader that the caller has already opened,
// and turn what it holds and delivers into Bytes that compare directly with an entry's formatBlock
// and data.
const WORD TAG_EXTENSIBLE = 0xFFFE;
const WORD TAG_FLOAT = 3;

// A non-PCM "fmt " chunk of exactly 16 bytes, then a chunk whose id begins with the bytes 4, 0: they
// are read as cbSize, and the 4 bytes after them as the extra format bytes.
GoodWaveCase ExtraCountFromAfterTheChunk() {
    Bytes fmt = FormatBytes(TAG_FLOAT, 2, 48000, 32);
    Bytes file = WaveBuilder().Fmt(fmt).Chunk("\x04\x00zz", Pattern(3)).Data(Pattern(8, 1)).Build();
    // The block is 16 + 2 + 4 = 22 bytes: the chunk's own record, the id's first two bytes as a
    // little-endian count of 4, then the rest of the id and the low half of the size field, which
    // is 3, 0.
    return {"non_pcm_fmt_16_takes_count_from_after_chunk", file, Cat(Cat(fmt, {4, 0}), {'z', 'z', 3, 0}),
            Pattern(8, 1), 8};
}

GoodWaveCase WithExtensible() {
    Bytes extra = Pattern(22, 9);
    return {"non_pcm_fmt_with_22_extra_bytes",
            WaveBuilder().Fmt(FormatExBytes(TAG_EXTENSIBLE, 2, 48000, 16, extra)).Data(Pattern(12)).Build(),
            FormatExBytes(TAG_EXTENSIBLE, 2, 48000, 16, extra), Pattern(12), 12};
}

Bytes FmtCutShort() {
    Bytes b = WaveBuilder().FmtPcm(2, 44100, 16).Build();
    // Keeps the 12-byte RIFF header, the 8-byte chunk header and 10 of the record's 16 bytes. The
    // sizes in the headers still promise the whole record, so the shortage shows only when it is
    // read.
    b.resize(12 + 8 + 10);
    return b;
}

// The tag is not PCM, so a count should follow the 16 bytes, but the file ends right there.
Bytes NonPcmEndingBeforeCount() { return WaveBuilder().Fmt(FormatBytes(TAG_FLOAT, 2, 48000, 32)).Build(); }

Bytes NonPcmExtraPastEnd() {
    Bytes fmt = FormatExBytes(TAG_EXTENSIBLE, 2, 48000, 16, Pattern(22));
    Bytes b = WaveBuilder().Fmt(fmt).Build();
    // The count of 22 stays whole and readable; only 17 of the extra bytes it promises are left.
    b.resize(b.size() - 5);
    return b;
}

}  // namespace

std::vector<std::string> InReadMMIO(const char* inner) { return {inner, "ReadMMIO"}; }
std::vector<std::string> InResetFile(const char* inner) { return {inner, "ResetFile"}; }

Bytes FormatBlockOf(const WaveReader& r) {
    const BYTE* p = reinterpret_cast<const BYTE*>(r.m_pWaveformat);
    // The extra bytes lie directly behind the structure, so one range covers both; the reader must
    // hold a format.
    return Bytes(p, p + sizeof(WAVEFORMATEX) + r.m_pWaveformat->cbSize);
}

Bytes ReadAll(WaveReader& reader, DWORD chunk) {
    Bytes out;
    // One byte more than is requested, filled with a marker that shows a write past the end.
    std::vector<BYTE> buf(chunk + 1, 0xA5);
    for (;;) {
        DWORD got = 0xDEAD;
        EXPECT_EQ(reader.Read(buf.data(), chunk, &got), S_OK);
        EXPECT_LE(got, chunk);
        EXPECT_EQ(buf[chunk], 0xA5) << "no byte beyond the request";
        // The starting value 0xDEAD survives a read that never sets the count. Stopping on it
        // keeps such a failure from looping for ever.
        if (got == 0 || got == 0xDEAD) break;
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
    // `a` is a copy, so the caller's bytes stay as they were.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes FirstBytes(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

Bytes PcmFormatBlock(WORD channels, DWORD rate, WORD bits) {
    return Cat(FormatBytes(WAVE_FORMAT_PCM, channels, rate, bits), {0, 0});
}

// Each entry gives name, file, format block, data and declared size. In the 18-byte PCM case the
// tail 0x55, 0x66 must not be taken for a cbSize, so the expected count stays 0. In the last case
// the RIFF size covers the form type (4), the whole "fmt " chunk (8 + 16) and just the 8-byte
// "data" header; the header lies inside, so all 16 data bytes are still expected.
std::vector<GoodWaveCase> GoodWaveFiles() {
    return {GoodWaveCase{"pcm", PcmWave(2, 44100, 16, Pattern(100)), PcmFormatBlock(2, 44100, 16),
                         Pattern(100), 100},
            GoodWaveCase{"data_before_fmt", WaveBuilder().Data(Pattern(40)).FmtPcm(1, 22050, 8).Build(),
                         PcmFormatBlock(1, 22050, 8), Pattern(40), 40},
            GoodWaveCase{"list_and_unknown_chunks_first",
                         WaveBuilder()
                             .List("INFO", Pattern(9))
                             .Chunk("odd!", Pattern(3))
                             .FmtPcm(2, 8000, 16)
                             .Chunk("cue ", Pattern(5))
                             .Data(Pattern(30))
                             .Build(),
                         PcmFormatBlock(2, 8000, 16), Pattern(30), 30},
            GoodWaveCase{"pcm_fmt_of_18_bytes_skips_its_tail",
                         WaveBuilder()
                             .Fmt(Cat(FormatBytes(WAVE_FORMAT_PCM, 2, 44100, 16), {0x55, 0x66}))
                             .Data(Pattern(6))
                             .Build(),
                         PcmFormatBlock(2, 44100, 16), Pattern(6), 6},
            WithExtensible(),
            ExtraCountFromAfterTheChunk(),
            GoodWaveCase{"data_of_0_bytes", PcmWave(1, 8000, 8, {}), PcmFormatBlock(1, 8000, 8), {}, 0},
            GoodWaveCase{"odd_data_pad_never_delivered",
                         WaveBuilder()
                             .FmtPcm(1, 8000, 8)
                             .Data(Pattern(5), {.padValue = 0xEE})
                             .Chunk("tail", Pattern(8))
                             .Build(),
                         PcmFormatBlock(1, 8000, 8), Pattern(5), 5},
            GoodWaveCase{"data_inside_smaller_riff_size",
                         WaveBuilder().FmtPcm(1, 8000, 8).Data(Pattern(16)).RiffSize(4 + 24 + 8).Build(),
                         PcmFormatBlock(1, 8000, 8), Pattern(16), 16}};
}

// Entries follow the order in which opening gets further, roughly from the first descend to the
// search for "data"; only the last two get past ReadMMIO and leave the file open. The 15-byte
// format is followed by a pad byte, so 16 bytes are there to read and only the declared size gives
// it away. With a RIFF size of 4 + 12 the RIFF chunk ends after the 4-byte "data" chunk, before
// "fmt "; with 4 + 24 it ends where "data" starts.
std::vector<BrokenWaveCase> BrokenWaveFiles() {
    return {
        BrokenWaveCase{"empty_file", {}, InReadMMIO("mmioDescend"), false},
        BrokenWaveCase{"not_riff", WaveBuilder().RiffId("RIFX").FmtPcm(1, 8000, 8).Data(Pattern(4)).Build(),
                       InReadMMIO("mmioFOURCC"), false},
        BrokenWaveCase{"not_wave", WaveBuilder().FormType("AVI ").FmtPcm(1, 8000, 8).Data(Pattern(4)).Build(),
                       InReadMMIO("mmioFOURCC"), false},
        BrokenWaveCase{"no_fmt", WaveBuilder().Chunk("LIST", Pattern(4)).Data(Pattern(4)).Build(),
                       InReadMMIO("mmioDescend"), false},
        BrokenWaveCase{"fmt_only_after_riff_end",
                       WaveBuilder().Data(Pattern(4)).FmtPcm(1, 8000, 8).RiffSize(4 + 12).Build(),
                       InReadMMIO("mmioDescend"), false},
        BrokenWaveCase{"fmt_of_15_bytes",
                       WaveBuilder()
                           .Fmt(FirstBytes(FormatBytes(WAVE_FORMAT_PCM, 1, 8000, 8), 15))
                           .Data(Pattern(4))
                           .Build(),
                       InReadMMIO("sizeof(PCMWAVEFORMAT)"), false},
        BrokenWaveCase{"fmt_cut_by_end_of_file", FmtCutShort(), InReadMMIO("mmioRead"), false},
        BrokenWaveCase{"non_pcm_count_cut_by_end_of_file", NonPcmEndingBeforeCount(), InReadMMIO("mmioRead"),
                       false},
        BrokenWaveCase{"non_pcm_extra_cut_by_end_of_file", NonPcmExtraPastEnd(), InReadMMIO("mmioRead"),
                       false},
        BrokenWaveCase{
            "fmt_end_unreachable",
            WaveBuilder().Fmt(FormatBytes(WAVE_FORMAT_PCM, 1, 8000, 8), {.declaredSize = 0xFFFFFFF0}).Build(),
            InReadMMIO("mmioAscend"), false},
        BrokenWaveCase{"no_data", WaveBuilder().FmtPcm(1, 8000, 8).Chunk("junk", Pattern(9)).Build(),
                       InResetFile("mmioDescend"), true},
        BrokenWaveCase{"data_only_after_riff_end",
                       WaveBuilder().FmtPcm(1, 8000, 8).Data(Pattern(4)).RiffSize(4 + 24).Build(),
                       InResetFile("mmioDescend"), true}};
}

}  // namespace wave_test
