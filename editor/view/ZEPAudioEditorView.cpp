// The editor view's set-up, its edit model, the timeline mapping, the selection and the
// normalisation sliders' undo.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/editor/ZEPLeftOutStretches.h"
#include "audio/engine/ZEPAudioBufferList.h"
#include "editor/view/ZEPAudioEditorOverlayCell.h"
#include "editor/view/ZEPMarkerFieldCell.h"
#include "editor/view/ZEPAudioEditorScroller.h"
#include "editor/view/ZEPAudioEditorTimeline.h"
#include "editor/waveform/ZEPAudioWaveformShaderCell.h"
#include "editor/controls/ZEPMirroredSlider.h"
#include "editor/controls/ZEPSharedEditorImages.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "editor/waveform/ZEPWaveformValues.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>
#include <optional>

ZEPAudioEditorView::ZEPAudioEditorView(const QRect& frame, QWidget* parent)
    : ZEPAudioWaveformView(frame, parent),
      mScrollBar(std::make_unique<ZEPAudioEditorScroller>(
          QRect(0, 0, frame.width(), ZEPAudioEditorScroller::scrollerWidth()))),
      mPeakCache(new ZEPWaveformPeakCache(this)),
      mThrottle([this] { flushDirty(); })
{
    setUpDrawing();
    // Keys edit the sound: the view takes the focus by click and by tab.
    setFocusPolicy(Qt::StrongFocus);
    setCellClass(ZEPAudioWaveformCellClass::of<ZEPAudioWaveformShaderCell>());
    // The sheet places the scroller; the view only answers it.
    connect(mScrollBar.get(), &ZEPAudioEditorScroller::action, this, [this] { scrollerMoved(); });
    connect(mScrollBar.get(), &ZEPAudioEditorScroller::scrollLineLeft, this, [this] { scrollLineLeft(); });
    connect(mScrollBar.get(), &ZEPAudioEditorScroller::scrollLineRight, this, [this] { scrollLineRight(); });
    connect(mScrollBar.get(), &ZEPAudioEditorScroller::scrollPageLeft, this, [this] { scrollPageLeft(); });
    connect(mScrollBar.get(), &ZEPAudioEditorScroller::scrollPageRight, this, [this] { scrollPageRight(); });
    connect(mScrollBar.get(), &ZEPAudioEditorScroller::trackingChanged, this, [this](ZEPAudioEditorScroller* s) {
        // Both the start and the end of tracking come through here: caching is off while the knob
        // or an arrow is held and on again afterwards.
        mNeedsTrackingRectUpdate = true;
        mViewport.clearPointOfInterest();
        setCachesDrawing(!s->isTracking());
        // The times at either end of the part shown, while the knob is dragged.
        setShowsTimeRange(s->isTracking());
    });
    // Sets the value without a signal, so none of the connections above fires. A proportion of 0
    // leaves the scroller enabled until setAudioEditor() gives it 1.
    mScrollBar->setFloatValue(0.0f, 0.0f);
    connect(mPeakCache, &ZEPWaveformPeakCache::progressed, this, [this] { highLevelUpdateTick(); });
    connect(mPeakCache, &ZEPWaveformPeakCache::finished, this, [this] { didFinishSampleUpdate(); });
    setupContextualMenus();
    mLeftSlider = makeNormalizationSlider(0);
    mRightSlider = makeNormalizationSlider(1);
    // Needs both sliders, so it follows their creation.
    layOutNormalizationSliders();
}

// Builds the slider of one track, counted from 0. The view is its Qt parent and so deletes it.
// Image names are put together from part, track and state: the disabled top knob of track 1 is
// editor_normalize_top_track2_disabled, that of track 0 has no track suffix.
ZEPMirroredSlider* ZEPAudioEditorView::makeNormalizationSlider(UInt32 track)
{
    const QString suffix = track == 0 ? QString() : QStringLiteral("_track2");
    const auto image = [&](const QString& part, const QString& state = QString()) {
        return ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_normalize_") + part + suffix + state);
    };
    auto* slider = new ZEPMirroredSlider(QRect(), this);
    slider->setTopSliderImage(image(QStringLiteral("top")));
    slider->setBottomSliderImage(image(QStringLiteral("bottom")));
    // The pressed look has no image of its own; it is tinted from the normal one.
    slider->setTopSliderPressedImage(ZEPSharedEditorImages::tintedImage(image(QStringLiteral("top"))));
    slider->setBottomSliderPressedImage(ZEPSharedEditorImages::tintedImage(image(QStringLiteral("bottom"))));
    slider->setTopSliderDisabledImage(image(QStringLiteral("top"), QStringLiteral("_disabled")));
    slider->setBottomSliderDisabledImage(image(QStringLiteral("bottom"), QStringLiteral("_disabled")));
    slider->setKnobAlignment(track == 0 ? 8 : 4);
    slider->setSliderTooltip(track == 0 ? tr("Normalization of track 1") : tr("Normalization of track 2"));
    // One drag runs through these three: the start keeps the old setting, each action changes the
    // model, and the end registers a single undo step.
    connect(slider, &ZEPMirroredSlider::didBeginTracking, this, [this, track] { normalizationDragBegan(track); });
    connect(slider, &ZEPMirroredSlider::action, this,
            [this, track](ZEPMirroredSlider* s) { changeNormalization(track, s->floatValue()); });
    connect(slider, &ZEPMirroredSlider::didEndTracking, this, [this, track] { normalizationDragEnded(track); });
    return slider;
}

void ZEPAudioEditorView::layOutNormalizationSliders()
{
    // The waveform's span, grown by the knob images above and below it.
    const QRectF wave = waveformRect();
    const qreal top = ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_normalize_top")).height();
    const qreal bottom = ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_normalize_bottom")).height();
    // The view's y runs upward, so the lower knob image takes its height off the origin. With
    // images 10 high, a waveform at y 20 and 100 high gives a slider at y 10 and 120 high.
    const qreal y = wave.y() - bottom;
    const qreal h = wave.height() + top + bottom;
    const qreal w = kNormalizationSliderWidth;
    mLeftSlider->setGeometry(convertRectToQt(QRectF(0, y, w, h)).toRect());
    mRightSlider->setGeometry(convertRectToQt(QRectF(bounds().width() - w, y, w, h)).toRect());
}

void ZEPAudioEditorView::showNormalizationOfModel()
{
    if (!mEditor)
        return;
    mLeftSlider->setDoubleValue(mEditor->normalizedMaxForTrack(0));
    // A sound with one track has no second slider, and its value is not asked of the model.
    mRightSlider->setVisible(mEditor->trackCount() >= 2);
    if (mEditor->trackCount() >= 2)
        mRightSlider->setDoubleValue(mEditor->normalizedMaxForTrack(1));
}

void ZEPAudioEditorView::resizeEvent(QResizeEvent* event)
{
    ZEPAudioWaveformView::resizeEvent(event);
    // Done before the width test, because a change of height alone moves the sliders too.
    layOutNormalizationSliders();
    // A new width wants a value per point of it (at zoom 1 a frame per point, so the span
    // shown changes too); during a live resize they are made once it has ended.
    if (event->size().width() == event->oldSize().width() || !mEditor)
        return;
    mNeedsTrackingRectUpdate = true;
    // The scroller is brought up to date first, so the delegate is told about the new knob and not
    // the old one.
    applyZoomToScroller();
    if (mScrollerDelegate)
        mScrollerDelegate->scrollerChanged(mScrollBar.get());
    updateWaveForm();
}

void ZEPAudioEditorView::viewWillStartLiveResize()
{
    updateCaching();
    ZEPAudioWaveformView::viewWillStartLiveResize();
}

void ZEPAudioEditorView::viewDidEndLiveResize()
{
    // Not simply on again: with mRealTimeDisplay set, caching has to stay off after the resize.
    setCachesDrawing(!mRealTimeDisplay);
    mNeedsTrackingRectUpdate = true;
    ZEPAudioWaveformView::viewDidEndLiveResize();
}

ZEPAudioEditorView::~ZEPAudioEditorView()
{
    // A gesture cut short still closes its undo group.
    endGestureWithoutRelease();
    // The build's thread ends before anything it could reach goes.
    cancelHighLevelSamplesUpdate();
    tearDownDrawing();
    // The undo manager is the model's, not the view's, and its steps capture this view. Left
    // there, they would call a destroyed object.
    if (UndoManager* undo = undoManager())
        undo->removeAllActionsWithTarget(this);
    ZEPDisposeAudioBufferList(mReadBufferList);
}

UndoManager* ZEPAudioEditorView::undoManager() const
{
    // Null without a model, which is why callers test it before registering a step.
    return mEditor ? mEditor->undoManager() : nullptr;
}

QRectF ZEPAudioEditorView::waveformRect() const
{
    const QRectF b = bounds();
    // With sliders 20 wide in bounds from 0 to 500, the waveform starts at 21 and is 459 wide,
    // ending at 480 where the right slider begins. Vertically 20 stay free below and 28.5 above.
    return QRectF(b.x() + kNormalizationSliderWidth + 1, b.y() + 20,
                  b.width() - (2 * kNormalizationSliderWidth + 1), b.height() - 48.5);
}

void ZEPAudioEditorView::setAudioEditor(ZEPAudioFileEditor* editor)
{
    // What a press began belongs to the model it began on.
    if (editor != mEditor)
        endGestureWithoutRelease();
    // Dropped even when the same model is set again, and while mEditor is still the old one.
    setSelectedRegion(nullptr);
    // A model that was still loading at the last call left mTrackCount at 0, so setting it again
    // once loaded runs the full set-up.
    if (editor != mEditor || mTrackCount == 0) {
        // The build is stopped before the samples, the cache and the read buffer it belongs with
        // are replaced.
        cancelHighLevelSamplesUpdate();
        // Undo steps on the old model's manager must not call a view that shows another.
        if (UndoManager* undo = undoManager(); undo && editor != mEditor)
            undo->removeAllActionsWithTarget(this);
        // Otherwise the old model and its undo manager would go on driving a view that shows
        // another sound.
        disconnect(mPlayingConnection);
        disconnect(mUndoConnection);
        disconnect(mRedoConnection);
        mEditor = editor;
        mSamples.clear();
        mSamplesTrack2.clear();
        mNumSamplesCompleted = 0;
        mTrackCount = 0;
        // Empties the cache for the case of no model or one still loading; a loaded one sets the
        // real length and track count below.
        mPeakCache->reset(0, 0);
        mNormalizationNeedsUpdate = true;
        if (editor) {
            setNumCells(editor->trackCount());
            if (!editor->isLoading()) {
                mTrackCount = editor->trackCount();
                mPeakCache->reset(editor->absoluteTotalRegion()->length(), mTrackCount);
            }
            ZEPDisposeAudioBufferList(mReadBufferList);
            // Two buffers for each track, so four for a stereo sound, and still two when the track
            // count is 0.
            mReadBufferList = ZEPCreateAudioBufferList(2 * std::max<UInt32>(editor->trackCount(), 1),
                                                       ZEPWaveformPeakCache::kReadBufferBytes);
            // An undo or redo may change the waveform, the regions, the markers and the playback
            // location: the view and the sheet follow.
            if (UndoManager* undo = editor->undoManager()) {
                mUndoConnection = connect(undo, &UndoManager::didUndo, this, [this] { didUndo(); });
                mRedoConnection = connect(undo, &UndoManager::didRedo, this, [this] { didRedo(); });
            }
            // Starting, stopping and pausing need more than a repaint; a change of another key is
            // just redrawn.
            mPlayingConnection = connect(editor, &ObservableObject::valueChanged, this, [this](const QString& key) {
                if (key == QLatin1String("playing") || key == QLatin1String("paused"))
                    playingChanged();
                else
                    update();
            });
        }
        // A new model starts from a fresh viewport, with the scroller's knob at full width and
        // therefore disabled.
        mViewport = ZEPAudioEditorViewport();
        mScrollBar->setFloatValue(0.0f, 1.0f);
        showNormalizationOfModel();
    }
    setCachesDrawing(false);
    updateScrubDuration();
    updateWaveForm();
}

void ZEPAudioEditorView::updateScrubDuration()
{
    if (!mEditor)
        return;
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const auto durationFor = [&defaults](const char* key) -> std::optional<float> {
        const QVariant stored = defaults.objectForKey(QString::fromLatin1(key));
        bool isNumber = false;
        const float seconds = stored.toFloat(&isNumber);
        // A value that is absent, not a number, infinite, zero or negative gives nothing, and the
        // model keeps the duration it has.
        if (!stored.isValid() || !isNumber || !std::isfinite(seconds) || seconds <= 0.0f)
            return std::nullopt;
        return seconds;
    };
    if (const std::optional<float> seconds = durationFor("ScrubDuration"))
        mEditor->setScrubDuration(*seconds);
    if (const std::optional<float> seconds = durationFor("MinimumScrubDuration"))
        mEditor->setMinimumScrubDuration(*seconds);
}

// ---- Timeline mapping ----

ZEPAudioRegionList ZEPAudioEditorView::effectiveRegions() const
{
    // Without a model the list is empty, so the mappings below find no cut to allow for.
    return mEditor ? mEditor->skippedRegions() : ZEPAudioRegionList();
}

SInt64 ZEPAudioEditorView::soundLength() const
{
    return mEditor ? mEditor->totalSampleCount() : ZEPAudioEditorTimeline::kUnknownLength;
}

// With a collapsed cut over frames 100 to 199, timeline 99 stays 99 and timeline 100 becomes file
// position 200. Passing false for visible counts disclosed cuts as absent too.
SInt64 ZEPAudioEditorView::absoluteIndexWithRelativeIndex(SInt64 relative, bool visible) const
{
    return ZEPAudioEditorTimeline::absoluteIndexWithRelativeIndex(effectiveRegions(), relative, visible, soundLength());
}

// With the same cut, file position 250 becomes 150, while 150, inside the cut, becomes 99, the
// frame just before it.
SInt64 ZEPAudioEditorView::relativeIndexWithAbsoluteIndex(SInt64 absolute, bool visible) const
{
    return ZEPAudioEditorTimeline::relativeIndexWithAbsoluteIndex(effectiveRegions(), absolute, visible, soundLength());
}

// With that cut, a timeline region at 150 of length 50 moves to 250, and one at 50 of length 100
// grows to 200 because it holds the cut's start.
ZEPAudioRegionRef ZEPAudioEditorView::absoluteRegionWithRelativeRegion(const ZEPAudioRegion& region) const
{
    return ZEPAudioEditorTimeline::absoluteRegionWithRelativeRegion(effectiveRegions(), region, soundLength());
}

// The way back: the file region at 50 of length 200 holds the whole cut and shrinks to 100.
ZEPAudioRegionRef ZEPAudioEditorView::relativeRegionWithAbsoluteRegion(const ZEPAudioRegion& region) const
{
    return ZEPAudioEditorTimeline::relativeRegionWithAbsoluteRegion(effectiveRegions(), region, soundLength());
}

// Counts only collapsed frames before the marker, unlike relativeIndexWithAbsoluteIndex(). With
// frames 100 to 199 cut, a marker at 150 goes to 100, where the collapsed cut stands; if the cut
// is disclosed, it stays at 150.
SInt64 ZEPAudioEditorView::relativeLocationOfMarker(SInt64 absolute) const
{
    const SInt64 collapsed =
        ZEPAudioEditorTimeline::collapsedFrames(effectiveRegions(), 0, absolute - 1, nullptr, soundLength());
    return std::max<SInt64>(0, absolute - collapsed);
}

ZEPAudioEditorView::RegionPlacement ZEPAudioEditorView::placementOfRegion(const ZEPAudioRegion& region) const
{
    const SInt64 fade = region.fadeLength();
    // Frames of collapsed cuts (but the region) before it, over its first frame, inside it and
    // inside its fades: one pass, as every region is placed at each drawing.
    SInt64 before = 0, overStart = 0, inside = 0, inFadeOut = 0, inFadeIn = 0;
    const ZEPAudioRegionList regions = effectiveRegions();
    ZEPLeftOutStretches collapsed(regions, soundLength(), true);
    // Compared by address: the region must be the list's own member to be left out, a copy of it
    // would count as another cut.
    const auto notTheRegion = [&region](const ZEPAudioRegion& cut) { return &cut != &region; };
    for (ZEPLeftOutStretches::Stretch cut; collapsed.next(cut, notTheRegion);) {
        const auto overlap = [&cut](SInt64 first, SInt64 last) {
            // Both ends are included, hence the 1: frames 100 to 199 and 150 to 300 share 50.
            // Ranges that do not meet give 0, as does the empty one before a region at 0.
            return std::max<SInt64>(0, std::min(cut.last, last) - std::max(cut.first, first) + 1);
        };
        before += overlap(0, region.index() - 1);
        overStart += overlap(region.index(), region.index());
        inside += overlap(region.index(), region.end());
        // The fade-out lies before the region's first frame, the fade-in after its last.
        inFadeOut += overlap(region.index() - fade, region.index() - 1);
        inFadeIn += overlap(region.end() + 1, region.end() + fade);
    }
    RegionPlacement placement;
    // For a cut this is the frame just before it, as the mapping steps out of cuts.
    placement.start = relativeIndexWithAbsoluteIndex(region.index());
    placement.length = region.length();
    // A disclosed region at 150 to 249 with a collapsed cut over 100 to 199 has 50 absent frames
    // before it and 50 inside, so it starts at 100 and is 50 long. A collapsed region keeps its
    // full length.
    if (region.visible() || region.showBoth()) {
        // A collapsed cut over its start: the region starts where the cut stands.
        if (overStart > 0)
            placement.start = region.index() - before;
        placement.length = std::max<SInt64>(0, region.length() - inside);
    }
    // Collapsed frames shorten a fade as drawn: one of 1000 frames with 400 of them absent takes
    // up 600.
    placement.fadeOut = fade - inFadeOut;
    placement.fadeIn = fade - inFadeIn;
    return placement;
}

double ZEPAudioEditorView::viewLocationFromRelativeLocation(SInt64 relative) const
{
    const QRectF rect = waveformRect();
    const ZEPAudioRegionRef visible = visibleRegion();
    // An empty visible region would divide by zero, so everything falls on the left edge.
    if (visible->length() <= 0)
        return rect.x();
    // Whole points: lines, handles and hit areas line up on pixel columns.
    const float fraction = float(double(relative - visible->index()) / double(visible->length()));
    // With 4000 frames visible from 1000 on, in a rect 800 wide at x 21, frame 2000 is a quarter
    // of the way and lands at 221. Nothing is clamped: frames outside the visible region give
    // places outside the rect.
    return std::round(double(fraction) * rect.width()) + rect.x();
}

QRectF ZEPAudioEditorView::rectForRegion(const ZEPAudioRegion& region) const
{
    const QRectF rect = waveformRect();
    const double x0 = viewLocationFromRelativeLocation(relativeIndexWithAbsoluteIndex(region.index()));
    const double x1 = viewLocationFromRelativeLocation(relativeIndexWithAbsoluteIndex(region.end()));
    return QRectF(x0, rect.y(), x1 - x0, rect.height()).adjusted(0, 1, 0, -1);
}

// ---- Selection, point of interest, playback location ----

ZEPAudioRegionRef ZEPAudioEditorView::selectedRegion() const
{
    // A copy, so a caller that changes it does not alter the selection behind the view's back.
    return mSelectedRegion ? mSelectedRegion->copy() : nullptr;
}

void ZEPAudioEditorView::setSelectedRegion(const ZEPAudioRegionRef& region)
{
    UndoManager* undo = undoManager();
    // Selecting is no undo step of its own. Only while an undo or redo runs is the previous
    // selection registered, so that the opposite step can bring it back.
    if (undo && (undo->isUndoing() || undo->isRedoing())) {
        const ZEPAudioRegionRef previous = mSelectedRegion;
        undo->registerUndoWithTarget(this, [this, previous] { setSelectedRegion(previous); });
    }
    // Worked out before the assignment, since afterwards both sides would agree. Replacing one
    // selection by another sends no signal.
    const bool presenceChanges = bool(region) != bool(mSelectedRegion);
    mSelectedRegion = region ? region->copy() : nullptr;
    if (presenceChanges)
        emit selectionPresenceChanged(bool(mSelectedRegion));
    update();
}

void ZEPAudioEditorView::setPointOfInterest(SInt64 relative)
{
    const QRectF rect = waveformRect();
    const double x = viewLocationFromRelativeLocation(relative);
    // The point is kept both as a frame and as a fraction of the width: x 221 in a rect 800 wide
    // at 21 gives 0.25. A rect without width gives 0.
    mViewport.setPointOfInterest(relative, rect.width() > 0 ? (x - rect.x()) / rect.width() : 0.0);
}

void ZEPAudioEditorView::setPlaybackLocation(SInt64 absolute)
{
    if (!mEditor)
        return;
    if (UndoManager* undo = undoManager()) {
        // Read before the model changes. An undo runs this same method, which registers the way
        // forward again and so provides the redo.
        const SInt64 previous = mEditor->playbackLocation();
        undo->registerUndoWithTarget(this, [this, previous] { setPlaybackLocation(previous); });
    }
    mEditor->setPlaybackLocation(absolute);
    setPointOfInterest(relativeIndexWithAbsoluteIndex(absolute));
}

void ZEPAudioEditorView::setTrackingRectsEnabled(bool enabled)
{
    if (enabled != mTrackingRectsEnabled) {
        mTrackingRectsEnabled = enabled;
        // Switching on asks for fresh rects, as requests may have lapsed meanwhile; switching off
        // needs none.
        if (enabled)
            mNeedsTrackingRectUpdate = true;
    }
    update();
}

// ---- Normalisation sliders ----

QVariantMap ZEPAudioEditorView::normalizationSettings(UInt32 track) const
{
    // The same two keys serve to compare the start and end of a drag and to restore a setting
    // through setNormalizedMaxWithDict().
    return {{QStringLiteral("track"), track},
            {QStringLiteral("normalizedMax"), mEditor ? mEditor->normalizedMaxForTrack(track) : 0.0f}};
}

void ZEPAudioEditorView::normalizationDragBegan(UInt32 track)
{
    // Taken before the first action of the drag reaches the model, so it holds the value to go
    // back to.
    mBeginNormalizationSettings = normalizationSettings(track);
    mDrawNormalizationLines = true;
    updateCaching();
    setNeedsUpdate(true);
    update();
}

void ZEPAudioEditorView::changeNormalization(UInt32 track, float value)
{
    if (!mEditor)
        return;
    // Goes straight into the model without an undo step; otherwise each small move of a drag would
    // need its own undo.
    mEditor->setNormalizedMax(value, track);
    mNormalizationNeedsUpdate = true;
    update();
}

void ZEPAudioEditorView::normalizationDragEnded(UInt32 track)
{
    mDrawNormalizationLines = false;
    setCachesDrawing(false);
    setNeedsUpdate(true);
    update();
    // Takes the stored setting and empties it at once, so a second end without a new start
    // registers nothing.
    const std::optional<QVariantMap> began = std::exchange(mBeginNormalizationSettings, std::nullopt);
    UndoManager* undo = undoManager();
    // A drag that returns to its starting value leaves no step behind.
    if (!began || !undo || *began == normalizationSettings(track))
        return;
    const QVariantMap settings = *began;
    // After a drag from 0.5 to 0.8 the step holds 0.5. Undoing it registers 0.8 in turn, which
    // becomes the redo.
    undo->registerUndoWithTarget(this, [this, settings] { setNormalizedMaxWithDict(settings); });
    undo->setActionName(tr("Normalization"));
}

void ZEPAudioEditorView::setNormalizedMaxWithDict(const QVariantMap& settings)
{
    if (!mEditor)
        return;
    const UInt32 track = settings.value(QStringLiteral("track")).toUInt();
    if (UndoManager* undo = undoManager()) {
        // Read before the model takes the new setting, and for the track named in the settings, so
        // the opposite step restores that same track.
        const QVariantMap present = normalizationSettings(track);
        undo->registerUndoWithTarget(this, [this, present] { setNormalizedMaxWithDict(present); });
    }
    mEditor->setNormalizedMaxWithDict(settings);
    mNormalizationNeedsUpdate = true;
    update();
}
