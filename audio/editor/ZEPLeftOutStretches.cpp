#include "audio/editor/ZEPLeftOutStretches.h"

#include <algorithm>

bool ZEPLeftOutStretches::next(Stretch& stretch)
{
    bool found = false;
    for (; at_ < regions_.size(); ++at_) {
        const ZEPAudioRegion& region = *regions_[at_];
        if (!region.leavesPacketsOut(packetCount_) || (hiddenOnly_ && (region.visible() || region.showBoth())))
            continue;
        const SInt64 first = std::max<SInt64>(region.index(), 0);
        const SInt64 last = std::min(region.end(), packetCount_ - 1);
        if (first > last)
            continue;
        if (!found) {
            stretch = {first, last};
            found = true;
        } else if (first <= stretch.last + 1) {
            stretch.last = std::max(stretch.last, last);
        } else {
            break; // the next stretch starts here
        }
    }
    return found;
}

SInt64 ZEPLeftOutStretches::totalLength(const ZEPAudioRegionList& regions, SInt64 packetCount, bool hiddenOnly)
{
    ZEPLeftOutStretches stretches(regions, packetCount, hiddenOnly);
    SInt64 length = 0;
    for (Stretch stretch; stretches.next(stretch);)
        length += stretch.length();
    return length;
}
