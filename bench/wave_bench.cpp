// Throughput of WaveReader::Read over a 256 MB 44100 Hz 16-bit stereo file in the page cache, in the
// stream's 33072-byte segments, beside plain read() (33072-byte and 1 MiB calls) and libsndfile's
// sf_read_raw (33072-byte calls, when built with it). Repetitions are interleaved; the program ends
// with the ratios of the means (on stderr when the output is JSON or CSV).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_defaults.h"
#include "bench/means_reporter.h"
#include "platform/debug/debug_report.h"
#include "soundlib/wave_reader.h"
#include "testing/debug/debug_testing.h"
#include "testing/mmio/mmio_testing.h"
#ifdef BEXARO_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

constexpr DWORD BENCH_SEGMENT = 33072;  // 3/16 s of 44100 Hz 16-bit stereo
constexpr size_t BENCH_DATA_BYTES = 256u << 20;
constexpr size_t BENCH_HEADER_BYTES = 44;

// The benchmark file: made once, read once so it sits in the page cache, removed at exit.
class BenchFile {
public:
    static const BenchFile& Get() {
        static BenchFile file;
        return file;
    }
    const std::string& Path() const { return m_strPath; }

private:
    BenchFile() {
        const char* dir = getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/bexaro-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            perror("wave_bench: mkstemp");
            exit(1);
        }
        m_strPath = name.data();
        std::vector<BYTE> block(1u << 20);
        // Header: RIFF, "fmt " (PCM, 2 channels, 44100 Hz, 16 bits), "data".
        auto put32 = [](BYTE* p, uint32_t v) {
            for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
        };
        BYTE header[BENCH_HEADER_BYTES] = {
            'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
            2,   0,   0,   0,   0, 0, 0, 0, 0,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
        put32(header + 4, static_cast<uint32_t>(BENCH_HEADER_BYTES - 8 + BENCH_DATA_BYTES));
        put32(header + 24, 44100);
        put32(header + 28, 44100 * 4);
        put32(header + 40, static_cast<uint32_t>(BENCH_DATA_BYTES));
        bool ok = write(fd, header, sizeof(header)) == static_cast<ssize_t>(sizeof(header));
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7 + (i >> 9));
        for (size_t done = 0; ok && done < BENCH_DATA_BYTES; done += block.size())
            ok = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
        // Read it all once: into the page cache.
        lseek(fd, 0, SEEK_SET);
        while (ok && read(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
        if (!ok) {
            fprintf(stderr, "wave_bench: cannot write %s\n", m_strPath.c_str());
            unlink(m_strPath.c_str());
            exit(1);
        }
    }
    ~BenchFile() { unlink(m_strPath.c_str()); }

    std::string m_strPath;
};

void ReadThroughWaveReader(benchmark::State& state, bool mapped) {
    if (mapped) mmio_test::SetBuffer(0, true);
    WaveReader reader;
    if (FAILED(reader.Open(BenchFile::Get().Path().c_str()))) {
        state.SkipWithError("Open failed");
        return;
    }
    std::vector<BYTE> segment(BENCH_SEGMENT);
    size_t total = 0;
    for (auto _ : state) {
        reader.ResetFile();
        DWORD got = 0;
        do {
            reader.Read(segment.data(), BENCH_SEGMENT, &got);
            total += got;
        } while (got == BENCH_SEGMENT);
        benchmark::DoNotOptimize(segment.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    mmio_test::Reset();
}

void BM_PosixRead(benchmark::State& state) {
    const size_t cbCall = static_cast<size_t>(state.range(0));
    const int fd = open(BenchFile::Get().Path().c_str(), O_RDONLY);
    std::vector<BYTE> buf(cbCall);
    size_t total = 0;
    for (auto _ : state) {
        lseek(fd, BENCH_HEADER_BYTES, SEEK_SET);
        size_t left = BENCH_DATA_BYTES;
        while (left > 0) {
            const ssize_t n = read(fd, buf.data(), std::min(cbCall, left));
            if (n <= 0) break;
            left -= static_cast<size_t>(n);
            total += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

#ifdef BEXARO_HAVE_SNDFILE
void BM_Libsndfile(benchmark::State& state) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(BenchFile::Get().Path().c_str(), SFM_READ, &info);
    if (sf == nullptr) {
        state.SkipWithError("sf_open failed");
        return;
    }
    std::vector<BYTE> segment(BENCH_SEGMENT);
    size_t total = 0;
    for (auto _ : state) {
        sf_seek(sf, 0, SEEK_SET);
        sf_count_t n;
        while ((n = sf_read_raw(sf, segment.data(), BENCH_SEGMENT)) > 0) total += static_cast<size_t>(n);
        benchmark::DoNotOptimize(segment.data());
        benchmark::ClobberMemory();
    }
    sf_close(sf);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_Libsndfile)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

// The reader as a program has it: the platform's own read() buffer.
void BM_WaveReader(benchmark::State& state) { ReadThroughWaveReader(state, false); }
// The same reader over a window sliding over a mapping of the file (tests only: a mapped file that
// shrinks under a read faults), for comparison.
void BM_WaveReader_Mapped(benchmark::State& state) { ReadThroughWaveReader(state, true); }

// Open and one pass per iteration.
void BM_WaveReader_FirstPass(benchmark::State& state) {
    std::vector<BYTE> segment(BENCH_SEGMENT);
    size_t total = 0;
    for (auto _ : state) {
        WaveReader reader;
        if (FAILED(reader.Open(BenchFile::Get().Path().c_str()))) {
            state.SkipWithError("Open failed");
            return;
        }
        DWORD got = 0;
        do {
            reader.Read(segment.data(), BENCH_SEGMENT, &got);
            total += got;
        } while (got == BENCH_SEGMENT);
        benchmark::DoNotOptimize(segment.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

BENCHMARK(BM_WaveReader)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveReader_FirstPass)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveReader_Mapped)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixRead)->Arg(BENCH_SEGMENT)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The ratios of the means of bytes_per_second.
void PrintRatios(const bench::MeansReporter& means) {
    const auto ratio = [&](const char* a, const char* b, const char* floor) {
        double x = 0.0, y = 0.0;
        if (means.MeanOf(a, "bytes_per_second", &x) && means.MeanOf(b, "bytes_per_second", &y) && y > 0)
            means.Print("ratio %s / %s = %.2f%s%s\n", a, b, x / y, *floor ? "  floor " : "", floor);
    };
    ratio("BM_WaveReader", "BM_Libsndfile", ">= 1.0");
    ratio("BM_WaveReader", "BM_PosixRead/1048576", ">= 0.8");
    ratio("BM_WaveReader", "BM_PosixRead/33072", "");
    ratio("BM_WaveReader_FirstPass", "BM_PosixRead/1048576", "");
    ratio("BM_WaveReader_Mapped", "BM_PosixRead/1048576", "");
}

}  // namespace

int main(int argc, char** argv) {
    debug_test::SetSink([](const std::string&) { return 0; });
    if (!bench::Initialize(argc, argv,
                           {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true", "--benchmark_counters_tabular=true"}))
        return 1;
    BenchFile::Get();
    bench::MeansReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
