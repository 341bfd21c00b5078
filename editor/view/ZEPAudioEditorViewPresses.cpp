// The editor view's press-and-release controls and the needle's head: a healer gives a
// region's audio back, a disclosure triangle opens or closes a cut (each acts only when
// released over it, and shows pressed while the pointer stays on it), and the needle's head
// drags the playback location, scrubbing on the way.
#include "editor/view/ZEPAudioEditorView.h"

#include "platform/UndoManager.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"


// ---- Healer ----

QRectF ZEPAudioEditorView::healerRectForRegion(const ZEPAudioRegion& region) const
{
    // Only where one is drawn: an opened region, a silence, never a crop region.
    if (region.endRegion() || !(region.visible() || region.showBoth()))
        return QRectF();
    const RegionPlacement placement = placementOfRegion(region);
    return healerRectAtLocation(placement.start + placement.length / 2);
}

bool ZEPAudioEditorView::healerMouseDown(const PointerEvent& e)
{
    return pressControl(e, Gesture::Healer, mHealerMouseDown,
                        [this](const ZEPAudioRegion& region) { return healerRectForRegion(region); });
}

bool ZEPAudioEditorView::pressControl(const PointerEvent& e, Gesture gesture, int& pressedIndex,
                                      const std::function<QRectF(const ZEPAudioRegion&)>& rectOf)
{
    mMouseIsInControl = false;
    const ZEPAudioRegionList regions = mEditor->skippedRegions();
    for (qsizetype i = 0; i < regions.size(); ++i) {
        if (!rectOf(*regions[i]).contains(e.location))
            continue;
        pressedIndex = int(i);
        mPressedControlRegion = regions[i];
        mMouseIsInControl = true;
        mGesture = gesture;
        update();
        return true;
    }
    clearControlPress();
    return false;
}

void ZEPAudioEditorView::releaseHealer(const PointerEvent& e)
{
    const ZEPAudioRegionRef region = mPressedControlRegion;
    if (region && mEditor && healerRectForRegion(*region).contains(e.location)) {
        const auto from = ZEPAudioEditorViewRegion::copyOf(*region);
        const auto to = ZEPAudioEditorViewRegion::copyOf(*region);
        from->setAlpha(1.0f);
        to->setAlpha(0.0f);
        to->setFadeLength(0);
        if (region->type() == kZEPAudioRegionSilence) {
            from->setFadeParameter(0.0f);
            to->setFadeParameter(1.0f);
        }
        clearControlPress();
        animateRegion(region, from, to, 0, 0.25, false);
        // The gesture's undo group holds the removal: one step.
        mEditor->removeSkippedRegion(region);
        if (UndoManager* undo = undoManager())
            undo->setActionName(tr("Restore"));
        update();
        tellDelegateSamplesEdited();
        updateDelegateRegions();
        scrollerChanged();
    }
    mIsDisclosing = mIsEnclosing = false;
    clearControlPress();
}

// ---- Disclosure ----

QRectF ZEPAudioEditorView::disclosureRectForRegion(const ZEPAudioRegion& region) const
{
    if (region.endRegion() || region.type() != kZEPAudioRegionCut || region.showBoth())
        return QRectF();
    return disclosureRectAtLocation(float(viewLocationFromRelativeLocation(relativeIndexWithAbsoluteIndex(region.index()))));
}

bool ZEPAudioEditorView::disclosureMouseDown(const PointerEvent& e)
{
    if (pressControl(e, Gesture::Disclosure, mDisclosureMouseDown,
                     [this](const ZEPAudioRegion& region) { return disclosureRectForRegion(region); }))
        return true;
    updateDelegateRegions();
    return false;
}

void ZEPAudioEditorView::releaseDisclosure(const PointerEvent& e)
{
    const ZEPAudioRegionRef region = mPressedControlRegion;
    if (region && mEditor && disclosureRectForRegion(*region).contains(e.location)) {
        // Not an edit to undo: only how the cut is shown.
        region->setVisible(!region->visible());
        tellDelegateSamplesEdited();
        updateDelegatePlaybackLocation();
        scrollerChanged();
        const auto from = ZEPAudioEditorViewRegion::copyOf(*region);
        const auto to = ZEPAudioEditorViewRegion::copyOf(*region);
        from->setAlpha(1.0f);
        from->setShowBoth(true);
        to->setAlpha(1.0f);
        if (region->visible()) {
            from->setLength(1);
            to->setFadeLength(0);
            mIsEnclosing = true;
        } else {
            to->setLength(1);
            from->setFadeLength(0);
            mIsDisclosing = true;
        }
        clearControlPress();
        animateRegion(region, from, to, 1, 0.25, true);
    }
    updateDelegateRegions();
    mIsDisclosing = mIsEnclosing = false;
    clearControlPress();
}

void ZEPAudioEditorView::trackControl(const PointerEvent& e)
{
    const ZEPAudioRegionRef region = mPressedControlRegion;
    if (!region)
        return;
    const QRectF rect =
        mGesture == Gesture::Healer ? healerRectForRegion(*region) : disclosureRectForRegion(*region);
    const bool inside = rect.contains(e.location);
    if (inside != mMouseIsInControl) {
        mMouseIsInControl = inside;
        update();
    }
}

void ZEPAudioEditorView::clearControlPress()
{
    if (mHealerMouseDown >= 0 || mDisclosureMouseDown >= 0)
        update();
    mHealerMouseDown = -1;
    mDisclosureMouseDown = -1;
    mMouseIsInControl = false;
    mPressedControlRegion.reset();
}

// ---- The needle's head ----

bool ZEPAudioEditorView::playbackNeedleMouseDown(const PointerEvent& e)
{
    // The head as drawn: without its image it cannot be grabbed.
    const QRectF head = playbackIndicatorRect();
    if (head.isEmpty() || !head.contains(e.location))
        return false;
    const SInt64 location = mEditor->playbackLocation();
    const double x = viewLocationFromRelativeLocation(relativeIndexWithAbsoluteIndex(location));
    setEditMode(EditPlaybackLocation);
    // The needle keeps its distance to the pointer: a press that does not move leaves it.
    mDragOffset = float(x - e.location.x());
    mGesture = Gesture::Needle;
    update();
    mEditor->startScrub();
    mEditor->scrubAtLocation(location);
    return true;
}

bool ZEPAudioEditorView::editPlaybackLocation(const PointerEvent& e, bool allowLooping)
{
    if (!mEditor)
        return true;
    const SInt64 r = relativeLocationFromEvent(e, mDragOffset);
    SInt64 a = absoluteIndexWithRelativeIndex(r, true);
    const ZEPAudioRegionList regions = mEditor->skippedRegions();
    // Skipped audio is jumped, adjacent regions one after the other. The model is not asked to
    // wrap: a location near the end stays there.
    for (const ZEPAudioRegionRef& region : regions)
        if (region->containsLocation(a))
            a = region->end() + 1;
    if (!allowLooping) {
        // The needle stays at least one frame before the end region.
        const ZEPAudioRegionRef end = mEditor->endCropRegion();
        if (end && a >= end->index())
            a = end->index() - 1;
        mEditor->setPlaybackLocation(std::max<SInt64>(a, 0), false);
    }
    bool setUnderPointer = allowLooping;
    if (selectedRegion()) {
        if (modelPlaysUnpaused()) {
            mEditor->setPlaybackLocation(std::max<SInt64>(a, 0), false);
            setUnderPointer = false;
        } else {
            setSelectedRegion(nullptr);
        }
    }
    if (setUnderPointer)
        mEditor->setPlaybackLocation(absoluteIndexWithRelativeIndex(r, true), false);
    setPointOfInterest(r);
    updateDelegatePlaybackLocation();
    update();
    return true;
}
