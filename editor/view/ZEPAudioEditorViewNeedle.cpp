// The playback needle: its timer, when a tick redraws or scrolls, and how it is drawn.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"

#include <QTimer>

#include <cmath>

// Moves the needle along with playback by a repeating timer. Each tick of playbackUpdate takes one
// of three paths: it shuts the updates down once the sound has stopped, feeds the real-time
// display, or redraws two narrow strips when the needle has changed pixel. Drawing records the
// needle's position in mPrevPlaybackMarkerLocation, and the next ticks compare against that.
void ZEPAudioEditorView::startPlaybackUpdates()
{
    if (zoomIsOne() && mEditor && mEditor->isPlaying() && !mEditor->isPaused())
        startRealTimeDisplay();
    // The timer is created once and connected once; later calls merely start it again, which for a
    // running QTimer restarts its interval.
    if (!mPlaybackUpdateTimer) {
        // A QTimer runs in the nested loops of drags and modal dialogs too.
        mPlaybackUpdateTimer = new QTimer(this);
        mPlaybackUpdateTimer->setTimerType(Qt::PreciseTimer);
        connect(mPlaybackUpdateTimer, &QTimer::timeout, this, [this] { playbackUpdate(); });
    }
    // The interval is scaled by 1000 to the milliseconds that QTimer expects, so 0.04 would become
    // 40.
    mPlaybackUpdateTimer->start(int(std::lround(kNeedleInterval * 1000.0)));
    setNeedsTrackingRectsUpdate(true);
    setNeedsDisplayThrottled();
}

void ZEPAudioEditorView::stopPlaybackUpdates()
{
    stopRealTimeDisplay();
    if (mPlaybackUpdateTimer)
        mPlaybackUpdateTimer->stop();
    if (mDelegate)
        mDelegate->durationChanged(this);
    setNeedsTrackingRectsUpdate(true);
    setNeedsDisplayThrottled();
    // Following is switched on again here, so the next playback scrolls the view after the needle
    // even if it was off during this one.
    mSyncViewToPlayback = true;
    if (mDelegate && mEditor)
        mDelegate->editorViewDidUpdatePlaybackLocation(this, relativeIndexWithAbsoluteIndex(mEditor->playbackLocation()));
}

bool ZEPAudioEditorView::isUpdatingPlayback() const
{
    return mPlaybackUpdateTimer && mPlaybackUpdateTimer->isActive();
}

bool ZEPAudioEditorView::needleNeedsRedraw(float x, float previous, const QRectF& w)
{
    const auto inside = [&](float at) { return w.x() <= at && at <= w.x() + w.width(); };
    // Positions are compared after rounding up, so 10.2 and 10.9 both count as 11 and need no
    // drawing, while a step from 10.9 to 11.1 does.
    if (std::fabs(std::ceil(x) - std::ceil(previous)) < 1.0f)
        return false;
    // The old position counts as well, so a needle that has just left the waveform is wiped from
    // it.
    return inside(x) || inside(previous);
}

void ZEPAudioEditorView::playbackUpdate()
{
    if (!mEditor)
        return;
    const ZEPAudioRegionRef shown = visibleRegion();
    const SInt64 r = relativeIndexWithAbsoluteIndex(mEditor->playbackLocation());
    const QRectF w = waveformRect();
    if (!mEditor->isPlaying()) {
        // The tick that finds the sound stopped ends the timer itself. The delegate is still told
        // the final location at the end of this method.
        if (mPlaybackUpdateTimer)
            mPlaybackUpdateTimer->stop();
        stopRealTimeDisplay();
    } else if (mRealTimeDisplay) {
        // Tracks without a graph or without a buffer list are passed over, so the others still
        // update.
        if (ZEPMultiAudioGraph* graph = mEditor->effectsGraph())
            for (UInt32 t = 0; t < graph->inputTracks(); ++t)
                if (const std::shared_ptr<ZEPAudioGraph> track = graph->graphForTrack(t))
                    if (const AudioBufferList* list = track->realtimeAudioBufferList())
                        updateRealtimeAudio(list, t);
        updateWaveForm();
        scrollToLocation(r);
    } else {
        const float x = float(viewLocationFromRelativeLocation(r));
        if (mSyncViewToPlayback && !shown->containsLocation(r))
            scrollToLocation(r);
        if (needleNeedsRedraw(x, mPrevPlaybackMarkerLocation, w)) {
            // Only the strips of the old and the new needle are drawn again.
            ++mNeedleRedraws;
            // The old strip lies where the needle was last drawn, not where the last tick saw it,
            // so ticks that fall between two paints leave no trace behind.
            setNeedsDisplayInRectThrottled(needleStrip(mPrevPlaybackMarkerLocation).united(needleStrip(x)));
        }
    }
    if (mDelegate)
        mDelegate->editorViewDidUpdatePlaybackLocation(this, r);
}

QRectF ZEPAudioEditorView::needleStrip(float x) const
{
    // The bar, its line and the needle image above W with its shadow.
    const QRectF w = waveformRect();
    const QSizeF image = ZEPCanvasImage{QString(), mImages->value(QStringLiteral("editor_needle_graphite"))}.size();
    // The wider of half the image and the bar decides, plus 3 for the shadow. An image 20 wide and
    // a bar narrower than 10 give a half of 13 and a strip 28 wide.
    const double half = std::max<double>(image.width() * 0.5, kPlaybackIndicatorWidth) + 3;
    return QRectF(std::floor(x - half), w.y() - 3, 2 * half + 2, w.height() + image.height() + 6);
}

QRectF ZEPAudioEditorView::playbackIndicatorRect() const
{
    const ZEPCanvasImage needle = image(QStringLiteral("editor_needle_graphite"));
    if (needle.isNull() || !mEditor)
        return QRectF();
    const QRectF w = waveformRect();
    const double x = viewLocationFromRelativeLocation(relativeIndexWithAbsoluteIndex(mEditor->playbackLocation()));
    // The same formula places the image in drawPlaybackIndicator. Change both together, or the
    // needle's tool tip area drifts away from its picture.
    return QRectF(QPointF(std::ceil(x - needle.size().width() * 0.5), w.y() + w.height() + 1.0), needle.size());
}

void ZEPAudioEditorView::drawPlaybackIndicator(ZEPEditorCanvas& canvas, bool pressed)
{
    if (!mEditor)
        return;
    const SInt64 r = relativeIndexWithAbsoluteIndex(mEditor->playbackLocation());
    // A needle outside the visible frames is not drawn, and mPrevPlaybackMarkerLocation then keeps
    // the last place that was.
    if (!visibleRegion()->containsLocation(r))
        return;
    const QRectF w = waveformRect();
    const float x = float(viewLocationFromRelativeLocation(r));
    const QRectF bar(x - std::floor(0.5f * kPlaybackIndicatorWidth), w.y(), kPlaybackIndicatorWidth, w.height());
    canvas.fillRect(bar, colorForKey(QStringLiteral("playbackMarkerBG")));
    canvas.drawLine(bar, x, colorForKey(QStringLiteral("playbackMarker")), false);
    const ZEPCanvasImage needle = image(QStringLiteral("editor_needle_graphite"), pressed);
    if (!needle.isNull())
        canvas.drawImage(needle, QRectF(QPointF(std::ceil(x - needle.size().width() * 0.5), w.y() + w.height() + 1.0),
                                        needle.size()), 1.0f, true);
    mPrevPlaybackMarkerLocation = x;
}
