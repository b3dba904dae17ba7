/// @file
/// Plain units for the sounds' arguments: decibels and linear gains to the library's volumes
/// (hundredths of a decibel), and seconds or milliseconds to its frames of 1/60 second.
#pragma once

#include "platform/win32.h"

#include <cmath>

/// The library's silence: the lowest volume, -100 dB (`DSBVOLUME_MIN`).
#define SOUND_VOLUME_SILENT (-10000)
/// The library's full volume, 0 dB (`DSBVOLUME_MAX`).
#define SOUND_VOLUME_FULL 0
/// The frequency argument of the sounds' Play that leaves the buffer's frequency as it is.
#define SOUND_FREQUENCY_UNCHANGED 0xFFFFFFFFu
/// Frames of the library's time per second: its fades, ramps and updates count in 1/60 second.
#define SOUND_FRAMES_PER_SECOND 60

/// A volume in hundredths of a decibel from decibels: `VolumeFromDecibels(-6.0)` is -600.
/// Rounded to the nearest hundredth (halves away from zero), and kept within -10000 (silence) to 0
/// (full); NaN is silence.
inline LONG VolumeFromDecibels(double dDecibels) {
    if (std::isnan(dDecibels) || dDecibels <= SOUND_VOLUME_SILENT / 100.0) return SOUND_VOLUME_SILENT;
    if (dDecibels >= 0.0) return SOUND_VOLUME_FULL;
    return static_cast<LONG>(std::lround(dDecibels * 100.0));
}

/// A volume in hundredths of a decibel from a linear gain (an amplitude factor): 1.0 is 0, 0.5 is
/// -602 (-6.02 dB), 0.1 is -2000. 20 × log10(gain) decibels, rounded as VolumeFromDecibels; a gain
/// of 0 or less (or NaN) is silence, one of 1 or more is full volume.
inline LONG VolumeFromGain(double dGain) {
    if (!(dGain > 0.0)) return SOUND_VOLUME_SILENT;
    return VolumeFromDecibels(20.0 * std::log10(dGain));
}

/// Frames of 1/60 second from seconds, for fade and ramp lengths: `FramesFromSeconds(3.0)` is 180.
/// Rounded to the nearest whole frame (halves away from zero; a fade counts whole frames), kept
/// within 0 to 2^31 - 1; a negative time or NaN gives 0.
inline int FramesFromSeconds(double dSeconds) {
    const double dFrames = dSeconds * SOUND_FRAMES_PER_SECOND;
    if (!(dFrames > 0.0)) return 0;
    if (dFrames >= 2147483647.0) return 2147483647;
    return static_cast<int>(std::lround(dFrames));
}

/// Frames of 1/60 second from milliseconds, rounded as FramesFromSeconds: 100 ms is 6 frames, 8 ms
/// is 0 (less than half a frame, 8.3 ms).
inline int FramesFromMilliseconds(double dMilliseconds) { return FramesFromSeconds(dMilliseconds / 1000.0); }
