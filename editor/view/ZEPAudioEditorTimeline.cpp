#include "editor/view/ZEPAudioEditorTimeline.h"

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
// (collapsed cuts; with visible NO, every cut), in order, until it answers false: cuts that
// overlap or touch make one stretch, so that each frame counts once however the list's cuts
// overlap. A cut for which skip(cut) holds takes no part; the walk ends at a region for which
// stop(region) holds. The list is sorted by index.
template <class Skip, class Stop, class Visit>
void forEachAbsentStretch(const ZEPAudioRegionList& regions, bool visible, Skip skip, Stop stop, Visit visit)
{
    bool open = false;
    SInt64 first = 0, last = -1;
    for (const ZEPAudioRegionRef& cut : regions) {
        if (stop(*cut))
            break;
        if (!isCut(*cut) || cut->length() <= 0 || (visible && isDisclosed(*cut)) || skip(*cut))
            continue;
        if (open && cut->index() <= last + 1) {
            last = std::max(last, cut->end());
            continue;
        }
        if (open && !visit(first, last))
            return;
        first = cut->index();
        last = cut->end();
        open = true;
    }
    if (open)
        visit(first, last);
}

const auto kNone = [](const ZEPAudioRegion&) { return false; };

} // namespace

bool isCut(const ZEPAudioRegion& region)
{
    return region.type() == kZEPAudioRegionCut;
}

bool isDisclosed(const ZEPAudioRegion& region)
{
    return region.visible() || region.showBoth();
}

SInt64 absoluteIndexWithRelativeIndex(const ZEPAudioRegionList& regions, SInt64 relative, bool visible)
{
    SInt64 absolute = relative;
    forEachAbsentStretch(regions, visible, kNone, kNone, [&](SInt64 first, SInt64 last) {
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
        if (isCut(cut) && cut.containsLocation(place) && !(packetCount >= 0 && cut.isIdleCropHandle(packetCount)))
            place = cut.index() - 1;
    }
    SInt64 relative = place;
    forEachAbsentStretch(regions, visible, kNone, kNone, [&](SInt64 first, SInt64 last) {
        relative -= overlap(first, last, 0, place - 1);
        return first < place;
    });
    return std::max<SInt64>(relative, 0);
}

SInt64 collapsedFrames(const ZEPAudioRegionList& regions, SInt64 first, SInt64 last, const ZEPAudioRegion* except)
{
    SInt64 collapsed = 0;
    forEachAbsentStretch(
        regions, true, [except](const ZEPAudioRegion& cut) { return &cut == except; }, kNone,
        [&](SInt64 from, SInt64 to) {
            collapsed += overlap(from, to, first, last);
            return from <= last;
        });
    return collapsed;
}

ZEPAudioRegionRef absoluteRegionWithRelativeRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region)
{
    ZEPAudioRegionRef mapped = region.copy();
    forEachAbsentStretch(
        regions, true, kNone, [&region](const ZEPAudioRegion& member) { return &member == &region; },
        [&](SInt64 first, SInt64 last) {
            if (mapped->containsLocation(first))
                mapped->setLength(mapped->length() + last - first + 1);
            else if (first < mapped->index())
                placeRegion(*mapped, mapped->index() + last - first + 1, mapped->length());
            return true;
        });
    return mapped;
}

ZEPAudioRegionRef relativeRegionWithAbsoluteRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region)
{
    SInt64 before = 0;
    SInt64 inside = 0;
    forEachAbsentStretch(
        regions, true, [&region](const ZEPAudioRegion& cut) { return cut.isEqual(&region); }, kNone,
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
