/*
 * Paints the base cell's path through a shading object, which also holds the waveform colour in
 * place of the base cell's own member.
 */
#include "editor/waveform/ZEPAudioWaveformShaderCell.h"

#include <QPainter>

ZEPAudioWaveformShaderCell::ZEPAudioWaveformShaderCell()
    : shading_(ZEPShading::Mirrored, Qt::white, Qt::black)
{
}

void ZEPAudioWaveformShaderCell::drawWaveformInRect(QPainter& painter, const QRectF& rect, QWidget*)
{
    updateCachedPathInRect(rect);
    if (cachedPath().isEmpty())
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The shading's axis is vertical, from one edge of the rect to the other, so the colours vary
    // with height only.
    const qreal centreX = rect.x() + rect.width() * 0.5;
    shading_.fillShadingPath(painter, cachedPath(), QPointF(centreX, rect.y()), QPointF(centreX, rect.bottom()),
                             ZEPShading::ExtendBoth);
    painter.restore();
}
