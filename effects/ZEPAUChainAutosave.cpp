/*
 * Restarts one timer per change, its delay capped by the burst's deadline.
 */
#include "effects/ZEPAUChainAutosave.h"

#include <algorithm>

ZEPAUChainAutosave::ZEPAUChainAutosave(std::function<void()> write) : timer_(std::move(write)) {}

void ZEPAUChainAutosave::changed()
{
    const double now = TimeSource::currentTime();
    if (!timer_.isActive())
        latest_ = now + kLatest;
    // A change 1.0 s into a burst waits 0.2 s.
    timer_.start(std::min(kSettling, latest_ - now));
}
