/*
 * Turns drawing calls into records appended in call order, and paints nothing. Fields that a kind
 * of call does not set keep their defaults. Rotation pivots, fonts, and a path's width and
 * antialiasing are not kept, and a cell's paint function is never run, so tests cannot compare
 * these.
 */
#include "editor/waveform/ZEPRecordingCanvas.h"

void ZEPRecordingCanvas::fillRect(const QRectF& rect, const QColor& colour, int blendMode)
{
    ZEPCanvasCall call;
    call.kind = ZEPCanvasCall::Fill;
    call.rect = rect;
    call.colour = colour;
    call.blendMode = blendMode;
    mCalls.append(call);
}

// Null images and zero opacity are recorded too, although the painter canvas skips them.
void ZEPRecordingCanvas::drawImage(const ZEPCanvasImage& image, const QRectF& rect, float opacity, bool shadow)
{
    ZEPCanvasCall call;
    call.kind = ZEPCanvasCall::Image;
    call.name = image.name;
    call.rect = rect;
    call.opacity = opacity;
    call.pressed = image.pressed;
    call.shadow = shadow;
    mCalls.append(call);
}

void ZEPRecordingCanvas::drawRotatedImage(const ZEPCanvasImage& image, const QRectF& rect, const QPointF&,
                                          double clockwiseDegrees, float opacity)
{
    ZEPCanvasCall call;
    call.kind = ZEPCanvasCall::RotatedImage;
    call.name = image.name;
    call.rect = rect;
    call.opacity = opacity;
    call.pressed = image.pressed;
    call.degrees = clockwiseDegrees;
    mCalls.append(call);
}

void ZEPRecordingCanvas::drawLine(const QRectF& rect, float x, const QColor& colour, bool dashed)
{
    ZEPCanvasCall call;
    call.kind = ZEPCanvasCall::Line;
    call.rect = QRectF(x, rect.y(), 1, rect.height());
    // The same fallback as in the painter canvas, so the record shows the colour that would be
    // painted.
    call.colour = colour.isValid() ? colour : QColor(Qt::black);
    call.dashed = dashed;
    mCalls.append(call);
}

void ZEPRecordingCanvas::drawText(const QString& text, const QPointF& origin, const QFont&, const QColor& colour)
{
    ZEPCanvasCall call;
    call.kind = ZEPCanvasCall::Text;
    call.name = text;
    // A default QSizeF is -1 by -1, so only the position is meaningful.
    call.rect = QRectF(origin, QSizeF());
    call.colour = colour;
    mCalls.append(call);
}

void ZEPRecordingCanvas::strokePath(const QPainterPath& path, const QColor& colour, float, bool)
{
    ZEPCanvasCall call;
    call.kind = ZEPCanvasCall::Path;
    // Only the bounds are kept: different shapes with equal bounds and colour give equal records.
    call.rect = path.boundingRect();
    call.colour = colour;
    mCalls.append(call);
}

void ZEPRecordingCanvas::drawCell(const QString& name, const QRectF& frame, const std::function<void(QPainter&)>&)
{
    ZEPCanvasCall call;
    call.kind = ZEPCanvasCall::Cell;
    call.name = name;
    call.rect = frame;
    mCalls.append(call);
}

// Returns copies, which stay valid after clear().
QList<ZEPCanvasCall> ZEPRecordingCanvas::callsOf(ZEPCanvasCall::Kind kind) const
{
    QList<ZEPCanvasCall> out;
    for (const ZEPCanvasCall& call : mCalls)
        if (call.kind == kind)
            out.append(call);
    return out;
}
