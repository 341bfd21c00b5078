// Mouse gestures on the editor view: every press is offered to the needle, the disclosure
// triangles, the markers, the healers, the fade toggles, the fade and region handles and
// finally the selection, in that order; the first that takes it owns the moves and the
// release. The release ends the gesture: a click moves the playback location, a handle edit
// becomes one undo step with the compaction after it. Also the selection drag, the auto-
// scroll past the waveform's edges and the fade-type menu of a held toggle.
//
// A gesture is a state, not a nested loop: the press sets it, each move runs its drag step,
// the release (or a lost grab) ends it. Keys wait until it has ended.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "platform/TimeSource.h"
#include "platform/UndoManager.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

// Turns Qt mouse events into PointerEvents in view coordinates and steers them by one state,
// mGesture. A press goes to mouseDown, which opens an undo group and offers the press to the
// handlers. Moves reach dragStep, either from the mouse or from the auto-scroll timer. A release,
// or endGestureWithoutRelease, leads to finishGesture, which comes last because it closes the
// group that mouseUp still registers its undo steps in. mMouseDownEvent holds a press that may yet
// become a click, and mFaderMouseDownRegion holds the region whose fade toggle was pressed.
ZEPAudioEditorView::PointerEvent ZEPAudioEditorView::pointerEvent(const QMouseEvent* event, int clickCount)
{
    PointerEvent e;
    e.location = locationInView(event);
    e.modifiers = event->modifiers();
    e.clickCount = clickCount;
    e.rightButton = event->button() == Qt::RightButton;
    return e;
}

bool ZEPAudioEditorView::modelPlaysUnpaused() const
{
    return mEditor && mEditor->isPlaying() && !mEditor->isPaused();
}

// ---- The gesture's life: press, moves, release ----

void ZEPAudioEditorView::mousePressEvent(QMouseEvent* event)
{
    if (mGesture != Gesture::None)
        return; // another button while one is held
    setFocus(Qt::MouseFocusReason);
    const PointerEvent e = pointerEvent(event, 1);
    if (e.rightButton) {
        // A right press is no gesture: mGesture stays None and no undo group opens. The result is
        // kept because Qt delivers the context menu request as a separate event, and
        // contextMenuEvent must know that a toggle has already answered this press.
        mRightPressTookToggle = faderMouseDown(e, false);
        if (!mRightPressTookToggle)
            ZEPAudioWaveformView::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    mLastPointer = e.location;
    // The count is stored because the release takes it from here: mouseUp ends early for 2, and
    // mouse moves carry it too.
    mGestureClickCount = 1;
    mouseDown(e);
}

// Qt sends this in place of the second press, after a full first press and release. The first
// click has therefore already done its work as a single click when this one starts.
void ZEPAudioEditorView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (mGesture != Gesture::None || event->button() != Qt::LeftButton)
        return;
    const PointerEvent e = pointerEvent(event, 2);
    mLastPointer = e.location;
    mGestureClickCount = 2;
    mouseDown(e);
}

void ZEPAudioEditorView::dragStep(const PointerEvent& e)
{
    // Callers work out deltaX against the old mLastPointer before they come here, so this update
    // must not move ahead of them. editOnTimer and endGestureWithoutRelease later reuse the value
    // as the pointer's position.
    mLastPointer = e.location;
    mEventModifiers = e.modifiers;
    const double x = e.location.x();
    switch (mGesture) {
    case Gesture::Selection:
        // The edit runs first and its result says whether the view may scroll. Selection, region
        // and fade drags share this pattern, while the needle passes true.
        handleScrolling(x, editSelection(e));
        mMouseDownEvent.reset(); // a drag is no click
        break;
    case Gesture::RegionEdge:
        handleScrolling(x, editRegion(e, mEditMode));
        break;
    case Gesture::Fade:
        handleScrolling(x, editFade(e, mEditMode));
        break;
    case Gesture::Marker:
        dragMarker(e);
        break;
    case Gesture::Needle:
        editPlaybackLocation(e, false);
        handleScrolling(x, true);
        // Scrubs at the location the editor now holds, read back after the edit and the scroll,
        // and not at the raw pointer position.
        if (mEditor)
            mEditor->scrubAtLocation(mEditor->playbackLocation());
        break;
    case Gesture::Healer:
    case Gesture::Disclosure:
        trackControl(e);
        break;
    default:
        break;
    }
}

void ZEPAudioEditorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || mGesture == Gesture::None)
        return;
    PointerEvent e = pointerEvent(event, mGestureClickCount);
    // The last delta is measured from the position of the latest drag step, so a release at the
    // same place gives 0.
    e.deltaX = e.location.x() - mLastPointer.x();
    mEventModifiers = e.modifiers;
    switch (mGesture) {
    case Gesture::Ignored:
        break;
    case Gesture::Healer:
        releaseHealer(e);
        break;
    case Gesture::Disclosure:
        releaseDisclosure(e);
        break;
    case Gesture::Needle:
        // The final location is set after scrubbing has ended, without a scrub snippet.
        if (mEditor)
            mEditor->endScrub();
        editPlaybackLocation(e, true);
        mouseUp(e);
        break;
    default:
        mouseUp(e);
        break;
    }
    finishGesture();
}

// Ends a gesture at the last known pointer position when no release will come. Edits made so far
// are kept and get their undo step through mouseUp; a pressed healer or disclosure triangle is
// only cleared, so it does not fire.
void ZEPAudioEditorView::endGestureWithoutRelease()
{
    if (mGesture == Gesture::None)
        return;
    // Both are cleared before mouseUp runs. Otherwise mouseUp could take the lost grab for a click
    // and move the playback location, or for a toggle click and change the fade type.
    mMouseDownEvent.reset();
    mFaderMouseDownRegion.reset();
    PointerEvent e;
    e.location = mLastPointer;
    e.clickCount = mGestureClickCount;
    switch (mGesture) {
    case Gesture::Ignored:
        break;
    case Gesture::Healer:
    case Gesture::Disclosure:
        clearControlPress();
        break;
    default:
        mouseUp(e);
        break;
    }
    finishGesture();
}

void ZEPAudioEditorView::finishGesture()
{
    mGesture = Gesture::None;
    mEventModifiers = {};
    stopScrollingDrag();
    // The manager is the one remembered at the press, so the group is closed where it was opened.
    // The exchange leaves null behind, which makes a second call harmless, and the level test
    // skips a group that something else has already closed.
    if (UndoManager* undo = std::exchange(mGestureUndo, nullptr); undo && undo->groupingLevel() > 0)
        undo->endUndoGrouping();
}

// ---- Press ----

void ZEPAudioEditorView::mouseDown(const PointerEvent& e)
{
    mEventModifiers = e.modifiers;
    mDisclosureMouseDown = -1;
    mHealerMouseDown = -1;
    updateScrubDuration();
    if (!mEditor || mEditor->isLoading() || mPeakCache->isBuilding()) {
        // Ignored still counts as a held gesture: moves do nothing, a further press is refused,
        // and the release just resets the state. This exit lies before the undo group is opened,
        // so finishGesture finds no manager to close.
        mGesture = Gesture::Ignored;
        return;
    }
    mGesture = Gesture::Plain;
    // Everything the gesture changes is one undo step.
    if (UndoManager* undo = undoManager()) {
        undo->beginUndoGrouping();
        mGestureUndo = undo;
    }
    const QRectF w = waveformRect();
    const bool insideW = w.contains(e.location);
    // Read once, before the handlers run, since one of them may stop the playback. The tests below
    // that use this value speak of the state at the moment of the press.
    const bool playsUnpaused = modelPlaysUnpaused();
    // Where the press leaves the point of interest: 1 always, 2 inside W only, 0 nowhere.
    int pointOfInterest = 2;
    const auto press = [&]() -> int {
        if (!playsUnpaused && playbackNeedleMouseDown(e))
            return 1;
        // A press inside the waveform silences a fade audition. Clearing the flag matters further
        // down: together with playsUnpaused it makes such a press leave early, before the fade
        // handles and the selection are tried.
        if (mPlayingFadeRegion && insideW) {
            mEditor->stopPlayback();
            mPlayingFadeRegion = false;
        }
        // The old edit mode and object are dropped before the handlers below are asked, because
        // those set their own, as selectionMouseDown does.
        setEditMode(QString());
        setEditObject(nullptr);
        if (e.clickCount == 2) {
            doubleClick(e);
            return 0;
        }
        if (disclosureMouseDown(e))
            return 2;
        if (markerMouseDown(e))
            return 1;
        if (!playsUnpaused) {
            if (healerMouseDown(e))
                return 2;
            mEditor->clearSelectedMarkers();
        }
        // Toggles do not react during normal playback but do during an audition, so that repeated
        // clicks can step through the fade types while the sound of the last one is still running.
        if ((!mEditor->isPlaying() || mPlayingFadeRegion) && insideW && faderMouseDown(e, false))
            return 2;
        // Kept only now, after the needle, triangles, markers, healers and toggles have declined,
        // so a press on one of those is not taken for a click at the release.
        mMouseDownEvent = e;
        // While the sound plays on, the press stops here, but mMouseDownEvent is already set. The
        // release can therefore still move the playing location as a click.
        if (playsUnpaused && !mPlayingFadeRegion) {
            update();
            return 0;
        }
        if (faderControlsMouseDown(e))
            return 2;
        if (deletedControlsMouseDown(e))
            return 1;
        const bool took = selectionMouseDown(e);
        if (modelPlaysUnpaused()) {
            update();
            return 0;
        }
        return took ? 1 : 2;
    };
    pointOfInterest = press();
    if (pointOfInterest == 0)
        return;
    // With 1 the drag offset is added, with 2 the plain pointer position counts and only inside
    // the waveform. A result of 0 has already returned above.
    if (pointOfInterest == 1 || insideW)
        setPointOfInterest(relativeLocationFromEvent(e, pointOfInterest == 1 ? mDragOffset : 0.0f));
    mControlHasSnapped = false;
    update();
}

void ZEPAudioEditorView::doubleClick(const PointerEvent& e)
{
    markerMouseDown(e);
}

// ---- Release ----

void ZEPAudioEditorView::mouseUp(const PointerEvent& e)
{
    // Comes before the toggle is asked: a release within the delay stops the pending menu, and the
    // toggle then takes the release as a click.
    cancelPopUpContextualMenu();
    // Runs for each release that gets here. It changes a fade only if the toggle under the pointer
    // belongs to the region in mFaderMouseDownRegion.
    faderMouseDown(e, true);
    if (mEditor)
        mEditor->endScrub();
    // The release of a double click goes no further, so it neither compacts the regions nor moves
    // the playback location.
    if (e.clickCount >= 2 || !mEditor)
        return;
    stopScrollingDrag();

    // A handle edit: its undo first, so that undoing puts back the list before the
    // compaction and then the edited object.
    UndoManager* undo = undoManager();
    const bool regionMode = mEditMode == EditLeftFader || mEditMode == EditRightFader ||
                            mEditMode == EditRegionLeft || mEditMode == EditRegionRight;
    // The undo steps may outlive the editor, so they hold a QPointer, which turns null when the
    // editor is deleted, and test it before use.
    QPointer<ZEPAudioFileEditor> model = mEditor;
    // A handle that was pressed but ended where it began compares equal to its copy from before
    // the edit, and then no replacement step is registered.
    if (undo && regionMode && mEditRegion && mEditRegionPreEdit &&
        !mEditRegion->isEqualtoRegion(mEditRegionPreEdit.get())) {
        // Both sides are copies, so later edits of the live region cannot alter what this undo
        // step puts back.
        const ZEPRegionReplacement replacement{mEditRegion->copy(), mEditRegionPreEdit->copy()};
        undo->registerUndoWithTarget(mEditor.data(), [model, replacement] {
            if (model)
                model->replaceRegionWithRegion(replacement);
        });
        const bool fade = mEditMode == EditLeftFader || mEditMode == EditRightFader;
        undo->setActionName(fade ? tr("Fade Length") : tr("Move Edge"));
    } else if (undo && mEditMode == EditMarkerPosition && mEditMarker && mEditMarkerPreEdit &&
               !mEditMarker->isEqual(mEditMarkerPreEdit.get())) {
        const ZEPMarkerReplacement replacement{mEditMarker->copy(), mEditMarkerPreEdit->copy()};
        undo->registerUndoWithTarget(mEditor.data(), [model, replacement] {
            if (model)
                model->replaceMarkerWithMarker(replacement);
        });
        undo->setActionName(tr("Move Marker"));
    }
    compactRegionsWithUndo();
    updateWaveForm();

    // Mode and object are cleared only after the branch above has read mEditMode, mEditRegion and
    // mEditMarker to decide on the undo step.
    setEditObject(nullptr);
    setEditMode(QString());
    waveformEdited();
    setNeedsTrackingRectsUpdate(true);
    updateCaching();

    const QRectF w = waveformRect();
    // A click may wander by up to 1 horizontally: pressed at x = 100, a release at 101 counts and
    // one at 101.5 does not. Vertical movement is not tested. The position used is that of the
    // press.
    if (mMouseDownEvent && w.contains(mMouseDownEvent->location) &&
        std::fabs(mMouseDownEvent->location.x() - e.location.x()) <= 1.0) {
        const PointerEvent pressed = *mMouseDownEvent;
        if (mEditor->isPlaying()) {
            editPlaybackLocation(pressed, true);
        } else {
            const SInt64 relative = relativeLocationFromEvent(pressed, 0.0f);
            mEditor->setPlaybackLocation(absoluteIndexWithRelativeIndex(relative, true));
            setPointOfInterest(relative);
            updateDelegatePlaybackLocation();
            tellDelegateDurationChanged();
            // A plain click drops the selection, while a click with Shift keeps it so that it can
            // be extended.
            if (!e.shift())
                setSelectedRegion(nullptr);
        }
    }
    mMouseDownEvent.reset();
    mDisclosureMouseDown = -1;
}

void ZEPAudioEditorView::compactRegionsWithUndo()
{
    // The deep copy is made before the compaction starts. A list that shared its regions with the
    // editor would change along with them, and neither the comparison nor the undo would see the
    // old state.
    if (mEditor)
        compactRegionsWithUndo(ZEPAudioEditor::deepCopy(mEditor->skippedRegions()));
}

void ZEPAudioEditorView::compactRegionsWithUndo(const ZEPAudioRegionList& before)
{
    if (!mEditor)
        return;
    mEditor->lock();
    mEditor->compactRegions();
    mEditor->unlock();
    const ZEPAudioRegionList& after = mEditor->skippedRegions();
    // The size is compared first, and the loop runs only while nothing differs. This keeps
    // before[i] in range, since both lists then have the same length.
    bool changed = after.size() != before.size();
    for (qsizetype i = 0; !changed && i < after.size(); ++i)
        changed = !after[i]->isEqualtoRegion(before[i].get());
    UndoManager* undo = undoManager();
    // Without a real change nothing is registered, so a plain click leaves no compaction step in
    // the gesture's undo group.
    if (!changed || !undo)
        return;
    QPointer<ZEPAudioFileEditor> model = mEditor;
    undo->registerUndoWithTarget(mEditor.data(), [model, before] {
        if (model)
            model->undoSkippedRegions(before);
    });
}

// ---- Selection ----

SInt64 ZEPAudioEditorView::relativeLocationAtX(double x, float offset) const
{
    const QRectF w = waveformRect();
    // Written as a negated comparison so that a width of 0, a negative one and NaN all return 0
    // before the division below.
    if (!(w.width() > 0))
        return 0;
    const double at = std::clamp(x + offset, w.x(), w.x() + w.width());
    // The share of the width is mapped onto the visible frames. With the waveform at x = 10 and
    // 200 wide, showing frames 1000 to 3000, a pointer at 60 gives f = 0.25 and frame 1500.
    // Positions outside are clamped to the edges first.
    const double f = (at - w.x()) / w.width();
    const ZEPAudioRegionRef visible = visibleRegion();
    const SInt64 location = visible->index() + SInt64(f * double(visible->end() - visible->index()));
    return std::clamp<SInt64>(location, 0, std::max<SInt64>(visible->end(), 0));
}

SInt64 ZEPAudioEditorView::relativeLocationFromEvent(const PointerEvent& e, float offset) const
{
    return relativeLocationAtX(e.location.x(), offset);
}

SInt64 ZEPAudioEditorView::selectionLocationFromEvent(const PointerEvent& e) const
{
    // The timeline runs one frame short of the edited sound (its last frame stands on the
    // waveform's right edge): a pointer at that edge or past it, with the timeline's end in
    // view, stands for the last frame, so that a drag can select it.
    const bool atTheEnd = e.location.x() >= waveformRect().right() && visibleRegion()->end() >= timelineLength() - 1;
    return atTheEnd ? lastSelectableLocation() : relativeLocationFromEvent(e, 0.0f);
}

SInt64 ZEPAudioEditorView::lastSelectableLocation() const
{
    // With 1000 visible frames the last one is 999. An empty sound gives 0 and not -1.
    return mEditor ? std::max<SInt64>(mEditor->totalLengthVisible(true) - 1, 0) : 0;
}

bool ZEPAudioEditorView::selectionMouseDown(const PointerEvent& e)
{
    if (!waveformRect().contains(e.location))
        return false;
    setEditMode(EditSelection);
    // Claims the moves that follow for dragStep's selection branch. The mode is set as well
    // because mouseUp decides by it that no handle was edited.
    mGesture = Gesture::Selection;
    if (e.shift()) {
        mAddToSelectedRegion = true;
        setEditObject(selectedRegion());
        mEditor->startScrub();
        editSelection(e);
    } else {
        mAddToSelectedRegion = false;
        // The anchor of a new selection. editSelection orders it against the pointer, so dragging
        // to either side works.
        mSelectBegin = selectionLocationFromEvent(e);
        setEditObject(nullptr);
        mEditor->startScrub();
    }
    return true;
}

bool ZEPAudioEditorView::editSelection(const PointerEvent& e)
{
    const SInt64 l = selectionLocationFromEvent(e);
    const SInt64 s = std::min(mSelectBegin, l);
    const SInt64 end = std::max(mSelectBegin, l);
    // Taken before the next statement replaces the selection, because the Shift path below edits
    // this region and puts it back.
    const ZEPAudioRegionRef before = selectedRegion();
    // With an anchor at 500 and the pointer at 200 the selection is 200 to 500. When both fall on
    // the same frame nothing is set and the old selection stays.
    if (s != end)
        setSelectedRegion(ZEPAudioRegion::regionAtIndex(s, std::min(end, lastSelectableLocation())));
    if (mAddToSelectedRegion) {
        // The nearer half's edge follows the pointer.
        if (before) {
            // With a midpoint of 200, a pointer at 150 moves the start, while one at 200 or 260
            // moves the end.
            if (l < before->midPoint())
                before->setIndex(l);
            else
                before->setEnd(l);
        }
        setSelectedRegion(before);
    }
    update();
    mEditor->scrubAtLocation(absoluteIndexWithRelativeIndex(l, true));
    if (const ZEPAudioRegionRef selection = selectedRegion())
        mEditor->setPlaybackLocation(absoluteIndexWithRelativeIndex(selection->index(), true));
    updateDelegatePlaybackLocation();
    tellDelegateDurationChanged();
    return true;
}

// ---- Auto-scroll ----

void ZEPAudioEditorView::handleScrolling(double x, bool canScroll)
{
    // Each step stops the timer, and a step that scrolled starts it again. Auto-scroll thus goes
    // round through editOnTimer, dragStep and back here until the pointer returns to the waveform.
    // A pointer exactly on an edge does not scroll.
    stopScrollingDrag();
    const QRectF w = waveformRect();
    bool scrolled = false;
    if (canScroll && x < w.x()) {
        scrollLineLeft();
        scrolled = true;
    } else if (canScroll && x > w.x() + w.width()) {
        scrollLineRight();
        scrolled = true;
    }
    if (scrolled) {
        updateWaveForm();
        startScrollingDrag();
    }
}

void ZEPAudioEditorView::startScrollingDrag()
{
    stopScrollingDrag();
    if (!mDragTimer)
        mDragTimer = std::make_unique<Timer>([this] { editOnTimer(); });
    mDragTimer->start(kAutoScrollInterval, false);
}

void ZEPAudioEditorView::stopScrollingDrag()
{
    if (mDragTimer)
        mDragTimer->stop();
}

bool ZEPAudioEditorView::isAutoScrolling() const
{
    return mDragTimer && mDragTimer->isActive();
}

void ZEPAudioEditorView::editOnTimer()
{
    // The drag step again where the pointer was last, without modifiers: no snapping and no
    // fine steps while the view scrolls on its own.
    if (mGesture == Gesture::None || mGesture == Gesture::Ignored)
        return;
    PointerEvent e;
    e.location = mLastPointer;
    e.clickCount = 0;
    dragStep(e);
}

// ---- Fade toggles and their menu ----

QRectF ZEPAudioEditorView::fadeToggleRect(const ZEPAudioRegionRef& region, bool right) const
{
    if (!mEditor || !region)
        return QRectF();
    const bool first = mEditor->startCropRegion() == region;
    const bool last = mEditor->endCropRegion() == region;
    const bool silence = region->type() == kZEPAudioRegionSilence;
    const bool closedCut = region->type() == kZEPAudioRegionCut && !region->visible() && !region->showBoth() &&
                           !region->endRegion();
    // At the middle of the fade's frames that are heard, where the drawing puts the toggle.
    const RegionPlacement placement = placementOfRegion(*region);
    if (!right) {
        // The toggle sits half a fade before the region's start: with a start at 1000 and a
        // fadeOut of 200 it is centred on 900. Regions without a toggle on the asked side yield an
        // empty rectangle, which faderMouseDown skips.
        if ((last && region->endRegion()) || silence)
            return fadeToggleRectAtLocation(placement.start - placement.fadeOut / 2);
        if (closedCut)
            return fadeToggleRectAtLocation(relativeIndexWithAbsoluteIndex(region->index()));
        return QRectF();
    }
    if ((first && region->endRegion()) || silence)
        return fadeToggleRectAtLocation(relativeIndexWithAbsoluteIndex(region->end() + 1) + placement.fadeIn / 2);
    return QRectF();
}

bool ZEPAudioEditorView::faderMouseDown(const PointerEvent& e, bool release)
{
    if (!mEditor)
        return false;
    ZEPAudioRegionRef hit;
    QRectF toggle;
    // The first region in list order whose toggle contains the pointer wins, and its left toggle
    // is tried before its right one.
    for (const ZEPAudioRegionRef& region : mEditor->skippedRegions()) {
        for (bool right : {false, true}) {
            const QRectF rect = fadeToggleRect(region, right);
            if (!rect.isEmpty() && rect.contains(e.location)) {
                hit = region;
                toggle = rect;
                break;
            }
        }
        if (hit)
            break;
    }
    if (!hit)
        return false;
    if (!release) {
        mFaderMouseDownRegion = hit;
        QMenu* menu = fadeMenuForRegion(hit);
        for (QAction* item : menu->actions()) {
            item->setCheckable(true);
            item->setChecked(item->data().toInt() == hit->fadeType());
        }
        setEditObject(hit);
        // Meta or the right button opens the menu at once. Otherwise the delay leaves time for a
        // quick release, which mouseUp treats as a click.
        const double delay = (e.modifiers & Qt::MetaModifier) || e.rightButton ? 0.0 : kFadeMenuDelay;
        // The press belongs to the toggle now, so its release must not also move the playback
        // location.
        mMouseDownEvent.reset();
        popUpContextualMenu(menu, QPointF(toggle.x(), toggle.y() + toggle.height()), delay);
        return true;
    }
    // A release on another region's toggle, or after the menu has cleared the remembered region,
    // changes nothing, yet it still reports that a toggle was hit.
    if (hit != mFaderMouseDownRegion)
        return true;
    // A click shorter than the menu's delay: the next type, heard at once.
    setFadeType(hit->nextFadeType(), hit);
    if (UndoManager* undo = undoManager())
        undo->setActionName(tr("Fade Shape"));
    waveformEdited();
    if (const ZEPAudioRegionRef audition = fadeAuditionRegion(mEditor->skippedRegions(), *hit)) {
        mEditor->stopPlayback();
        // Set only if the playback really started. mouseDown reads the flag to stop the audition
        // and to keep the toggles usable meanwhile.
        mPlayingFadeRegion = mEditor->playRegion(audition, true) == noErr;
    }
    mFaderMouseDownRegion.reset();
    return true;
}

void ZEPAudioEditorView::popUpContextualMenu(QMenu* menu, const QPointF& location, double delay)
{
    cancelPopUpContextualMenu();
    mPendingMenu = menu;
    mPendingMenuLocation = location;
    if (delay <= 0) {
        timerPopUpMenu();
        return;
    }
    if (!mPopUpMenuTimer)
        mPopUpMenuTimer = std::make_unique<Timer>([this] { timerPopUpMenu(); });
    mPopUpMenuTimer->start(delay, false);
}

void ZEPAudioEditorView::timerPopUpMenu()
{
    // Menu and place are read first because cancelPopUpContextualMenu clears mPendingMenu.
    QMenu* menu = mPendingMenu;
    const QPointF at = mPendingMenuLocation;
    cancelPopUpContextualMenu();
    if (!menu)
        return;
    // The menu takes the pointer: the press ends here, and its release is no toggle click.
    mFaderMouseDownRegion.reset();
    endGestureWithoutRelease();
    mShownFadeMenu = menu;
    // QMenu::popup returns at once without waiting for a choice, so the gesture has to be closed
    // before this call.
    menu->popup(mapToGlobal(convertPointToQt(at)).toPoint());
}

void ZEPAudioEditorView::cancelPopUpContextualMenu()
{
    if (mPopUpMenuTimer)
        mPopUpMenuTimer->stop();
    mPendingMenu = nullptr;
}

void ZEPAudioEditorView::contextMenuEvent(QContextMenuEvent* event)
{
    // The flag is taken and cleared on each request, so it cannot swallow a later one. A request
    // from the keyboard has a different reason and still opens the commands menu.
    event->accept();
    // The right press that opened a fade toggle's menu opens no other.
    const bool tookToggle = std::exchange(mRightPressTookToggle, false);
    if ((tookToggle && event->reason() == QContextMenuEvent::Mouse) || !mCommandsMenu || mGesture != Gesture::None)
        return;
    mCommandsMenu->popup(event->globalPos());
}

bool ZEPAudioEditorView::isFadeMenuPending() const
{
    return mPopUpMenuTimer && mPopUpMenuTimer->isActive();
}

// ---- What the delegate hears ----

void ZEPAudioEditorView::updateDelegatePlaybackLocation()
{
    if (mDelegate && mEditor)
        mDelegate->editorViewDidUpdatePlaybackLocation(this, relativeIndexWithAbsoluteIndex(mEditor->playbackLocation()));
}

void ZEPAudioEditorView::updateDelegateRegions()
{
    if (mDelegate)
        mDelegate->editorViewDidUpdateRegions(this);
}

void ZEPAudioEditorView::updateDelegateMarkers()
{
    if (mDelegate)
        mDelegate->editorViewDidUpdateMarkers(this);
}

void ZEPAudioEditorView::tellDelegateSamplesEdited()
{
    if (mDelegate)
        mDelegate->editorViewDidEditSamples(this);
}

void ZEPAudioEditorView::tellDelegateDurationChanged()
{
    if (mDelegate)
        mDelegate->durationChanged(this);
}
