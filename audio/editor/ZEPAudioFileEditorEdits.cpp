// The edits of ZEPAudioFileEditor that change its list of skipped regions: cutting,
// silencing, cropping, adding and removing with undo, merging neighbours, and repairing
// stored edits against the file's length.
#include "audio/editor/ZEPAudioFileEditor.h"

#include "platform/UserDefaults.h"
#include "platform/VariantValues.h"

#include <algorithm>
#include <limits>

namespace {

const QString kDefaultFadeDurationKey = QStringLiteral("DefaultFadeDuration");
const QString kDefaultFadeTypeKey = QStringLiteral("DefaultFadeType");

// Same regions, compared by every saved value.
bool sameValues(const ZEPAudioRegionList& a, const ZEPAudioRegionList& b)
{
    const auto equalValues = [](const ZEPAudioRegionRef& x, const ZEPAudioRegionRef& y) {
        return x->isEqualtoRegion(y.get());
    };
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), equalValues);
}

// A copy of the region (its fade and gain kept) over first to last.
ZEPAudioRegionRef stretchOf(const ZEPAudioRegion& region, SInt64 first, SInt64 last)
{
    ZEPAudioRegionRef stretch = region.copy();
    stretch->setIndex(first); // keeps the end
    stretch->setEnd(last);
    return stretch;
}

// The list with each moved region put back as it was is the snapshot: an undo of the moved
// regions alone restores it (nothing else changed, and none moved among the others).
bool restoredByPuttingBack(ZEPAudioRegionList regions, const ZEPAudioRegionList& snapshot,
                           std::initializer_list<std::pair<ZEPAudioRegionRef, ZEPAudioRegionRef>> moved)
{
    for (const auto& [now, before] : moved) {
        const qsizetype at = regions.indexOf(now);
        if (at < 0)
            return false;
        regions[at] = before;
    }
    return sameValues(regions, snapshot);
}

SInt32 clampToFadeLength(SInt64 length)
{
    return SInt32(std::clamp<SInt64>(length, 0, std::numeric_limits<SInt32>::max()));
}

// What two regions of one type that overlap or touch merge into (a region of cur's class
// over the packets both leave out), or null where they stay apart. An idle crop handle holds
// packets that play: a cut merges with it only where the cut reaches the handle's outer edge
// (packet 0 for the start region, the handle's end for the end region), and then holds from
// its own inner edge to that outer edge; a cut that stays inside stands beside the handle.
// Nor does a merge ever give a region that would be an idle handle where its parts left
// packets out: the cut of exactly the packets a handle holds stands beside it.
ZEPAudioRegionRef mergedRegion(const ZEPAudioRegion& cur, const ZEPAudioRegion& other, SInt64 count)
{
    // The start and end regions stay two, however much of the sound the cuts between them
    // take: one region in place of both would be taken for either when it is stored and read
    // back, and the other made anew.
    if (cur.endRegion() && other.endRegion())
        return nullptr;
    const bool curIdle = cur.isIdleCropHandle(count);
    const bool otherIdle = other.isIdleCropHandle(count);
    if (curIdle && otherIdle)
        return nullptr; // both only hold packets that play (the two handles of a short sound)
    ZEPAudioRegionRef merged;
    if (curIdle || otherIdle) {
        const ZEPAudioRegion& handle = curIdle ? cur : other;
        const ZEPAudioRegion& cut = curIdle ? other : cur;
        if (handle.index() == 0) { // the start region
            if (cut.index() > 0)
                return nullptr;
            merged = cur.regionClass().regionAtIndex(0, std::max<SInt64>(cut.end(), 0));
        } else {
            if (cut.end() < handle.end())
                return nullptr;
            merged = cur.regionClass().regionAtIndex(cut.index(), cut.end());
        }
    } else {
        merged = cur.regionByUnionWith(other);
    }
    merged->setType(cur.type());
    merged->setEndRegion(cur.endRegion() || other.endRegion());
    // Nor does the end region reach back to packet 0, the start region's place, where a
    // repair of stored edits would move it off again: a cut from there stays beside it.
    const bool endRegion = (cur.endRegion() && cur.index() > 0) || (other.endRegion() && other.index() > 0);
    if (endRegion && merged->index() == 0)
        return nullptr;
    return merged->isIdleCropHandle(count) ? nullptr : merged;
}

} // namespace

void ZEPAudioFileEditor::sortSkippedRegions()
{
    ZEPAudioRegion::sortRegions(mSkippedRegions);
}

bool ZEPAudioFileEditor::addSkippedRegion(const ZEPAudioRegionRef& region)
{
    if (!region)
        return false;
    const SInt64 count = totalSampleCount();
    // An end region of no length may stand at the count: the end region of a sound of one
    // packet, or of a crop that keeps the last packet.
    const bool emptyEndRegion = region->endRegion() && region->length() == 0 && region->index() == count;
    if (region->index() < 0 || (region->index() >= count && !emptyEndRegion) || region->end() > count)
        return false;
    // One that reaches one past the last packet is taken up to the last: so it stays when
    // stored and read back, where a repair would take an end region back to the last packet
    // and find it an idle crop handle, whose packets play.
    if (region->end() == count)
        region->setEnd(count - 1);
    // An equal region is there already (the same selection silenced twice): refused.
    if (indexOfEqualRegion(*region) >= 0)
        return false;
    const ZEPAudioRegionList snapshot = deepCopy(mSkippedRegions);
    mSkippedRegions.append(region);
    sortSkippedRegions();
    compactRegion(region);
    // Compared by every value: a region that merges into one of the same extent (a silence
    // inside a silence) changes that one's fade, which undo must bring back.
    if (!sameValues(mSkippedRegions, snapshot))
        registerUndo([this, snapshot] { undoSkippedRegions(snapshot); });
    return true;
}

void ZEPAudioFileEditor::removeSkippedRegion(const ZEPAudioRegionRef& region)
{
    stopPlayback();
    if (!region)
        return;
    const qsizetype removed =
        mSkippedRegions.removeIf([&](const ZEPAudioRegionRef& member) { return member->isSameEdit(region.get()); });
    if (removed > 0)
        registerUndo([this, copy = region->copy()] { addSkippedRegion(copy); });
}

SInt32 ZEPAudioFileEditor::defaultFadeLength()
{
    const QVariant seconds = UserDefaults::standardUserDefaults().objectForKey(kDefaultFadeDurationKey);
    const double duration = seconds.isValid() ? variant::doubleValue(seconds) : 1.0;
    return clampToFadeLength(SInt64(duration * samplesPerSecond()));
}

ZEPAudioRegionRef ZEPAudioFileEditor::removeRegion(const ZEPAudioRegionRef& region)
{
    ZEPAudioRegionRef cut = region->copy();
    cut->setVisible(false);
    cut->setFadeLength(defaultFadeLength());
    const QVariant fadeType = UserDefaults::standardUserDefaults().objectForKey(kDefaultFadeTypeKey);
    if (fadeType.isValid())
        cut->setFadeType(SInt32(UInt32(variant::integerValue(fadeType))));
    addSkippedRegion(cut);
    return cut;
}

ZEPAudioRegionRef ZEPAudioFileEditor::silenceRegion(const ZEPAudioRegionRef& region)
{
    ZEPAudioRegionRef silence = region->copy();
    silence->setVisible(true);
    silence->setType(kZEPAudioRegionSilence);
    silence->setShowBoth(true);
    silence->setFadeLength(clampToFadeLength(SInt64(samplesPerSecond())));
    ZEPAudioRegionRef adjusted = adjustedRegion(silence);
    addSkippedRegion(adjusted);
    return adjusted;
}

ZEPAudioRegionList ZEPAudioFileEditor::silenceRegionAcrossCuts(const ZEPAudioRegionRef& region)
{
    // The stretches of the region between the cuts it holds, taken before any is added (a
    // silence is no cut, so adding one changes none of them).
    ZEPAudioRegionList stretches;
    const SInt64 count = totalSampleCount();
    SInt64 start = region->index();
    for (const ZEPAudioRegionRef& cut : std::as_const(mSkippedRegions)) {
        if (!cut->leavesPacketsOut(count) || cut->end() < start)
            continue;
        if (cut->index() > region->end())
            break;
        if (cut->index() > start)
            stretches.append(stretchOf(*region, start, cut->index() - 1));
        start = std::max(start, cut->end() + 1);
    }
    if (start <= region->end())
        stretches.append(stretchOf(*region, start, region->end()));
    ZEPAudioRegionList silences;
    for (const ZEPAudioRegionRef& stretch : std::as_const(stretches))
        silences.append(silenceRegion(stretch));
    return silences;
}

ZEPAudioRegionRef ZEPAudioFileEditor::adjustedRegion(const ZEPAudioRegionRef& region)
{
    ZEPAudioRegionRef adjusted = region->copy();
    ZEPAudioRegionList others;
    const SInt64 count = totalSampleCount();
    for (const ZEPAudioRegionRef& member : std::as_const(mSkippedRegions)) {
        // An idle crop handle holds frames that play: a silence reaches over them.
        if (member->isIdleCropHandle(count) && member != region)
            continue;
        if (member->type() != region->type() || member == region)
            others.append(member);
    }
    // Taken once: a second entry of the region would count as its own neighbour.
    if (!others.contains(region))
        others.append(region);
    ZEPAudioRegion::sortRegions(others);
    const auto found = std::find_if(others.cbegin(), others.cend(),
                                    [&](const ZEPAudioRegionRef& member) { return member->isSameEdit(region.get()); });
    if (found == others.cend() || found == others.cbegin())
        return adjusted;
    const ZEPAudioRegionRef& previous = *(found - 1);
    if (previous->intersects(adjusted.get()))
        adjusted->setIndex(previous->end() + 1);
    if (found + 1 != others.cend() && (*(found + 1))->intersects(adjusted.get()))
        adjusted->setEnd((*(found + 1))->index() - 1);
    return adjusted;
}

void ZEPAudioFileEditor::cropToRegion(const ZEPAudioRegion& selection)
{
    // Found by what they are: other edits may sort before the start region or after the end
    // region, and moving one of those would silence or keep what the crop leaves out.
    const ZEPAudioRegionRef first = startCropRegion();
    const ZEPAudioRegionRef last = endCropRegion();
    if (!first || !last)
        return; // no start and end regions to move
    // Within the file: an end region moved past the count would be dropped as lying beyond
    // the file when the edits are stored and read back.
    const SInt64 count = totalSampleCount();
    ZEPAudioRegion region;
    region.initWithIndex(std::max<SInt64>(selection.index(), 0), std::min(selection.end(), count - 1));
    const ZEPAudioRegionRef firstBefore = first->copy();
    const ZEPAudioRegionRef lastBefore = last->copy();
    const ZEPAudioRegionList snapshot = deepCopy(mSkippedRegions);

    // A crop from the first packet leaves the start region empty at 0 (an end before 0 is
    // ignored by setEnd(), which would leave the region as it was).
    if (region.index() <= 0) {
        first->setIndex(0);
        first->setLength(0);
    } else {
        first->setEnd(region.index() - 1);
    }
    last->setIndex(region.end() + 1);
    if (first->end() + first->fadeLength() > last->index() - last->fadeLength()) {
        const SInt32 fadeLength = clampToFadeLength((last->index() - first->end()) / 4);
        first->setFadeLength(fadeLength);
        last->setFadeLength(fadeLength);
    }
    // The end region now starts before the regions past the crop, and the reader takes the
    // list in order: sorted again, the cuts that reach into a crop region merge into it.
    sortSkippedRegions();
    compactRegions();
    dropRegionsBeyondCrop();
    // A crop of the first packet, or of the last two, leaves its region where the model
    // makes it, an idle handle whose packets would play: a cut of them stands beside it.
    // (A merge may have put a new region in a moved one's place: each is found again.)
    const auto cutBeside = [&](const ZEPAudioRegionRef& handle) {
        if (!handle || !handle->isIdleCropHandle(count))
            return;
        ZEPAudioRegionRef cut = handle->copy();
        cut->setEndRegion(false);
        cut->setShowBoth(false);
        cut->setFadeLength(0);
        mSkippedRegions.append(cut);
    };
    if (region.index() > 0)
        cutBeside(startCropRegion());
    if (region.end() < count - 1)
        cutBeside(endCropRegion());
    sortSkippedRegions();

    if (mUndoManager)
        mUndoManager->beginUndoGrouping();
    if (!restoredByPuttingBack(mSkippedRegions, snapshot, {{first, firstBefore}, {last, lastBefore}})) {
        // The crop merged or changed regions besides the two it moved: putting those two back
        // would not restore the list, so undo restores the whole list.
        registerUndo([this, snapshot] { undoSkippedRegions(snapshot); });
    } else {
        // Each finds its region by the extents the crop gave it: a copy of them, as the region
        // itself may change again (a later crop moves the same objects) before this undo runs.
        const ZEPRegionReplacement undoFirst{first->copy(), firstBefore};
        const ZEPRegionReplacement undoLast{last->copy(), lastBefore};
        registerUndo([this, undoFirst] { replaceRegionWithRegion(undoFirst); });
        registerUndo([this, undoLast] { replaceRegionWithRegion(undoLast); });
    }
    if (mUndoManager)
        mUndoManager->endUndoGrouping();
}

void ZEPAudioFileEditor::dropRegionsBeyondCrop()
{
    // The crop regions, whatever merged into them.
    const ZEPAudioRegionRef start = startCropRegion();
    const ZEPAudioRegionRef end = endCropRegion();
    if (!start || !end)
        return;
    // What lies wholly inside them leaves the list (a silence there silences nothing that
    // plays; undo brings it back).
    mSkippedRegions.removeIf([&](const ZEPAudioRegionRef& r) {
        return r != start && r != end && (r->end() <= start->end() || r->index() >= end->index());
    });
    sortSkippedRegions();
}

void ZEPAudioFileEditor::mergeInCompaction(qsizetype& i, const ZEPAudioRegionRef& cur, const ZEPAudioRegionRef& other,
                                           const ZEPAudioRegionRef& merged, const ZEPAudioRegionRef& added)
{
    merged->setFadeLength(cur->fadeLength());
    merged->setVisible(cur->visible());
    merged->setShowBoth(cur->showBoth() || other->showBoth());
    if (added && (cur == added || other == added)) {
        // The region just added stays, as the merge of the two.
        added->takeValuesFrom(*merged);
        mSkippedRegions.removeOne(cur == added ? other : cur);
        ++i;
        return;
    }
    mSkippedRegions.removeOne(cur);
    mSkippedRegions.removeOne(other);
    mSkippedRegions.removeIf([&](const ZEPAudioRegionRef& member) { return member->isSameEdit(merged.get()); });
    mSkippedRegions.append(merged);
    sortSkippedRegions();
}

void ZEPAudioFileEditor::shortenOverlappingFades(ZEPAudioRegion& cur, ZEPAudioRegion& next)
{
    const SInt64 gap = (next.index() - next.fadeLength()) - (cur.end() + cur.fadeLength());
    if (gap >= 0)
        return;
    const SInt64 nextFadeLength = gap + next.fadeLength();
    if (nextFadeLength >= 0) {
        next.setFadeLength(clampToFadeLength(nextFadeLength));
    } else {
        const SInt32 half = clampToFadeLength((next.index() - cur.end()) / 2);
        cur.setFadeLength(half);
        next.setFadeLength(half);
    }
}

ZEPAudioRegionRef ZEPAudioFileEditor::previousToMergeWith(qsizetype i) const
{
    // The start region is never taken as a previous neighbour, wherever it sorts.
    if (i < 1)
        return nullptr;
    const ZEPAudioRegionRef& previous = mSkippedRegions[i - 1];
    return previous == startCropRegion() ? nullptr : previous;
}

void ZEPAudioFileEditor::compactRegion(const ZEPAudioRegionRef& added)
{
    const SInt64 count = totalSampleCount();
    qsizetype i = 0;
    while (i < mSkippedRegions.size()) {
        const ZEPAudioRegionRef cur = mSkippedRegions[i];
        const ZEPAudioRegionRef next = i + 1 < mSkippedRegions.size() ? mSkippedRegions[i + 1] : nullptr;
        const ZEPAudioRegionRef previous = previousToMergeWith(i);
        if (next && (cur->intersects(next.get()) || cur->consolidateWithNextRegion() ||
                     cur->isAdjoiningWithRegion(next.get()))) {
            const ZEPAudioRegionRef merged = cur->type() == next->type() ? mergedRegion(*cur, *next, count) : nullptr;
            if (!merged)
                ++i;
            else
                mergeInCompaction(i, cur, next, merged, added);
            continue;
        }
        if (previous && (cur->consolidateWithPrevRegion() || cur->isAdjoiningWithRegion(previous.get()))) {
            const ZEPAudioRegionRef merged =
                cur->type() == previous->type() ? mergedRegion(*cur, *previous, count) : nullptr;
            if (!merged)
                ++i;
            else
                mergeInCompaction(i, cur, previous, merged, added);
            continue;
        }
        if (next)
            shortenOverlappingFades(*cur, *next);
        ++i;
    }
}

void ZEPAudioFileEditor::compactRegions()
{
    const SInt64 count = totalSampleCount();
    qsizetype i = 0;
    while (i + 1 < mSkippedRegions.size()) {
        const ZEPAudioRegionRef cur = mSkippedRegions[i];
        const ZEPAudioRegionRef next = mSkippedRegions[i + 1];
        const ZEPAudioRegionRef previous = previousToMergeWith(i);
        if (cur->intersects(next.get()) || cur->consolidateWithNextRegion()) {
            const ZEPAudioRegionRef merged = cur->type() == next->type() ? mergedRegion(*cur, *next, count) : nullptr;
            if (!merged)
                ++i;
            else
                mergeInCompaction(i, cur, next, merged, nullptr);
            continue;
        }
        if (previous && cur->consolidateWithPrevRegion()) {
            const ZEPAudioRegionRef merged =
                cur->type() == previous->type() ? mergedRegion(*cur, *previous, count) : nullptr;
            if (!merged)
                ++i;
            else
                mergeInCompaction(i, cur, previous, merged, nullptr);
            continue;
        }
        shortenOverlappingFades(*cur, *next);
        ++i;
    }
}

ZEPAudioRegionRef ZEPAudioFileEditor::previousRegionRelativeTo(const ZEPAudioRegionRef& region) const
{
    const qsizetype index = mSkippedRegions.indexOf(region);
    return index > 0 ? mSkippedRegions[index - 1] : nullptr;
}

ZEPAudioRegionRef ZEPAudioFileEditor::nextRegionRelativeTo(const ZEPAudioRegionRef& region) const
{
    const qsizetype index = mSkippedRegions.indexOf(region);
    return index >= 0 && index + 1 < mSkippedRegions.size() ? mSkippedRegions[index + 1] : nullptr;
}

void ZEPAudioFileEditor::repairEdits()
{
    const SInt64 count = totalSampleCount();
    if (count <= 0)
        return;
    const ZEPAudioRegionList snapshot = deepCopy(mSkippedRegions);

    // Regions that start at or past the file's end hold nothing of it, but for the empty end
    // region of a crop that keeps the last packet (it holds the crop's fade-out). Left in, an
    // end region among them, reaching furthest, would be taken for the end region.
    mSkippedRegions.removeIf([count](const ZEPAudioRegionRef& region) {
        const bool emptyEndRegion = region->endRegion() && region->index() == count && region->length() == 0;
        return region->index() >= count && !emptyEndRegion;
    });
    // A region of no length leaves out and silences nothing: one that fades nothing either
    // goes, and so does one at 0, where it would stand before the start region.
    mSkippedRegions.removeIf([](const ZEPAudioRegionRef& region) {
        const bool fades = region->fadeLength() > 0 && region->hasFadeShape();
        return region->length() == 0 && !region->endRegion() && (!fades || region->index() == 0);
    });

    // The start and end regions are found by what they are, wherever they sort (a silence of
    // the last packet sorts after the end region): taken by their place in the list, a whole
    // list would gain one more end region at every load. One that is missing is put in where
    // the model makes it, as it stands: stored edits are taken as they were made, never
    // merged again, so that they play as the editor showed them.
    ZEPAudioRegionRef start = startCropRegion();
    ZEPAudioRegionRef end = endCropRegion();
    if (!start) {
        start = newStartRegion();
        mSkippedRegions.prepend(start);
    }
    if (!end) {
        end = newEndRegion();
        mSkippedRegions.append(end);
    }

    start->setIndex(0);
    if (start->end() > count)
        start->setEnd(count);
    if (end->index() < 2)
        end->setIndex(1);
    if (end->index() > count)
        end->setIndex(count);
    end->setEnd(count - 1);
    const ZEPAudioRegionRef file = ZEPAudioRegion::regionAtIndex(0, count);
    mSkippedRegions.removeIf([&](const ZEPAudioRegionRef& region) { return !region->isSubsetOfRegion(file.get()); });
    // The end region's new extent may have moved it among the others: the reader walks the
    // list in order.
    sortSkippedRegions();

    if (mUndoManager && !sameValues(mSkippedRegions, snapshot))
        registerUndo([this, snapshot] { undoSkippedRegions(snapshot); });
}
