#pragma once
// The editor canvas over a frame image (ARGB32 premultiplied). Turns the y-up coordinates
// into the image's at each call. Saturation and colour blends, which the painter lacks, are a
// pixel pass over the filled rectangle within the image.
//
// Main thread only.

#include "editor/waveform/ZEPEditorCanvas.h"

#include <QPainter>

class ZEPPainterCanvas : public ZEPEditorCanvas {
public:
    // frame must outlive the canvas and stay unpainted by others while it lives.
    explicit ZEPPainterCanvas(QImage& frame);
    ~ZEPPainterCanvas() override;

    void fillRect(const QRectF& rect, const QColor& colour, int blendMode) override;
    void drawImage(const ZEPCanvasImage& image, const QRectF& rect, float opacity, bool shadow) override;
    void drawRotatedImage(const ZEPCanvasImage& image, const QRectF& rect, const QPointF& pivot,
                          double clockwiseDegrees, float opacity) override;
    void drawLine(const QRectF& rect, float x, const QColor& colour, bool dashed) override;
    void drawText(const QString& text, const QPointF& origin, const QFont& font, const QColor& colour) override;
    void strokePath(const QPainterPath& path, const QColor& colour, float width, bool antialiased) override;
    void drawCell(const QString& name, const QRectF& frame, const std::function<void(QPainter&)>& paint) override;

    // Nothing is painted outside rect (y-up) from now on: the frame's dirty area.
    void setClipRect(const QRectF& rect);
    // A y-up rectangle in the image's coordinates.
    QRectF toImage(const QRectF& rect) const;

private:
    bool outsideClip(const QRectF& rect) const;
    void blendPixels(const QRectF& imageRect, const QColor& colour, int blendMode);

    QImage& mFrame;
    QPainter mPainter;
    double mHeight;
    QRectF mClip; // image coordinates; invalid: none
};
