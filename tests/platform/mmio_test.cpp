// Tests of the buffered RIFF file functions: chunk searches and their bounds, positions and seeks,
// the buffer hand-over of GetInfo/Advance/SetInfo in both buffer kinds, opening, and the fault seam.
#include "platform/mmio/mmio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/mmio/mmio_testing.h"
#include "tests/support/wave_builder.h"

using namespace wave_test;

namespace {

const FOURCC FCC_DATA = mmioFOURCC('d', 'a', 't', 'a');
const FOURCC FCC_FMT = mmioFOURCC('f', 'm', 't', ' ');
const FOURCC FCC_WAVE = mmioFOURCC('W', 'A', 'V', 'E');

class MmioTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_h != nullptr) mmioClose(m_h, 0);
    }
    HMMIO OpenBytes(const Bytes& bytes) {
        m_files.emplace_back(bytes);
        m_h = mmioOpenA(m_files.back().c_str(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
        EXPECT_NE(m_h, nullptr);
        return m_h;
    }
    LONG Tell() { return mmioSeek(m_h, 0, SEEK_CUR); }

    std::vector<TempFile> m_files;
    HMMIO m_h = nullptr;
};

// Descends into the RIFF chunk, then searches for `id` inside it.
MMRESULT FindInRiff(HMMIO h, FOURCC id, MMCKINFO* pRiff, MMCKINFO* pFound) {
    if (mmioDescend(h, pRiff, nullptr, 0) != 0) return 1;
    pFound->ckid = id;
    return mmioDescend(h, pFound, pRiff, MMIO_FINDCHUNK);
}

struct FindCase {
    const char* name;
    Bytes file;
    bool found;
    DWORD cksize;        // when found
    DWORD dwDataOffset;  // when found; also the position afterwards
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class MmioFindTest : public MmioTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(MmioFindTest, FindsDataChunkWithinRiffAndFile) {
    const FindCase& c = GetParam();
    HMMIO h = OpenBytes(c.file);
    MMCKINFO riff{}, ck{};
    const LONG startOfSearch = 12;
    const MMRESULT mr = FindInRiff(h, FCC_DATA, &riff, &ck);
    if (!c.found) {
        EXPECT_NE(mr, 0u);
        EXPECT_EQ(Tell(), startOfSearch) << "a failed search leaves the position where it started";
        return;
    }
    ASSERT_EQ(mr, 0u);
    EXPECT_EQ(ck.ckid, FCC_DATA);
    EXPECT_EQ(ck.cksize, c.cksize);
    EXPECT_EQ(ck.dwDataOffset, c.dwDataOffset);
    EXPECT_EQ(Tell(), static_cast<LONG>(c.dwDataOffset));
}

Bytes TrailingChunkAfterRiff() {
    // The RIFF chunk declares only its first sub-chunk; a "data" chunk follows outside it.
    Bytes b = WaveBuilder().Chunk("junk", Pattern(6)).RiffSize(4 + 14).Build();
    PutId(b, "data");
    PutU32(b, 4);
    PutU32(b, 0x01020304);
    return b;
}

Bytes HeaderStraddlingRiffEnd() {
    // The RIFF size ends 4 bytes into the "data" header.
    return WaveBuilder().Chunk("junk", Pattern(2)).Data(Pattern(8)).RiffSize(4 + 10 + 4).Build();
}

Bytes CutHeader() {
    Bytes b = WaveBuilder().Chunk("junk", Pattern(2)).Data(Pattern(8)).Build();
    b.resize(12 + 10 + 6);  // the file ends inside the "data" header
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MmioFindTest,
    ::testing::Values(
        FindCase{"first", WaveBuilder().Data(Pattern(10)).Build(), true, 10, 20},
        FindCase{"after_odd_chunk_and_its_pad",
                 WaveBuilder().Chunk("junk", Pattern(3)).Data(Pattern(5)).Build(), true, 5, 12 + 8 + 4 + 8},
        FindCase{"after_list_and_fmt",
                 WaveBuilder().List("INFO", Pattern(7)).FmtPcm(2, 44100, 16).Data(Pattern(4)).Build(), true,
                 4, 12 + (8 + 12) + (8 + 16) + 8},
        FindCase{"declared_past_end_of_file",
                 WaveBuilder().Data(Pattern(4), {.declaredSize = 1000000}).Build(), true, 1000000, 20},
        FindCase{
            "skipped_chunk_runs_past_file",
            WaveBuilder().Chunk("junk", Pattern(4), {.declaredSize = 0xFFFFFFFF}).Data(Pattern(4)).Build(),
            false, 0, 0},
        FindCase{"outside_riff_size", TrailingChunkAfterRiff(), false, 0, 0},
        FindCase{"header_straddles_riff_end", HeaderStraddlingRiffEnd(), false, 0, 0},
        FindCase{"header_cut_by_end_of_file", CutHeader(), false, 0, 0},
        FindCase{"none", WaveBuilder().FmtPcm(1, 8000, 8).Build(), false, 0, 0}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

TEST_F(MmioTest, DescendAtPositionReadsFormTypeOfRiffAndList) {
    HMMIO h = OpenBytes(WaveBuilder().List("INFO", Pattern(3)).Build());
    MMCKINFO riff{}, list{};
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), 0u);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, FCC_WAVE);
    EXPECT_EQ(riff.dwDataOffset, 8u);
    EXPECT_EQ(riff.cksize, 4u + 8 + 7 + 1);
    EXPECT_EQ(Tell(), 12);
    ASSERT_EQ(mmioDescend(h, &list, &riff, 0), 0u);
    EXPECT_EQ(list.fccType, mmioFOURCC('I', 'N', 'F', 'O'));
    EXPECT_EQ(list.dwDataOffset, 20u);
    EXPECT_EQ(Tell(), 24);
    // Ascending skips the pad byte of the odd-sized LIST and stands at the end of the RIFF data.
    ASSERT_EQ(mmioAscend(h, &list, 0), 0u);
    EXPECT_EQ(Tell(), 28);
    MMCKINFO next{};
    EXPECT_NE(mmioDescend(h, &next, &riff, 0), 0u) << "nothing follows inside the RIFF chunk";
}

TEST_F(MmioTest, DescendFailsOnFilesTooShortForAHeader) {
    for (const Bytes& b :
         {Bytes{}, Bytes{'R', 'I', 'F', 'F', 4, 0, 0}, Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}}) {
        HMMIO h = OpenBytes(b);
        MMCKINFO ck{};
        EXPECT_NE(mmioDescend(h, &ck, nullptr, 0), 0u) << b.size() << " bytes";
        mmioClose(h, 0);
        m_h = nullptr;
    }
    MMCKINFO ck{};
    EXPECT_NE(mmioDescend(nullptr, &ck, nullptr, 0), 0u);
}

TEST_F(MmioTest, AscendPastFourGigabytesFailsWithoutMoving) {
    HMMIO h = OpenBytes(WaveBuilder().Data(Pattern(4)).Build());
    MMCKINFO ck{.ckid = FCC_DATA, .cksize = 0xFFFFFFFF, .fccType = 0, .dwDataOffset = 0x100, .dwFlags = 0};
    EXPECT_NE(mmioAscend(h, &ck, 0), 0u);
    EXPECT_EQ(Tell(), 0);
    ck.dwDataOffset = 0;
    ck.cksize = 0xFFFFFFFD;  // odd: with its pad byte the end is 0xFFFFFFFE, the last valid position
    EXPECT_EQ(mmioAscend(h, &ck, 0), 0u);
    EXPECT_EQ(static_cast<DWORD>(Tell()), 0xFFFFFFFEu);
}

TEST_F(MmioTest, SeeksTakeUnsignedOffsetsAndOnlyMinusOneFails) {
    HMMIO h = OpenBytes(Pattern(100));
    struct {
        DWORD offset;
        int origin;
        LONG expect;
    } steps[] = {
        {40, SEEK_SET, 40},
        {10, SEEK_CUR, 50},
        {0x80000000u, SEEK_SET, static_cast<LONG>(0x80000000u)},  // beyond 2 GiB: valid, though negative
        {0x7FFFFFFEu, SEEK_CUR, static_cast<LONG>(0xFFFFFFFEu)},
        {1, SEEK_CUR, -1},  // 0xFFFFFFFF is not a position
        {0xFFFFFFFFu, SEEK_SET, -1},
        {static_cast<DWORD>(-10), SEEK_END, 90},
        {static_cast<DWORD>(-101), SEEK_END, -1},
        {0, 7, -1},
    };
    LONG pos = 0;
    for (const auto& s : steps) {
        const LONG r = mmioSeek(h, static_cast<LONG>(s.offset), s.origin);
        EXPECT_EQ(r, s.expect) << s.offset << " from " << s.origin;
        if (r != -1) pos = r;
        EXPECT_EQ(Tell(), pos) << "a failed seek does not move";
    }
    // Past the end of the file, reads find the end.
    char buf[4];
    ASSERT_EQ(mmioSeek(h, 200, SEEK_SET), 200);
    EXPECT_EQ(mmioRead(h, buf, 4), 0);
    ASSERT_EQ(mmioSeek(h, 98, SEEK_SET), 98);
    EXPECT_EQ(mmioRead(h, buf, 4), 2);
    EXPECT_EQ(mmioRead(h, buf, -1), -1);
    EXPECT_EQ(mmioRead(h, nullptr, 1), -1);
}

struct BufferKind {
    const char* name;
    size_t window;
    bool mapped;
};
void PrintTo(const BufferKind& c, std::ostream* os) { *os << c.name; }

class MmioBufferTest : public MmioTest, public ::testing::WithParamInterface<BufferKind> {
protected:
    void SetUp() override { mmio_test::SetBuffer(GetParam().window, GetParam().mapped); }
};

// Consumes the buffer directly as the wave reader does, with reads and seeks in between, and checks
// every byte and position against the file.
TEST_P(MmioBufferTest, BufferHandOverDeliversTheFileInOrder) {
    const Bytes file = Pattern(5000, 3);
    HMMIO h = OpenBytes(file);
    Bytes got;
    char head[10];
    ASSERT_EQ(mmioRead(h, head, 10), 10);
    got.insert(got.end(), head, head + 10);
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(h, &info, 0), 0u);
    size_t take = 1;
    while (got.size() < 4000) {
        if (info.pchNext == info.pchEndRead) {
            ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), 0u);
            ASSERT_NE(info.pchNext, info.pchEndRead) << "at " << got.size();
            EXPECT_EQ(static_cast<size_t>(info.lBufOffset), got.size());
        }
        const size_t n =
            std::min<size_t>({take, static_cast<size_t>(info.pchEndRead - info.pchNext), 4000 - got.size()});
        got.insert(got.end(), info.pchNext, info.pchNext + n);
        info.pchNext += n;
        take = take * 3 % 997 + 1;
    }
    ASSERT_EQ(mmioSetInfo(h, &info, 0), 0u);
    EXPECT_EQ(Tell(), 4000) << "the position reflects the bytes consumed";
    // mmioRead continues where the direct reads stopped, across buffer refills.
    Bytes rest(1200);
    EXPECT_EQ(mmioRead(h, reinterpret_cast<char*>(rest.data()), 1200), 1000);
    got.insert(got.end(), rest.begin(), rest.begin() + 1000);
    EXPECT_EQ(got, file);
    // At the end, a refill succeeds and brings nothing.
    ASSERT_EQ(mmioGetInfo(h, &info, 0), 0u);
    info.pchNext = info.pchEndRead;
    ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), 0u);
    EXPECT_EQ(info.pchNext, info.pchEndRead);
    // Back to the start: the bytes are the same again.
    ASSERT_EQ(mmioSeek(h, 4321, SEEK_SET), 4321);
    ASSERT_EQ(mmioRead(h, head, 10), 10);
    EXPECT_EQ(Bytes(head, head + 10), Bytes(file.begin() + 4321, file.begin() + 4331));
}

TEST_P(MmioBufferTest, HandedBackPointerMustLieInTheBuffer) {
    HMMIO h = OpenBytes(Pattern(300));
    MMIOINFO info{};
    ASSERT_EQ(mmioAdvance(h, nullptr, MMIO_READ), 0u);
    ASSERT_EQ(mmioGetInfo(h, &info, 0), 0u);
    MMIOINFO bad = info;
    bad.pchNext = info.pchEndRead + 1;
    EXPECT_NE(mmioSetInfo(h, &bad, 0), 0u);
    EXPECT_NE(mmioAdvance(h, &bad, MMIO_READ), 0u);
    bad.pchNext = info.pchBuffer - 1;
    EXPECT_NE(mmioSetInfo(h, &bad, 0), 0u);
    EXPECT_NE(mmioAdvance(h, &info, MMIO_WRITE), 0u);
    EXPECT_EQ(Tell(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MmioBufferTest,
    ::testing::Values(BufferKind{"mapped_default", 0, true}, BufferKind{"mapped_7", 7, true},
                      BufferKind{"read_default", 0, false}, BufferKind{"read_64", 64, false}),
    [](const ::testing::TestParamInfo<BufferKind>& info) { return std::string(info.param.name); });

TEST_F(MmioTest, OpenTurnsBackslashesIntoSlashesAndRefusesWhatItCannotRead) {
    TempFile f(Pattern(16));
    std::string windowsPath = f.Path();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    HMMIO h = mmioOpenA(windowsPath.c_str(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    ASSERT_NE(h, nullptr);
    char b[16];
    EXPECT_EQ(mmioRead(h, b, 16), 16);
    mmioClose(h, 0);

    TempFile missing = TempFile::MissingPath();
    const std::string dir = missing.Path().substr(0, missing.Path().rfind('/'));
    // A FIFO with no writer: refused at once instead of waiting in open() for one.
    const std::string fifo = dir + "/fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct {
        const char* path;
        DWORD flags;
    } refused[] = {
        {missing.c_str(), MMIO_READ}, {dir.c_str(), MMIO_READ},    {nullptr, MMIO_READ},
        {f.c_str(), MMIO_WRITE},      {f.c_str(), MMIO_READWRITE}, {f.c_str(), MMIO_CREATE},
        {fifo.c_str(), MMIO_READ},
    };
    for (const auto& r : refused) {
        MMIOINFO info{};
        EXPECT_EQ(mmioOpenA(r.path, &info, r.flags), nullptr) << (r.path ? r.path : "null") << " " << r.flags;
        EXPECT_NE(info.wErrorRet, 0u);
    }
    EXPECT_NE(mmioClose(nullptr, 0), 0u);
    unlink(fifo.c_str());
}

// Whatever the file does under an open handle, reads give the bytes that are there: after it is
// truncated, a refill brings nothing (instead of faulting); grown, the bytes beyond the length at
// open are not read; rewritten in place, the new bytes come.
TEST_F(MmioTest, AFileChangedUnderTheBufferNeverFaults) {
    enum class Change { kTruncate, kGrow, kRewrite };
    const struct {
        const char* name;
        Change change;
        LONG expected;  // bytes the second read of 64 KiB delivers
        BYTE first;     // its first byte
    } cases[] = {
        {"truncated", Change::kTruncate, 0, 0},
        {"grown", Change::kGrow, 65536, static_cast<BYTE>((65536 % 251) * 7)},
        {"rewritten", Change::kRewrite, 65536, 0xAB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile f(Pattern(2 * 65536));
        mmio_test::SetBuffer(4096);
        HMMIO h = mmioOpenA(f.c_str(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
        ASSERT_NE(h, nullptr);
        std::vector<char> b(65536);
        ASSERT_EQ(mmioRead(h, b.data(), 65536), 65536);
        const int fd = open(f.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        if (c.change == Change::kTruncate) {
            ASSERT_EQ(ftruncate(fd, 100), 0);
        } else if (c.change == Change::kGrow) {
            ASSERT_EQ(ftruncate(fd, 4 * 65536), 0);
        } else {
            const std::vector<char> fresh(2 * 65536, static_cast<char>(0xAB));
            ASSERT_EQ(pwrite(fd, fresh.data(), fresh.size(), 0), static_cast<ssize_t>(fresh.size()));
        }
        close(fd);
        MMIOINFO info{};
        ASSERT_EQ(mmioGetInfo(h, &info, 0), 0u);
        ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), 0u);
        EXPECT_EQ(info.pchNext == info.pchEndRead, c.expected == 0);
        ASSERT_EQ(mmioSetInfo(h, &info, 0), 0u);
        EXPECT_EQ(mmioRead(h, b.data(), 65536), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(static_cast<BYTE>(b[0]), c.first);
        }
        EXPECT_EQ(mmioRead(h, b.data(), 65536), 0);  // nothing past the length at open
        mmioClose(h, 0);
        mmio_test::Reset();
    }
}

TEST_F(MmioTest, FaultSeamFailsAfterSkipForCount) {
    HMMIO h = OpenBytes(Pattern(64));
    char b[4];
    mmio_test::InjectFailure(mmio_test::Op::Read, 1, 2);
    const LONG expect[] = {4, -1, -1, 4};
    for (LONG e : expect) EXPECT_EQ(mmioRead(h, b, 4), e);
    EXPECT_EQ(Tell(), 8) << "failed reads move nothing";
    EXPECT_EQ(mmio_test::CallCount(mmio_test::Op::Read), 4);

    mmio_test::InjectFailure(mmio_test::Op::Seek, 0, -1);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), -1);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), -1);
    mmio_test::InjectFailure(mmio_test::Op::Seek, 0, 0);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), 0);

    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(h, &info, 0), 0u);
    mmio_test::InjectFailure(mmio_test::Op::Advance);
    EXPECT_NE(mmioAdvance(h, &info, MMIO_READ), 0u);
    EXPECT_EQ(mmioAdvance(h, &info, MMIO_READ), 0u);
}

TEST_F(MmioTest, SeamsIgnoreAnOperationOutsideTheList) {
    // An index past the table once wrote past it; now nothing is set and nothing else changes.
    // (Values the enumeration can hold: past the last operation, up to its widest bit pattern.)
    const auto count = static_cast<mmio_test::Op>(mmio_internal::OP_COUNT);
    const auto widest = static_cast<mmio_test::Op>(15);
    for (mmio_test::Op op : {count, widest}) {
        mmio_test::InjectFailure(op, 0, -1);
        mmio_test::LimitBytes(op, 0);
        mmio_test::StallCalls(op, 1000);
        mmio_test::SetHook(op, [] { ADD_FAILURE() << "hook of an unknown operation ran"; });
        EXPECT_EQ(mmio_test::CallCount(op), 0);
    }
    HMMIO h = OpenBytes(Pattern(16));
    char b[4];
    EXPECT_EQ(mmioRead(h, b, 4), 4);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
}

TEST_F(MmioTest, FaultSeamShortensReadsAndRefills) {
    HMMIO h = OpenBytes(Pattern(64));
    char b[16];
    mmio_test::LimitBytes(mmio_test::Op::Read, 5);
    EXPECT_EQ(mmioRead(h, b, 16), 5);
    mmio_test::LimitBytes(mmio_test::Op::Advance, 3);
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(h, &info, 0), 0u);
    ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), 0u);
    EXPECT_EQ(info.lBufOffset, 5) << "the refill starts at the position";
    EXPECT_EQ(info.pchEndRead - info.pchNext, 3);
    mmio_test::LimitBytes(mmio_test::Op::Advance, 0);
    info.pchNext = info.pchEndRead;
    ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), 0u);
    EXPECT_EQ(info.pchNext, info.pchEndRead) << "a refill that brings nothing, as at the end of the file";
}

// A stall lasts at least its time (the only bound a busy machine cannot break) and ends when set to 0.
TEST_F(MmioTest, StalledCallTakesAtLeastItsTimeAndStillWorks) {
    HMMIO h = OpenBytes(Pattern(64));
    char b[4];
    mmio_test::StallCalls(mmio_test::Op::Read, 30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mmioRead(h, b, 4), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    mmio_test::StallCalls(mmio_test::Op::Read, 0);
    EXPECT_EQ(mmioRead(h, b, 4), 4);
    EXPECT_EQ(Tell(), 8);
}

// A reader thread is held inside mmioAdvance by a hook until the test lets it go: no sleeping.
TEST_F(MmioTest, HookHoldsACallerInsideTheOperation) {
    HMMIO h = OpenBytes(Pattern(64));
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    mmio_test::SetHook(mmio_test::Op::Advance, [&] {
        std::unique_lock<std::mutex> lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    std::atomic<bool> done{false};
    std::thread reader([&] {
        mmioAdvance(h, nullptr, MMIO_READ);
        done = true;
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return inside; });
        EXPECT_FALSE(done.load());
        release = true;
        cv.notify_all();
    }
    reader.join();
    EXPECT_TRUE(done.load());
    mmio_test::SetHook(mmio_test::Op::Advance, {});
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(h, &info, 0), 0u);
    EXPECT_EQ(info.pchEndRead - info.pchNext, 64) << "the held call then did its work";
}

}  // namespace
