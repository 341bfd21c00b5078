#pragma once
// The stretches of packets that an edit list leaves out of the edited sound, each packet
// once: cuts that overlap or touch make one stretch, and nothing before the first packet or
// past the last counts. Lengths and positions of the edited sound are worked out from these,
// so that they agree with the read with edits whatever the list holds (overlapping cuts as
// stored, a region reaching one past the end, a cut beside an idle crop handle).
//
// Walks a list sorted by index (the edit model's), allocating nothing: usable on any thread
// that may read the list.

#include "audio/editor/ZEPAudioRegion.h"

class ZEPLeftOutStretches {
public:
    struct Stretch {
        SInt64 first = 0, last = -1;
        SInt64 length() const { return last - first + 1; }
    };

    // The cuts of the list that leave packets out of a sound of packetCount packets
    // (ZEPAudioRegion::leavesPacketsOut()); with hiddenOnly, only those that are neither
    // visible nor show-both (the timeline's collapsed cuts).
    ZEPLeftOutStretches(const ZEPAudioRegionList& regions, SInt64 packetCount, bool hiddenOnly = false)
        : regions_(regions), packetCount_(packetCount), hiddenOnly_(hiddenOnly)
    {
    }

    // The next stretch, in order; false after the last.
    bool next(Stretch& stretch);

    // The packets of all the stretches.
    static SInt64 totalLength(const ZEPAudioRegionList& regions, SInt64 packetCount, bool hiddenOnly = false);

private:
    const ZEPAudioRegionList& regions_;
    const SInt64 packetCount_;
    const bool hiddenOnly_;
    qsizetype at_ = 0;
};
