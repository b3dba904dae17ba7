// The device's lines, handed from the output's threads (real-time ones among them) to a thread of
// their own that reports them (device_report.h), in the order they were posted: posting takes no
// lock, allocates nothing and writes nothing; a note posted when 64 are still waiting is dropped.
#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace dsound_internal {

class DeviceNotes {
public:
    enum class Note : uint8_t {
        Lost,
        Back,
        LatencyGrown,  // the value: the milliseconds now kept queued
    };

    DeviceNotes();
    ~DeviceNotes();
    DeviceNotes(const DeviceNotes&) = delete;
    DeviceNotes& operator=(const DeviceNotes&) = delete;

    // Starts the thread that reports (once; a second Start does nothing).
    void Start();
    // Reports what was posted, then ends the thread. Start may follow.
    void Stop();
    // From any thread, at any time.
    void Post(Note note, unsigned value = 0);

private:
    struct Slot {
        std::atomic<uint64_t> seq;  // ready to post at seq == position, to report at position + 1
        Note note = Note::Lost;
        unsigned value = 0;
    };
    static constexpr uint64_t SLOTS = 64;

    void Run();
    // Reports every note posted and not yet reported (the reporting thread only).
    void ReportPosted();

    std::array<Slot, SLOTS> m_slots;
    std::atomic<uint64_t> m_head{0};  // the next position to post
    uint64_t m_tail = 0;              // the next position to report
    sem_t m_posted;
    std::atomic<bool> m_bStopping{false};
    std::thread m_thread;
};

}  // namespace dsound_internal
