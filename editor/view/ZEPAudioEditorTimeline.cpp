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
    for (const ZEPAudioRegionRef& cut : regions) {
        if (!isCut(*cut))
            continue;
        if (cut->index() > absolute)
            break;
        if (visible && isDisclosed(*cut))
            continue;
        absolute += cut->length();
    }
    return absolute;
}

SInt64 relativeIndexWithAbsoluteIndex(const ZEPAudioRegionList& regions, SInt64 absolute, bool visible)
{
    SInt64 relative = absolute;
    for (auto it = regions.crbegin(); it != regions.crend(); ++it) {
        const ZEPAudioRegion& cut = **it;
        if (!isCut(cut))
            continue;
        if (cut.containsLocation(absolute))
            relative = cut.index() - 1;
        if (visible && isDisclosed(cut))
            continue;
        if (cut.index() < relative)
            relative -= cut.length();
    }
    return std::max<SInt64>(relative, 0);
}

SInt64 collapsedFrames(const ZEPAudioRegionList& regions, SInt64 first, SInt64 last, const ZEPAudioRegion* except)
{
    SInt64 collapsed = 0;
    for (const ZEPAudioRegionRef& cut : regions) {
        if (cut.get() == except || !isCut(*cut) || isDisclosed(*cut))
            continue;
        const SInt64 overlapStart = std::max(cut->index(), first);
        const SInt64 overlapEnd = std::min(cut->end(), last);
        if (overlapEnd >= overlapStart)
            collapsed += overlapEnd - overlapStart + 1;
    }
    return collapsed;
}

ZEPAudioRegionRef absoluteRegionWithRelativeRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region)
{
    ZEPAudioRegionRef mapped = region.copy();
    for (const ZEPAudioRegionRef& cut : regions) {
        if (cut.get() == &region)
            break;
        if (!isCut(*cut) || isDisclosed(*cut))
            continue;
        if (mapped->containsLocation(cut->index()))
            mapped->setLength(mapped->length() + cut->length());
        else if (cut->index() < mapped->index())
            placeRegion(*mapped, mapped->index() + cut->length(), mapped->length());
    }
    return mapped;
}

ZEPAudioRegionRef relativeRegionWithAbsoluteRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region)
{
    // Each cut is measured against the file region as given: cuts never overlap one another,
    // so the part of a cut before the region and the part inside it add up over the list.
    SInt64 before = 0;
    SInt64 inside = 0;
    for (const ZEPAudioRegionRef& cut : regions) {
        if (!isCut(*cut) || isDisclosed(*cut) || cut->isEqual(&region))
            continue;
        if (cut->index() < region.index())
            before += std::min(cut->end(), region.index() - 1) - cut->index() + 1;
        const SInt64 overlapStart = std::max(cut->index(), region.index());
        const SInt64 overlapEnd = std::min(cut->end(), region.end());
        if (overlapEnd >= overlapStart)
            inside += overlapEnd - overlapStart + 1;
    }
    ZEPAudioRegionRef mapped = region.copy();
    placeRegion(*mapped, region.index() - before, region.length() - inside);
    return mapped;
}

} // namespace ZEPAudioEditorTimeline
