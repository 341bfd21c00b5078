/*
 * Strokes the path that the base cell builds, leaving the painter's state as it found it.
 */
#include "editor/waveform/ZEPAudioWaveformGraphCell.h"

#include <QPainter>
#include <QPen>

void ZEPAudioWaveformGraphCell::drawWaveformInRect(QPainter& painter, const QRectF& rect, QWidget*)
{
    updateCachedPathInRect(rect);
    if (cachedPath().isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(waveformColor());
    // A cosmetic pen keeps its width whatever scale the painter has.
    pen.setCosmetic(true);
    painter.strokePath(cachedPath(), pen);
    painter.restore();
}
