// The device's lines through a thread of their own (device_notes.h): a bounded queue of many posters
// and one reader, each slot's sequence number telling whether it is free or ready.
#include "platform/dsound/output/device_notes.h"

#include <pthread.h>

#include <cerrno>

#include "platform/dsound/output/device_report.h"

namespace dsound_internal {

// Each slot's sequence number passes it between posters and the one reader without a lock. It
// starts at the slot's own index, which means free for that position; Post claims a position,
// fills the slot and publishes it as position + 1, and ReportPosted copies it out and frees it for
// the position 64 later. The semaphore only wakes Run, which then drains whatever is ready.
DeviceNotes::DeviceNotes() {
    for (uint64_t i = 0; i < SLOTS; ++i) m_slots[i].seq.store(i, std::memory_order_relaxed);
    sem_init(&m_posted, 0, 0);
}

DeviceNotes::~DeviceNotes() {
    Stop();
    sem_destroy(&m_posted);
}

void DeviceNotes::Start() {
    if (m_thread.joinable()) return;
    m_bStopping.store(false, std::memory_order_relaxed);
    m_thread = std::thread([this] { Run(); });
}

// The flag is set before the wake, so the woken thread finds it and leaves after a last drain.
void DeviceNotes::Stop() {
    if (!m_thread.joinable()) return;
    m_bStopping.store(true, std::memory_order_release);
    sem_post(&m_posted);
    m_thread.join();
}

void DeviceNotes::Post(Note note, unsigned value) {
    uint64_t pos = m_head.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = m_slots[pos % SLOTS];
        const uint64_t seq = slot.seq.load(std::memory_order_acquire);
        // Position 64 falls on slot 0, whose number becomes 64 once note 0 is taken; until then it
        // is 1 or less and the queue counts as full. A number above the position means another
        // poster took it first.
        if (seq == pos) {
            if (m_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        } else if (seq < pos) {
            return;  // full
        } else {
            pos = m_head.load(std::memory_order_relaxed);
        }
    }
    Slot& slot = m_slots[pos % SLOTS];
    slot.note = note;
    slot.value = value;
    slot.seq.store(pos + 1, std::memory_order_release);
    sem_post(&m_posted);
}

void DeviceNotes::Run() {
    pthread_setname_np(pthread_self(), "bexaro-notes");  // for ps, top and a debugger
    for (;;) {
        while (sem_wait(&m_posted) != 0 && errno == EINTR) {
        }
        ReportPosted();
        // Drains again, for notes posted between the first drain and the sight of the flag.
        if (m_bStopping.load(std::memory_order_acquire)) {
            ReportPosted();
            return;
        }
    }
}

void DeviceNotes::ReportPosted() {
    for (;;) {
        Slot& slot = m_slots[m_tail % SLOTS];
        if (slot.seq.load(std::memory_order_acquire) != m_tail + 1) return;
        const Note note = slot.note;
        const unsigned value = slot.value;
        // Freed before the report is written, so slow output does not keep posters out of the
        // slot.
        slot.seq.store(m_tail + SLOTS, std::memory_order_release);
        ++m_tail;
        switch (note) {
            case Note::Lost:
                ReportDeviceLost();
                break;
            case Note::Back:
                ReportDeviceBack();
                break;
            case Note::LatencyGrown:
                ReportLatencyGrown(value);
                break;
        }
    }
}

}  // namespace dsound_internal
