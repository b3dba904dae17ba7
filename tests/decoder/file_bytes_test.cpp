// A file's bytes as the decoders read them: reads of every size, after seeks back into and past what
// was read ahead, and across the file's end, give exactly the file's bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "soundlib/decoder/byte_source.h"

namespace {

constexpr int64_t kFileBytes = 200000;

uint8_t ByteAt(int64_t at) { return static_cast<uint8_t>((at * 7919) >> 5); }

TEST(FileBytesTest, ReadsAfterSeeksGiveTheFilesBytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bexaro-bytes-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> content(kFileBytes);
    for (int64_t i = 0; i < kFileBytes; ++i) content[i] = ByteAt(i);
    ASSERT_EQ(kFileBytes, write(fd, content.data(), content.size()));
    close(fd);

    struct Step {
        int64_t seekTo;  // -1: read on from where the last read ended
        int64_t bytes;   // asked
    };
    const Step steps[] = {
        {0, 4},
        {-1, 417},
        {-1, 65536},  // a large read partly from what was read ahead
        {10, 100},    // back into it
        {65530, 20},  // across its end
        {-1, 1},
        {150000, 70000},       // over the file's end: short
        {-1, 10},              // at the end: nothing
        {kFileBytes + 5, 10},  // past the end: nothing
        {199990, 10},
        {3, 199997},  // the last bytes; all but three, in one read
        {131070, 4},
        {131068, 8},
        {0, 0},
    };
    std::unique_ptr<decoder::ByteSource> source = decoder::OpenFileBytes(path);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(kFileBytes, source->Size());
    int64_t at = 0;
    for (const Step& step : steps) {
        if (step.seekTo >= 0) {
            ASSERT_TRUE(source->SeekTo(step.seekTo));
            at = step.seekTo;
        }
        std::vector<uint8_t> got(static_cast<size_t>(step.bytes) + 1, 0xEE);
        const int64_t expected = std::max<int64_t>(0, std::min(step.bytes, kFileBytes - at));
        const std::string where = "read of " + std::to_string(step.bytes) + " at " + std::to_string(at);
        ASSERT_EQ(expected, source->Read(got.data(), step.bytes)) << where;
        for (int64_t i = 0; i < expected; ++i) ASSERT_EQ(ByteAt(at + i), got[i]) << where << ", byte " << i;
        ASSERT_EQ(0xEE, got[expected]) << where << ": written past the count";
        at += expected;
        ASSERT_EQ(at, source->Tell()) << where;
    }
    source.reset();
    unlink(path.c_str());
}

}  // namespace
