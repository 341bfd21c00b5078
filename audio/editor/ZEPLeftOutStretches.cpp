/*
 * Clips regions that leave packets out to the sound's range, and sums the stretches found in a
 * region list.
 */
#include "audio/editor/ZEPLeftOutStretches.h"

#include <algorithm>

bool ZEPLeftOutStretches::counts(const ZEPAudioRegion& region, SInt64& first, SInt64& last) const
{
    if (!region.leavesPacketsOut(packetCount_) || (hiddenOnly_ && (region.visible() || region.showBoth())))
        return false;
    // In 100 packets, 95 to 104 becomes 95 to 99; 100 to 109 becomes 100 to 99 and is rejected.
    first = std::max<SInt64>(region.index(), 0);
    last = std::min(region.end(), packetCount_ - 1);
    return first <= last;
}

SInt64 ZEPLeftOutStretches::totalLength(const ZEPAudioRegionList& regions, SInt64 packetCount, bool hiddenOnly)
{
    ZEPLeftOutStretches stretches(regions, packetCount, hiddenOnly);
    SInt64 length = 0;
    for (Stretch stretch; stretches.next(stretch);)
        length += stretch.length();
    return length;
}
