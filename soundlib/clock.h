/// @file
/// FrameClock: elapsed time in frames of 1/60 second, read from the performance counter.
#pragma once

#include "platform/bexaro_export.h"
#include "platform/kernel/kernel.h"

/// Measures the time between two reads in frames of 1/60 second.
///
/// Every time of the library is counted in these frames: fade and ramp lengths, and the elapsed time
/// that each sound receives in its Update. A SoundDevice owns one clock and reads it once per
/// SoundDevice::Update; a program may make its own clock to time its own steps (60 frames are one
/// second). The clock limits nothing: a counter that went backwards gives a negative reading.
///
/// Not safe for concurrent use: one thread reads a clock (the device's is read by the thread that
/// calls SoundDevice::Update). Nothing here allocates or reports.
class BEXARO_API FrameClock {
public:
    /// Starts the first interval (calls Reset).
    FrameClock();
    /// Does nothing beyond destroying the clock; virtual, so that the device deletes its clock
    /// through this type.
    virtual ~FrameClock();

    /// Re-reads the counter frequency and starts a new interval at the counter's present reading.
    void Reset();
    /// Frames since the last Reset or Tick, and starts the next interval at the same counter reading
    /// (no time is lost between intervals).
    /// @return the frames elapsed, rounded to `float`: about 1.0 at 60 reads per second, 60.0 after
    ///         one second; 0 when the platform has no counter frequency.
    float Tick();
    /// Frames since the last Reset or Tick, like Tick, but the interval keeps running.
    /// @return the frames elapsed; successive Peeks do not decrease while the counter runs forward.
    float Peek();

protected:
    double m_dFramesPerCount;  ///< 60 / the counter's counts per second; 0 when the frequency is unknown
    LARGE_INTEGER m_liLast;    ///< the counter's reading at the last Reset or Tick
};
