// The device's lines, posted from the output's threads and reported on a thread of their own: every
// note posted is reported once, in the order each thread posted it; posting never waits, and a note
// that finds the queue full is dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/output/device_notes.h"
#include "tests/support/report_capture.h"

namespace {

using dsound_internal::DeviceNotes;

// The milliseconds of a "keeps N ms queued" line, or -1.
int MsOf(const std::string& line) {
    int ms = -1;
    return std::sscanf(line.c_str(), "bexaro: the audio output ran short of sound; it keeps %d ms", &ms) == 1
               ? ms
               : -1;
}

TEST(DeviceNotesTest, EachNoteIsReportedOnceInTheOrderItsThreadPostedIt) {
    test_support::ReportCapture reports;
    DeviceNotes notes;
    notes.Start();
    constexpr int kEach = 25;  // both threads' notes fit the queue even if the reporter never runs
    std::thread first([&] {
        for (int i = 0; i < kEach; ++i) notes.Post(DeviceNotes::Note::LatencyGrown, 1000 + i);
    });
    std::thread second([&] {
        for (int i = 0; i < kEach; ++i) notes.Post(DeviceNotes::Note::LatencyGrown, 2000 + i);
    });
    first.join();
    second.join();
    notes.Stop();
    const std::vector<std::string> lines = reports.Take();
    ASSERT_EQ(2u * kEach, lines.size());
    int next[2] = {1000, 2000};
    for (const std::string& line : lines) {
        const int ms = MsOf(line);
        ASSERT_TRUE(ms == next[0] || ms == next[1]) << line;
        ++next[ms >= 2000 ? 1 : 0];
    }
}

TEST(DeviceNotesTest, AFullQueueDropsNotesWithoutWaiting) {
    test_support::ReportCapture reports;
    DeviceNotes notes;  // not started: nothing is reported meanwhile
    for (int i = 0; i < 100; ++i) notes.Post(DeviceNotes::Note::LatencyGrown, static_cast<unsigned>(i));
    notes.Start();
    notes.Stop();
    const std::vector<std::string> lines = reports.Take();
    ASSERT_EQ(64u, lines.size());
    EXPECT_EQ(0, MsOf(lines.front()));
    EXPECT_EQ(63, MsOf(lines.back()));
    // And it takes notes again once reported.
    notes.Start();
    notes.Post(DeviceNotes::Note::Lost);
    notes.Post(DeviceNotes::Note::Back);
    notes.Stop();
    EXPECT_EQ((std::vector<std::string>{
                  "bexaro: the audio output device was lost; playing silently until it is back",
                  "bexaro: the audio output device is back"}),
              reports.Take());
}

}  // namespace
