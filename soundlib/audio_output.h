// The audio output as the library sees it: the DirectSound 8 interfaces, records and codes.
#pragma once

#include "platform/dsound/dsound.h"
