#pragma once
// Play numbers: one increasing count for the whole program, stamped on a sound when it starts
// and when its board is shown or its feed is loaded, so that the feeds least recently used
// are the first to be dropped. Main thread.

#include "platform/CoreAudioTypes.h"

namespace CKPlayClock {

// The next play number (the first is 1).
SInt64 next();

} // namespace CKPlayClock
