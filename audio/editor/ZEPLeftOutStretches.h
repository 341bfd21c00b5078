#pragma once
// The stretches of packets that an edit list leaves out of the edited sound, each packet
// once: cuts that overlap or touch make one stretch, and nothing before the first packet or
// past the last counts. Lengths and positions of the edited sound are worked out from these,
// so that they agree with the read with edits whatever the list holds (overlapping cuts as
// stored, a region reaching one past the end, a cut beside an idle crop handle); the editor
// view's timeline takes its collapsed cuts from them too.
//
// Walks a list sorted by index (the edit model's), allocating nothing: usable on any thread
// that may read the list.

#include "audio/editor/ZEPAudioRegion.h"

#include <algorithm>

class ZEPLeftOutStretches {
public:
    struct Stretch {
        SInt64 first = 0, last = -1;
        SInt64 length() const { return last - first + 1; }
    };

    // The cuts of the list that leave packets out of a sound of packetCount packets
    // (ZEPAudioRegion::leavesPacketsOut()); with hiddenOnly, only those that are neither
    // visible nor show-both (the timeline's collapsed cuts). Where the sound's length is not
    // known, ZEPAudioRegion::kMaximumPosition: nothing is clipped at its end.
    ZEPLeftOutStretches(const ZEPAudioRegionList& regions, SInt64 packetCount, bool hiddenOnly = false)
        : regions_(regions), packetCount_(packetCount), hiddenOnly_(hiddenOnly)
    {
    }

    // The walk ends at this member of the list (found by identity): the cuts from it on take
    // no part.
    void stopAt(const ZEPAudioRegion* region) { stopAt_ = region; }

    // The next stretch, in order; false after the last.
    bool next(Stretch& stretch)
    {
        return next(stretch, [](const ZEPAudioRegion&) { return true; });
    }
    // The same of the cuts for which takesPart(region) also holds.
    template <class TakesPart>
    bool next(Stretch& stretch, TakesPart takesPart);

    // The packets of all the stretches.
    static SInt64 totalLength(const ZEPAudioRegionList& regions, SInt64 packetCount, bool hiddenOnly = false);

private:
    // The packets of the region that count, first to last (first > last for none).
    bool counts(const ZEPAudioRegion& region, SInt64& first, SInt64& last) const;

    const ZEPAudioRegionList& regions_;
    const SInt64 packetCount_;
    const bool hiddenOnly_;
    const ZEPAudioRegion* stopAt_ = nullptr;
    qsizetype at_ = 0;
};

template <class TakesPart>
bool ZEPLeftOutStretches::next(Stretch& stretch, TakesPart takesPart)
{
    bool found = false;
    for (; at_ < regions_.size(); ++at_) {
        const ZEPAudioRegion& region = *regions_[at_];
        if (&region == stopAt_) {
            at_ = regions_.size();
            break;
        }
        SInt64 first = 0, last = -1;
        if (!counts(region, first, last) || !takesPart(region))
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
