/*
 * Reduces each track's values to suit the width, hands them to that track's cell and paints the
 * cells over the backgrounds, directly or by way of a cached image. The needs-update flag links
 * the steps: new values, new factors and resizes raise it, and the next drawRect() drops the
 * image, refills the cells and lowers it. A live resize changes the current resolution at its
 * start, and a timer restarted by each further resize restores it. The path and reduction
 * functions are static and keep no state.
 */
#include "editor/waveform/ZEPAudioWaveformView.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kLiveResizeCalmMilliseconds = 200;

} // namespace

ZEPAudioWaveformView::ZEPAudioWaveformView(const QRect& frame, QWidget* parent)
    : ZEPView(frame, parent)
    , cellClass_(ZEPAudioWaveformCellClass::of<ZEPAudioWaveformCell>())
{
    // Qt does not erase the widget before painting, so drawRect() has to cover the bounds itself,
    // which its background fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The current resolution is still 0 here, so this call sets it as well.
    setResolution(1.0f);
    liveResizeCalm_.setSingleShot(true);
    liveResizeCalm_.setInterval(kLiveResizeCalmMilliseconds);
    connect(&liveResizeCalm_, &QTimer::timeout, this, [this] {
        // Cleared before the hook runs, so an override that asks already sees the resize as over.
        inLiveResize_ = false;
        viewDidEndLiveResize();
    });
}

ZEPAudioWaveformView::~ZEPAudioWaveformView() = default;

QPainterPath ZEPAudioWaveformView::copyPathForSamples(const float* samples, int32_t count, uint32_t style,
                                                      const QTransform* transform, bool highToLow)
{
    QPainterPath path;
    if (!samples || count < 1)
        return path;
    const QTransform map = transform ? *transform : QTransform();
    const double n = count;
    // Value 0 sits at the left edge and the last value at the right one, so the step from
    // value 0 to value 1 is wider than the others.
    const auto at = [&](int32_t k, float y) { return map.map(QPointF(k == 0 ? 0.0 : (k + 1) / n, y)); };
    const bool firstLegOnly = style == 1 || style > 3;

    if (!highToLow) {
        path.moveTo(at(0, samples[0]));
        for (int32_t k = 1; k < count; ++k)
            path.lineTo(at(k, samples[k]));
        if (!firstLegOnly) {
            for (int32_t k = count - 1; k >= 1; --k)
                path.lineTo(at(k, -samples[k]));
        }
    } else {
        // The start is written as x 1 rather than through at(), which would put a lone value at 0.
        path.moveTo(map.map(QPointF(1.0, samples[count - 1])));
        // This leg stops at value 1, and the next starts at the mirrored value 0, so the line
        // between them crosses the centre line when both values have the same sign.
        for (int32_t k = count - 2; k >= 1; --k)
            path.lineTo(at(k, samples[k]));
        if (!firstLegOnly) {
            for (int32_t k = 0; k < count; ++k)
                path.lineTo(at(k, -samples[k]));
        }
    }
    if (style == 0 || style == 2)
        path.closeSubpath();
    return path;
}

void ZEPAudioWaveformView::reduceSamples(const float* values, uint32_t count, float width, float resolution,
                                         std::vector<float>& out)
{
    const float points = width * resolution;
    // Not positive or not a number: nothing to show (and nothing to convert to an integer).
    const uint32_t available = (values && points >= 1.0f) ? uint32_t(std::min(points, float(UINT32_MAX))) : 0;
    const uint32_t m = std::min(available, count);
    out.assign(m, 0.0f);
    if (m == 0)
        return;
    // With no more values than points the step is held at 1 and the values are copied. Ten values
    // over a width of 4 at resolution 1 give a step of 2.5 and the buckets 0-1, 2-4, 5-6 and 7-9.
    const float step = std::max((float(count) / width) / resolution, 1.0f);
    if (step == 1.0f) {
        std::copy(values, values + m, out.begin());
        return;
    }
    for (uint32_t i = 0; i < m; ++i) {
        // Consecutive buckets that leave no value out, the last one running to the end.
        const uint32_t start = std::min(uint32_t(float(i) * step), count);
        // A bucket's end is computed exactly as the next one's start, so rounding can leave
        // neither a gap nor an overlap between them.
        const uint32_t end = i + 1 == m ? count : std::min(uint32_t(float(i + 1) * step), count);
        float peak = 0.0f;
        for (uint32_t k = start; k < end; ++k) {
            // The comparison uses magnitudes but keeps the signed value: 0.2, -0.9, 0.5 gives
            // -0.9.
            if (std::abs(values[k]) > std::abs(peak))
                peak = values[k];
        }
        out[i] = peak;
    }
}

void ZEPAudioWaveformView::setCellClass(const ZEPAudioWaveformCellClass& cellClass)
{
    if (cellClass == cellClass_)
        return;
    cellClass_ = cellClass;
    // Colours and transforms set on the old cells go with them, so they have to be set again on
    // the new ones.
    cells_.clear();
    updateCells();
}

void ZEPAudioWaveformView::setNumCells(uint32_t count)
{
    // Cells left over from a larger set of tracks stay, but the loops over tracks never reach
    // them.
    while (cells_.size() < count)
        cells_.push_back(cellClass_.makeCell());
}

void ZEPAudioWaveformView::setSamples(const QList<TrackSamples>& samples)
{
    trackSamples_ = samples;
    needsUpdate_ = true;
    updateCells();
}

void ZEPAudioWaveformView::updateCells() { setNumCells(numberOfTracks()); }

void ZEPAudioWaveformView::setResolution(float resolution)
{
    resolution_ = resolution;
    if (currentResolution_ <= 0)
        currentResolution_ = resolution;
}

void ZEPAudioWaveformView::setNormalizations(const QList<double>& factors)
{
    // The count is compared with the cells, not the tracks, so the factors can be set only once
    // setSamples() has made the cells.
    if (size_t(factors.size()) != cells_.size())
        return;
    for (size_t i = 0; i < cells_.size(); ++i)
        cells_[i]->setWaveformTransform(QTransform::fromScale(1.0, float(factors[qsizetype(i)])));
    needsUpdate_ = true;
    update();
}

QRectF ZEPAudioWaveformView::waveformRect() const { return bounds(); }

void ZEPAudioWaveformView::drawBackgroundInRect(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, backgroundColor_);
}

void ZEPAudioWaveformView::drawWaveformBackgroundInRect(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect.intersected(waveformRect()), waveformBackgroundColor_);
}

void ZEPAudioWaveformView::drawBaseLineInRect(QPainter&, const QRectF&) {}

void ZEPAudioWaveformView::drawWaveformAtIndex(QPainter& painter, uint32_t index, const QRectF& rect)
{
    if (index < cells_.size())
        cells_[index]->drawWithFrame(painter, rect, this);
}

void ZEPAudioWaveformView::drawWaveformsInRect(QPainter& painter, const QRectF& rect)
{
    for (uint32_t i = 0; i < numberOfTracks(); ++i)
        drawWaveformAtIndex(painter, i, rect);
}

void ZEPAudioWaveformView::updateCellsInRect(const QRectF&)
{
    const float width = float(waveformRect().width());
    for (uint32_t i = 0; i < numberOfTracks() && i < cells_.size(); ++i) {
        const TrackSamples& track = trackSamples_[qsizetype(i)];
        if (track.isEmpty())
            continue;
        reduceSamples(track.constData(), uint32_t(track.size()), width, currentResolution_, lowResSamples_);
        // The cell takes a copy, which is why one scratch buffer can serve every track in turn.
        cells_[i]->setSamples(lowResSamples_.data(), uint32_t(lowResSamples_.size()));
    }
    needsUpdate_ = false;
}

void ZEPAudioWaveformView::drawRect(QPainter& painter, const QRectF& dirtyRect)
{
    const QRectF waveform = waveformRect();
    if (needsUpdate_) {
        // The image shows the old values, so it is dropped before the cells are refilled.
        cachedImage_ = QImage();
        updateCellsInRect(dirtyRect);
    }
    if (!cachesDrawing_) {
        drawBackgroundInRect(painter, bounds());
        drawWaveformBackgroundInRect(painter, dirtyRect);
        if (!inLiveResize_)
            drawBaseLineInRect(painter, waveform);
        // The cells get the whole waveform rectangle even for a small dirty area, because they fit
        // their path to the rect they are given; the dirty one would squeeze the picture into it.
        drawWaveformsInRect(painter, waveform);
        return;
    }
    drawCachedImage(painter, waveform, dirtyRect);
}

void ZEPAudioWaveformView::drawCachedImage(QPainter& painter, const QRectF& waveform, const QRectF& dirtyRect)
{
    const QRectF imageRect(std::ceil(waveform.x()), std::ceil(waveform.y()), waveform.width(), waveform.height());
    // The image is sized in device pixels: 300 by 100 points at a ratio of 2 make 600 by 200.
    // Setting the ratio on the image before the painter opens lets the drawing below go on in
    // points.
    const QSize pixels = (waveform.size() * devicePixelRatioF()).toSize();
    if (cachedImage_.isNull() && !pixels.isEmpty()) {
        cachedImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        cachedImage_.setDevicePixelRatio(devicePixelRatioF());
        // The transparent fill lets the backgrounds, painted anew each time, show through around
        // the waveforms.
        cachedImage_.fill(Qt::transparent);
        QPainter imagePainter(&cachedImage_);
        // The image is drawn upright into the view, so its own drawing runs y-up as well.
        imagePainter.translate(0, waveform.height());
        imagePainter.scale(1, -1);
        const QRectF local(QPointF(0, 0), waveform.size());
        if (!inLiveResize_)
            drawBaseLineInRect(imagePainter, local);
        drawWaveformsInRect(imagePainter, local);
    }
    drawBackgroundInRect(painter, bounds());
    drawWaveformBackgroundInRect(painter, dirtyRect);
    if (!cachedImage_.isNull())
        drawImageInRect(painter, cachedImage_, imageRect);
}

void ZEPAudioWaveformView::viewWillStartLiveResize()
{
    if (liveResizeResolution_ > 0)
        currentResolution_ = liveResizeResolution_;
    needsUpdate_ = true;
    update();
}

void ZEPAudioWaveformView::viewDidEndLiveResize()
{
    currentResolution_ = resolution_;
    needsUpdate_ = true;
    update();
}

void ZEPAudioWaveformView::resizeEvent(QResizeEvent* event)
{
    ZEPView::resizeEvent(event);
    // Only resizes of a view on screen make a live resize (the first layout does not); a
    // hidden view just draws anew at its next showing.
    if (!isVisible() || !event->oldSize().isValid()) {
        needsUpdate_ = true;
        return;
    }
    // Only the first resize of a burst marks the waveform for update. The later ones just restart
    // the timer, so the reduced values, or the cached image, are fitted to each new size until the
    // calm.
    if (!inLiveResize_) {
        inLiveResize_ = true;
        viewWillStartLiveResize();
    }
    liveResizeCalm_.start();
}
