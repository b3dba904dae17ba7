// FrameClock: elapsed time in frames of 1/60 second, read from the performance counter.
#pragma once

#include "platform/bexaro_export.h"
#include "platform/kernel/kernel.h"

class BEXARO_API FrameClock {
public:
    FrameClock();
    virtual ~FrameClock();

    // Re-reads the counter frequency and starts a new interval.
    void Reset();
    // Frames since the last Reset or Tick; starts the next interval at the same counter reading.
    float Tick();
    // Frames since the last Reset or Tick; the interval keeps running.
    float Peek();

protected:
    double m_dFramesPerCount;  // 60 / counts per second
    LARGE_INTEGER m_liLast;    // counter at the last Reset or Tick
};
