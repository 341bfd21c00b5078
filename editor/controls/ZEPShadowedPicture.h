#pragma once
// Pictures drawn upright with a soft shadow, for cells that draw text and images into a
// view's painter whichever way its y axis runs. The shadow is the picture's alpha mask in
// the shadow colour, blurred and drawn first at an offset (in the painter's coordinates:
// (2, -2) in a y-up painter is right and down).
//
// Main thread (it paints).

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

// The shadow a picture casts: its alpha times colour's, box-blurred (three passes) by
// blurRadius pixels. A picture without pixels gives a null image.
QImage ZEPShadowOf(const QImage& picture, qreal blurRadius, const QColor& colour);

// Draws image stretched into rect, its top row at the top of rect on screen, also when the
// painter's y axis runs upward.
void ZEPDrawImageUpright(QPainter& painter, const QImage& image, const QRectF& rect);

// Draws text into rect with Qt's alignment flags, upright, also when the painter's y axis
// runs upward.
void ZEPDrawTextUpright(QPainter& painter, const QString& text, const QRectF& rect, int flags);

// The picture's shadow at rect moved by offset, then the picture in rect, both upright.
void ZEPDrawShadowedPicture(QPainter& painter, const QImage& picture, const QRectF& rect, const QPointF& offset,
                            qreal blurRadius, const QColor& shadowColour);

// Whether the painter's y axis runs upward on its device.
bool ZEPPainterIsYUp(const QPainter& painter);
