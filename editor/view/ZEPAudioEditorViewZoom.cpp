// The editor view's zoom, scrolling and visible region (the arithmetic: ZEPAudioEditorViewport).
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorScroller.h"

// Without a model the length is 0, which the viewport treats as an empty timeline.
SInt64 ZEPAudioEditorView::timelineLength() const
{
    return mEditor ? mEditor->totalRegionVisible(true)->length() : 0;
}

double ZEPAudioEditorView::visibleLength() const
{
    return mViewport.visibleLength(timelineLength(), waveformRect().width());
}

ZEPAudioRegionRef ZEPAudioEditorView::visibleRegion() const
{
    const auto span = mViewport.visibleSpan(timelineLength(), waveformRect().width());
    return ZEPAudioRegion::regionAtIndexWithLength(span.start, span.length);
}

// Does nothing without a model or while it loads. During playback the point of interest is moved
// to the playback position first, because the viewport derives the new scroll value from it.
void ZEPAudioEditorView::setZoomLevel(float zoom)
{
    if (!mEditor || mEditor->isLoading())
        return;
    if (mEditor->isPlaying() && !mEditor->isPaused())
        setPointOfInterest(relativeIndexWithAbsoluteIndex(mEditor->playbackLocation()));
    mViewport.setZoomLevel(zoom, timelineLength(), waveformRect().width());
    applyZoomToScroller();
    // The real-time display runs only at zoom 1 during unpaused playback, the same state in which
    // updateSamples leaves the values alone.
    if (zoomIsOne() && mEditor->isPlaying() && !mEditor->isPaused())
        startRealTimeDisplay();
    else
        stopRealTimeDisplay();
    mNeedsTrackingRectUpdate = true;
    updateWaveForm();
}

void ZEPAudioEditorView::applyZoomToScroller()
{
    mScrollBar->setFloatValue(mViewport.scrollValue(), mViewport.knobProportion(timelineLength(), waveformRect().width()));
    mScrollBar->setEnabled(mViewport.zoomLevel() > 0.0f && !mRealTimeDisplay);
}

void ZEPAudioEditorView::setScrollValue(float value)
{
    mViewport.setScrollValue(value);
    applyZoomToScroller();
    mNeedsTrackingRectUpdate = true;
    scrollerChanged();
    updateWaveForm();
}

void ZEPAudioEditorView::scrollToLocation(SInt64 relative)
{
    mViewport.scrollToLocation(relative, timelineLength(), waveformRect().width());
    // Scrolling does not change the visible length, so the knob keeps its proportion. Unlike
    // setScrollValue, this path does not call scrollerChanged, so it neither notifies the scroller
    // delegate nor takes the focus.
    mScrollBar->setFloatValue(mViewport.scrollValue(), mScrollBar->knobProportion());
    mNeedsTrackingRectUpdate = true;
    updateWaveForm();
}

// The opposite direction to setScrollValue: the scroll bar already holds the new position, so it
// is read and not written back.
void ZEPAudioEditorView::scrollerMoved()
{
    mViewport.setScrollValue(mScrollBar->floatValue());
    mNeedsTrackingRectUpdate = true;
    scrollerChanged();
    updateWaveForm();
}

void ZEPAudioEditorView::scrollStep(bool page, int direction)
{
    if (page)
        mViewport.scrollPage(direction, timelineLength(), waveformRect().width());
    else
        mViewport.scrollLine(direction, timelineLength(), waveformRect().width());
    // The viewport has already moved; handing its own value back changes no position but updates
    // the scroll bar, the delegate and the waveform.
    setScrollValue(mViewport.scrollValue());
}

void ZEPAudioEditorView::scrollLineLeft() { scrollStep(false, -1); }
void ZEPAudioEditorView::scrollLineRight() { scrollStep(false, 1); }
void ZEPAudioEditorView::scrollPageLeft() { scrollStep(true, -1); }
void ZEPAudioEditorView::scrollPageRight() { scrollStep(true, 1); }

void ZEPAudioEditorView::scrollerChanged()
{
    if (mScrollerDelegate)
        mScrollerDelegate->scrollerChanged(mScrollBar.get());
    if (window())
        setFocus(Qt::OtherFocusReason);
}

void ZEPAudioEditorView::updateCaching()
{
    setCachesDrawing(!mRealTimeDisplay && !mDrawNormalizationLines);
}

// Needs a model: both callers, setZoomLevel and playingChanged, check for one first.
void ZEPAudioEditorView::startRealTimeDisplay()
{
    mRealTimeDisplay = true;
    mEditor->setBuffersRealtimeAudio(true);
    mScrollBar->setEnabled(false);
    updateCaching();
}

void ZEPAudioEditorView::stopRealTimeDisplay()
{
    // The model is told to stop buffering only if the display was on, so repeated calls do not
    // reach it.
    if (mRealTimeDisplay && mEditor)
        mEditor->setBuffersRealtimeAudio(false);
    mRealTimeDisplay = false;
    mScrollBar->setEnabled(zoomLevel() > 0.0f);
    updateCaching();
}

// A model that is paused but still counts as playing loses the real-time display, yet its playback
// updates go on; those stop only when isPlaying turns false.
void ZEPAudioEditorView::playingChanged()
{
    if (!mEditor)
        return;
    if (!mEditor->isPlaying() || mEditor->isPaused())
        stopRealTimeDisplay();
    else if (zoomIsOne())
        startRealTimeDisplay();
    // The needle moves while the model plays; the waveform is scaled again once it pauses.
    if (mEditor->isPlaying())
        startPlaybackUpdates();
    else if (isUpdatingPlayback())
        stopPlaybackUpdates();
    mNormalizationNeedsUpdate = true;
    update();
}
