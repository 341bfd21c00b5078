/*
 * Keeps a track's values and, at each drawing, turns them into a path fitted to the given frame
 * and fills it over the optional background. Subclasses replace only the last step,
 * drawWaveformInRect(), and call updateCachedPathInRect() from it before they use the path.
 */
#include "editor/waveform/ZEPAudioWaveformCell.h"

#include "editor/waveform/ZEPAudioWaveformView.h"

#include <QPainter>

void ZEPAudioWaveformCell::setSamples(const float* samples, uint32_t count)
{
    if (samples && count > 0)
        samples_.assign(samples, samples + count);
    else
        samples_.clear();
    waveformNeedsUpdate_ = true;
}

void ZEPAudioWaveformCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view)
{
    if (backgroundColor_.isValid())
        painter.fillRect(frame, backgroundColor_);
    drawWaveformInRect(painter, frame, view);
}

void ZEPAudioWaveformCell::updateCachedPathInRect(const QRectF& rect)
{
    // Unit space to the rect: x across its width, a value of 1 half its height; the
    // normalisation then scales about the centre line the values are moved onto last.
    const QTransform toRect = QTransform::fromScale(rect.width(), rect.height() * 0.5) * waveformTransform_
        * QTransform::fromTranslate(rect.x(), rect.y() + rect.height() * 0.5);
    cachedPath_ = QPainterPath();
    if (!samples_.empty())
        cachedPath_ = ZEPAudioWaveformView::copyPathForSamples(samples_.data(), int32_t(samples_.size()),
                                                               pathStyle(), &toRect, false);
    waveformNeedsUpdate_ = false;
}

void ZEPAudioWaveformCell::drawWaveformInRect(QPainter& painter, const QRectF& rect, QWidget*)
{
    updateCachedPathInRect(rect);
    if (cachedPath_.isEmpty())
        return;
    painter.save();
    // A normalisation can push values past the frame; intersecting cuts them off while keeping any
    // clip the painter already has.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(cachedPath_, waveformColor_);
    painter.restore();
}
