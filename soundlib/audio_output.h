/// @file
/// The audio output as the library sees it: the DirectSound 8 interfaces, records and codes.
///
/// A program includes this header when it calls the sound output itself, for the constants that the
/// sounds' operations take (`DSSCL_PRIORITY` for SoundDevice::Initialize, `DSBPLAY_LOOPING` for
/// StaticSound::Play, `DSBVOLUME_MIN`) and the DirectSound error codes the operations pass on
/// (`DSERR_BUFFERLOST`, `DSERR_BADFORMAT`, ...). Every sound header includes it already.
#pragma once

#include "platform/dsound/dsound.h"
