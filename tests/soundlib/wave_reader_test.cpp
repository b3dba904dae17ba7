// Tests of WaveReader: the files it accepts and what it makes of them, every failure with its report
// texts in order, its result and the state it leaves, and reads and seeks through the data.
#include "soundlib/wave_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/debug/debug_report.h"
#include "testing/debug/debug_testing.h"
#include "testing/mmio/mmio_testing.h"
#include "testing/wave_reader/wave_reader_testing.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_cases.h"

using namespace wave_test;

namespace {

const WORD TAG_EXTENSIBLE = 0xFFFE;
const WORD TAG_FLOAT = 3;

// Gathers the report texts in the order they are emitted, so a test can compare a whole failure
// trail at once. TakeReports empties the list, so a comparison covers only what came since the one
// before it, and comparing with an empty vector proves that nothing was reported.
class WaveReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        debug_test::SetSink([this](const std::string& text) {
            // The sink and TakeReports share this lock, so a report arriving on another thread
            // cannot collide with the swap.
            std::lock_guard<std::mutex> lock(m_lock);
            m_reports.push_back(text);
            return 0;
        });
    }
    void TearDown() override {
        debug_test::Reset();  // the sink writes into this fixture
    }
    std::vector<std::string> TakeReports() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> r;
        r.swap(m_reports);
        return r;
    }
    // Opens `bytes` in `reader`, expecting success and no report.
    void OpenOk(WaveReader& reader, const TempFile& file) {
        // A failed ASSERT returns from this helper only and the calling test runs on. A test that
        // dereferences reader state afterwards therefore needs its own assertion on that state.
        ASSERT_EQ(reader.Open(file.c_str()), S_OK);
        ASSERT_EQ(TakeReports(), std::vector<std::string>{});
    }

    std::mutex m_lock;
    std::vector<std::string> m_reports;
};

// Requires n to be no larger than b.size(), or the start iterator would lie before the buffer.
// LastBytes(Pattern(40), 37) leaves out the first 3 bytes, which is what a reader gives after
// Seek(3).
Bytes LastBytes(const Bytes& b, size_t n) { return Bytes(b.end() - static_cast<std::ptrdiff_t>(n), b.end()); }

// ---- Files that open ------------------------------------------------------------------------------

using GoodCase = GoodWaveCase;

class WaveReaderGoodTest : public WaveReaderTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(WaveReaderGoodTest, OpensWithFormatAndDeliversExactlyTheData) {
    const GoodCase& c = GetParam();
    TempFile file(c.file);
    WaveReader reader;
    OpenOk(reader, file);
    ASSERT_NE(reader.m_pWaveformat, nullptr);
    EXPECT_EQ(FormatBlockOf(reader), c.formatBlock);
    EXPECT_EQ(reader.GetSize(), c.declaredSize);
    // Odd read sizes through small buffers of both kinds cross every refill boundary.
    for (const auto& [window, mapped] : {std::pair<size_t, bool>{0, true}, {5, true}, {3, false}}) {
        mmio_test::SetBuffer(window, mapped);
        // Opening again on the same reader puts the file under the buffer just set, and also
        // checks that a second Open replaces the first.
        ASSERT_EQ(reader.Open(file.c_str()), S_OK);
        // With a 5-byte window a 7-byte read cannot be served from one window, while 1-byte reads
        // drain each window exactly to its end before the next refill.
        for (DWORD chunk : {1u, 7u, 4096u}) {
            // The pass before has used up the remaining count, so without this rewind ReadAll
            // would return no bytes for the second and third chunk sizes.
            ASSERT_EQ(reader.ResetFile(), S_OK);
            EXPECT_EQ(ReadAll(reader, chunk), c.data) << "window " << window << " chunk " << chunk;
        }
    }
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, WaveReaderGoodTest, ::testing::ValuesIn(GoodWaveFiles()),
                         [](const ::testing::TestParamInfo<GoodCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Files and faults that make Open fail ---------------------------------------------------------

struct FailCase {
    // Also becomes the name of the generated test, so it has to be unique within the suite and
    // hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    Bytes file;
    std::function<void()> arrange;  // faults to install after the file is written; may be empty
    std::vector<std::string> reports;
    bool fileOpenAfter;  // true only for failures in ResetFile
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name; without it a
// failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

// The broken files, then the files that fail only with a fault injected.
std::vector<FailCase> FailCases() {
    std::vector<FailCase> cases;
    for (const BrokenWaveCase& c : BrokenWaveFiles())
        cases.push_back({c.name, c.file, {}, c.reports, c.fileOpenAfter});
    // The lambdas only describe the faults. This list is built before any test runs, so injecting
    // here would not be tied to the case it belongs to. The first three cases stop in ReadMMIO and
    // leave no file; the last stops in ResetFile, when the format is already read, so its file
    // stays open. A failed open is expected to surface as mmioDescend, the same trail a missing
    // file gives.
    const FailCase faults[] = {
        FailCase{"pcm_block_allocation", PcmWave(1, 8000, 8, Pattern(4)),
                 [] { wave_reader_test::InjectFailure(wave_reader_test::Op::AllocateFormat); },
                 InReadMMIO("m_pWaveformat"), false},
        FailCase{"non_pcm_block_allocation",
                 WaveBuilder().Fmt(FormatExBytes(TAG_FLOAT, 1, 8000, 32, {})).Data(Pattern(4)).Build(),
                 [] { wave_reader_test::InjectFailure(wave_reader_test::Op::AllocateFormat); },
                 InReadMMIO("new"), false},
        FailCase{"file_cannot_be_opened", PcmWave(1, 8000, 8, Pattern(4)),
                 [] { mmio_test::InjectFailure(mmio_test::Op::Open); }, InReadMMIO("mmioDescend"), false},
        FailCase{"seek_to_first_chunk_fails", PcmWave(1, 8000, 8, Pattern(4)),
                 [] { mmio_test::InjectFailure(mmio_test::Op::Seek); }, InResetFile("mmioSeek"), true}};
    cases.insert(cases.end(), std::begin(faults), std::end(faults));
    return cases;
}

class WaveReaderOpenFailTest : public WaveReaderTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(WaveReaderOpenFailTest, ReportsInnerThenOuterAndLeavesTheState) {
    const FailCase& c = GetParam();
    TempFile file(c.file);
    if (c.arrange) c.arrange();
    {
        // The inner scope destroys the reader before the last comparison, so a report made by its
        // destructor would be caught there.
        WaveReader reader;
        EXPECT_EQ(reader.Open(file.c_str()), E_FAIL);
        EXPECT_EQ(TakeReports(), c.reports);
        EXPECT_EQ(reader.GetSize(), 0u);
        EXPECT_EQ(reader.m_hFile != nullptr, c.fileOpenAfter);
        EXPECT_EQ(reader.m_pWaveformat != nullptr, c.fileOpenAfter)
            << "format block present only past ReadMMIO";
        // Faults are cleared first, so the results below come from the reader's own state and not
        // from an injected failure that is still armed.
        mmio_test::Reset();
        wave_reader_test::Reset();
        if (!c.fileOpenAfter) {
            BYTE b[4];
            // 77 is a marker: a reader without a file must refuse the call before it writes the
            // count. A read that fails on an open file differs, as the later tests expect it to
            // set the count to 0.
            DWORD got = 77;
            EXPECT_EQ(reader.ResetFile(), CO_E_NOTINITIALIZED);
            EXPECT_EQ(reader.Seek(0), CO_E_NOTINITIALIZED);
            EXPECT_EQ(reader.Read(b, 4, &got), CO_E_NOTINITIALIZED);
            EXPECT_EQ(got, 77u);
        }
        // Destroying the reader now closes nothing twice (ASan and the descriptor count would show).
    }
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, WaveReaderOpenFailTest, ::testing::ValuesIn(FailCases()),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WaveReaderTest, MissingFileAndNullName) {
    TempFile missing = TempFile::MissingPath();
    WaveReader reader;
    EXPECT_EQ(reader.Open(missing.c_str()), E_FAIL);
    EXPECT_EQ(TakeReports(), InReadMMIO("mmioDescend"));
    EXPECT_EQ(reader.m_hFile, nullptr);
    EXPECT_EQ(reader.m_pWaveformat, nullptr);
    // A null name is an argument error and is refused silently, whereas the missing file above
    // gives E_FAIL with a trail of reports.
    EXPECT_EQ(reader.Open(nullptr), E_INVALIDARG);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

// A failed Open after a good one keeps the recorded data size; the good file's handle is not leaked.
TEST_F(WaveReaderTest, ReopenClosesTheFirstFileAndKeepsSizeOnFailure) {
    TempFile good(PcmWave(2, 44100, 16, Pattern(64)));
    TempFile noData(WaveBuilder().FmtPcm(1, 8000, 8).Build());
    TempFile notWave(WaveBuilder().FormType("AVI ").Build());
    // POSIX open returns the lowest free descriptor, so the same number before and after means
    // nothing was left open below it. If 5 is free now and a leaked file keeps it, the probe at
    // the end gets 6 instead.
    const int fdBefore = open("/dev/null", O_RDONLY);
    close(fdBefore);
    WaveReader reader;
    OpenOk(reader, good);
    // The second Open of the same file has to close the handle of the first, or the descriptor
    // probe at the end would differ.
    OpenOk(reader, good);
    // This file has a format but no data chunk, so it fails only in ResetFile: the format block is
    // already the new one, while the size of 64 still belongs to the good file.
    EXPECT_EQ(reader.Open(noData.c_str()), E_FAIL);
    EXPECT_EQ(TakeReports(), InResetFile("mmioDescend"));
    EXPECT_EQ(reader.GetSize(), 64u);
    ASSERT_NE(reader.m_pWaveformat, nullptr);
    EXPECT_EQ(reader.m_pWaveformat->nChannels, 1) << "the new file's format";
    // A failure in ReadMMIO leaves m_hFile null, so the reader holds no descriptor when the probe
    // runs, although it is still alive.
    EXPECT_EQ(reader.Open(notWave.c_str()), E_FAIL);
    EXPECT_EQ(TakeReports(), InReadMMIO("mmioFOURCC"));
    EXPECT_EQ(reader.GetSize(), 64u);
    EXPECT_EQ(reader.m_hFile, nullptr);
    const int fdAfter = open("/dev/null", O_RDONLY);
    close(fdAfter);
    EXPECT_EQ(fdAfter, fdBefore) << "every descriptor opened was closed";
}

// ---- Reads --------------------------------------------------------------------------------------

TEST_F(WaveReaderTest, ReadsClampToTheRemainingCount) {
    TempFile file(PcmWave(1, 8000, 8, Pattern(10)));
    WaveReader reader;
    OpenOk(reader, file);
    BYTE buf[16] = {};
    DWORD got = 99;
    struct {
        DWORD ask;
        // Ten bytes are traced through: asking 0 changes nothing, 3 leaves 7, and 100 is cut to
        // those 7. After that 5 gives 0 bytes and still S_OK, so the end of the data is recognised
        // by the count and not by the result.
        DWORD expect;
    } steps[] = {{0, 0}, {3, 3}, {100, 7}, {5, 0}, {0, 0}};
    DWORD offset = 0;
    for (const auto& s : steps) {
        ASSERT_EQ(reader.Read(buf, s.ask, &got), S_OK);
        EXPECT_EQ(got, s.expect) << "asked " << s.ask;
        const Bytes data = Pattern(10);
        EXPECT_EQ(Bytes(buf, buf + got), Bytes(data.begin() + offset, data.begin() + offset + got));
        offset += got;
    }
    ASSERT_EQ(reader.ResetFile(), S_OK);
    EXPECT_EQ(reader.Read(buf, 4, nullptr), S_OK) << "a null count pointer is fine";
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(Pattern(4)));
    got = 1234;
    // The destination is checked before anything is written, so the marker 1234 survives.
    EXPECT_EQ(reader.Read(nullptr, 4, &got), E_INVALIDARG);
    EXPECT_EQ(got, 1234u);
    EXPECT_EQ(reader.GetSize(), 10u) << "reads do not change the size";
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

// Data goes through the I/O buffer, refilled only when it is empty: one refill per window of data.
TEST_F(WaveReaderTest, ReadRefillsOnlyAnEmptyBuffer) {
    const DWORD cbWindow = 16;
    mmio_test::SetBuffer(cbWindow, true);
    TempFile file(PcmWave(1, 8000, 8, Pattern(100)));
    WaveReader reader;
    OpenOk(reader, file);
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(reader.m_hFile, &info, 0), 0u);
    // The bytes that opening has already brought into the buffer. Read can hand these out without
    // a refill, so they are taken off the expected number of advances.
    const DWORD cbBuffered = static_cast<DWORD>(info.pchEndRead - info.pchNext);
    // Taken after the open, so that advances made while opening are not counted as refills by
    // Read.
    const int advancesBefore = mmio_test::CallCount(mmio_test::Op::Advance);
    BYTE buf[100];
    DWORD got = 0;
    ASSERT_EQ(reader.Read(buf, 100, &got), S_OK);
    EXPECT_EQ(Bytes(buf, buf + got), Pattern(100));
    // The division rounds up, since a last partial window still costs one refill. With 4 bytes
    // buffered, 96 remain and (96 + 15) / 16 gives 6; with none buffered, (100 + 15) / 16 gives 7.
    EXPECT_EQ(mmio_test::CallCount(mmio_test::Op::Advance) - advancesBefore,
              static_cast<int>((100 - cbBuffered + cbWindow - 1) / cbWindow));
}

TEST_F(WaveReaderTest, DataDeclaredPastEndOfFileFailsAtTheEnd) {
    for (bool mapped : {true, false}) {
        mmio_test::SetBuffer(mapped ? 0 : 8, mapped);
        TempFile file(WaveBuilder().FmtPcm(1, 8000, 8).Data(Pattern(20), {.declaredSize = 50}).Build());
        WaveReader reader;
        OpenOk(reader, file);
        EXPECT_EQ(reader.GetSize(), 50u);
        BYTE buf[64] = {};
        DWORD got = 5;
        DWORD copied = 9;
        EXPECT_FALSE(reader.EndedEarly(&copied));
        EXPECT_EQ(reader.Read(buf, 15, &got), S_OK);
        EXPECT_EQ(got, 15u);
        EXPECT_FALSE(reader.EndedEarly(&copied));
        EXPECT_EQ(copied, 0u);
        // After the first read 35 of the declared 50 bytes remain, so 30 is not clamped, yet the
        // file holds only 5 more. Those 5 are copied, the next refill brings nothing, and the read
        // fails with a count of 0; EndedEarly is then the way to learn of the 5.
        EXPECT_EQ(reader.Read(buf, 30, &got), E_FAIL);
        EXPECT_EQ(TakeReports(), std::vector<std::string>{"mmioinfo.pchNext"});
        EXPECT_EQ(got, 0u);
        EXPECT_TRUE(reader.EndedEarly(&copied)) << "the failure tells the early end apart";
        EXPECT_EQ(copied, 5u) << "the bytes the file held";
        EXPECT_TRUE(reader.EndedEarly(nullptr));
        EXPECT_EQ(Bytes(buf, buf + 5), LastBytes(Pattern(20), 5))
            << "the bytes before the end are in the caller's memory";
        EXPECT_EQ(reader.m_ckDataChunk.cksize, 5u) << "lowered by the whole request";
        // The rewind restores both the position and the remaining count. Reading exactly the 20
        // bytes present then succeeds, because the missing part is never needed.
        ASSERT_EQ(reader.ResetFile(), S_OK);
        EXPECT_EQ(reader.Read(buf, 20, &got), S_OK);
        EXPECT_EQ(Bytes(buf, buf + 20), Pattern(20));
        EXPECT_FALSE(reader.EndedEarly(&copied)) << "each Read says it afresh";
    }
}

struct ReadFaultCase {
    const char* name;
    std::function<void()> arrange;
    // The one report expected. The test body also selects its expectations by this text, so
    // changing a string here means changing the comparisons there.
    const char* report;
};
void PrintTo(const ReadFaultCase& c, std::ostream* os) { *os << c.name; }

class WaveReaderReadFaultTest : public WaveReaderTest, public ::testing::WithParamInterface<ReadFaultCase> {};

TEST_P(WaveReaderReadFaultTest, ReportsAndLowersTheRemainingCount) {
    mmio_test::SetBuffer(8, true);
    TempFile file(PcmWave(1, 8000, 8, Pattern(40)));
    WaveReader reader;
    OpenOk(reader, file);
    // Armed only after the file is open, so the fault strikes Read and not the opening. The
    // request of 30 bytes exceeds the 8-byte window, so Read cannot finish without advancing.
    GetParam().arrange();
    BYTE buf[32];
    DWORD got = 9;
    EXPECT_EQ(reader.Read(buf, 30, &got), E_FAIL);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{GetParam().report});
    EXPECT_EQ(got, 0u);
    // Read fetches the buffer state before it lowers the count, so a mmioGetInfo failure leaves
    // all 40. The later failures find the count already lowered by the whole request, 40 - 30 =
    // 10. The std::string makes this a comparison of text rather than of pointers.
    EXPECT_EQ(reader.m_ckDataChunk.cksize, GetParam().report == std::string("mmioGetInfo") ? 40u : 10u);
    // Only a refill that brings nothing is the file's early end (here before any byte was copied).
    DWORD copied = 99;
    EXPECT_EQ(reader.EndedEarly(&copied), GetParam().report == std::string("mmioinfo.pchNext"));
    EXPECT_EQ(copied, 0u);
    mmio_test::Reset();
    // Seek rewinds before it moves, so the count lost to the failed read comes back and 40 - 3 =
    // 37 bytes follow.
    ASSERT_EQ(reader.Seek(3), S_OK);
    EXPECT_EQ(ReadAll(reader, 11), LastBytes(Pattern(40), 37)) << "a rewind recovers";
}

// The second argument of InjectFailure is the number of calls let through first. The advance case
// therefore passes one refill and fails on the next, and still must not be taken for an early end
// of the file.
INSTANTIATE_TEST_SUITE_P(
    Faults, WaveReaderReadFaultTest,
    ::testing::Values(
        ReadFaultCase{"get_info", [] { mmio_test::InjectFailure(mmio_test::Op::GetInfo); }, "mmioGetInfo"},
        ReadFaultCase{"advance", [] { mmio_test::InjectFailure(mmio_test::Op::Advance, 1); }, "mmioAdvance"},
        ReadFaultCase{"refill_brings_nothing", [] { mmio_test::LimitBytes(mmio_test::Op::Advance, 0); },
                      "mmioinfo.pchNext"},
        ReadFaultCase{"set_info", [] { mmio_test::InjectFailure(mmio_test::Op::SetInfo); }, "mmioSetInfo"}),
    [](const ::testing::TestParamInfo<ReadFaultCase>& info) { return std::string(info.param.name); });

// ---- Seeks, rewinds and closing -------------------------------------------------------------------

TEST_F(WaveReaderTest, SeekThenReadStartsAtTheOffset) {
    const Bytes data = Pattern(300, 5);
    TempFile file(WaveBuilder().List("INFO", Pattern(11)).FmtPcm(2, 44100, 16).Data(data).Build());
    mmio_test::SetBuffer(16, true);
    WaveReader reader;
    OpenOk(reader, file);
    // Offsets count from the start of the data, not from the current position, so the order does
    // not matter. 17 lies beyond one 16-byte window; 300 is the exact end and 310 is past it, and
    // both succeed with nothing left to read.
    for (DWORD n : {0u, 1u, 17u, 299u, 300u, 310u}) {
        ASSERT_EQ(reader.Seek(n), S_OK);
        // The clamp keeps the iterator valid for 310, where the expected data is empty.
        const Bytes expect(data.begin() + std::min<size_t>(n, data.size()), data.end());
        EXPECT_EQ(ReadAll(reader, 13), expect) << "seek " << n;
    }
    EXPECT_EQ(reader.GetSize(), 300u);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

struct SeekFaultCase {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> reports;
};
void PrintTo(const SeekFaultCase& c, std::ostream* os) { *os << c.name; }

class WaveReaderSeekFaultTest : public WaveReaderTest, public ::testing::WithParamInterface<SeekFaultCase> {};

TEST_P(WaveReaderSeekFaultTest, ReportsTheFailedStep) {
    TempFile file(PcmWave(1, 8000, 8, Pattern(40)));
    WaveReader reader;
    OpenOk(reader, file);
    GetParam().arrange();
    EXPECT_EQ(reader.Seek(4), E_FAIL);
    EXPECT_EQ(TakeReports(), GetParam().reports);
    // A failed seek does not close the file, so the caller can still rewind or read.
    EXPECT_NE(reader.m_hFile, nullptr);
}

// A fault during the rewind gives two reports, the inner step and then ResetFile from Seek. In the
// last case the rewind's own seek is let through and the relative move fails, so only mmioSeek is
// reported.
INSTANTIATE_TEST_SUITE_P(
    Faults, WaveReaderSeekFaultTest,
    ::testing::Values(SeekFaultCase{"rewind_seek",
                                    [] { mmio_test::InjectFailure(mmio_test::Op::Seek); },
                                    {"mmioSeek", "ResetFile"}},
                      SeekFaultCase{"rewind_descend",
                                    [] { mmio_test::InjectFailure(mmio_test::Op::Descend); },
                                    {"mmioDescend", "ResetFile"}},
                      SeekFaultCase{"relative_seek",
                                    [] { mmio_test::InjectFailure(mmio_test::Op::Seek, 1); },
                                    {"mmioSeek"}}),
    [](const ::testing::TestParamInfo<SeekFaultCase>& info) { return std::string(info.param.name); });

// A rewind that fails leaves the file where it stood, remaining count included, so that reading on
// gives the data that follows what was delivered; never the chunks before the data (an odd-sized LIST
// chunk here), which is where the search for the data chunk starts.
struct RewindFaultCase {
    const char* name;
    std::function<void()> arrange;
    bool bSeek;  // through Seek(5), else ResetFile
    std::vector<std::string> reports;
};
void PrintTo(const RewindFaultCase& c, std::ostream* os) { *os << c.name; }

class WaveReaderRewindFaultTest : public WaveReaderTest,
                                  public ::testing::WithParamInterface<RewindFaultCase> {};

TEST_P(WaveReaderRewindFaultTest, LeavesTheFileWhereItStood) {
    const Bytes data = Pattern(40, 3);
    TempFile file(WaveBuilder().List("INFO", Pattern(11)).FmtPcm(1, 8000, 8).Data(data).Build());
    mmio_test::SetBuffer(16, true);
    WaveReader reader;
    OpenOk(reader, file);
    BYTE head[13];
    DWORD got = 0;
    // Reading 13 of the 40 bytes first gives the reader a position worth keeping: 27 bytes remain,
    // and a failed rewind must leave exactly those.
    ASSERT_EQ(reader.Read(head, sizeof head, &got), S_OK);
    ASSERT_EQ(got, 13u);

    GetParam().arrange();
    // Seek(5) has to rewind before it can apply the offset, so a failed rewind must not leave the
    // 5 applied either.
    EXPECT_EQ(GetParam().bSeek ? reader.Seek(5) : reader.ResetFile(), E_FAIL);
    EXPECT_EQ(TakeReports(), GetParam().reports);
    EXPECT_EQ(reader.m_ckDataChunk.cksize, 27u);
    // With the faults gone, the bytes read next show where the file really stands; the count alone
    // would not reveal a wrong position.
    mmio_test::Reset();
    EXPECT_EQ(ReadAll(reader, 7), LastBytes(data, 27));
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

// In the descend cases the seek to the chunks has already moved the file when the fault strikes,
// so the reader must seek back. In the seek cases the move itself is what fails.
INSTANTIATE_TEST_SUITE_P(
    Faults, WaveReaderRewindFaultTest,
    ::testing::Values(RewindFaultCase{"reset_seek",
                                      [] { mmio_test::InjectFailure(mmio_test::Op::Seek); },
                                      false,
                                      {"mmioSeek"}},
                      RewindFaultCase{"reset_descend",
                                      [] { mmio_test::InjectFailure(mmio_test::Op::Descend); },
                                      false,
                                      {"mmioDescend"}},
                      RewindFaultCase{"seek_rewind_seek",
                                      [] { mmio_test::InjectFailure(mmio_test::Op::Seek); },
                                      true,
                                      {"mmioSeek", "ResetFile"}},
                      RewindFaultCase{"seek_rewind_descend",
                                      [] { mmio_test::InjectFailure(mmio_test::Op::Descend); },
                                      true,
                                      {"mmioDescend", "ResetFile"}}),
    [](const ::testing::TestParamInfo<RewindFaultCase>& info) { return std::string(info.param.name); });

// When the old position cannot be reached either, nothing is left to read; a later rewind recovers.
TEST_F(WaveReaderTest, ARewindThatCannotGoBackLeavesNothingToRead) {
    const Bytes data = Pattern(40, 3);
    TempFile file(WaveBuilder().List("INFO", Pattern(11)).FmtPcm(1, 8000, 8).Data(data).Build());
    WaveReader reader;
    OpenOk(reader, file);
    BYTE head[13];
    ASSERT_EQ(reader.Read(head, sizeof head, nullptr), S_OK);
    mmio_test::InjectFailure(mmio_test::Op::Descend);
    mmio_test::InjectFailure(mmio_test::Op::Seek, 1);  // the rewind's own seek works, the way back not
    EXPECT_EQ(reader.ResetFile(), E_FAIL);
    // Only the original failure is reported; the failed way back adds no text of its own and shows
    // in the zero count below.
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"mmioDescend"});
    // The position is now unknown to the reader, so a zero count stops Read from delivering bytes
    // of other chunks as sound.
    EXPECT_EQ(reader.m_ckDataChunk.cksize, 0u);
    EXPECT_EQ(ReadAll(reader, 7), Bytes{});
    mmio_test::Reset();
    ASSERT_EQ(reader.ResetFile(), S_OK);
    EXPECT_EQ(ReadAll(reader, 7), data);
}

// Data beyond 2 GiB: the position comes back from mmioSeek as a negative LONG and is no failure.
TEST_F(WaveReaderTest, SeekBeyondTwoGigabytesInASparseFile) {
    const Bytes head =
        WaveBuilder().FmtPcm(2, 44100, 16).Data(Pattern(8), {.declaredSize = 0xC0000000u}).Build();
    TempFile file(head);
    // The 8 real data bytes end the built file, so head.size() - 8 is where the data starts;
    // adding the declared 3 GiB gives the full length.
    const off_t length = static_cast<off_t>(head.size() - 8) + 0xC0000000ll;
    // Truncating upwards extends the file with a hole that reads as zeros, so the file need not be
    // written out in full.
    ASSERT_EQ(truncate(file.c_str(), length), 0);
    {
        const int fd = open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const char tail[4] = {'e', 'n', 'd', '!'};
        ASSERT_EQ(pwrite(fd, tail, 4, length - 4), 4);
        close(fd);
    }
    WaveReader reader;
    OpenOk(reader, file);
    EXPECT_EQ(reader.GetSize(), 0xC0000000u);
    // Six bytes before the end lie two zeros of the hole and the four tail bytes. The read of 8 is
    // clamped to these 6, which proves that the position was right to the byte.
    ASSERT_EQ(reader.Seek(0xC0000000u - 6), S_OK);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
    BYTE buf[8];
    DWORD got = 0;
    ASSERT_EQ(reader.Read(buf, 8, &got), S_OK);
    ASSERT_EQ(got, 6u);
    EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{0, 0, 'e', 'n', 'd', '!'}));
}

TEST_F(WaveReaderTest, CloseIsIdempotentAndKeepsFormatAndSize) {
    WaveReader never;
    EXPECT_EQ(never.Close(), S_OK);
    EXPECT_EQ(never.Close(), S_OK);
    EXPECT_EQ(never.GetSize(), 0u);

    TempFile file(PcmWave(1, 8000, 8, Pattern(10)));
    // Held by pointer so that the closed reader can be destroyed before the last check for
    // reports.
    auto reader = std::make_unique<WaveReader>();
    OpenOk(*reader, file);
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(reader->m_hFile, nullptr);
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_NE(reader->m_pWaveformat, nullptr);
    EXPECT_EQ(reader->GetSize(), 10u);
    BYTE b[2];
    // The format and size outlive Close, so they do not tell whether a file is open; Read goes by
    // the handle and refuses.
    EXPECT_EQ(reader->Read(b, 2, nullptr), CO_E_NOTINITIALIZED);
    reader.reset();
    EXPECT_EQ(TakeReports(), std::vector<std::string>{});
}

}  // namespace
