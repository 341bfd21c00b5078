#pragma once
// The arithmetic of the attached bubble: where it lies around the point it points at, which
// side has room, how its drawing properties limit one another, and its outline. Pure
// functions in y-up coordinates (screen origin at the bottom left), the program's drawing
// convention; the bubble window converts to Qt's coordinates once, at its boundary.
//
// Side codes: 0 left of the point, 1 below, 2 right, 3 above, all centred on the point;
// 4/5 left extending up/down, 6/7 right extending up/down, 8/9 above extending left/right,
// 10/11 below extending left/right; 12 asks for the best side.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>

inline constexpr int kTQAutomaticSide = 12;

// The drawing properties of a bubble, in points, with their values at creation.
struct TQBubbleStyle {
    double borderWidth = 2.0;
    double viewMargin = 2.0;
    double arrowBaseWidth = 20.0;
    double arrowHeight = 16.0;
    double cornerRadius = 8.0;
    bool hasArrow = true;
    bool drawsRoundCornerBesideArrow = true;
};

// The bubble's window frame on the screen and its content view's frame inside the window.
struct TQBubbleLayout {
    QRectF windowFrame;
    QRectF viewFrame;
};

// Which edge of the bubble carries the arrow.
enum class TQArrowEdge { Top, Right, Bottom, Left };

namespace TQBubbleGeometry {

// Distance from a corner-aligned bubble's near edge to the point (scale s).
double arrowInset(const TQBubbleStyle& style, double s);

// Window and view frames for content of viewSize around screenPoint. A side of 12 or more
// leaves the window's origin at the point.
TQBubbleLayout layout(const TQBubbleStyle& style, QSizeF viewSize, QPointF screenPoint, int side, double distance,
                      double s);

// The side with room on screenArea (the visible frame of the parent's screen), refined
// against parentFrame (the screen area when there is no parent window).
int bestSide(const TQBubbleStyle& style, QSizeF viewSize, QPointF screenPoint, double distance, double s,
             const QRectF& screenArea, const QRectF& parentFrame);

// The stored values after a setter; each keeps within the bubble's limits and never goes
// below 0.
double borderWidthAfterSetting(const TQBubbleStyle& style, double newWidth);
double viewMarginAfterSetting(const TQBubbleStyle& style, double newMargin);
double arrowHeightAfterSetting(const TQBubbleStyle& style, double newHeight);
double limitedCornerRadius(const TQBubbleStyle& style, QSizeF viewSize, double radius);
double limitedArrowBaseWidth(const TQBubbleStyle& style, QSizeF viewSize, double baseWidth);

TQArrowEdge arrowEdge(int side);

// The arrow's start on its edge, its tip and its end, in window coordinates (y-up) for a
// view at viewFrame. Only sides 0 to 11 have one.
std::array<QPointF, 3> arrowVertices(const TQBubbleStyle& style, const QRectF& viewFrame, int side, double s);

// The outline in window coordinates (y-up), traced clockwise from the top-left corner,
// with the arrow where hasArrow asks for it.
QPainterPath outline(const TQBubbleStyle& style, const QRectF& viewFrame, int side, double s);

} // namespace TQBubbleGeometry
