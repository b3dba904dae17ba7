// Test fixture for StreamSound: an initialised SoundDevice on the offline output, a base directory in
// a fresh temp directory, a counting Sleep, captured reports, counting waves (each frame carries its
// own index) and a probe that reads the stream's ring state under its lock.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug/debug_report.h"
#include "soundlib/device.h"
#include "soundlib/stream_sound.h"
#include "soundlib/wave_reader.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "testing/mmio/mmio_testing.h"
#include "tests/support/offline_sound.h"
#include "tests/support/program_folder.h"
#include "tests/support/sound_device_fixture.h"
#include "tests/support/stream_sound_probe.h"
#include "tests/support/wave_builder.h"

namespace stream_test {

constexpr DWORD RATE = 44100;
constexpr DWORD BLOCK = 4;                       // 16-bit stereo
constexpr DWORD SEGMENT_FRAMES = 33072 / BLOCK;  // 8268
constexpr DWORD RING_FRAMES = 16 * SEGMENT_FRAMES;
constexpr DWORD PERIOD = 512;  // the mixer's period: renders end on its boundaries
constexpr DWORD TAIL = 512;    // a stopped voice's fade-out is over within this
// Frames rounded up to whole periods.
constexpr DWORD Periods(DWORD frames) { return (frames + PERIOD - 1) / PERIOD * PERIOD; }

constexpr long SILENT = -1;
constexpr long GARBAGE = -2;

// Frame i of a counting wave: left 1 + i % 30000, right 1 + i / 30000, so silence (0, 0) never
// looks like data.
// Written through a raw pointer: element by element through the vector, the sanitizer builds (no
// inlining) spent most of a stream test making its data.
inline wave_test::Bytes CountingData(DWORD frames) {
    wave_test::Bytes b(static_cast<size_t>(frames) * 4);
    uint8_t* p = b.data();
    for (DWORD i = 0; i < frames; ++i, p += 4) {
        const uint32_t l = 1 + i % 30000, r = 1 + i / 30000;
        p[0] = static_cast<uint8_t>(l);
        p[1] = static_cast<uint8_t>(l >> 8);
        p[2] = static_cast<uint8_t>(r);
        p[3] = static_cast<uint8_t>(r >> 8);
    }
    return b;
}
// A 44100 Hz 16-bit stereo counting wave, with `extraBytes` of a partial frame after the last one.
inline wave_test::Bytes CountingWave(DWORD frames, DWORD extraBytes = 0) {
    wave_test::Bytes data = CountingData(frames);
    data.insert(data.end(), extraBytes, 0x7F);
    return wave_test::PcmWave(2, RATE, 16, data);
}

// Frame indices of interleaved output: SILENT for (0, 0), GARBAGE for anything a counting wave
// cannot give.
inline std::vector<long> Decode(const std::vector<int16_t>& s) {
    std::vector<long> out(s.size() / 2);
    for (size_t f = 0; f < out.size(); ++f) {
        const int l = s[2 * f], r = s[2 * f + 1];
        if (l == 0 && r == 0)
            out[f] = SILENT;
        else if (l < 1 || l > 30000 || r < 1)
            out[f] = GARBAGE;
        else
            out[f] = static_cast<long>(l - 1) + static_cast<long>(r - 1) * 30000;
    }
    return out;
}

// The first frame in [from, to) that is not index (first + k) mod dataFrames, or -1.
inline long FirstMismatch(const std::vector<long>& idx, size_t from, size_t to, long first, long dataFrames) {
    for (size_t f = from; f < to && f < idx.size(); ++f) {
        const long want = (first + static_cast<long>(f - from)) % dataFrames;
        if (idx[f] != want) return static_cast<long>(f);
    }
    return -1;
}
inline bool AllSilent(const std::vector<long>& idx, size_t from, size_t to) {
    for (size_t f = from; f < to && f < idx.size(); ++f)
        if (idx[f] != SILENT) return false;
    return true;
}

// The device of the sounds' fixture; the streams' events and workers are counted, to check that
// none outlives its stream.
class StreamSoundTest : public test_support::SoundDeviceTest {
protected:
    StreamSoundTest() : SoundDeviceTest("stream_sound") {}

    void SetUp() override {
        m_nLiveObjects = kernel_test::LiveObjectCount();
        SoundDeviceTest::SetUp();
    }

    void TearDown() override {
        m_streams.clear();
        SoundDeviceTest::TearDown();
        // Every event and worker of the streams is gone with them.
        EXPECT_EQ(m_nLiveObjects, kernel_test::LiveObjectCount());
    }

    void WriteWave(const wave_test::Bytes& bytes) {
        FILE* f = fopen((m_strDir + "/sound/stream.wav").c_str(), "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), f));
        fclose(f);
    }

    StreamSound* MakeStream() {
        m_streams.emplace_back(new StreamSound(m_pDevice, "sound\\stream.wav"));
        return m_streams.back().get();
    }
    void Destroy(StreamSound* p) {
        for (auto& u : m_streams)
            if (u.get() == p) u.reset();
    }
    // A created stream of a counting wave, looping as asked.
    StreamSound* CountingStream(DWORD frames, BOOL bLoop, DWORD extraBytes = 0) {
        WriteWave(CountingWave(frames, extraBytes));
        StreamSound* p = MakeStream();
        EXPECT_EQ(S_OK, p->Create());
        p->SetLoop(bLoop);
        return p;
    }
    // Starts from the beginning at full volume, centred, no fade.
    static HRESULT PlayPlain(StreamSound* p) { return p->Play(0, 0, 0, 0xFFFFFFFF, 0, 0); }

    // Waits until the stream's worker has handled every signalled notification.
    static void Drain(StreamSound* p) {
        ASSERT_TRUE(kernel_test::WaitUntilBlocked(StreamSoundProbe(p).Thread()));
    }

    // Renders `frames` (a multiple of PERIOD) in pieces shorter than one segment. Each piece is
    // rendered with the stream's lock held, so the worker reads the cursor only after the piece:
    // every refill and played total is the same on every run.
    std::vector<int16_t> Render(DWORD frames, StreamSound* p) {
        std::vector<int16_t> out;
        out.reserve(static_cast<size_t>(frames) * 2);
        while (frames > 0) {
            const DWORD n = std::min<DWORD>(frames, 16 * PERIOD);
            StreamSoundProbe probe(p);
            EnterCriticalSection(probe.Lock());
            std::vector<int16_t> piece = test_support::RenderS16(m_pDS, n);
            LeaveCriticalSection(probe.Lock());
            Drain(p);
            out.insert(out.end(), piece.begin(), piece.end());
            frames -= n;
        }
        return out;
    }
    std::vector<long> RenderIdx(DWORD frames, StreamSound* p) { return Decode(Render(frames, p)); }
    // Renders period by period until the worker has stopped the stream (or `limit` frames), adding
    // the frames to *idx; returns the frames rendered by the time the stop was seen.
    DWORD RenderUntilStopped(StreamSound* p, std::vector<long>* idx, DWORD limit) {
        DWORD n = 0;
        while (n < limit && StreamSoundProbe(p).State() != STREAM_STOPPED) {
            const std::vector<long> piece = RenderIdx(PERIOD, p);
            idx->insert(idx->end(), piece.begin(), piece.end());
            n += PERIOD;
        }
        return n;
    }

    bool Reported(const std::string& text) {
        std::vector<std::string> r = Reports();
        return std::find(r.begin(), r.end(), text) != r.end();
    }
    // The advance and the total of every "Progress:%x total %x\n" line, in order.
    std::vector<std::pair<DWORD, DWORD>> ProgressLines() {
        std::vector<std::pair<DWORD, DWORD>> out;
        for (const std::string& r : Reports()) {
            unsigned int advance = 0, total = 0;
            if (std::sscanf(r.c_str(), "Progress:%x total %x", &advance, &total) == 2)
                out.emplace_back(advance, total);
        }
        return out;
    }
    // The reports that are not the worker's trace lines.
    std::vector<std::string> Failures() {
        std::vector<std::string> out;
        for (const std::string& r : Reports())
            if (r.rfind("Notify:", 0) != 0 && r.rfind("Progress:", 0) != 0) out.push_back(r);
        return out;
    }

    static LONG BufferVolume(StreamSound* p) {
        LONG l = 12345;
        EXPECT_EQ(DS_OK, StreamSoundProbe(p).Buffer()->GetVolume(&l));
        return l;
    }
    static bool BufferPlaying(StreamSound* p) {
        DWORD dw = 0;
        EXPECT_EQ(DS_OK, StreamSoundProbe(p).Buffer()->GetStatus(&dw));
        return (dw & DSBSTATUS_PLAYING) != 0;
    }
    static DWORD BufferPosition(StreamSound* p) {
        DWORD dw = 0xDEAD;
        EXPECT_EQ(DS_OK, StreamSoundProbe(p).Buffer()->GetCurrentPosition(&dw, nullptr));
        return dw;
    }
    // The ring's bytes as they stand.
    static wave_test::Bytes RingBytes(StreamSound* p) {
        StreamSoundProbe probe(p);
        return probe.Locked([&] {
            LPVOID pv = nullptr;
            DWORD dw = 0;
            wave_test::Bytes b;
            if (SUCCEEDED(probe.Buffer()->Lock(0, probe.BufferSize(), &pv, &dw, nullptr, nullptr, 0))) {
                b.assign(static_cast<BYTE*>(pv), static_cast<BYTE*>(pv) + dw);
                probe.Buffer()->Unlock(pv, dw, nullptr, 0);
            }
            return b;
        });
    }

    std::vector<std::unique_ptr<StreamSound>> m_streams;
    int m_nLiveObjects = 0;
};

}  // namespace stream_test
