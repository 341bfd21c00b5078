// The handles of skipped regions: the region handles move an edge (for the two crop regions,
// a crop point) and the fade handles set the fade length before and after a region. A drag
// step turns the pointer into a new edge or length within the neighbours and the longest
// fade; Option moves in fine steps from where the value was, Shift (or Option while the
// pointer moves less than a point) snaps to a grid of a hundredth of a second.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"

#include <cmath>

namespace {
// Left handle and left strip act on the same edge, so they share one edit mode; a part that is
// neither counts as right.
bool isLeftPart(ZEPAudioEditorView::HandlePart part)
{
    return part == ZEPAudioEditorView::LeftHandle || part == ZEPAudioEditorView::LeftStrip;
}

// The order in which a press tries the parts of a region: both handles come before both strips, so
// where a right handle overlaps a left strip, the handle wins.
constexpr ZEPAudioEditorView::HandlePart kHandleParts[] = {ZEPAudioEditorView::LeftHandle,
                                                           ZEPAudioEditorView::RightHandle,
                                                           ZEPAudioEditorView::LeftStrip,
                                                           ZEPAudioEditorView::RightStrip};
} // namespace

double ZEPAudioEditorView::fineStepFrames() const
{
    // Never below one frame: a ratio of 50 gives 5 frames for each point moved, while a ratio of 4
    // gives 1 instead of 0.4, which truncation could swallow.
    return std::max(1.0, double(mSampleRatio) / 10.0);
}

SInt32 ZEPAudioEditorView::maxFadeFrames() const
{
    // Without an editor there is no sample rate, and the longest fade is 0 frames.
    return mEditor ? SInt32(mEditor->samplesPerSecond() * maxFadeLength()) : 0;
}

// Changes nothing here. editRegion calls it under the editor's lock, after an edge is set and
// before snapping and the neighbour checks.
void ZEPAudioEditorView::limitRegion(ZEPAudioRegion&, const QString&) {}

// An empty rectangle means that the region has no such handle; deletedControlsMouseDown skips
// those.
QRectF ZEPAudioEditorView::regionHandleRect(const ZEPAudioRegionRef& region, HandlePart part) const
{
    if (!mEditor || !region || !(region->visible() || region->showBoth()))
        return QRectF();
    // The outer sides of the two crop regions cannot be dragged: the first region offers just its
    // right edge, the last just its left.
    if (isLeftPart(part) && mEditor->startCropRegion() == region)
        return QRectF();
    if (!isLeftPart(part) && mEditor->endCropRegion() == region)
        return QRectF();
    const RegionPlacement placement = placementOfRegion(*region);
    const double xL = viewLocationFromRelativeLocation(placement.start);
    const double xR = viewLocationFromRelativeLocation(placement.start + placement.length);
    const QRectF w = waveformRect();
    switch (part) {
    case LeftHandle:
        return region->endRegion() ? bigLeftRegionControlRectAtLocation(float(xL)) : leftRegionControlRectAtLocation(float(xL));
    case RightHandle:
        return region->endRegion() ? bigRightRegionControlRectAtLocation(float(xR))
                                   : rightRegionControlRectAtLocation(float(xR));
    case LeftStrip:
        // A strip is 10 points wide, centred on the edge and as high as the waveform: an edge at x
        // 200 can be grabbed from 195 to 205.
        return QRectF(xL - 5, w.y(), 10, w.height());
    case RightStrip:
        return QRectF(xR - 5, w.y(), 10, w.height());
    }
    return QRectF();
}

SInt64 ZEPAudioEditorView::fadeEdge(const ZEPAudioRegion& region, bool left) const
{
    // The outer end of the fade on the timeline, over the frames of it that are heard.
    const RegionPlacement placement = placementOfRegion(region);
    if (left)
        return placement.start - placement.fadeOut;
    // A region that is not shown with both parts takes no room here, so its right fade begins at
    // the same place as its left one. With start 1000, length 200 and fadeIn 50, the result is
    // 1249 when both are shown and 1049 otherwise; the 1 taken off makes it the last frame of the
    // fade.
    const SInt64 b = region.showBoth() ? placement.start + placement.length : placement.start;
    return b + placement.fadeIn - 1;
}

QRectF ZEPAudioEditorView::fadeHandleRect(const ZEPAudioRegionRef& region, HandlePart part) const
{
    // Open cuts have no fades to set.
    if (!mEditor || !region || (region->visible() && !region->showBoth()))
        return QRectF();
    if (isLeftPart(part) && mEditor->startCropRegion() == region)
        return QRectF();
    if (!isLeftPart(part) && mEditor->endCropRegion() == region)
        return QRectF();
    const double xL = viewLocationFromRelativeLocation(fadeEdge(*region, true));
    const double xR = viewLocationFromRelativeLocation(fadeEdge(*region, false));
    const QRectF w = waveformRect();
    switch (part) {
    case LeftHandle:
        return leftFadeControlRectAtLocation(float(xL), region->endRegion());
    case RightHandle:
        return rightFadeControlRectAtLocation(float(xR), region->endRegion());
    case LeftStrip:
        return QRectF(xL - 5, w.y(), 10, w.height());
    case RightStrip:
        return QRectF(xR - 5, w.y(), 10, w.height());
    }
    return QRectF();
}

// Starts a fade drag if the press hits a fade handle, and returns whether it did. The first hit in
// list order wins. mEditor must be set.
bool ZEPAudioEditorView::faderControlsMouseDown(const PointerEvent& e)
{
    for (const ZEPAudioRegionRef& region : mEditor->skippedRegions()) {
        for (HandlePart part : kHandleParts) {
            const QRectF rect = fadeHandleRect(region, part);
            if (rect.isEmpty() || !rect.contains(e.location))
                continue;
            const SInt64 f = region->fadeLength();
            const bool left = isLeftPart(part);
            // The edge is passed as a place on the timeline, for the pointer offset, but the scrub
            // position as an index in the sound; the two differ once cuts are taken out.
            beginHandleDrag(e, region, left ? EditLeftFader : EditRightFader, Gesture::Fade, fadeEdge(*region, left),
                            left ? region->index() - f : region->end() + f);
            return true;
        }
    }
    return false;
}

bool ZEPAudioEditorView::deletedControlsMouseDown(const PointerEvent& e)
{
    for (const ZEPAudioRegionRef& region : mEditor->skippedRegions()) {
        for (HandlePart part : kHandleParts) {
            const QRectF rect = regionHandleRect(region, part);
            if (rect.isEmpty() || !rect.contains(e.location))
                continue;
            const RegionPlacement placement = placementOfRegion(*region);
            const bool left = isLeftPart(part);
            beginHandleDrag(e, region, left ? EditRegionLeft : EditRegionRight, Gesture::RegionEdge,
                            left ? placement.start : placement.start + placement.length,
                            left ? region->index() : region->end());
            return true;
        }
    }
    return false;
}

void ZEPAudioEditorView::beginHandleDrag(const PointerEvent& e, const ZEPAudioRegionRef& region, const QString& mode,
                                         Gesture gesture, SInt64 edge, SInt64 scrubAt)
{
    // The pointer keeps its distance to the edge it grabbed.
    mDragOffset = float(viewLocationFromRelativeLocation(edge) - e.location.x());
    setEditMode(mode);
    setEditObject(region);
    mGesture = gesture;
    mEditor->startScrub();
    mEditor->scrubAtLocation(scrubAt);
    // A fade audition started by changeFadeType would otherwise play on with the fade that is
    // about to change.
    if (mPlayingFadeRegion) {
        mEditor->stopPlayback();
        mPlayingFadeRegion = false;
    }
    updateCaching();
    update();
}

// Moves one edge of the region being edited. Returns false when the edge was stopped by the
// region's own other edge or by a neighbour, and true when it could follow the pointer or there
// was nothing to edit.
bool ZEPAudioEditorView::editRegion(const PointerEvent& e, const QString& mode)
{
    const ZEPAudioRegionRef region = mEditRegion;
    if (!mEditor || !region || (mode != EditRegionLeft && mode != EditRegionRight))
        return true;
    ZEPAudioRegion& r = *region;
    const SInt64 l = relativeLocationFromEvent(e, mDragOffset);
    const SInt64 a = absoluteIndexWithRelativeIndex(l, true);
    // Read before the edge moves, because the edit changes which frames the timeline holds; a
    // paused playback is put back to this place at the end.
    const SInt64 p0 = mEditor->relativePlaybackLocation();
    const bool fineStep = e.option() && std::trunc(e.deltaX) != 0;
    // Snapping puts the pointer's value on the grid; a fine step is a step, not a place.
    const bool snaps = (e.shift() || e.option()) && !fineStep;
    const double step = fineStepFrames() * e.deltaX;
    bool free = true;
    // Held until edge and fade fit the neighbours, so that code taking the same lock does not meet
    // a half-finished region. Scrubbing starts after the release.
    mEditor->lock();
    r.setConsolidateWithPrevRegion(false);
    r.setConsolidateWithNextRegion(false);
    if (mode == EditRegionLeft) {
        const ZEPAudioRegionRef previous = mEditor->previousRegionRelativeTo(region);
        free = a <= r.end();
        // end() is the last frame inside, so end() + 1 leaves the region empty. For a region of
        // 100 to 199, a pointer at 250 gives index 200 and no frames.
        SInt64 index = free ? a : r.end() + 1;
        if (fineStep) {
            // Like the pointer, a step stops where the region has no frame left.
            index = SInt64(std::trunc(double(r.index()) + step));
            free = index <= r.end() + 1;
            index = std::min(index, r.end() + 1);
        }
        r.setIndex(std::max<SInt64>(index, 0));
        limitRegion(r, mode);
        if (snaps)
            snapRegion(r, kSnapInterval, true, false, false);
        // Checked after snapping, since the grid may have pulled the edge into the neighbour.
        if (previous) {
            if (r.intersects(previous.get())) {
                r.setIndex(previous->end() + 1);
                free = false;
            }
            // Only this region's fade gives way, never the neighbour's. If the previous region
            // ends at 1000 with a fade of 200, the reach is 1200; an index of 1300 with a fade of
            // 300 is then cut to a fade of 100. The one length serves both sides, so the right
            // fade shrinks too.
            const SInt64 reach = previous->end() + previous->fadeLength();
            if (r.index() - r.fadeLength() < reach)
                r.setFadeLength(SInt32(std::max<SInt64>(0, r.index() - reach)));
        }
        mEditor->unlock();
        mEditor->scrubAtLocation(r.index());
    } else {
        const ZEPAudioRegionRef next = mEditor->nextRegionRelativeTo(region);
        free = a >= r.index();
        // The mirror case: an end one frame before the index is the empty region.
        SInt64 end = free ? a : r.index() - 1;
        if (fineStep) {
            end = SInt64(std::trunc(double(r.end()) + step));
            free = end >= r.index() - 1;
            end = std::max(end, r.index() - 1);
        }
        r.setEnd(end);
        limitRegion(r, mode);
        if (snaps)
            snapRegion(r, kSnapInterval, false, true, false);
        if (next) {
            if (r.intersects(next.get())) {
                r.setEnd(next->index() - 1);
                free = false;
            }
            const SInt64 reach = next->index() - next->fadeLength();
            if (r.end() + r.fadeLength() > reach)
                r.setFadeLength(SInt32(std::max<SInt64>(0, reach - r.end())));
        }
        mEditor->unlock();
        // The first frame after the region, as end() still belongs to it.
        mEditor->scrubAtLocation(r.end() + 1);
    }
    if (mEditor->isPlaying() && mEditor->isPaused())
        mEditor->setRelativePlaybackLocation(p0);
    updateDelegateRegions();
    waveformEdited();
    // The handles have moved with the edge, so the areas worked out for the pointer no longer fit.
    mPointerAreasValid = false;
    return free;
}

// Sets the one fade length that both sides share, from whichever handle is dragged. Returns true
// while the length lies strictly between 0 and the longest fade.
bool ZEPAudioEditorView::editFade(const PointerEvent& e, const QString& mode)
{
    const ZEPAudioRegionRef region = mEditRegion;
    if (!mEditor || !region)
        return false;
    ZEPAudioRegion& r = *region;
    const SInt64 l = relativeLocationFromEvent(e, mDragOffset);
    // From the region's place as its handles stand (see fadeEdge()).
    const RegionPlacement placement = placementOfRegion(r);
    const SInt64 rel = placement.start;
    const ZEPAudioRegionRef previous = mEditor->previousRegionRelativeTo(region);
    const ZEPAudioRegionRef next = mEditor->nextRegionRelativeTo(region);
    const SInt64 longest = maxFadeFrames();
    const bool fineStep = e.option() && std::trunc(e.deltaX) != 0;
    const bool snaps = (e.shift() || e.option()) && !fineStep;
    const float step = float(fineStepFrames() * e.deltaX);
    SInt64 n = 0;
    if (mode == EditLeftFader) {
        n = l <= rel ? rel - l : 0;
        // Moving left lengthens a left fade, hence the minus; the right fade adds the step.
        if (fineStep)
            n = SInt64(std::trunc(float(r.fadeLength()) - step));
    } else if (mode == EditRightFader) {
        // With start 1000, length 200 and the pointer at 1260, the fade is 60 if both parts are
        // shown and 260 if not. A pointer inside a shown region gives a negative value, which the
        // clamp below turns into 0.
        n = l < rel ? 0 : l - rel - (r.showBoth() ? placement.length : 0);
        if (fineStep)
            n = SInt64(std::trunc(float(r.fadeLength()) + step));
    }
    mEditor->lock();
    r.setFadeLength(SInt32(std::clamp<SInt64>(n, 0, std::numeric_limits<SInt32>::max())));
    if (snaps)
        snapRegion(r, kSnapInterval, false, false, true);
    // Neither fade reaches into a neighbour's.
    const SInt64 f = r.fadeLength();
    bool free = true;
    SInt64 c1 = f;
    // With the previous region ending at 1000, its fade 200 and this index 1500, a wish for 400 is
    // cut to the gap of 300. A fade that just fills the gap also counts as stopped.
    if (previous && !(r.index() - f > previous->end() + previous->fadeLength())) {
        c1 = r.index() - (previous->end() + previous->fadeLength());
        free = false;
    }
    SInt64 c2 = f;
    if (next && !(next->index() - next->fadeLength() > r.end() + f)) {
        c2 = next->index() - next->fadeLength() - r.end();
        free = false;
    }
    // The tighter side decides for both. These limits come after snapping, so a limited length may
    // lie off the grid; a negative gap ends as 0 below.
    const SInt64 length = std::min(std::min(c1, c2), longest);
    r.setFadeLength(SInt32(std::max<SInt64>(length, 0)));
    mEditor->unlock();
    waveformEdited();
    mEditor->scrubAtLocation(mode == EditLeftFader ? r.index() - r.fadeLength() : r.end() + r.fadeLength());
    const bool inside = 0 < r.fadeLength() && r.fadeLength() < longest;
    // Scrolling also heeds the neighbours, unlike the return value.
    handleScrolling(e.location.x(), free && inside);
    mPointerAreasValid = false;
    return inside;
}

// Rounds the chosen values to multiples of the interval in frames. It does not look at neighbours
// or limits, so callers check those afterwards.
void ZEPAudioEditorView::snapRegion(ZEPAudioRegion& region, double interval, bool snapIndex, bool snapEnd,
                                    bool snapFadeLength) const
{
    if (!mEditor)
        return;
    const SInt64 s = SInt64(mEditor->samplesPerSecond() * interval);
    // An interval shorter than one frame has no grid, and would divide by zero below.
    if (s == 0)
        return;
    const auto snapped = [s](SInt64 v) {
        const SInt64 q = v / s;
        const SInt64 lo = s * q;
        if (lo == v)
            return v;
        const SInt64 hi = s * (q + 1);
        // At 48000 frames a second and 0.01 seconds the grid is 480: 1000 goes to 960, and 720,
        // halfway between 480 and 960, goes up to 960.
        return std::llabs(lo - v) < std::llabs(hi - v) ? lo : hi;
    };
    if (snapIndex)
        region.setIndex(snapped(region.index()));
    if (snapEnd)
        region.setEnd(snapped(region.end()));
    if (snapFadeLength)
        region.setFadeLength(SInt32(snapped(region.fadeLength())));
}
