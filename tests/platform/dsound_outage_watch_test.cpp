// The outage watch on a fake device and a fake clock: no server, no thread, no sleep. The device asks
// for a period every period while it plays; outages are scripted on the clock. Each case is judged by
// the frames the mix was asked for against the clock: where the mix stands at the end (its offset
// from real time), how much of it nobody heard, the lines said, and how fast it caught up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dsound/output/outage_watch.h"
#include "tests/support/report_capture.h"

namespace {

using dsound_internal::OutageWatch;
using dsound_internal::RealTimeKeeper;
using dsound_internal::WatchedDevice;

constexpr int64_t kMs = OutageWatch::MILLISECOND_NS;
constexpr DWORD kRate = 48000;
constexpr DWORD kRequestFrames = 480;  // the device asks for 10 ms at a time
constexpr int64_t kRequestNs = 1000000000LL * kRequestFrames / kRate;
constexpr int64_t kStartNs = 1000 * kMs;  // the clock's time when the device opens

const std::string LOST = "bexaro: the audio output device was lost; playing silently until it is back";
const std::string BACK = "bexaro: the audio output device is back";

int64_t FramesIn(int64_t ns) { return ns * kRate / 1000000000LL; }
int64_t MsOf(int64_t frames) { return frames * 1000 / kRate; }

class FakeClock final : public dsound_internal::WatchClock {
public:
    int64_t NowNs() const override { return m_now; }
    int64_t m_now = kStartNs;
};

// The mix: counts what it renders, and what nobody hears: what it renders while the device is lost
// (silence), and what the watch renders into nothing.
class FakeMix final : public dsound_internal::OutputSource {
public:
    void RenderOutput(void*, DWORD frames) override {
        m_rendered += frames;
        if (m_bGone || m_bByWatch) m_unheard += frames;
    }
    void OutputLost() override { m_bGone = true; }
    void OutputBack() override { m_bGone = false; }
    int64_t m_rendered = 0;
    int64_t m_unheard = 0;
    bool m_bGone = false;
    bool m_bByWatch = false;
};

// What happens to the device between two moments of the clock.
struct Outage {
    enum Kind {
        kGone,   // the server dies: the device fails, and reopening fails until the end
        kQuiet,  // the server stops asking (stopped, or its sink suspended), then asks again
        kBurst,  // as kQuiet, and then it takes the time it was quiet at once (a null sink stopped)
        kHeld,   // the whole process is stopped: neither the device nor the watch runs
    } kind;
    int64_t fromMs, toMs;  // after kStartNs
};

class FakeDevice final : public WatchedDevice {
public:
    FakeDevice(FakeClock& clock, std::vector<Outage> outages, int64_t reopenHangsMs, bool bAsync)
        : m_clock(clock),
          m_outages(std::move(outages)),
          m_reopenHangsNs(reopenHangsMs * kMs),
          m_bAsync(bAsync) {}

    Attempt Reopen() override {
        ++m_nReopens;
        const bool up = !In(Outage::kGone, m_clock.m_now);
        if (!up && m_reopenHangsNs > 0) m_clock.m_now += m_reopenHangsNs;  // a retry that hangs
        if (!up) return Attempt::Failed;
        if (m_bAsync) {
            m_openingAt = m_clock.m_now + 50 * kMs;  // connected a little later
            return Attempt::Opening;
        }
        m_bOpen = true;
        return Attempt::Open;
    }
    void Drop() override {
        m_bOpen = false;
        m_openingAt = 0;
    }
    bool Gone() override { return In(Outage::kGone, m_clock.m_now) && (m_bOpen || m_openingAt != 0); }
    DWORD UnplayedFrames() const override { return kRequestFrames; }
    int64_t SlackFrames() const override { return RealTimeKeeper::PERIOD_FRAMES; }

    bool In(Outage::Kind kind, int64_t now) const {
        for (const Outage& o : m_outages)
            if (o.kind == kind && now >= kStartNs + o.fromMs * kMs && now < kStartNs + o.toMs * kMs)
                return true;
        return false;
    }
    // A gone device never comes back by itself: the watch must reopen it.
    bool Asking(int64_t now) const {
        return m_bOpen && !In(Outage::kQuiet, now) && !In(Outage::kBurst, now) && !In(Outage::kGone, now);
    }

    FakeClock& m_clock;
    std::vector<Outage> m_outages;
    int64_t m_reopenHangsNs;
    bool m_bAsync;
    bool m_bOpen = true;
    int64_t m_openingAt = 0;  // an attempt under way completes then
    int m_nReopens = 0;
};

struct Outcome {
    int64_t offsetMs;       // the frames mixed against real time, at the end
    int64_t unheardMs;      // mixed, but heard by nobody
    int64_t maxStepFrames;  // the most the watch rendered in one step
    std::vector<std::string> lines;
    int reopens;
};

// Runs the device and the watch to `endMs` after the start, event by event on the fake clock.
Outcome Simulate(std::vector<Outage> outages, int64_t endMs, int64_t reopenHangsMs = 0, bool bAsync = false) {
    test_support::ReportCapture reports;
    FakeClock clock;
    FakeDevice device(clock, std::move(outages), reopenHangsMs, bAsync);
    FakeMix mix;
    dsound_internal::DeviceNotes notes;  // the lines, reported on their own thread
    notes.Start();
    OutageWatch watch(device, notes, clock, 100 * kMs);
    const dsound_internal::SampleFormat format{dsound_internal::SampleType::S16, 2, kRate, 4};
    watch.Attach(&mix, format);
    watch.Started(true);

    Outcome run{};
    const int64_t end = kStartNs + endMs * kMs;
    int64_t nextRequest = kStartNs;
    int64_t nextStep = kStartNs;
    int64_t heldUntil = 0;
    for (int events = 0; clock.m_now < end; ++events) {
        if (events > 10000000) {
            ADD_FAILURE() << "the clock stands still at " << clock.m_now;
            break;
        }
        clock.m_now = std::max(clock.m_now, std::min(nextRequest, nextStep));
        for (const Outage& o : device.m_outages)  // a stopped process runs nothing until it goes on
            if (o.kind == Outage::kHeld && clock.m_now >= kStartNs + o.fromMs * kMs &&
                clock.m_now < kStartNs + o.toMs * kMs)
                heldUntil = kStartNs + o.toMs * kMs;
        if (clock.m_now < heldUntil) {
            clock.m_now = heldUntil;
            continue;
        }
        if (device.m_openingAt != 0 && clock.m_now >= device.m_openingAt) {
            device.m_openingAt = 0;
            device.m_bOpen = true;
            watch.DeviceOpened();
        }
        if (clock.m_now >= nextRequest) {
            // The device's thread: a period, told to the watch first, then rendered.
            if (device.Asking(clock.m_now)) {
                int requests = 1;
                for (const Outage& o : device.m_outages)  // the first request after a burst's quiet
                    if (o.kind == Outage::kBurst && clock.m_now >= kStartNs + o.toMs * kMs &&
                        clock.m_now < kStartNs + o.toMs * kMs + kRequestNs)
                        requests += static_cast<int>((o.toMs - o.fromMs) * kMs / kRequestNs);
                for (int i = 0; i < requests; ++i) {
                    const DWORD mixed = watch.DeviceAsked(kRequestFrames);
                    mix.RenderOutput(nullptr, mixed);
                }
            }
            nextRequest += kRequestNs;
            if (nextRequest < clock.m_now) nextRequest = clock.m_now;  // after a hold
        }
        if (clock.m_now >= nextStep) {
            const int64_t before = mix.m_rendered;
            mix.m_bByWatch = true;
            nextStep = watch.Step();
            mix.m_bByWatch = false;
            run.maxStepFrames = std::max(run.maxStepFrames, mix.m_rendered - before);
        }
    }
    notes.Stop();
    run.offsetMs = MsOf(mix.m_rendered - FramesIn(clock.m_now - kStartNs));
    run.unheardMs = MsOf(mix.m_unheard);
    run.lines = reports.Take();
    run.reopens = device.m_nReopens;
    return run;
}

// The device holds a period ahead of what it plays, the watch lets a device that plays lag by its
// slack, and one that runs ahead by its slack and a keeper's period: at the end the mix stands
// within that of real time.
constexpr int64_t kAheadMs = 1000 * kRequestFrames / kRate;
constexpr int64_t kSlackMs = 1000 * RealTimeKeeper::PERIOD_FRAMES / kRate;

void ExpectKeptToRealTime(const Outcome& run) {
    EXPECT_LE(run.offsetMs, kAheadMs + 2 * kSlackMs + 1) << "the mix ran ahead of real time";
    EXPECT_GE(run.offsetMs, -kSlackMs - 1) << "the mix fell behind real time";
    EXPECT_LE(run.maxStepFrames, 2 * static_cast<int64_t>(RealTimeKeeper::PERIOD_FRAMES))
        << "caught up in a burst";
}

struct Case {
    const char* name;
    std::vector<Outage> outages;
    int64_t reopenHangsMs;
    bool bAsync;
    std::vector<std::string> lines;
    // What nobody heard, at least and at most: the outage itself, plus (for a device that failed)
    // up to the retry that found it back.
    int64_t minUnheardMs, maxUnheardMs;
    bool bReopens;
};

TEST(OutageWatchTest, EachOutageKeepsTheMixToRealTimeAndLosesNoMoreThanItself) {
    // clang-format off
    const Case cases[] = {
        {"a loss: the server dies for 3 s",
         {{Outage::kGone, 2000, 5000}}, 0, false, {LOST, BACK}, 3000, 3000 + 1100, true},
        {"a loss, the server connected to after each retry",
         {{Outage::kGone, 2000, 5000}}, 0, true, {LOST, BACK}, 3000, 3000 + 1200, true},
        {"a stall under the limit (a sink suspended 3 s)",
         {{Outage::kQuiet, 2000, 5000}}, 0, false, {}, 3000 - 25, 3000 + 25, false},
        {"a stall over the limit (a server stopped 5.1 s)",
         {{Outage::kQuiet, 2000, 7100}}, 0, false, {LOST, BACK}, 5100 - 25, 5100 + 25, false},
        {"a stopped server that takes the 5.1 s it was stopped at once when it goes on",
         {{Outage::kBurst, 2000, 7100}}, 0, false, {LOST, BACK}, 5100 - 25, 5100 + 25, false},
        {"a stall of 8 s: back only once the device asks",
         {{Outage::kQuiet, 2000, 10000}}, 0, false, {LOST, BACK}, 8000 - 25, 8000 + 25, false},
        {"a retry that hangs 2.5 s each time",
         {{Outage::kGone, 2000, 6000}}, 2500, false, {LOST, BACK}, 4000, 4000 + 3600, true},
        {"a retry that never connects (each attempt dropped at its limit)",
         {{Outage::kGone, 2000, 6000}}, 0, true, {LOST, BACK}, 4000, 4000 + 1300, true},
        {"several outages, then a stall",
         {{Outage::kGone, 1000, 2500}, {Outage::kGone, 4000, 4500}, {Outage::kQuiet, 7000, 12000},
          {Outage::kGone, 14000, 16000}},
         0, false, {LOST, BACK, LOST, BACK, LOST, BACK, LOST, BACK},
         1500 + 500 + 5000 + 2000, 1500 + 500 + 5000 + 2000 + 3 * 1100, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Simulate(c.outages, 25000, c.reopenHangsMs, c.bAsync);
        ExpectKeptToRealTime(run);
        EXPECT_EQ(c.lines, run.lines);
        EXPECT_GE(run.unheardMs, c.minUnheardMs);
        EXPECT_LE(run.unheardMs, c.maxUnheardMs);
        EXPECT_EQ(c.bReopens, run.reopens > 0) << run.reopens << " reopens";
    }
}

// No outage at all: nothing is rendered into nothing, nothing is said.
TEST(OutageWatchTest, ADeviceThatKeepsAskingIsLeftAlone) {
    const Outcome run = Simulate({}, 20000);
    ExpectKeptToRealTime(run);
    EXPECT_EQ(0, run.unheardMs);
    EXPECT_EQ(std::vector<std::string>{}, run.lines);
    EXPECT_EQ(0, run.reopens);
}

// The whole process stopped for 6 s: the device's silence was not the device's. Nothing is said, no
// sound is skipped, and the mix resumes where it stood (behind real time by the hold).
TEST(OutageWatchTest, AStoppedProcessResumesWhereItStood) {
    const Outcome run = Simulate({{Outage::kHeld, 2000, 8000}}, 15000);
    EXPECT_EQ(std::vector<std::string>{}, run.lines);
    EXPECT_EQ(0, run.unheardMs);
    EXPECT_NEAR(-6000, run.offsetMs, kSlackMs + kAheadMs);
    EXPECT_EQ(0, run.reopens);
}

// A device that would not take the format at Open counts as lost from then on, and is reopened.
TEST(OutageWatchTest, ADeviceThatDidNotOpenIsLostAndRetried) {
    test_support::ReportCapture reports;
    FakeClock clock;
    FakeDevice device(clock, {}, 0, false);
    device.m_bOpen = false;
    FakeMix mix;
    dsound_internal::DeviceNotes notes;
    notes.Start();
    OutageWatch watch(device, notes, clock, 100 * kMs);
    watch.Attach(&mix, dsound_internal::SampleFormat{dsound_internal::SampleType::S16, 2, kRate, 4});
    watch.Started(false);
    EXPECT_TRUE(mix.m_bGone);
    EXPECT_TRUE(watch.Lost());
    int64_t next = kStartNs;
    while (device.m_nReopens == 0) {
        clock.m_now = next;
        next = watch.Step();
    }
    EXPECT_EQ(kStartNs + OutageWatch::RETRY_INTERVAL_NS, clock.m_now);
    EXPECT_NEAR(FramesIn(OutageWatch::RETRY_INTERVAL_NS), mix.m_rendered, 2 * RealTimeKeeper::PERIOD_FRAMES);
    watch.DeviceAsked(kRequestFrames);
    EXPECT_FALSE(mix.m_bGone);
    notes.Stop();
    EXPECT_EQ((std::vector<std::string>{LOST, BACK}), reports.Take());
}

}  // namespace
