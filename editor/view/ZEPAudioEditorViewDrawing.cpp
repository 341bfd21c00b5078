// The editor view's frame: the order of what is drawn over the waveform, the redraw throttle,
// highlights and selection, the ruler, the markers and the frame round the waveform.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorOverlayCell.h"
#include "editor/view/ZEPAudioEditorViewToolTips.h"
#include "editor/waveform/ZEPAudioWaveformGraphCell.h"
#include "editor/waveform/ZEPAudioWaveformShaderCell.h"
#include "editor/view/ZEPEditorRuler.h"
#include "editor/view/ZEPMarkerFieldCell.h"
#include "editor/controls/ZEPMirroredSlider.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "editor/waveform/ZEPPainterCanvas.h"
#include "editor/controls/ZEPShadowedPicture.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
// Counts the views between setUpDrawing and tearDownDrawing; when it reaches zero the shared
// images are released. It is a plain int without locking, so both calls belong on one thread.
int gLiveViews = 0;

// These names are the keys of mLCDFrame. drawLCDFrame looks the pictures up by the same strings,
// so a name changed here must be changed there too.
const char* const kFrameImages[] = {"lcdframe_topleft",    "lcdframe_topright", "lcdframe_bottomleft",
                                    "lcdframe_bottomright", "lcdframe_left",     "lcdframe_right",
                                    "lcdframe_top",         "lcdframe_bottom"};
} // namespace

int ZEPAudioEditorView::liveViewCount() { return gLiveViews; }

// Must be paired with exactly one tearDownDrawing per view, since the pair keeps the count that
// decides how long the shared images live.
void ZEPAudioEditorView::setUpDrawing()
{
    ++gLiveViews;
    ZEPAudioEditorViewToolTips::install();
    mOverlayCell = std::make_unique<ZEPAudioEditorOverlayCell>(QStringLiteral("testing"));
    mOverlayCell->setTextColor(Qt::white);
    // The duration bubble's ends.
    mOverlayCell->setLeftCapImage(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("duration_overlay_leftcap")));
    mOverlayCell->setRightCapImage(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("duration_overlay_rightcap")));
    // One cell serves all unselected markers and the other all selected ones; drawMarkersInRect
    // picks between them and sets the name afresh for each flag.
    mTextFieldCell = std::make_unique<ZEPMarkerFieldCell>(false);
    mSelectedFieldCell = std::make_unique<ZEPMarkerFieldCell>(true);
    mDurationFormatter.setIncludeMilliseconds(true);
    mDurationFormatter.setAllowsOneZero(true);
    loadImages();
    for (const char* name : kFrameImages)
        mLCDFrame.insert(QLatin1String(name), ZEPSharedEditorImages::frameworkImageNamed(QLatin1String(name)));
    // Without mouse tracking Qt reports pointer moves only while a button is held.
    setMouseTracking(true);
}

void ZEPAudioEditorView::tearDownDrawing()
{
    stopPlaybackUpdates();
    removeTrackingRects();
    // With two views open the first teardown takes the count from 2 to 1 and keeps the images; the
    // second reaches 0 and frees them.
    if (--gLiveViews == 0)
        ZEPSharedEditorImages::deallocateSharedImages();
}

void ZEPAudioEditorView::loadImages()
{
    const ZEPSharedEditorImages& shared = ZEPSharedEditorImages::sharedImages();
    setImageSets(shared.enabledImages(), shared.disabledImages(), shared.pressedImages());
}

void ZEPAudioEditorView::setImageSets(const ZEPSharedEditorImages::Images& enabled,
                                      const ZEPSharedEditorImages::Images& disabled,
                                      const ZEPSharedEditorImages::Images& pressed)
{
    // mImages points at one of these members, not at the caller's sets, so assigning new contents
    // here leaves that pointer valid.
    mEnabledImages = enabled;
    mDisabledImages = disabled;
    mPressedImages = pressed;
}

// The pressed set is used whatever the window's state; otherwise the set picked by chooseImageSet
// applies. A name that is not in the set gives an empty picture, which callers detect with isNull.
ZEPCanvasImage ZEPAudioEditorView::image(const QString& name, bool pressed) const
{
    const ZEPSharedEditorImages::Images& set = pressed ? mPressedImages : *mImages;
    return ZEPCanvasImage{name, set.value(name), pressed};
}

void ZEPAudioEditorView::chooseImageSet()
{
    const bool active = window() && window()->isActiveWindow() && !mIsInBackground;
    // A paused editor and the playing of a fade region do not count as normal playback, so the
    // controls keep their enabled look in both cases.
    const bool playingNormally = mEditor && mEditor->isPlaying() && !mEditor->isPaused() && !mPlayingFadeRegion;
    mImages = active && !playingNormally ? &mEnabledImages : &mDisabledImages;
}

void ZEPAudioEditorView::updateWaveformColors()
{
    const auto& all = cells();
    // Colour keys exist for two tracks only, so cells past the second keep the colour they have.
    for (size_t i = 0; i < all.size() && i < 2; ++i) {
        const QString track = i == 0 ? QStringLiteral("trackOne") : QStringLiteral("trackTwo");
        all[i]->setWaveformColor(colorForKey(track + QStringLiteral("Color")));
        // Only the shader cell has a secondary colour; for another cell class the cast gives null
        // and the step is skipped.
        if (auto* shader = dynamic_cast<ZEPAudioWaveformShaderCell*>(all[i].get()))
            shader->setSecondaryWaveformColor(colorForKey(track + QStringLiteral("SecondaryColor")));
    }
    setWaveformBackgroundColor(colorForKey(QStringLiteral("waveformBackgroundColor")));
    setBackgroundColor(colorForKey(QStringLiteral("backgroundColor")));
    setNeedsUpdate(true);
}

// Below zoom 1 the shader cell draws, at exactly 1 the graph cell. In any other case, such as the
// real-time display below 1, the present class stays, since wanted starts out as cellClass().
void ZEPAudioEditorView::updateCells()
{
    ZEPAudioWaveformCellClass wanted = cellClass();
    if (zoomLevel() < 1.0f && !mRealTimeDisplay)
        wanted = ZEPAudioWaveformCellClass::of<ZEPAudioWaveformShaderCell>();
    else if (zoomIsOne())
        wanted = ZEPAudioWaveformCellClass::of<ZEPAudioWaveformGraphCell>();
    if (wanted == cellClass())
        return;
    setCellClass(wanted);
    // Colours and the normalization transform are set on the cells themselves, so both have to be
    // applied again after a change of class.
    updateWaveformColors();
    mNormalizationNeedsUpdate = true;
    updateNormalization();
}

void ZEPAudioEditorView::updateNormalization()
{
    if (!mEditor)
        return;
    const auto& all = cells();
    for (size_t t = 0; t < all.size(); ++t) {
        QTransform transform;
        // The transform scales heights only: a factor of 2 doubles each peak and leaves time
        // alone. The real-time display keeps the identity.
        if (!mRealTimeDisplay)
            transform.scale(1.0, mEditor->normalizeScaleFactorForTrack(UInt32(t)));
        all[t]->setWaveformTransform(transform);
        // Track 0 feeds the left slider and later tracks the right one; a slider that is not there
        // is skipped.
        if (ZEPMirroredSlider* slider = t == 0 ? mLeftSlider : mRightSlider)
            slider->setDoubleValue(mEditor->normalizedMaxForTrack(UInt32(t)));
    }
    setNeedsUpdate(true);
    if (mDelegate)
        mDelegate->editorViewDidUpdateNormalization(this);
}

float ZEPAudioEditorView::normalizationSnapOffsetForTrack(UInt32 track) const
{
    // The distance in points from the centre line to the track's native peak: a waveform 200 high
    // with a maximum of 0.8 gives 80. Without an editor it is 0.
    return float(waveformRect().height() * 0.5 * (mEditor ? mEditor->samplesNativeMaxForTrack(track) : 0.0f));
}

void ZEPAudioEditorView::setShowsTimeRange(bool shows)
{
    mShowsTimeRange = shows;
    setNeedsDisplayThrottled();
}

void ZEPAudioEditorView::setNeedsDisplayThrottled()
{
    // Only a note is made here; update() is called from flushDirty. A whole-view request outranks
    // any rectangle collected before or after it.
    mDirtyAll = true;
    mThrottle.request(false);
}

void ZEPAudioEditorView::setNeedsDisplayInRectThrottled(const QRectF& rect)
{
    // Parts are merged into one bounding rectangle, so two strips far apart also redraw everything
    // between them.
    mDirtyRect = mDirtyRect.isNull() ? rect : mDirtyRect.united(rect);
    mThrottle.request(false);
    // A redraw is due already (its delay is over): the part joins it.
    if (mThrottle.isPending() && !mThrottle.hasDelayedRedraw())
        flushDirty();
}

void ZEPAudioEditorView::flushDirty()
{
    if (mDirtyAll)
        update();
    else if (!mDirtyRect.isNull())
        update(convertRectToQt(mDirtyRect).toAlignedRect());
    mDirtyAll = false;
    mDirtyRect = QRectF();
}

void ZEPAudioEditorView::drawRect(QPainter& painter, const QRectF& dirtyRect)
{
    // This comes first because image() reads the chosen set, and control sizes as well as pictures
    // depend on it for the whole frame.
    chooseImageSet();
    if (mNormalizationNeedsUpdate) {
        updateNormalization();
        mNormalizationNeedsUpdate = false;
    }
    mThrottle.frameBegan();
    // While the file loads, during a live resize or with updates disabled, the frame is drawn from
    // the samples and cells already there.
    if (mEditor && !mEditor->isLoading() && !inLiveResize() && !mUpdateDisabled) {
        if (mSamplesNeedUpdate) {
            updateSamples();
            // An edit changed what is heard (an undo, a handle drag): the overview follows.
            if (std::exchange(mWaveformChanged, false))
                tellDelegateSamplesEdited();
        }
        updateCells();
    }

    // The whole frame goes through one image: the colour blends read what lies beneath.
    const qreal dpr = devicePixelRatioF();
    // The image is held in device pixels: a view of 800 x 300 points at a ratio of 2 needs 1600 x
    // 600. It is kept between frames, so pixels outside the dirty area survive.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (mFrameImage.size() != pixels) {
        mFrameImage = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        mFrameImage.setDevicePixelRatio(dpr);
    }
    // Only the dirty area is drawn again (the needle's strip on most ticks).
    const QRectF dirty = dirtyRect.intersected(bounds());
    {
        // The clip is set in the image's own orientation: a plain rectangle the painter clips
        // to cheaply (set under the flip it becomes a general clip over every pixel drawn).
        QPainter base(&mFrameImage);
        const QRectF dirtyInImage = convertRectToQt(dirty);
        base.setClipRect(dirtyInImage);
        // Source mode is needed to erase: filling with transparent under SourceOver would leave
        // the old pixels as they were.
        base.setCompositionMode(QPainter::CompositionMode_Source);
        base.fillRect(dirtyInImage, Qt::transparent);
        base.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Flips the y axis so that 0 is at the bottom: in a view 300 high, y 10 lands on image row
        // 290. It has to follow the clip, which is given in unflipped coordinates.
        base.setTransform(QTransform(1, 0, 0, -1, 0, height()));
        ZEPAudioWaveformView::drawRect(base, dirty);
    }
    {
        // The block above has ended its QPainter by now. Qt allows one active painter on an image
        // at a time, so the two scopes must not be merged.
        ZEPPainterCanvas canvas(mFrameImage);
        canvas.setClipRect(dirty);
        drawFrameOverlay(canvas);
    }
    // Straight onto the widget in its own orientation: the image is already upright.
    const QRect target = convertRectToQt(dirty).toAlignedRect();
    painter.save();
    painter.resetTransform();
    // The target is in widget points but the source rectangle is in image pixels, hence the
    // factor: at a ratio of 2, point 10 reads from pixel 20. The reset transform keeps the upright
    // image from being flipped.
    painter.drawImage(target, mFrameImage,
                      QRectF(QPointF(target.topLeft()) * dpr, QSizeF(target.size()) * dpr));
    painter.restore();
    mThrottle.frameEnded();
}

// The order of the calls is the stacking order, as each one paints over the last. Several blend
// with what is beneath, so moving a call can change colours as well as what is covered.
void ZEPAudioEditorView::drawFrameOverlay(ZEPEditorCanvas& canvas)
{
    const QRectF b = bounds();
    const QRectF w = waveformRect();
    // With y up this is the strip along the top 5 points of the waveform.
    const QRectF ruler(w.x(), w.y() + w.height() - 5, w.width(), 5);
    // Until the peak cache has values the view counts as loading too.
    const bool loading = !mEditor || mEditor->isLoading() || mLoading;
    const bool regular = !mRealTimeDisplay && !loading;

    if (regular)
        drawRulerInRect(canvas, ruler);
    if (mDrawNormalizationLines && mEditor)
        for (UInt32 t = 0; t < mEditor->trackCount(); ++t)
            drawNormalizeLinesForTrack(canvas, t, QRectF(b.x(), w.y(), b.width(), w.height()));
    if (regular) {
        if (needsTrackingRectsUpdate())
            removeTrackingRects();
        const QRectF d = w.adjusted(0, 0.5, 0, -0.5);
        drawDeletedRegionsInRect(canvas, d);
        drawSelectedRegionInRect(canvas, d);
        drawPlaybackIndicator(canvas, mEditMode == EditPlaybackLocation);
        // The flag is cleared only after the drawing calls above, so they can still see that the
        // tracking rectangles were due for renewal.
        setNeedsTrackingRectsUpdate(false);
    }
    drawOverlayWithRect(canvas, w);
    if (mShowsTimeRange && mEditor) {
        const ZEPAudioRegionRef shown = visibleRegion();
        const double rate = mEditor->samplesPerSecond();
        mOverlayCell->setDrawTail(true);
        const auto bubble = [&](double seconds, double x) {
            // The text is set before cellSize() is read, because one cell serves both bubbles and
            // its frame must fit the new text.
            mOverlayCell->setStringValue(mDurationFormatter.stringForSeconds(seconds));
            const QRectF frame(QPointF(x, w.y() + w.height() + 8), mOverlayCell->cellSize());
            canvas.drawCell(QStringLiteral("overlay:") + mOverlayCell->stringValue(), frame,
                            [&](QPainter& p) { mOverlayCell->drawWithFrame(p, frame, this); });
        };
        // Guards the divisions below, which turn frames into seconds: frame 88200 at a rate of
        // 44100 shows as 2 seconds.
        if (rate > 0) {
            bubble(shown->index() / rate, w.x());
            bubble(shown->end() / rate, w.x() + w.width() - 1);
        }
    }
    const auto sliderFrame = [this](ZEPMirroredSlider* slider) {
        return slider ? convertRectFromQt(QRectF(slider->geometry())) : QRectF();
    };
    if (mTrackCount < 2) {
        const QRectF right = sliderFrame(mRightSlider);
        canvas.fillRect(right.adjusted(0, 10, 0, -10), backgroundColor());
    }
    // The grey wash comes after the overlays and so tints them too. It never meets the markers,
    // which are drawn only when nothing is loading.
    if (loading)
        canvas.fillRect(w, QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f), ZEPBlendColor);
    if (regular)
        drawMarkersInRect(canvas, w);
    drawLCDFrame(canvas);
    const QRectF left = sliderFrame(mLeftSlider);
    const QRectF right = sliderFrame(mRightSlider);
    // The strips behind the sliders are filled last, so that nothing drawn earlier, the frame
    // included, shows there. The right strip is moved one point to the right, not narrowed.
    canvas.fillRect(left.adjusted(0, 10, 0, -10), backgroundColor());
    canvas.fillRect(right.adjusted(1, 10, 1, -10), backgroundColor());
}

void ZEPAudioEditorView::highlightRect(ZEPEditorCanvas& canvas, const QRectF& rect, const QRectF& clip,
                                       const QColor& colour, int blendMode) const
{
    // Only the horizontal extent is clipped, one point past the clip's right edge allowed.
    const double x0 = std::max(rect.x(), clip.x());
    // With a clip from 0 to 100, a rectangle from 90 to 120 is cut at 101. The height is left
    // alone; callers that need it clipped do so first, as highlightLayers does.
    const double x1 = std::min(rect.x() + rect.width(), clip.x() + clip.width() + 1);
    if (x1 > x0)
        canvas.fillRect(QRectF(x0, rect.y(), x1 - x0, rect.height()), colour, blendMode);
}

void ZEPAudioEditorView::highlightLayers(ZEPEditorCanvas& canvas, const QRectF& rect, const QRectF& clip,
                                         const ZEPHighlight& layers, float alpha) const
{
    const QRectF v = rect.intersected(clip);
    if (!(v.width() > 0 && v.height() > 0))
        return;
    for (const ZEPHighlightLayer& layer : layers) {
        QColor colour = layer.colour;
        // The caller's alpha multiplies the layer's own: 0.5 on a layer of 0.5 gives 0.25. colour
        // is a copy, so the shared palette is unchanged.
        colour.setAlphaF(colour.alphaF() * alpha);
        highlightRect(canvas, v, clip, colour, layer.blendMode);
    }
}

void ZEPAudioEditorView::highlightRegion(ZEPEditorCanvas& canvas, const ZEPAudioRegion& region, const QRectF& rect,
                                         const QColor& colour, int blendMode) const
{
    const ZEPAudioRegionRef shown = visibleRegion();
    const double vs = double(shown->index());
    const double ve = double(shown->end());
    const double span = ve - vs;
    if (!(span > 0))
        return;
    // Maps frames to points and holds ends outside the visible range at the edge. With 1000 to
    // 3000 visible in a rectangle from 0 to 400, a region from 1500 to 2500 runs from 100 to 300.
    const double left = region.index() > vs ? rect.x() + rect.width() * (region.index() - vs) / span : rect.x();
    const double right = region.end() < ve ? rect.x() + rect.width() * (1 - (ve - region.end()) / span)
                                           : rect.x() + rect.width();
    const QRectF filled(left, rect.y(), right - left, rect.height());
    // A region wholly outside the visible range comes out with a negative width beyond the edge.
    // intersects normalizes it, finds no overlap, and nothing is drawn.
    if (filled.intersects(rect))
        highlightRect(canvas, filled, rect, colour, blendMode);
}

void ZEPAudioEditorView::drawSelectedRegionInRect(ZEPEditorCanvas& canvas, const QRectF& rect) const
{
    const ZEPAudioRegionRef selection = selectedRegion();
    if (!selection)
        return;
    for (const ZEPHighlightLayer& layer : mColors.highlightForKey(QStringLiteral("selectHighlight")))
        highlightRegion(canvas, *selection, rect, layer.colour, layer.blendMode);
}

void ZEPAudioEditorView::drawRulerInRect(ZEPEditorCanvas& canvas, const QRectF& rect) const
{
    if (!mEditor)
        return;
    const double rate = mEditor->samplesPerSecond();
    // Written as a negation so that a rate that is not a number is refused along with zero and
    // negative ones.
    if (!(rate > 0))
        return;
    const ZEPAudioRegionRef shown = visibleRegion();
    ZEPEditorRuler::draw(canvas, shown->index() / rate, shown->end() / rate, rect, zoomIsOne(), mDurationFormatter);
}

void ZEPAudioEditorView::drawNormalizeLinesForTrack(ZEPEditorCanvas& canvas, UInt32 track, const QRectF& rect) const
{
    const QColor colour = colorForKey(track == 1 ? QStringLiteral("normalizeTrackTwo") : QStringLiteral("normalizeTrackOne"));
    const double m = mEditor->maxAfterNormalizationForTrack(track);
    const QRectF w = waveformRect();
    const double c = rect.y() + rect.height() / 2;
    // The lines lie symmetrically about the centre: in a height of 200, a maximum of 0.5 puts them
    // 50 points above and below it. mEditor is used unchecked, so the caller must have tested it.
    const double d = rect.height() / 2 * m;
    QPainterPath path;
    for (double y : {c + d, c - d}) {
        path.moveTo(w.x(), y);
        path.lineTo(w.x() + w.width(), y);
    }
    canvas.strokePath(path, colour, 1.0f, false);
}

void ZEPAudioEditorView::drawMarkersInRect(ZEPEditorCanvas& canvas, const QRectF& rect) const
{
    // Needs an editor; drawFrameOverlay calls this only in its regular state, which implies one.
    const ZEPAudioMarkerList markers = mEditor->visibleMarkers();
    if (markers.isEmpty())
        return;
    const QRectF w = waveformRect();
    for (const ZEPAudioMarkerRef& marker : markers) {
        // The same rectangle takes the presses on the flag.
        const QRectF flag = markerFlagRect(*marker).translated(0, rect.y() + rect.height() - (w.y() + w.height()));
        // The marker's line stands 8 points in from the flag's left edge, so it follows any change
        // to markerFlagRect.
        const double x = flag.x() + 8;
        if (!flag.intersects(w))
            continue;
        canvas.drawLine(rect, float(std::round(x)), colorForKey(QStringLiteral("namedMarkerColor")), false);
        ZEPMarkerFieldCell& cell = marker->selected() ? *mSelectedFieldCell : *mTextFieldCell;
        const bool editing = mEditMarker == marker && mEditMode == EditMarkerName;
        // While a marker's name is being edited its flag is drawn without text.
        cell.setStringValue(editing ? QString() : marker->name());
        cell.drawWithFrame(canvas, flag);
    }
}

void ZEPAudioEditorView::drawBaseLineInRect(QPainter& painter, const QRectF& rect)
{
    // Rounding up gives a one point line on a whole coordinate: a rectangle 200 high at y 0 gives
    // ceil(99.5) = 100.
    QRectF line(rect.x(), std::ceil(rect.y() + (rect.height() - 1) / 2), rect.width(), 1);
    if (mLoading && mPeakCache->completed() < mPeakCache->size()) {
        // While peaks are being built the line reaches only as far as they do: 500 finished peaks
        // at a ratio of 256 stand for frame 128000. The width is then held between 0 and the full
        // width, as that frame may be scrolled out of view.
        const auto frame = SInt64(float(mPeakCache->completed()) * float(mPeakCache->ratio()));
        const double x = viewLocationFromRelativeLocation(relativeIndexWithAbsoluteIndex(frame));
        line.setWidth(std::max(0.0, std::min(rect.width(), x - rect.x())));
    }
    // These keys are the sheet's to set; unset they read the default yellow.
    painter.fillRect(line, colorForKey(QStringLiteral("waveformTrackOneSecondary")));
    if (mTrackCount == 2)
        painter.fillRect(line, colorForKey(QStringLiteral("waveformTrackTwoSecondary")));
}

void ZEPAudioEditorView::drawLCDFrame(ZEPEditorCanvas& canvas) const
{
    const QRectF w = waveformRect();
    const auto img = [this](const char* name) {
        return ZEPCanvasImage{QLatin1String(name), mLCDFrame.value(QLatin1String(name))};
    };
    const ZEPCanvasImage tl = img("lcdframe_topleft"), tr = img("lcdframe_topright"), bl = img("lcdframe_bottomleft"),
                         br = img("lcdframe_bottomright"), l = img("lcdframe_left"), r = img("lcdframe_right"),
                         t = img("lcdframe_top"), bo = img("lcdframe_bottom");
    const QSizeF TL = tl.size(), TR = tr.size(), BL = bl.size(), BR = br.size();
    // The edges are stretched between the corners: with a waveform 200 high and corners 12 high,
    // the sides are 176 long. Both sides use the top left corner's height at each end, so all four
    // corners must be equally high for the pieces to meet.
    canvas.drawImage(l, {w.x(), w.y() + TL.height(), l.size().width(), w.height() - 2 * TL.height()}, 1, false);
    canvas.drawImage(r, {w.x() + w.width() - r.size().width(), w.y() + TL.height(), r.size().width(),
                         w.height() - 2 * TL.height()}, 1, false);
    canvas.drawImage(t, {w.x() + TL.width(), w.y() + w.height() - t.size().height(), w.width() - 2 * TL.width(),
                         t.size().height()}, 1, false);
    canvas.drawImage(bo, {w.x() + BL.width(), w.y(), w.width() - 2 * BL.width(), bo.size().height()}, 1, false);
    canvas.drawImage(tl, {w.x(), w.y() + w.height() - TL.height(), TL.width(), TL.height()}, 1, false);
    canvas.drawImage(tr, {w.x() + w.width() - TR.width(), w.y() + w.height() - TR.height(), TR.width(), TR.height()},
                     1, false);
    canvas.drawImage(bl, {w.x(), w.y(), BL.width(), BL.height()}, 1, false);
    canvas.drawImage(br, {w.x() + w.width() - BR.width(), w.y(), BR.width(), BR.height()}, 1, false);
}
