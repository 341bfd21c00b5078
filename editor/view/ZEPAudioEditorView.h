#pragma once
// The waveform editor view: a timeline of one edited sound, with its cut regions collapsed or
// disclosed, zoomed from the whole sound to one frame per point and scrolled by its scroller.
// Below zoom 1 the values it draws come from the peak cache, which a thread builds once per
// sound (at once from a stored one); at zoom 1 they are read from the edited audio on the
// main thread under the model's lock (at most one view's width, 32768 frames); while playing
// at zoom 1 they are the audio just rendered. Closed cuts are left out of the values, fades
// and silences applied to them.
//
// The timeline mapping, selection, point of interest and playback location live here; the
// drawing of regions, needle, ruler and markers, and mouse editing, build on this view.
//
// Main thread only; the peak cache's thread shares nothing with the view but the cache.

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorViewDelegates.h"
#include "editor/view/ZEPAudioEditorViewport.h"
#include "editor/waveform/ZEPAudioWaveformView.h"
#include "editor/waveform/ZEPEditorCanvas.h"
#include "editor/sheet/ZEPEditorColors.h"
#include "editor/waveform/ZEPRedrawThrottle.h"
#include "editor/controls/ZEPSharedEditorImages.h"
#include "platform/ui/ZEPDurationFormatter.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QTimer;
class Timer;
class QVariantAnimation;
class ZEPAudioEditorOverlayCell;
class ZEPFadeRegionCell;
class ZEPMarkerFieldCell;
class ZEPAudioEditorScroller;
class ZEPMirroredSlider;
class ZEPWaveformPeakCache;
class UndoManager;
struct AudioBufferList;

class ZEPAudioEditorView : public ZEPAudioWaveformView {
    Q_OBJECT

public:
    static constexpr float kNormalizationSliderWidth = 30.0f;

    explicit ZEPAudioEditorView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    ~ZEPAudioEditorView() override;

    // ---- The edit model ----
    // Not owned: the sheet keeps the model alive while the view shows it (or sets another).
    // Sizes the peak cache, zoom 0, scroll 0, knob proportion 1.
    void setAudioEditor(ZEPAudioFileEditor* editor);
    ZEPAudioFileEditor* audioEditor() const { return mEditor.data(); }
    UndoManager* undoManager() const;
    UInt32 trackCount() const { return mTrackCount; }
    ZEPAudioEditorScroller* horizontalScroller() const { return mScrollBar.get(); }
    // Where the waveforms are drawn: between the two normalisation sliders, 20 points above
    // the bottom, 48.5 points shorter than the view.
    QRectF waveformRect() const override;

    void setDelegate(ZEPAudioEditorViewDelegate* delegate) { mDelegate = delegate; }
    void setScrollerDelegate(ZEPAudioEditorScrollerDelegate* delegate) { mScrollerDelegate = delegate; }

    // ---- Timeline mapping (file positions are absolute, timeline positions relative) ----
    SInt64 absoluteIndexWithRelativeIndex(SInt64 relative, bool visible = true) const;
    SInt64 relativeIndexWithAbsoluteIndex(SInt64 absolute, bool visible = true) const;
    ZEPAudioRegionRef absoluteRegionWithRelativeRegion(const ZEPAudioRegion& region) const;
    ZEPAudioRegionRef relativeRegionWithAbsoluteRegion(const ZEPAudioRegion& region) const;
    // Where a marker at a file position stands on the timeline: at its own place, also inside
    // a cut shown in place (the crop regions, an opened cut), where the sound does not play;
    // never at the edge of such a cut as if it were heard there. (Markers inside collapsed
    // cuts are not shown.)
    SInt64 relativeLocationOfMarker(SInt64 absolute) const;
    // The model's skipped regions (empty without a model).
    ZEPAudioRegionList effectiveRegions() const;
    // The model's packet count, which the timeline's mapping clips cuts to
    // (ZEPAudioEditorTimeline::kUnknownLength without a model).
    SInt64 soundLength() const;
    // Where a region and its fades lie on the timeline, in the terms the drawing and the
    // handles use: the region from start, length frames (shown open or with both edges), the
    // fade before it fadeOut frames back from start, the one after it fadeIn frames on from
    // its end. A collapsed cut inside the region or one of its fades takes its frames out of
    // them, as it takes them out of what is heard; without one they are the region's own.
    struct RegionPlacement {
        SInt64 start = 0;
        SInt64 length = 0;
        SInt64 fadeOut = 0;
        SInt64 fadeIn = 0;
    };
    RegionPlacement placementOfRegion(const ZEPAudioRegion& region) const;
    // x of a timeline position across the waveform rectangle.
    double viewLocationFromRelativeLocation(SInt64 relative) const;
    // The rectangle a file region occupies, 1 point in from the waveform's top and bottom.
    QRectF rectForRegion(const ZEPAudioRegion& region) const;

    // ---- Selection, point of interest, playback location ----
    ZEPAudioRegionRef selectedRegion() const;
    // During undo or redo, registers the previous selection, so an edit's undo restores it.
    void setSelectedRegion(const ZEPAudioRegionRef& region);
    void setPointOfInterest(SInt64 relative);
    SInt64 pointOfInterest() const { return mViewport.pointOfInterest(); }
    // Undoable; the point of interest follows.
    void setPlaybackLocation(SInt64 absolute);

    // ---- Zoom and scrolling ----
    float zoomLevel() const { return mViewport.zoomLevel(); }
    bool zoomIsOne() const { return mViewport.zoomIsOne(); }
    // Nothing while the model loads. Keeps the point of interest (the playback location
    // while playing) where it is across the view.
    void setZoomLevel(float zoom);
    // A new timeline region: the part shown.
    ZEPAudioRegionRef visibleRegion() const;
    float scrollValue() const { return mViewport.scrollValue(); }
    void setScrollValue(float value);
    void scrollToLocation(SInt64 relative);
    void scrollLineLeft();
    void scrollLineRight();
    void scrollPageLeft();
    void scrollPageRight();
    bool isRealTimeDisplay() const { return mRealTimeDisplay; }

    // ---- Waveform values ----
    // Starts building the peak cache unless it is complete; a complete one finishes at once
    // (the view's own delegate hears it). Not owned.
    void updateHighLevelSamplesWithDelegate(ZEPAudioEditorViewSampleUpdateDelegate* delegate);
    // Stops the build after its current entry and waits for it; the entries built stay.
    void cancelHighLevelSamplesUpdate();
    // A stored cache (one data per track); see ZEPWaveformPeakCache::loadStored().
    bool setSamplesCaches(const QList<QByteArray>& tracks);
    // The completed entries of a track, to store; empty beyond the tracks.
    QByteArray samplesCacheForTrack(UInt32 track) const;
    const ZEPWaveformPeakCache& peakCache() const { return *mPeakCache; }
    bool isLoading() const { return mLoading; }
    // Recomputes the values of the visible region when they want it; the drawing calls it.
    void updateSamples();
    // Values of the track (valid: numSamplesCompleted()), frames per value.
    const std::vector<float>& samplesOfTrack(UInt32 track) const { return track == 0 ? mSamples : mSamplesTrack2; }
    UInt32 numSamplesCompleted() const { return mNumSamplesCompleted; }
    float sampleRatio() const { return mSampleRatio; }
    // count values per track over a timeline region (the overview's), fades applied.
    void updateTrackSamples(float* trackOne, float* trackTwo, UInt32 count, const ZEPAudioRegion& region) const;
    // The audio just rendered for a track (zoom 1 while playing): each frame the louder of the
    // list's two channels, at most 32768 frames.
    void updateRealtimeAudio(const AudioBufferList* list, UInt32 track);
    void waveformEdited();
    void updateWaveForm();
    // The model's scrub bursts follow the defaults "ScrubDuration" and "MinimumScrubDuration",
    // each only when set (the preferences keep them in range); run with a new model and at
    // every press.
    void updateScrubDuration();
    // The window became key or lost it: in the background the controls draw disabled, and
    // every hover goes at once.
    void windowUpdated(bool isKey);
    bool isInBackground() const { return mIsInBackground; }
    bool samplesNeedUpdate() const { return mSamplesNeedUpdate; }

    // ---- Normalisation sliders ----
    // Children of the view; the right one (track 2) is hidden for a sound of one track.
    ZEPMirroredSlider* normalizationSlider(UInt32 track) const { return track == 0 ? mLeftSlider : mRightSlider; }
    // A drag of a track's slider: begin, values, end. One drag is one undo step; a drag that
    // ends where it began leaves none.
    void normalizationDragBegan(UInt32 track);
    void changeNormalization(UInt32 track, float value);
    void normalizationDragEnded(UInt32 track);
    bool drawsNormalizationLines() const { return mDrawNormalizationLines; }
    bool normalizationNeedsUpdate() const { return mNormalizationNeedsUpdate; }
    void setNormalizationNeedsUpdate(bool needs) { mNormalizationNeedsUpdate = needs; }

    // ---- Fade types ----
    // Which of the three fade menus a region gets.
    enum FadeMenu { FirstRegionMenu = 0, MiddleRegionMenu = 1, LastRegionMenu = 2 };
    // The menu of the region's place in the model, its items carrying the region: a choice
    // acts on that region (changeFadeType()). Null without a model.
    QMenu* fadeMenuForRegion(const ZEPAudioRegionRef& region);
    QMenu* fadeMenu(FadeMenu which) const { return mFadeMenus[which]; }
    // An item of a fade menu: sets the fade type of the region the item carries (undoable)
    // and auditions the fade. A region no longer in the model is left alone.
    void changeFadeType(QAction* item);
    // Registers the inverse, then sets the type.
    void setFadeType(SInt32 fadeType, const ZEPAudioRegionRef& region);
    // The span a fade change auditions, in file positions: after the start region, before the
    // end region, else round the region over its fade length; null when it is empty.
    static ZEPAudioRegionRef fadeAuditionRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region);
    bool isPlayingFadeRegion() const { return mPlayingFadeRegion; }

    // ---- Flags ----
    bool updateDisabled() const { return mUpdateDisabled; }
    void setUpdateDisabled(bool disabled) { mUpdateDisabled = disabled; }
    bool isAnimatingRegions() const { return mAnimatingRegions; }
    void setAnimatingRegions(bool animating) { mAnimatingRegions = animating; }
    bool trackingRectsEnabled() const { return mTrackingRectsEnabled; }
    void setTrackingRectsEnabled(bool enabled);
    bool needsTrackingRectsUpdate() const { return mNeedsTrackingRectUpdate && mTrackingRectsEnabled; }
    void setNeedsTrackingRectsUpdate(bool needs) { mNeedsTrackingRectUpdate = needs; }

    // ---- Drawing ----
    // Edit modes while something is dragged; empty when nothing is being edited.
    static inline const QString EditSelection = QStringLiteral("EditSelection");
    static inline const QString EditPlaybackLocation = QStringLiteral("EditPlaybackLocation");
    static inline const QString EditMarkerPosition = QStringLiteral("EditMarkerPosition");
    static inline const QString EditMarkerName = QStringLiteral("EditMarkerName");
    static inline const QString EditRegionLeft = QStringLiteral("EditRegionLeft");
    static inline const QString EditRegionRight = QStringLiteral("EditRegionRight");
    static inline const QString EditLeftFader = QStringLiteral("EditLeftFader");
    static inline const QString EditRightFader = QStringLiteral("EditRightFader");
    QString editMode() const { return mEditMode; }
    void setEditMode(const QString& mode) { mEditMode = mode; }
    // The region or marker being edited (at most one of the two).
    ZEPAudioRegionRef editRegion() const { return mEditRegion; }
    ZEPAudioMarkerRef editMarker() const { return mEditMarker; }
    // Each keeps a copy as it was when it became the edit object: the end of a gesture
    // compares with it to record the change for undo.
    void setEditObject(const ZEPAudioRegionRef& region)
    {
        mEditRegion = region;
        mEditMarker.reset();
        mEditRegionPreEdit = region ? region->copy() : nullptr;
        mEditMarkerPreEdit.reset();
    }
    void setEditMarker(const ZEPAudioMarkerRef& marker)
    {
        mEditMarker = marker;
        mEditRegion.reset();
        mEditMarkerPreEdit = marker ? marker->copy() : nullptr;
        mEditRegionPreEdit.reset();
    }
    ZEPAudioRegionRef editRegionPreEdit() const { return mEditRegionPreEdit; }
    ZEPAudioMarkerRef editMarkerPreEdit() const { return mEditMarkerPreEdit; }

    ZEPEditorColors& colors() { return mColors; }
    const ZEPEditorColors& colors() const { return mColors; }
    QColor colorForKey(const QString& key) const { return mColors.colorForKey(key); }
    // The track colours to the waveform cells, the background colours to the base view.
    void updateWaveformColors();
    // The shader cell below zoom 1, the graph cell at zoom 1 (left alone in the real-time
    // display below zoom 1); a switch recolours and rescales the cells.
    void updateCells();
    // Each track's waveform scaled by its normalisation (unscaled in the real-time display),
    // the sliders at the model's maxima; tells the delegate.
    void updateNormalization();
    // Points from the centre line to the track's unnormalised peak.
    float normalizationSnapOffsetForTrack(UInt32 track) const;
    // The image sets the controls are drawn from (the shared editor images unless replaced).
    void setImageSets(const ZEPSharedEditorImages::Images& enabled, const ZEPSharedEditorImages::Images& disabled,
                      const ZEPSharedEditorImages::Images& pressed);
    // The frame's set: enabled while the window is active and the model is not playing
    // normally, else disabled.
    const ZEPSharedEditorImages::Images& images() const { return *mImages; }
    // An image of the frame's set, or of the pressed set; null when missing.
    ZEPCanvasImage image(const QString& name, bool pressed = false) const;
    void setSilencedRegionsAreHighlighted(bool highlighted) { mSilencedRegionsAreHighlighted = highlighted; }
    void setShowsTimeRange(bool shows);
    bool showsTimeRange() const { return mShowsTimeRange; }
    void setDrawsNormalizationLines(bool draws) { mDrawNormalizationLines = draws; }
    ZEPAudioEditorOverlayCell& overlayCell() const { return *mOverlayCell; }
    const ZEPDurationFormatter& durationFormatter() const { return mDurationFormatter; }
    // How many editor views live; the shared images go with the last.
    static int liveViewCount();

    // Everything drawn over the waveform, in order: ruler, normalisation lines, deleted
    // regions, selection, needle, bubbles, time range, loading grey, markers, frame.
    void drawFrameOverlay(ZEPEditorCanvas& canvas);
    // Redraw requests at most maxFramesPerSecond() a second (0: no limit): of the whole view,
    // or of a part of it (view coordinates); parts asked for meanwhile are drawn together.
    void setNeedsDisplayThrottled();
    void setNeedsDisplayInRectThrottled(const QRectF& rect);
    void setMaxFramesPerSecond(float fps) { mThrottle.setMaxFramesPerSecond(fps); }
    float maxFramesPerSecond() const { return mThrottle.maxFramesPerSecond(); }
    const ZEPRedrawThrottle& redrawThrottle() const { return mThrottle; }

    // ---- Highlights ----
    void highlightRect(ZEPEditorCanvas& canvas, const QRectF& rect, const QRectF& clip, const QColor& colour,
                       int blendMode) const;
    void highlightLayers(ZEPEditorCanvas& canvas, const QRectF& rect, const QRectF& clip, const ZEPHighlight& layers,
                         float alpha) const;
    // A timeline region's span across rect; nothing over an empty visible span.
    void highlightRegion(ZEPEditorCanvas& canvas, const ZEPAudioRegion& region, const QRectF& rect,
                         const QColor& colour, int blendMode) const;
    void drawSelectedRegionInRect(ZEPEditorCanvas& canvas, const QRectF& rect) const;
    void drawRulerInRect(ZEPEditorCanvas& canvas, const QRectF& rect) const;
    void drawLCDFrame(ZEPEditorCanvas& canvas) const;

    // ---- Playback needle ----
    static constexpr double kNeedleInterval = 0.0625;
    static constexpr float kPlaybackIndicatorWidth = 5.0f;
    void startPlaybackUpdates();
    void stopPlaybackUpdates();
    bool isUpdatingPlayback() const;
    // One needle tick.
    void playbackUpdate();
    bool syncsViewToPlaybackLocation() const { return mSyncViewToPlayback; }
    void setSyncsViewToPlaybackLocation(bool syncs) { mSyncViewToPlayback = syncs; }
    // Whether a needle now at x, last drawn at previous, needs a redraw over W.
    static bool needleNeedsRedraw(float x, float previous, const QRectF& waveform);
    // The needle image's rectangle; empty without the image.
    QRectF playbackIndicatorRect() const;
    void drawPlaybackIndicator(ZEPEditorCanvas& canvas, bool pressed);
    int needleRedrawCount() const { return mNeedleRedraws; }
    // Where the needle was last drawn (view x).
    float lastNeedleX() const { return mPrevPlaybackMarkerLocation; }

    // ---- Deleted-region controls ----
    QRectF healerRectAtLocation(SInt64 relative) const;
    QRectF faderToggleControlRectAtLocation(float x, int fadeType, int location) const;
    QRectF fadeToggleRectAtLocation(SInt64 relative) const;
    QRectF leftRegionControlRectAtLocation(float x) const;
    QRectF rightRegionControlRectAtLocation(float x) const;
    QRectF bigLeftRegionControlRectAtLocation(float x) const;
    QRectF bigRightRegionControlRectAtLocation(float x) const;
    QRectF leftFadeControlRectAtLocation(float x, bool end) const;
    QRectF rightFadeControlRectAtLocation(float x, bool end) const;
    // "editor_envelope_..." for a fade type and toggle place (-1 first, 0 middle, 1 last).
    static QString imageNameForFadeType(int fadeType, int location);
    QRectF disclosureRectAtLocation(float x) const;
    // The disclosure frame for an amount from 0 (closed) to 1 (open).
    static QString disclosureImageName(float amount);
    void drawDisclosure(ZEPEditorCanvas& canvas, float amount, float x, float alpha, bool pressed) const;
    void drawDeletedRegionsInRect(ZEPEditorCanvas& canvas, const QRectF& rect);

    // ---- Hover ----
    // The regions under the pointer, each with its fade animation (0..1 over 0.25 s).
    struct HoverState {
        ZEPAudioRegionRef region;
        QVariantAnimation* animation = nullptr;
        bool fadingOut = false;
    };
    const std::vector<HoverState>& mouseOverRegions() const { return mMouseOverRegions; }
    void regionEntered(const ZEPAudioRegionRef& region);
    void regionExited(const ZEPAudioRegionRef& region);
    // Forgets the tracking areas and tool tips (the next drawing registers new ones).
    void removeTrackingRects();
    struct TrackingArea {
        QRectF rect;
        ZEPAudioRegionRef region;
    };
    const std::vector<TrackingArea>& trackingAreas() const { return mTrackingAreas; }
    // Cursor and tool-tip areas, rebuilt after each drawing that rebuilt the tracking areas;
    // where cursor areas overlap, the last registered wins.
    struct CursorArea {
        QRectF rect;
        Qt::CursorShape shape;
    };
    struct ToolTipArea {
        QRectF rect;
        QString key;
        // A fade toggle's region: its tip names the shape it sets now.
        ZEPAudioRegionRef region;
    };
    const std::vector<CursorArea>& cursorAreas();
    const std::vector<ToolTipArea>& toolTipAreas();
    // The cursor and the tool-tip key at a view point (Qt::ArrowCursor, empty: none of ours).
    Qt::CursorShape cursorAt(const QPointF& point);
    QString toolTipKeyAt(const QPointF& point);
    // The tip shown at a view point: the key's text, for a fade toggle with the shape it sets
    // now ("None" shows as no fade); empty where none.
    QString toolTipTextAt(const QPointF& point);
    // The name the fade menus give a fade type ("None", "Linear", "Exponential", "Logarithmic").
    static QString fadeTypeName(SInt32 fadeType);
    // The translated tool tip of a key; the key itself without a translation.
    static QString toolTipText(const QString& key);

    // ---- Mouse editing ----
    // What the press under way started; its moves and its release go to it. Keys are
    // ignored until it ends.
    enum class Gesture { None, Ignored, Plain, Selection, RegionEdge, Fade, Marker, Needle, Healer, Disclosure };
    Gesture gesture() const { return mGesture; }
    static constexpr double kAutoScrollInterval = 0.033;
    static constexpr double kFadeMenuDelay = 0.15;
    static constexpr double kMaxFadeSeconds = 15.0;
    // The longest fade the fade handles may drag out, in seconds.
    virtual double maxFadeLength() const { return kMaxFadeSeconds; }
    static constexpr double kSnapInterval = double(0.01f);
    // The timeline frame under view x moved by offset, x kept within the waveform.
    SInt64 relativeLocationAtX(double x, float offset) const;
    // Past the waveform's left or right edge (and when the drag allows it) scrolls a line
    // and repeats the drag step at the last pointer position every 33 ms.
    void handleScrolling(double x, bool canScroll);
    void stopScrollingDrag();
    bool isAutoScrolling() const;
    // The frames an Option step moves per point of pointer movement.
    double fineStepFrames() const;
    // The longest fade, in frames.
    SInt32 maxFadeFrames() const;
    // Puts the chosen values of the region on a grid of trunc(rate x interval) frames, a tie
    // going up.
    void snapRegion(ZEPAudioRegion& region, double interval, bool snapIndex, bool snapEnd, bool snapFadeLength) const;
    // A subclass's say over an edge after each move; nothing here.
    virtual void limitRegion(ZEPAudioRegion& region, const QString& mode);
    // Handle rectangles of a member of the model's list (empty when it has none).
    enum HandlePart { LeftHandle, RightHandle, LeftStrip, RightStrip };
    QRectF regionHandleRect(const ZEPAudioRegionRef& region, HandlePart part) const;
    QRectF fadeHandleRect(const ZEPAudioRegionRef& region, HandlePart part) const;
    // The timeline position of the outer end of a region's fade before (left) or after it.
    SInt64 fadeEdge(const ZEPAudioRegion& region, bool left) const;
    // Fade toggles: the left one (before the region) and the right one (after it).
    QRectF fadeToggleRect(const ZEPAudioRegionRef& region, bool right) const;
    QRectF markerFlagRect(const ZEPAudioMarker& marker) const;
    QRectF healerRectForRegion(const ZEPAudioRegion& region) const;
    QRectF disclosureRectForRegion(const ZEPAudioRegion& region) const;
    // The region index of the healer or disclosure pressed (-1: none) and whether the
    // pointer is over it.
    int healerMouseDown() const { return mHealerMouseDown; }
    int disclosureMouseDown() const { return mDisclosureMouseDown; }
    bool mouseIsInControl() const { return mMouseIsInControl; }
    // The fade menu waiting for its delay, and the one shown last.
    bool isFadeMenuPending() const;
    QMenu* shownFadeMenu() const { return mShownFadeMenu; }
    // The field over a marker's flag while its name is edited; null otherwise.
    QLineEdit* markerNameField() const { return mMarkerNameField; }
    // Opens the name field over the edit marker, its whole name selected.
    void beginEditingMarkerName();
    // The field's text became the marker's name (cut to 32 characters); one undo step.
    // Return in the field ends the editing so; the sheet around the view never sees it.
    void endEditingMarkerName();
    // Escape in the field: the field closes and the marker keeps the name it had when it
    // opened (a new marker, the default name); no undo step.
    void abandonEditingMarkerName();
    static constexpr int kMaxMarkerNameLength = 32;

    // ---- Commands (the sheet's buttons and menus call these) ----
    // Asks the delegate to play or pause.
    void play();
    void cropSelection();
    // Refused while the model plays unpaused (and while a region animates); each edit is one
    // undo step with the selection and playback location it changed.
    void deleteSelection();
    void silenceSelection();
    void deleteSelectedMarkers();
    // A new marker at the playback location, its name field open; only without a selection.
    void insertMarkAtCursorLocation();
    void selectAll();
    void selectNextMarker();
    void selectPrevMarker();
    // Scrolls so that the timeline frame stands in the middle, never before 0.
    void showLocation(SInt64 relative);
    // The delete key's command: the selection when there is one, else the selected markers.
    void deleteSelectionOrMarkers();
    // Whether each command would act now, by the rules it keeps itself (delete and silence
    // not while the sound plays unpaused, a marker only without a selection...).
    bool canCropSelection() const;
    bool canDeleteSelection() const; // silence too
    bool canDeleteSelectedMarkers() const;
    bool canDeleteSelectionOrMarkers() const;
    bool canInsertMark() const;
    bool canSelectAll() const;
    bool canSelectAdjacentMarker() const;
    // The menu a right click on the waveform (away from a fade toggle) or the menu key opens.
    // Not owned.
    void setCommandsMenu(QMenu* menu);
    QMenu* commandsMenu() const;

    // ---- Undo ----
    // After the model's undo manager undid or redid a step: the waveform is made again and
    // the delegate hears of the regions, markers and playback location; a redo stops the
    // playback first.
    void didUndo();
    void didRedo();

    // ---- Region animation ----
    // Runs an animation of the given length in seconds, calling tick with the eased progress
    // (0 to 1) per frame, and returns when it has ended. The default runs 30 frames a second
    // in a local event loop that takes no user input.
    using RegionAnimationDriver = std::function<void(double seconds, const std::function<void(double)>& tick)>;
    void setRegionAnimationDriver(RegionAnimationDriver driver);
    // Shows a member of the list changing from one state to another over seconds (ten times
    // longer with Shift held), the audio beside it sliding into place. direction < 0: the
    // end stays; 0: both sides move; > 0: the start stays. lock keeps the region's place on
    // screen. The list is as before when it returns; a region not in it is not animated.
    void animateRegion(const ZEPAudioRegionRef& region, const ZEPAudioRegionRef& from, const ZEPAudioRegionRef& to,
                       int direction, double seconds, bool lockVisibleRegion);
    void tickRegionAnimation(double t);
    ZEPAudioRegionRef animatingRegion() const { return mAnimatingRegion; }
    bool isDisclosing() const { return mIsDisclosing; }
    bool isEnclosing() const { return mIsEnclosing; }

signals:
    // From no selection to one, and from one to none.
    void selectionPresenceChanged(bool hasSelection);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    // A 1-point line through the middle of rect, growing with the peak cache while it builds.
    void drawBaseLineInRect(QPainter& painter, const QRectF& rect) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Values are not made again during a live resize: the last ones stretch until it ends.
    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    SInt64 timelineLength() const;
    double visibleLength() const;
    void applyZoomToScroller();
    void scrollerMoved();
    // A line (a fiftieth of the visible width) or a page, left (-1) or right (1).
    void scrollStep(bool page, int direction);
    void scrollerChanged();
    void updateCaching();
    void startRealTimeDisplay();
    void stopRealTimeDisplay();
    void playingChanged();
    bool updateSamplesWithFrames(UInt32 points);
    bool updateLowLevelSamples();
    void ensureSampleCapacity(UInt32 count);
    void pushSamplesToCells();
    void highLevelUpdateTick();
    void didFinishSampleUpdate();
    void pushTrackMaxesToModel(bool includeNormalizedMax);
    void setNormalizedMaxWithDict(const QVariantMap& settings);
    ZEPMirroredSlider* makeNormalizationSlider(UInt32 track);
    void setupContextualMenus();
    void layOutNormalizationSliders();
    void showNormalizationOfModel();
    QVariantMap normalizationSettings(UInt32 track) const;

    QPointer<ZEPAudioFileEditor> mEditor;
    QMetaObject::Connection mPlayingConnection;
    QMetaObject::Connection mUndoConnection;
    QMetaObject::Connection mRedoConnection;
    UInt32 mTrackCount = 0;
    ZEPAudioEditorViewport mViewport;
    std::unique_ptr<ZEPAudioEditorScroller> mScrollBar;
    ZEPWaveformPeakCache* mPeakCache = nullptr;
    QMenu* mFadeMenus[3] = {nullptr, nullptr, nullptr};
    ZEPMirroredSlider* mLeftSlider = nullptr;
    ZEPMirroredSlider* mRightSlider = nullptr;
    ZEPAudioEditorViewSampleUpdateDelegate* mSampleUpdateDelegate = nullptr;
    ZEPAudioEditorViewDelegate* mDelegate = nullptr;
    ZEPAudioEditorScrollerDelegate* mScrollerDelegate = nullptr;

    std::vector<float> mSamples;
    std::vector<float> mSamplesTrack2;
    UInt32 mNumSamplesCompleted = 0;
    float mSampleRatio = 0;
    float mReadRatio = 100.0f;
    AudioBufferList* mReadBufferList = nullptr;

    ZEPAudioRegionRef mSelectedRegion;
    std::optional<QVariantMap> mBeginNormalizationSettings;

    bool mLoading = true;
    bool mSamplesNeedUpdate = false;
    bool mWaveformChanged = false;
    bool mRealTimeDisplay = false;
    bool mDrawNormalizationLines = false;
    bool mNormalizationNeedsUpdate = true;
    bool mUpdateDisabled = false;
    bool mAnimatingRegions = false;
    bool mTrackingRectsEnabled = true;
    bool mPlayingFadeRegion = false;
    bool mNeedsTrackingRectUpdate = true;

    // Drawing state.
    void setUpDrawing();
    void tearDownDrawing();
    void loadImages();
    void chooseImageSet();
    void drawDeletedRegion(ZEPEditorCanvas& canvas, const ZEPAudioRegionRef& region, const QRectF& rect,
                           const QPointF& pointer);
    // The curve of a fade over frames first to last of the file (fadeLength frames of curve)
    // that collapsed cuts break up, drawn in rect's height.
    void drawBrokenFadeCurve(ZEPEditorCanvas& canvas, ZEPFadeRegionCell& cell, SInt64 first, SInt64 last,
                             SInt64 fadeLength, const QRectF& rect);
    void drawNormalizeLinesForTrack(ZEPEditorCanvas& canvas, UInt32 track, const QRectF& rect) const;
    void drawOverlayWithRect(ZEPEditorCanvas& canvas, const QRectF& rect);
    void drawOverlaysForRegion(ZEPEditorCanvas& canvas, const ZEPAudioRegionRef& region, bool left, bool right,
                               bool duration);
    void drawBubble(ZEPEditorCanvas& canvas, const QRectF& frame);
    QString timeOfRelative(SInt64 relative) const;
    void drawMarkersInRect(ZEPEditorCanvas& canvas, const QRectF& rect) const;
    void drawControlImage(ZEPEditorCanvas& canvas, const QString& name, const QRectF& rect, float alpha, bool pressed,
                          const QColor& fallback) const;
    QPointF pointerInView() const;
    void addTrackingArea(const QRectF& rect, const ZEPAudioRegionRef& region, const QPointF& pointer);
    float hoverOpacity(const ZEPAudioRegion& region, float alpha, bool multiply) const;
    void updateRegionHover(const QPointF& point);

    ZEPEditorColors mColors;
    ZEPSharedEditorImages::Images mEnabledImages;
    ZEPSharedEditorImages::Images mDisabledImages;
    ZEPSharedEditorImages::Images mPressedImages;
    const ZEPSharedEditorImages::Images* mImages = &mEnabledImages;
    QHash<QString, QImage> mLCDFrame;
    std::unique_ptr<ZEPAudioEditorOverlayCell> mOverlayCell;
    std::unique_ptr<ZEPMarkerFieldCell> mTextFieldCell;     // marker names
    std::unique_ptr<ZEPMarkerFieldCell> mSelectedFieldCell; // the selected marker's, bold
    ZEPDurationFormatter mDurationFormatter;
    ZEPRedrawThrottle mThrottle;
    QImage mFrameImage;
    QRectF mDirtyRect; // view coordinates; what the next throttled redraw covers
    bool mDirtyAll = false;
    void flushDirty();
    QRectF needleStrip(float x) const;
    QString mEditMode;
    ZEPAudioRegionRef mEditRegion;
    ZEPAudioMarkerRef mEditMarker;
    QTimer* mPlaybackUpdateTimer = nullptr;
    bool mSyncViewToPlayback = true;
    float mPrevPlaybackMarkerLocation = -1e9f;
    int mNeedleRedraws = 0;
    std::vector<HoverState> mMouseOverRegions;
    std::vector<TrackingArea> mTrackingAreas;
    std::vector<CursorArea> mCursorAreas;
    std::vector<ToolTipArea> mToolTipAreas;
    std::vector<CursorArea> mHealerCursorAreas;
    bool mPointerAreasValid = false;
    bool mIsInBackground = false;
    void resetCursorRects();
    void addCursorRect(const QRectF& rect, Qt::CursorShape shape);
    void addCursorRectForRegion(const ZEPAudioRegionRef& region, const QRectF& inner);
    void addHealerTrackingRectAtLocation(float x);
    bool mSilencedRegionsAreHighlighted = true;
    bool mShowsTimeRange = false;
    bool mMouseIsInControl = false;

    // Mouse editing (ZEPAudioEditorViewMouse.cpp and the files beside it).
    struct PointerEvent {
        QPointF location; // view coordinates
        Qt::KeyboardModifiers modifiers;
        double deltaX = 0; // points since the gesture's previous move
        int clickCount = 1;
        bool rightButton = false;
        bool option() const { return modifiers & Qt::AltModifier; }
        bool shift() const { return modifiers & Qt::ShiftModifier; }
    };
    PointerEvent pointerEvent(const QMouseEvent* event, int clickCount);
    bool modelPlaysUnpaused() const;
    void mouseDown(const PointerEvent& event);
    void mouseUp(const PointerEvent& event);
    void dragStep(const PointerEvent& event);
    // A gesture whose release will not come (the window went to the back, a popup took the
    // pointer): ended like a release, without the click.
    void endGestureWithoutRelease();
    void finishGesture();
    void doubleClick(const PointerEvent& event);
    bool selectionMouseDown(const PointerEvent& event);
    bool editSelection(const PointerEvent& event);
    SInt64 relativeLocationFromEvent(const PointerEvent& event, float offset) const;
    // Where a selection drag is: as relativeLocationFromEvent(), but the waveform's right edge
    // and beyond is the edited sound's last frame while the timeline's end shows.
    SInt64 selectionLocationFromEvent(const PointerEvent& event) const;
    // The last frame of the edited sound on the timeline (collapsed cuts left out).
    SInt64 lastSelectableLocation() const;
    void startScrollingDrag();
    void editOnTimer();
    bool faderMouseDown(const PointerEvent& event, bool release);
    void popUpContextualMenu(QMenu* menu, const QPointF& location, double delay);
    void timerPopUpMenu();
    void cancelPopUpContextualMenu();
    bool faderControlsMouseDown(const PointerEvent& event);
    void beginHandleDrag(const PointerEvent& event, const ZEPAudioRegionRef& region, const QString& mode,
                         Gesture gesture, SInt64 edge, SInt64 scrubAt);
    bool deletedControlsMouseDown(const PointerEvent& event);
    bool editRegion(const PointerEvent& event, const QString& mode);
    bool editFade(const PointerEvent& event, const QString& mode);
    bool markerMouseDown(const PointerEvent& event);
    void dragMarker(const PointerEvent& event);
    bool healerMouseDown(const PointerEvent& event);
    bool disclosureMouseDown(const PointerEvent& event);
    // Presses the control of the first region whose rectangle holds the pointer.
    bool pressControl(const PointerEvent& event, Gesture gesture, int& pressedIndex,
                      const std::function<QRectF(const ZEPAudioRegion&)>& rectOf);
    void trackControl(const PointerEvent& event);
    void releaseHealer(const PointerEvent& event);
    void releaseDisclosure(const PointerEvent& event);
    void clearControlPress();
    bool playbackNeedleMouseDown(const PointerEvent& event);
    bool editPlaybackLocation(const PointerEvent& event, bool allowLooping);
    void markerNameEdited(const QString& text);
    void selectAdjacentMarker(bool next);
    void updateDelegatePlaybackLocation();
    void updateDelegateRegions();
    void updateDelegateMarkers();
    void tellDelegateSamplesEdited();
    void tellDelegateDurationChanged();
    // Compacts the model's list; when that changed it, the whole-list undo is recorded (in
    // the group open now). Given the list as a command found it, the undo brings that back
    // whatever the command changed: the model records its edit only when the list's values
    // changed, and the command's fade can change a region the edit merged into without that.
    void compactRegionsWithUndo();
    void compactRegionsWithUndo(const ZEPAudioRegionList& before);
    // Registers the undo of the selection and the playback location as they are now.
    void registerSelectionAndPlaybackUndo();
    bool refusedWhilePlaying() const;
    ZEPAudioRegionRef selectionInFile(bool& editable) const;
    void defaultFadeOf(ZEPAudioRegion& region) const;
    void regionAnimationEnded();
    double easedRegionAnimationProgress(double t) const;
    void runDefaultRegionAnimation(double seconds, const std::function<void(double)>& tick);

    Gesture mGesture = Gesture::None;
    int mGestureClickCount = 1;
    QPointF mLastPointer;
    Qt::KeyboardModifiers mEventModifiers;
    // The undo manager whose group the gesture holds open (the model may change meanwhile).
    QPointer<UndoManager> mGestureUndo;
    std::optional<PointerEvent> mMouseDownEvent;
    SInt64 mSelectBegin = 0;
    bool mAddToSelectedRegion = false;
    float mDragOffset = 0;
    bool mControlHasSnapped = false;
    int mDisclosureMouseDown = -1;
    int mHealerMouseDown = -1;
    ZEPAudioRegionRef mPressedControlRegion;
    std::unique_ptr<Timer> mDragTimer;
    std::unique_ptr<Timer> mPopUpMenuTimer;
    QMenu* mPendingMenu = nullptr;
    QMenu* mShownFadeMenu = nullptr;
    QPointF mPendingMenuLocation;
    ZEPAudioRegionRef mFaderMouseDownRegion;
    ZEPAudioRegionRef mEditRegionPreEdit;
    ZEPAudioMarkerRef mEditMarkerPreEdit;
    QLineEdit* mMarkerNameField = nullptr;
    QPointer<QMenu> mCommandsMenu;
    // The last right press went to a fade toggle: its menu, not the commands', is the one.
    bool mRightPressTookToggle = false;

    // Region animation (ZEPAudioEditorViewRegionAnimation.cpp).
    RegionAnimationDriver mRegionAnimationDriver;
    ZEPAudioRegionList mSavedSkippedRegions;
    ZEPAudioRegionRef mAnimatingRegion;
    ZEPAudioRegionRef mAnimatingRegionStart;
    ZEPAudioRegionRef mAnimatingRegionGoal;
    int mAnimationDirection = 0;
    float mAnimatingRegionLockX = -1.0f;
    bool mIsDisclosing = false;
    bool mIsEnclosing = false;
};
