// The label bubbles shown while something is dragged: the needle's or a marker's time, the
// start, end and length of a selection, region or fade, or each track's normalisation.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorOverlayCell.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"

#include <QPainter>

#include <cmath>

// Turns a timeline position in samples into text: 66150 at 44100 samples a second is formatted as
// 1.5 seconds. Without an editor or a positive rate it formats zero and skips the division.
QString ZEPAudioEditorView::timeOfRelative(SInt64 relative) const
{
    const double rate = mEditor ? mEditor->samplesPerSecond() : 0;
    // The pass through float matches drawOverlaysForRegion, so one position rounds to the same
    // seconds in both.
    return mDurationFormatter.stringForSeconds(rate > 0 ? double(float(relative / rate)) : 0.0);
}

// Draws with the text and tail setting the shared overlay cell holds at the call, so callers set
// both first.
void ZEPAudioEditorView::drawBubble(ZEPEditorCanvas& canvas, const QRectF& frame)
{
    canvas.drawCell(QStringLiteral("overlay:") + mOverlayCell->stringValue(), frame,
                    [&](QPainter& painter) { mOverlayCell->drawWithFrame(painter, frame, this); });
}

// The edit mode picks one kind of bubble. The normalisation percentages come last in the chain, so
// they show only while none of the modes tested before them is active.
void ZEPAudioEditorView::drawOverlayWithRect(ZEPEditorCanvas& canvas, const QRectF& r)
{
    if (!mEditor)
        return;
    const ZEPAudioRegionList regions = effectiveRegions();
    const ZEPAudioRegionRef first = ZEPAudioRegion::startCropRegionIn(regions);
    const ZEPAudioRegionRef last = ZEPAudioRegion::endCropRegionIn(regions);
    const QRectF band(r.x(), r.y() + (r.height() - 20) / 2, r.width(), 20);
    if (mEditMode == EditPlaybackLocation) {
        const SInt64 at = relativeIndexWithAbsoluteIndex(mEditor->playbackLocation());
        mOverlayCell->setDrawTail(true);
        mOverlayCell->setStringValue(timeOfRelative(at));
        // 20 high from 23 above the bottom, so it ends 3 inside the rectangle.
        drawBubble(canvas, QRectF(viewLocationFromRelativeLocation(at), r.y() + r.height() - 23, r.width(), 20));
    } else if (mEditMode == EditSelection) {
        // The selection is in timeline samples; drawOverlaysForRegion takes file positions and
        // converts them back.
        if (const ZEPAudioRegionRef selection = selectedRegion())
            drawOverlaysForRegion(canvas, absoluteRegionWithRelativeRegion(*selection), true, true, true);
    } else if (mEditMode == EditMarkerPosition) {
        if (mEditMarker) {
            const SInt64 at = relativeLocationOfMarker(mEditMarker->location());
            // The marker's bubble points at it, like the needle's.
            mOverlayCell->setDrawTail(true);
            mOverlayCell->setStringValue(timeOfRelative(at));
            drawBubble(canvas, QRectF(viewLocationFromRelativeLocation(at), r.y() + r.height() + 2, r.width(), 20));
        }
    } else if (mEditMode == EditRegionLeft || mEditMode == EditRegionRight) {
        if (mEditRegion)
            drawOverlaysForRegion(canvas, mEditRegion, mEditRegion != first, mEditRegion != last, true);
    } else if (mEditMode == EditLeftFader || mEditMode == EditRightFader) {
        if (mEditRegion) {
            const ZEPAudioRegion& R = *mEditRegion;
            const ZEPAudioRegionClass cls = ZEPAudioRegionClass::of<ZEPAudioEditorViewRegion>();
            // The bubbles measure the fade's reach. With a fade of 100, a start crop region ending
            // at 500 gives 100 samples from 500, an end crop region starting at 9000 gives 100
            // samples from 8900, and a cut from 1000 to 2000 is widened to 900 and 2100.
            ZEPAudioRegionRef span;
            if (mEditRegion == first)
                span = cls.regionAtIndexWithLength(R.end(), R.fadeLength());
            else if (mEditRegion == last)
                span = cls.regionAtIndexWithLength(R.index() - R.fadeLength(), R.fadeLength());
            else if (R.fadeLength() == 0)
                span = cls.regionAtIndexWithLength(R.index() - 1, 0);
            else
                span = cls.regionAtIndex(R.index() - R.fadeLength(), R.end() + R.fadeLength());
            drawOverlaysForRegion(canvas, span, mEditRegion != first, mEditRegion != last, true);
        }
    } else if (mDrawNormalizationLines) {
        for (UInt32 t = 0; t < mEditor->trackCount(); ++t) {
            mOverlayCell->setStringValue(QString::asprintf("%.1f", mEditor->normalizeScaleFactorForTrack(t) * 100.0) +
                                         QStringLiteral(" %"));
            // Measured after the text is set, because the right-hand placement depends on it:
            // track 0 starts 3 in from the left, later tracks end 3 in from the right.
            const double width = mOverlayCell->cellSize().width();
            const double x = t == 0 ? band.x() + 3 : r.x() + r.width() - width - 3;
            mOverlayCell->setDrawTail(false);
            drawBubble(canvas, QRectF(x, band.y(), band.width(), band.height()));
        }
    }
}

// Takes a region in file positions and places its bubbles on the timeline. The editor must be set,
// which drawOverlayWithRect checks before calling.
void ZEPAudioEditorView::drawOverlaysForRegion(ZEPEditorCanvas& canvas, const ZEPAudioRegionRef& region, bool left,
                                               bool right, bool duration)
{
    if (!region)
        return;
    const ZEPAudioRegionRef relative = relativeRegionWithAbsoluteRegion(*region);
    if (!relative)
        return;
    const QRectF w = waveformRect();
    const SInt64 a = relative->index();
    const SInt64 b = relative->end();
    const double rate = mEditor->samplesPerSecond();
    const float ta = rate > 0 ? float(a / rate) : 0.0f;
    const float tb = rate > 0 ? float(b / rate) : 0.0f;
    const float length = std::max(0.0f, tb - ta);
    const QRectF edge(w.x(), w.y() + w.height() + 10, w.width(), 5);
    const QRectF band(w.x(), w.y() + w.height() * double(0.6666667f), w.width(), 20);
    const double xa = viewLocationFromRelativeLocation(a);
    const double xb = viewLocationFromRelativeLocation(b);

    QRectF leftFrame;
    if (left) {
        mOverlayCell->setStringValue(mDurationFormatter.stringForSeconds(ta));
        mOverlayCell->setDrawTail(true);
        // The cell supplies the size and height on the strip; only the horizontal place comes from
        // the region. A bubble scrolled wholly off the strip is skipped.
        leftFrame = mOverlayCell->drawingRectForBounds(edge);
        leftFrame.moveLeft(xa);
        if (leftFrame.intersects(edge))
            drawBubble(canvas, leftFrame);
    }
    if (right) {
        mOverlayCell->setStringValue(mDurationFormatter.stringForSeconds(tb));
        mOverlayCell->setDrawTail(true);
        QRectF frame = mOverlayCell->drawingRectForBounds(edge);
        frame.moveLeft(xb);
        // The start bubble wins when the two collide: with the start frame spanning 100 to 150, an
        // end frame at 130 is dropped and one at 160 is drawn.
        const bool overlaps = left && frame.intersects(leftFrame);
        if (!overlaps && frame.intersects(edge))
            drawBubble(canvas, frame);
    }
    if (duration) {
        mOverlayCell->setStringValue(mDurationFormatter.stringForSeconds(length));
        mOverlayCell->setDrawTail(false);
        const QRectF d = mOverlayCell->drawingRectForBounds(band);
        // Centres on the part in view, so a long region keeps its length label on screen: from
        // -200 to 300 in a view starting at 0, the centre is 150. With nothing in view the
        // region's midpoint is used.
        const QRectF visible = w.intersected(QRectF(xa, w.y(), xb - xa, w.height()));
        const double centre = visible.width() > 0 ? visible.center().x() : viewLocationFromRelativeLocation((a + b) / 2);
        double bx = centre - d.width() / 2;
        const QRectF placed(bx, d.y(), d.width(), d.height());
        if (placed.intersects(band)) {
            if (!band.contains(placed)) {
                // A label partly outside is pushed back in: in a band from 0 to 800, one 60 wide
                // at 770 moves to 740, and one at -20 moves to 0.
                if (band.x() > bx)
                    bx = band.x();
                else if (bx + d.width() > band.x() + band.width())
                    bx = band.x() + band.width() - d.width();
            }
            mOverlayCell->setDrawsCapImages(true);
            drawBubble(canvas, QRectF(bx, d.y(), d.width(), d.height()));
            // Reset because the cell is shared and the other bubbles don't set this themselves.
            mOverlayCell->setDrawsCapImages(false);
        }
    }
}
