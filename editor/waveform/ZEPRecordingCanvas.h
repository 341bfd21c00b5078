#pragma once
// The editor canvas that keeps each call instead of painting: what tests compare with the
// drawing rules (positions, image names, opacity, pressed state, order).
//
// Main thread only.

#include "editor/waveform/ZEPEditorCanvas.h"

#include <QList>

struct ZEPCanvasCall {
    enum Kind { Fill, Image, RotatedImage, Line, Text, Path, Cell };
    Kind kind = Fill;
    QString name;      // image or cell name, text
    QRectF rect;       // y-up; for a line: {x, rect.y, 1, rect.h}
    QColor colour;
    float opacity = 1; // images
    int blendMode = 0; // fills
    bool pressed = false;
    bool dashed = false;
    bool shadow = false;
    double degrees = 0; // rotated images, clockwise
};

class ZEPRecordingCanvas : public ZEPEditorCanvas {
public:
    void fillRect(const QRectF& rect, const QColor& colour, int blendMode) override;
    void drawImage(const ZEPCanvasImage& image, const QRectF& rect, float opacity, bool shadow) override;
    void drawRotatedImage(const ZEPCanvasImage& image, const QRectF& rect, const QPointF& pivot,
                          double clockwiseDegrees, float opacity) override;
    void drawLine(const QRectF& rect, float x, const QColor& colour, bool dashed) override;
    void drawText(const QString& text, const QPointF& origin, const QFont& font, const QColor& colour) override;
    void strokePath(const QPainterPath& path, const QColor& colour, float width, bool antialiased) override;
    void drawCell(const QString& name, const QRectF& frame, const std::function<void(QPainter&)>& paint) override;

    const QList<ZEPCanvasCall>& calls() const { return mCalls; }
    // The calls of one kind, in order.
    QList<ZEPCanvasCall> callsOf(ZEPCanvasCall::Kind kind) const;
    void clear() { mCalls.clear(); }

private:
    QList<ZEPCanvasCall> mCalls;
};
