#include "editor/view/ZEPAudioEditorTimeline.h"

#include "audio/editor/ZEPLeftOutStretches.h"

#include <algorithm>

namespace ZEPAudioEditorTimeline {

namespace {

// Puts a region at index with length, keeping its other values (setIndex() keeps the end).
void placeRegion(ZEPAudioRegion& region, SInt64 index, SInt64 length)
{
    region.setIndex(index);
    region.setLength(length);
}

// The frames of first to last that lie in [from, to].
SInt64 overlap(SInt64 first, SInt64 last, SInt64 from, SInt64 to)
{
    return std::max<SInt64>(0, std::min(last, to) - std::max(first, from) + 1);
}

// Calls visit(first, last) for each stretch of the file that cuts take out of the timeline
// (collapsed cuts; with visible NO, every cut), in order, until it answers false. A cut for
// which takesPart(cut) does not hold takes no part; the walk ends at stopAt (a member).
template <class TakesPart, class Visit>
void forEachAbsentStretch(const ZEPAudioRegionList& regions, SInt64 packetCount, bool visible, TakesPart takesPart,
                          Visit visit, const ZEPAudioRegion* stopAt = nullptr)
{
    ZEPLeftOutStretches stretches(regions, packetCount, visible);
    stretches.stopAt(stopAt);
    for (ZEPLeftOutStretches::Stretch stretch; stretches.next(stretch, takesPart);) {
        if (!visit(stretch.first, stretch.last))
            return;
    }
}

const auto kAll = [](const ZEPAudioRegion&) { return true; };

} // namespace

bool isCut(const ZEPAudioRegion& region)
{
    return region.type() == kZEPAudioRegionCut;
}

bool isDisclosed(const ZEPAudioRegion& region)
{
    return region.visible() || region.showBoth();
}

SInt64 absoluteIndexWithRelativeIndex(const ZEPAudioRegionList& regions, SInt64 relative, bool visible,
                                      SInt64 packetCount)
{
    SInt64 absolute = relative;
    forEachAbsentStretch(regions, packetCount, visible, kAll, [&](SInt64 first, SInt64 last) {
        if (first > absolute)
            return false;
        absolute += last - first + 1;
        return true;
    });
    return absolute;
}

SInt64 relativeIndexWithAbsoluteIndex(const ZEPAudioRegionList& regions, SInt64 absolute, bool visible,
                                      SInt64 packetCount)
{
    // Inside a cut: just before it (walked from the end, so that a cut that holds the place
    // just before another is left too).
    SInt64 place = absolute;
    for (auto it = regions.crbegin(); it != regions.crend(); ++it) {
        const ZEPAudioRegion& cut = **it;
        if (isCut(cut) && cut.containsLocation(place) && !cut.isIdleCropHandle(packetCount))
            place = cut.index() - 1;
    }
    SInt64 relative = place;
    forEachAbsentStretch(regions, packetCount, visible, kAll, [&](SInt64 first, SInt64 last) {
        relative -= overlap(first, last, 0, place - 1);
        return first < place;
    });
    return std::max<SInt64>(relative, 0);
}

SInt64 collapsedFrames(const ZEPAudioRegionList& regions, SInt64 first, SInt64 last, const ZEPAudioRegion* except,
                       SInt64 packetCount)
{
    SInt64 collapsed = 0;
    forEachAbsentStretch(
        regions, packetCount, true, [except](const ZEPAudioRegion& cut) { return &cut != except; },
        [&](SInt64 from, SInt64 to) {
            collapsed += overlap(from, to, first, last);
            return from <= last;
        });
    return collapsed;
}

ZEPAudioRegionRef absoluteRegionWithRelativeRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region,
                                                   SInt64 packetCount)
{
    ZEPAudioRegionRef mapped = region.copy();
    forEachAbsentStretch(
        regions, packetCount, true, kAll,
        [&](SInt64 first, SInt64 last) {
            if (mapped->containsLocation(first))
                mapped->setLength(mapped->length() + last - first + 1);
            else if (first < mapped->index())
                placeRegion(*mapped, mapped->index() + last - first + 1, mapped->length());
            return true;
        },
        &region);
    return mapped;
}

ZEPAudioRegionRef relativeRegionWithAbsoluteRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region,
                                                   SInt64 packetCount)
{
    SInt64 before = 0;
    SInt64 inside = 0;
    forEachAbsentStretch(
        regions, packetCount, true, [&region](const ZEPAudioRegion& cut) { return !cut.isEqual(&region); },
        [&](SInt64 first, SInt64 last) {
            before += overlap(first, last, first, region.index() - 1);
            inside += overlap(first, last, region.index(), region.end());
            return first <= region.end();
        });
    ZEPAudioRegionRef mapped = region.copy();
    placeRegion(*mapped, region.index() - before, region.length() - inside);
    return mapped;
}

} // namespace ZEPAudioEditorTimeline
