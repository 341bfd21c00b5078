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
#include "editor/ZEPAudioEditorViewDelegates.h"
#include "editor/ZEPAudioEditorViewport.h"
#include "editor/ZEPAudioWaveformView.h"

#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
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
    // The model's skipped regions (empty without a model).
    ZEPAudioRegionList effectiveRegions() const;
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
    // The span a fade change auditions, in file positions: after the first region, before the
    // last, else round the region over its fade length; null when it is empty.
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

signals:
    // From no selection to one, and from one to none.
    void selectionPresenceChanged(bool hasSelection);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void resizeEvent(QResizeEvent* event) override;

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
};
