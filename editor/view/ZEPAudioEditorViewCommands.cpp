// The editor view's commands, which the sheet's buttons and menus send and the keys reach:
// crop, delete and silence the selection, delete the selected markers, mark the playback
// location, select all, step through the markers. Each edit is one undo step that holds the
// selection and playback location it changed, the model's edit and the compaction after it.
// Also the keys, the horizontal wheel and the pinch zoom.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"

#include <QKeyEvent>
#include <QMenu>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
const QString kDefaultFadeTypeKey = QStringLiteral("DefaultFadeType");
const QString kDefaultFadeDurationKey = QStringLiteral("DefaultFadeDuration");
constexpr double kEditAnimationSeconds = 0.25;

// Opens an undo group for the life of one command (none without an undo manager), named
// after the command for the Edit menu's Undo and Redo.
class UndoGroup {
public:
    UndoGroup(UndoManager* undo, const QString& name) : undo_(undo)
    {
        if (!undo_)
            return;
        undo_->beginUndoGrouping();
        undo_->setActionName(name);
    }
    ~UndoGroup()
    {
        if (undo_)
            undo_->endUndoGrouping();
    }
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

private:
    UndoManager* undo_;
};
} // namespace

void ZEPAudioEditorView::play()
{
    if (mDelegate)
        mDelegate->play(this);
}

void ZEPAudioEditorView::registerSelectionAndPlaybackUndo()
{
    UndoManager* undo = undoManager();
    if (!undo || !mEditor)
        return;
    const ZEPAudioRegionRef selection = selectedRegion();
    undo->registerUndoWithTarget(this, [this, selection] { setSelectedRegion(selection); });
    const SInt64 location = mEditor->playbackLocation();
    undo->registerUndoWithTarget(this, [this, location] { setPlaybackLocation(location); });
}

bool ZEPAudioEditorView::refusedWhilePlaying() const
{
    // While a region animates, the list holds its working copies: nothing else edits it.
    return !mEditor || modelPlaysUnpaused() || mAnimatingRegions;
}

ZEPAudioRegionRef ZEPAudioEditorView::selectionInFile(bool& editable) const
{
    editable = false;
    const ZEPAudioRegionRef selection = selectedRegion();
    if (!selection || !mEditor)
        return nullptr;
    const ZEPAudioRegionRef a = absoluteRegionWithRelativeRegion(*selection);
    const ZEPAudioRegionRef first = mEditor->startCropRegion();
    const ZEPAudioRegionRef last = mEditor->endCropRegion();
    if (!first || !last) {
        editable = true;
        return a;
    }
    // Nothing to edit inside a crop region, nor when the selection spans the whole sound, from
    // the start crop region into the end crop region. An idle crop handle holds frames that
    // are heard: they are edited like any others, and a selection reaches to the sound's end
    // only with its last frame (what it leaves of the sound is still heard).
    const SInt64 count = mEditor->totalSampleCount();
    const auto insideCrop = [&](const ZEPAudioRegionRef& crop) {
        return crop->leavesPacketsOut(count) && a->isSubsetOfRegion(crop.get());
    };
    const bool intoEnd =
        last->isIdleCropHandle(count) ? a->end() >= count - 1 : last->containsLocation(a->end());
    editable = !insideCrop(first) && !insideCrop(last) && !(first->containsLocation(a->index()) && intoEnd);
    return a;
}

void ZEPAudioEditorView::defaultFadeOf(ZEPAudioRegion& region) const
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariant seconds = defaults.objectForKey(kDefaultFadeDurationKey);
    bool isNumber = false;
    const double duration = seconds.toDouble(&isNumber);
    // Half the default duration on each side of the cut.
    if (seconds.isValid() && isNumber && std::isfinite(duration) && duration >= 0)
        region.setFadeLength(SInt32(std::trunc(duration * mEditor->samplesPerSecond() * 0.5)));
}

void ZEPAudioEditorView::deleteSelection()
{
    if (refusedWhilePlaying())
        return;
    if (mEditor->isPlaying() && mEditor->isPaused())
        updateDelegateRegions();
    const ZEPAudioRegionRef selection = selectedRegion();
    bool editable = false;
    const ZEPAudioRegionRef a = selectionInFile(editable);
    if (selection && editable) {
        if (a->intersects(mEditor->startCropRegion().get()))
            a->setConsolidateWithPrevRegion(true);
        else if (a->intersects(mEditor->endCropRegion().get()))
            a->setConsolidateWithNextRegion(true);
        ZEPAudioRegionRef cut;
        {
            UndoGroup group(undoManager(), tr("Delete"));
            registerSelectionAndPlaybackUndo();
            const ZEPAudioRegionList before = ZEPAudioEditor::deepCopy(mEditor->skippedRegions());
            cut = mEditor->removeRegion(a);
            setSelectedRegion(nullptr);
            cut->setVisible(false);
            const QVariant fadeType = UserDefaults::standardUserDefaults().objectForKey(kDefaultFadeTypeKey);
            bool isNumber = false;
            const qlonglong type = fadeType.toLongLong(&isNumber);
            if (fadeType.isValid() && isNumber)
                cut->setFadeType(SInt32(UInt32(type)));
            defaultFadeOf(*cut);
            applyZoomToScroller();
            setPointOfInterest(selection->index() - 1);
            // Never before the sound's first frame.
            mEditor->setPlaybackLocation(std::max<SInt64>(0, cut->index() - 1 - cut->fadeLength()));
            compactRegionsWithUndo(before);
        }
        if (!cut->endRegion()) {
            // The cut closes visibly, from a faint opened span to its line.
            const auto from = ZEPAudioEditorViewRegion::copyOf(*cut);
            from->setAlpha(0.1f);
            from->setShowBoth(true);
            from->setVisible(true);
            from->setFadeLength(0);
            const auto to = ZEPAudioEditorViewRegion::copyOf(*cut);
            to->setAlpha(1.0f);
            to->setVisible(true);
            to->setLength(1);
            mIsDisclosing = true;
            animateRegion(cut, from, to, 0, kEditAnimationSeconds, false);
            mIsDisclosing = false;
        }
        tellDelegateSamplesEdited();
        updateDelegateRegions();
        scrollerChanged();
    }
    tellDelegateDurationChanged();
}

void ZEPAudioEditorView::silenceSelection()
{
    if (refusedWhilePlaying())
        return;
    if (mEditor->isPlaying() && mEditor->isPaused()) {
        updateDelegatePlaybackLocation();
        updateDelegateMarkers();
    }
    const ZEPAudioRegionRef selection = selectedRegion();
    bool editable = false;
    const ZEPAudioRegionRef a = selectionInFile(editable);
    if (selection && editable) {
        ZEPAudioRegionList silences;
        {
            UndoGroup group(undoManager(), tr("Silence"));
            registerSelectionAndPlaybackUndo();
            const ZEPAudioRegionList before = ZEPAudioEditor::deepCopy(mEditor->skippedRegions());
            // The selection is of what is heard: its span in the file holds the collapsed cuts
            // between its ends, and every stretch around them is silenced.
            silences = mEditor->silenceRegionAcrossCuts(a);
            setSelectedRegion(nullptr);
            for (const ZEPAudioRegionRef& silence : std::as_const(silences))
                defaultFadeOf(*silence);
            compactRegionsWithUndo(before);
        }
        // Each silence fades in, from full gain, faint, to its level; all of them in the time
        // one takes.
        for (const ZEPAudioRegionRef& silence : std::as_const(silences)) {
            const auto from = ZEPAudioEditorViewRegion::copyOf(*silence);
            from->setFadeParameter(1.0f);
            from->setAlpha(0.1f);
            from->setShowBoth(true);
            from->setVisible(true);
            from->setFadeLength(0);
            const auto to = ZEPAudioEditorViewRegion::copyOf(*silence);
            to->setFadeParameter(0.0f);
            to->setAlpha(1.0f);
            to->setVisible(true);
            animateRegion(silence, from, to, -1, kEditAnimationSeconds / double(silences.size()), false);
        }
        applyZoomToScroller();
        setPointOfInterest(selection->index() - 1);
        tellDelegateSamplesEdited();
        updateDelegatePlaybackLocation();
        updateDelegateMarkers();
        scrollerChanged();
    }
    tellDelegateDurationChanged();
}

void ZEPAudioEditorView::cropSelection()
{
    const ZEPAudioRegionRef selection = selectedRegion();
    if (!mEditor || !selection || mAnimatingRegions)
        return;
    {
        UndoGroup group(undoManager(), tr("Crop"));
        registerSelectionAndPlaybackUndo();
        mEditor->cropToRegion(*absoluteRegionWithRelativeRegion(*selection));
    }
    setSelectedRegion(nullptr);
    waveformEdited();
    updateDelegateRegions();
}

void ZEPAudioEditorView::deleteSelectedMarkers()
{
    if (!mEditor)
        return;
    {
        UndoGroup group(undoManager(), tr("Delete Marker"));
        for (const ZEPAudioMarkerRef& marker : ZEPAudioMarkerList(mEditor->markers()))
            if (marker->selected())
                mEditor->removeMarker(marker);
    }
    updateDelegateMarkers();
    update();
}

void ZEPAudioEditorView::insertMarkAtCursorLocation()
{
    if (!mEditor || selectedRegion())
        return;
    ZEPAudioMarkerRef marker;
    {
        UndoGroup group(undoManager(), tr("Add Marker"));
        marker = mEditor->markLocation(mEditor->playbackLocation());
    }
    updateDelegateMarkers();
    mEditor->clearSelectedMarkers();
    setEditMarker(marker);
    setEditMode(EditMarkerName);
    repaint();
    beginEditingMarkerName();
}

void ZEPAudioEditorView::selectAll()
{
    if (mEditor)
        setSelectedRegion(relativeRegionWithAbsoluteRegion(*mEditor->absoluteTotalRegion()));
}

void ZEPAudioEditorView::selectNextMarker()
{
    selectAdjacentMarker(true);
}

void ZEPAudioEditorView::selectPrevMarker()
{
    selectAdjacentMarker(false);
}

void ZEPAudioEditorView::selectAdjacentMarker(bool next)
{
    if (!mEditor)
        return;
    const ZEPAudioMarkerList sorted = mEditor->sortedMarkers();
    const ZEPAudioMarkerList selected = mEditor->selectedMarkers();
    const ZEPAudioMarkerRef current = selected.isEmpty() ? nullptr : selected.last();
    mEditor->clearSelectedMarkers();
    if (sorted.isEmpty())
        return;
    // Past either end, round to the other.
    const qsizetype at = current ? sorted.indexOf(current) : -1;
    ZEPAudioMarkerRef chosen;
    if (next)
        chosen = at < 0 || at + 1 >= sorted.size() ? sorted.first() : sorted[at + 1];
    else
        chosen = at <= 0 ? sorted.last() : sorted[at - 1];
    chosen->setSelected(true);
    update();
    const SInt64 relative = relativeLocationOfMarker(chosen->location());
    if (!visibleRegion()->containsLocation(relative))
        showLocation(relative);
}

void ZEPAudioEditorView::showLocation(SInt64 relative)
{
    const SInt64 half = SInt64(visibleLength()) / 2;
    scrollToLocation(std::max<SInt64>(0, relative - half));
}

void ZEPAudioEditorView::deleteSelectionOrMarkers()
{
    if (selectedRegion())
        deleteSelection();
    else
        deleteSelectedMarkers();
}

void ZEPAudioEditorView::setCommandsMenu(QMenu* menu) { mCommandsMenu = menu; }

QMenu* ZEPAudioEditorView::commandsMenu() const { return mCommandsMenu; }

// ---- What the commands would do now ----

bool ZEPAudioEditorView::canCropSelection() const
{
    return mEditor && !mEditor->isLoading() && !mAnimatingRegions && selectedRegion();
}

bool ZEPAudioEditorView::canDeleteSelection() const
{
    bool editable = false;
    return !refusedWhilePlaying() && !mEditor->isLoading() && selectionInFile(editable) && editable;
}

bool ZEPAudioEditorView::canDeleteSelectedMarkers() const
{
    if (!mEditor)
        return false;
    const ZEPAudioMarkerList& markers = mEditor->markers();
    return std::any_of(markers.begin(), markers.end(), [](const ZEPAudioMarkerRef& m) { return m->selected(); });
}

bool ZEPAudioEditorView::canDeleteSelectionOrMarkers() const
{
    return selectedRegion() ? canDeleteSelection() : canDeleteSelectedMarkers();
}

bool ZEPAudioEditorView::canInsertMark() const
{
    return mEditor && !mEditor->isLoading() && !selectedRegion();
}

bool ZEPAudioEditorView::canSelectAll() const
{
    return mEditor && !mEditor->isLoading();
}

bool ZEPAudioEditorView::canSelectAdjacentMarker() const
{
    return mEditor && !mEditor->markers().isEmpty();
}

// ---- Undo and redo ----

void ZEPAudioEditorView::didUndo()
{
    waveformEdited();
    mNeedsTrackingRectUpdate = true;
    updateDelegateMarkers();
    updateDelegateRegions();
    updateDelegatePlaybackLocation();
}

void ZEPAudioEditorView::didRedo()
{
    // As an undo of a region edit does (the model's list is replaced), whatever the step.
    if (mEditor)
        mEditor->stopPlayback();
    didUndo();
}

// ---- Keys, wheel, pinch ----

void ZEPAudioEditorView::keyPressEvent(QKeyEvent* event)
{
    // A gesture under way owns the input until its release.
    if (mGesture != Gesture::None) {
        event->accept();
        return;
    }
    mEventModifiers = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Space:
        play();
        break;
    case Qt::Key_Backspace:
        deleteSelectionOrMarkers();
        break;
    case Qt::Key_Left:
        scrollLineLeft();
        break;
    case Qt::Key_Right:
        scrollLineRight();
        break;
    case Qt::Key_Home:
        if (mEditor) {
            const SInt64 location = mEditor->firstPlayedLocation();
            mEditor->setPlaybackLocation(location, false);
            scrollToLocation(relativeIndexWithAbsoluteIndex(location));
            updateDelegatePlaybackLocation();
        }
        break;
    case Qt::Key_End:
        if (mEditor) {
            const ZEPAudioRegionRef end = mEditor->endCropRegion();
            const SInt64 location = end ? end->index() : 0;
            // Inside the end region: the model's wrap would send it to the start.
            mEditor->setPlaybackLocation(location, false);
            // The end region's place on the timeline, so that the needle shows at the right.
            const SInt64 start = relativeIndexWithAbsoluteIndex(location) - SInt64(visibleLength());
            scrollToLocation(std::max<SInt64>(0, start));
            updateDelegatePlaybackLocation();
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Delete:
        break;
    default:
        mEventModifiers = {};
        ZEPAudioWaveformView::keyPressEvent(event);
        return;
    }
    mEventModifiers = {};
    event->accept();
}

void ZEPAudioEditorView::wheelEvent(QWheelEvent* event)
{
    const double deltaX = event->angleDelta().x() / 120.0;
    if (deltaX == 0) {
        ZEPAudioWaveformView::wheelEvent(event);
        return;
    }
    setScrollValue(float(scrollValue() + deltaX / -100.0));
    event->accept();
}
