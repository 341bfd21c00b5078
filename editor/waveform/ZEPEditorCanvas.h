#pragma once
// What the editor view's frame is drawn through: fills with a blend mode, named images,
// 1-point vertical lines, text, paths and cells that paint themselves. All coordinates are
// y-up (the view's), so the drawing formulas stay as written. Two backends: the painter
// canvas paints a frame image; the recording canvas keeps the calls for tests.
//
// Main thread only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// Blend modes by the numbers the stored highlight descriptions use.
enum ZEPBlendMode : int { ZEPBlendNormal = 0, ZEPBlendSaturation = 13, ZEPBlendColor = 14 };

// An image with the name it was looked up by (what a recording shows) and whether it came
// from the pressed set.
struct ZEPCanvasImage {
    QString name;
    QImage image;
    bool pressed = false;
    bool isNull() const { return image.isNull(); }
    QSizeF size() const { return image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio(); }
};

class ZEPEditorCanvas {
public:
    virtual ~ZEPEditorCanvas() = default;

    virtual void fillRect(const QRectF& rect, const QColor& colour, int blendMode = ZEPBlendNormal) = 0;
    // The image stretched into rect, at opacity, with the controls' drop shadow when asked.
    virtual void drawImage(const ZEPCanvasImage& image, const QRectF& rect, float opacity, bool shadow) = 0;
    // The image in rect turned clockwise on screen by degrees about pivot.
    virtual void drawRotatedImage(const ZEPCanvasImage& image, const QRectF& rect, const QPointF& pivot,
                                  double clockwiseDegrees, float opacity) = 0;
    // A vertical line covering the column [x, x + 1] over rect's height; dashed: 5 on, 5 off
    // from rect's bottom.
    virtual void drawLine(const QRectF& rect, float x, const QColor& colour, bool dashed) = 0;
    // Text whose bottom-left corner is at origin.
    virtual void drawText(const QString& text, const QPointF& origin, const QFont& font, const QColor& colour) = 0;
    virtual void strokePath(const QPainterPath& path, const QColor& colour, float width, bool antialiased) = 0;
    // A cell that paints itself into frame with a y-up painter; name says which, for recordings.
    virtual void drawCell(const QString& name, const QRectF& frame, const std::function<void(QPainter&)>& paint) = 0;
};
