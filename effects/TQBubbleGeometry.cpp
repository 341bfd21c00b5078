/*
 * Works out where the bubble lies, which side suits a point, and the closed path of its outline,
 * from the arguments alone. layout() adds margin and arrow to the view's size and sets the origin
 * for each side; bestSide() looks for room on the screen, then shifts the bubble along its edge to
 * suit the parent. outline() rebuilds the body from the view frame that layout() returned. The two
 * must agree on where the arrow sits: arrowInset() serves the first and arrowStart() the second,
 * so a change to one needs a matching change to the other.
 */
#include "effects/TQBubbleGeometry.h"

#include <algorithm>
#include <cmath>

namespace TQBubbleGeometry {

namespace {

// A code tells where the bubble lies from the point, so the arrow sits on the opposite edge: a
// bubble on the left carries it on its right.
bool isLeftSide(int side) { return side == 0 || side == 4 || side == 5; }
bool isRightSide(int side) { return side == 2 || side == 6 || side == 7; }
bool isBelowSide(int side) { return side == 1 || side == 10 || side == 11; }
bool isAboveSide(int side) { return side == 3 || side == 8 || side == 9; }

// The whole-number parts of two values differ (some setters take a value only then).
bool wholePartDiffers(double a, double b) { return std::trunc(a) != std::trunc(b); }

// The bubble without its arrow, in y-up window coordinates. The middles are taken before the edges
// are rounded.
struct Body {
    double left, bottom, right, top, midX, midY;
    // Radii of the corners; 0 for a square one.
    double topLeft, topRight, bottomRight, bottomLeft;
};

Body bodyOf(const TQBubbleStyle& style, const QRectF& viewFrame, int side, double s)
{
    const double m = style.viewMargin * s;
    const QRectF rect = viewFrame.adjusted(-m, -m, m, m);
    Body body{};
    // Edges go to whole numbers at least half a unit inside the rectangle: at scale 1, 0 and 204
    // become 1 and 203.
    body.left = std::ceil(s * rect.x() + 0.5);
    body.bottom = std::ceil(s * rect.y() + 0.5);
    body.right = std::floor(s * (rect.x() + rect.width()) - 0.5);
    body.top = std::floor(s * (rect.y() + rect.height()) - 0.5);
    body.midX = s * (rect.x() + rect.width() / 2);
    body.midY = s * (rect.y() + rect.height() / 2);
    const double r = std::max(0.0, style.cornerRadius * s);
    // The corner where the arrow starts stays square unless the style rounds it.
    const auto radius = [&](std::initializer_list<int> arrowSides) {
        if (r <= 0)
            return 0.0;
        if (style.drawsRoundCornerBesideArrow)
            return r;
        return std::find(arrowSides.begin(), arrowSides.end(), side) == arrowSides.end() ? r : 0.0;
    };
    // Each list names the two sides whose arrow touches that corner. On side 7 the arrow is at the
    // top of the left edge, on side 11 at the left of the top edge, so both meet the top-left
    // corner.
    body.topLeft = radius({7, 11});
    body.topRight = radius({5, 10});
    body.bottomRight = radius({4, 8});
    body.bottomLeft = radius({6, 9});
    return body;
}

// Where the arrow starts along its edge (the edge's running coordinate).
double arrowStart(const Body& body, int side, double b)
{
    // The outline runs clockwise, so the start is the arrow end met first: the left one on the top
    // edge, the upper one on the right, the right one on the bottom, the lower one on the left.
    // With midX 102 and a base of 20, side 1 starts at 92 and ends at 112. Corner-aligned sides
    // leave room for the corner's radius, which is 0 if it is square.
    switch (side) {
    case 1: return body.midX - b / 2;
    case 10: return body.right - body.topRight - b;
    case 11: return body.left + body.topLeft;
    case 0: return body.midY + b / 2;
    case 4: return body.bottom + body.bottomRight + b;
    case 5: return body.top - body.topRight;
    case 3: return body.midX + b / 2;
    case 9: return body.left + body.bottomLeft + b;
    case 8: return body.right - body.bottomRight;
    case 2: return body.midY - b / 2;
    case 7: return body.top - body.topLeft - b;
    case 6: return body.bottom + body.bottomLeft;
    // Reached for codes outside 0 to 11, because outline() computes the arrow before it decides
    // whether to draw one.
    default: return 0;
    }
}

std::array<QPointF, 3> arrowFrom(QPointF c, TQArrowEdge edge, double b, double h)
{
    // Second comes the tip, h outward from the middle of the base; third the far end, b further
    // along the clockwise path.
    switch (edge) {
    case TQArrowEdge::Top: return {c, {c.x() + b / 2, c.y() + h}, {c.x() + b, c.y()}};
    case TQArrowEdge::Right: return {c, {c.x() + h, c.y() - b / 2}, {c.x(), c.y() - b}};
    case TQArrowEdge::Bottom: return {c, {c.x() - b / 2, c.y() - h}, {c.x() - b, c.y()}};
    case TQArrowEdge::Left: return {c, {c.x() - h, c.y() + b / 2}, {c.x(), c.y() + b}};
    }
    return {c, c, c};
}

std::array<QPointF, 3> arrowOnBody(const TQBubbleStyle& style, const Body& body, int side, double s)
{
    const double b = style.arrowBaseWidth * s;
    const double start = arrowStart(body, side, b);
    const TQArrowEdge edge = arrowEdge(side);
    QPointF c;
    switch (edge) {
    case TQArrowEdge::Top: c = {start, body.top}; break;
    case TQArrowEdge::Right: c = {body.right, start}; break;
    case TQArrowEdge::Bottom: c = {start, body.bottom}; break;
    case TQArrowEdge::Left: c = {body.left, start}; break;
    }
    return arrowFrom(c, edge, b, style.arrowHeight * s);
}

// A rounded corner from the end of one edge, around corner, to the start of the next (a
// cubic that follows a quarter circle).
void appendCorner(QPainterPath& path, QPointF corner, QPointF next)
{
    constexpr double k = 0.5522847498;
    const QPointF from = path.currentPosition();
    // With radius 0 the edge has already run up to the corner and next is the same point, so there
    // is no curve to draw.
    if (from == corner) {
        path.lineTo(next);
        return;
    }
    // Both control points lie on the lines towards the corner, so the curve leaves one edge and
    // joins the next without a kink.
    path.cubicTo(from + k * (corner - from), next + k * (corner - next), next);
}

} // namespace

double arrowInset(const TQBubbleStyle& style, double s)
{
    // Half the base reaches the tip, and a rounded corner beside the arrow pushes it further in:
    // 10 + 8 = 18 by default, or 10 with a square corner.
    return (style.arrowBaseWidth / 2 + (style.drawsRoundCornerBesideArrow ? style.cornerRadius : 0.0)) * s;
}

TQBubbleLayout layout(const TQBubbleStyle& style, QSizeF viewSize, QPointF p, int side, double d, double s)
{
    // Only the style's lengths are scaled; viewSize, p and d are used as given.
    const double m = style.viewMargin * s;
    const double ha = style.arrowHeight * s;
    QRectF view(m, m, viewSize.width(), viewSize.height());
    double w = viewSize.width() + 2 * m;
    double h = viewSize.height() + 2 * m;
    // The arrow's strip widens or heightens the window. The view has to move only when the strip
    // is at the left or the bottom, where the y-up origin is, which means bubbles to the right of
    // the point or above it.
    if (isLeftSide(side)) {
        w += ha;
    } else if (isRightSide(side)) {
        w += ha;
        view.translate(ha, 0);
    } else if (isBelowSide(side)) {
        h += ha;
    } else if (isAboveSide(side)) {
        h += ha;
        view.translate(0, ha);
    }
    const double i = arrowInset(style, s);
    QPointF origin = p;
    // Side 8 with a 200 by 100 view, the default style, p (500, 300) and d 40: w is 204 and i is
    // 18, so the origin is (314, 340). The right edge falls at 518, 18 past the point, which
    // brings the arrow's tip over it to within the unit that bodyOf() trims.
    switch (side) {
    case 0: origin = {p.x() - w - d, p.y() - h / 2}; break;
    case 1: origin = {p.x() - w / 2, p.y() - h - d}; break;
    case 2: origin = {p.x() + d, p.y() - h / 2}; break;
    case 3: origin = {p.x() - w / 2, p.y() + d}; break;
    case 4: origin = {p.x() - w - d, p.y() - i}; break;
    case 5: origin = {p.x() - w - d, p.y() - h + i}; break;
    case 6: origin = {p.x() + d, p.y() - i}; break;
    case 7: origin = {p.x() + d, p.y() - h + i}; break;
    case 8: origin = {p.x() - w + i, p.y() + d}; break;
    case 9: origin = {p.x() - i, p.y() + d}; break;
    case 10: origin = {p.x() - w + i, p.y() - h - d}; break;
    case 11: origin = {p.x() - i, p.y() - h - d}; break;
    default: break;
    }
    return {QRectF(origin, QSizeF(w, h)), view};
}

int bestSide(const TQBubbleStyle& style, QSizeF viewSize, QPointF p, double distance, double s,
             const QRectF& screen, const QRectF& parent)
{
    const double m = style.viewMargin * s;
    const double h = viewSize.height() + 2 * m;
    const double w = viewSize.width() + 2 * m;
    // The room needed beyond the body: the arrow and the gap to the point.
    const double a = style.arrowHeight * s + distance;
    // y-up: a rectangle's y() is its bottom and its y() + height() its top.
    const double screenLeft = screen.x(), screenRight = screen.x() + screen.width();
    const double screenBottom = screen.y(), screenTop = screen.y() + screen.height();
    // Tried in the order below, right, left, above; if none has room, below stands. For a 200 by
    // 100 view at (960, 100) on a 1920 by 1080 screen with no distance, below would reach 100 -
    // 104 - 16 = -20, so the right is taken, as 960 + 204 + 16 is under 1920.
    int side = 1;
    if (!(screenBottom > p.y() - h - a))
        side = 1;
    else if (p.x() + w + a < screenRight)
        side = 2;
    else if (!(screenLeft > p.x() - w - a))
        side = 0;
    else if (screenTop > p.y() + h + a)
        side = 3;

    const double i = arrowInset(style, s);
    const double parentLeft = parent.x(), parentRight = parent.x() + parent.width();
    const double parentBottom = parent.y(), parentTop = parent.y() + parent.height();
    if (side == 1 || side == 3) {
        // A centred bubble that would stick out past the parent's left edge extends right instead,
        // if the screen has room. With p.x 350, w 204 and the parent's left at 300, it would begin
        // at 248, so side 1 becomes 11. Without that room it stays centred.
        if (parentLeft > p.x() - w / 2) {
            if (screenRight > p.x() + w - i)
                side = side == 1 ? 11 : 9;
        } else if (p.x() + w / 2 >= parentRight && !(p.x() - w + i < screenLeft)) {
            side = side == 1 ? 10 : 8;
        }
    } else {
        // The same for the left and right sides, vertically: past the parent's bottom the bubble
        // extends up, past its top it extends down.
        if (parentBottom > p.y() - h / 2) {
            if (screenTop > p.y() + h - i)
                side = side == 2 ? 6 : 4;
        } else if (p.y() + h / 2 >= parentTop && !(p.y() - h + i < screenBottom)) {
            side = side == 2 ? 7 : 5;
        }
    }
    return side;
}

double borderWidthAfterSetting(const TQBubbleStyle& style, double newWidth)
{
    // A change within the same whole number is ignored: 2.9 leaves a width of 2 as it is. A new
    // value is held to the margin, so 5 with a margin of 2 is stored as 2.
    if (!wholePartDiffers(newWidth, style.borderWidth))
        return style.borderWidth;
    return std::clamp(newWidth, 0.0, std::max(0.0, style.viewMargin));
}

double viewMarginAfterSetting(const TQBubbleStyle& style, double newMargin)
{
    if (!wholePartDiffers(newMargin, style.viewMargin))
        return style.viewMargin;
    return std::max(0.0, newMargin);
}

double arrowHeightAfterSetting(const TQBubbleStyle& style, double newHeight)
{
    return wholePartDiffers(newHeight, style.arrowHeight) ? newHeight : style.arrowHeight;
}

double limitedCornerRadius(const TQBubbleStyle& style, QSizeF viewSize, double radius)
{
    const double smaller = std::min(viewSize.width(), viewSize.height());
    // The shorter edge has to hold the arrow's base and a corner at each end. A 30 by 30 view with
    // margin 2 and base 20 leaves (4 + 30 - 20) / 2 = 7.
    const double cap = (2 * style.viewMargin + smaller - style.arrowBaseWidth) / 2;
    // Small content makes the cap negative; a radius below 0 means nothing, so 0 it is.
    return std::max(0.0, std::min(radius, cap));
}

double limitedArrowBaseWidth(const TQBubbleStyle& style, QSizeF viewSize, double baseWidth)
{
    const double smaller = std::min(viewSize.width(), viewSize.height());
    // The counterpart of the radius limit. A square corner beside the arrow takes no room, so one
    // radius is subtracted instead of two: for that view with radius 7 the cap is 20, or 27 with
    // the square corner.
    const double cap = 2 * style.viewMargin + smaller - style.cornerRadius -
                       (style.drawsRoundCornerBesideArrow ? style.cornerRadius : 0.0);
    return std::max(0.0, std::min(baseWidth, cap));
}

TQArrowEdge arrowEdge(int side)
{
    if (isBelowSide(side))
        return TQArrowEdge::Top;
    if (isLeftSide(side))
        return TQArrowEdge::Right;
    if (isAboveSide(side))
        return TQArrowEdge::Bottom;
    // Codes outside 0 to 11 also end here, so a caller has to check the range itself, as outline()
    // does.
    return TQArrowEdge::Left;
}

std::array<QPointF, 3> arrowVertices(const TQBubbleStyle& style, const QRectF& viewFrame, int side, double s)
{
    // Shares arrowOnBody() with outline(), so these are the points it draws; hasArrow is not
    // consulted.
    return arrowOnBody(style, bodyOf(style, viewFrame, side, s), side, s);
}

QPainterPath outline(const TQBubbleStyle& style, const QRectF& viewFrame, int side, double s)
{
    const Body body = bodyOf(style, viewFrame, side, s);
    const bool withArrow = style.hasArrow && side >= 0 && side < kTQAutomaticSide;
    const TQArrowEdge edge = arrowEdge(side);
    const std::array<QPointF, 3> arrow = arrowOnBody(style, body, side, s);
    QPainterPath path;
    // Has to be called when the path stands at the start of that edge. The first line then covers
    // the stretch before the arrow, and the lineTo() after the call covers the rest.
    const auto arrowOn = [&](TQArrowEdge here) {
        if (!withArrow || edge != here)
            return;
        path.lineTo(arrow[0]);
        path.lineTo(arrow[1]);
        path.lineTo(arrow[2]);
    };
    // Starts just past the top-left corner, so that this corner is drawn last and ends on the
    // starting point.
    path.moveTo(body.left + body.topLeft, body.top);
    arrowOn(TQArrowEdge::Top);
    path.lineTo(body.right - body.topRight, body.top);
    appendCorner(path, {body.right, body.top}, {body.right, body.top - body.topRight});
    arrowOn(TQArrowEdge::Right);
    path.lineTo(body.right, body.bottom + body.bottomRight);
    appendCorner(path, {body.right, body.bottom}, {body.right - body.bottomRight, body.bottom});
    arrowOn(TQArrowEdge::Bottom);
    path.lineTo(body.left + body.bottomLeft, body.bottom);
    appendCorner(path, {body.left, body.bottom}, {body.left, body.bottom + body.bottomLeft});
    arrowOn(TQArrowEdge::Left);
    path.lineTo(body.left, body.top - body.topLeft);
    appendCorner(path, {body.left, body.top}, {body.left + body.topLeft, body.top});
    path.closeSubpath();
    return path;
}

} // namespace TQBubbleGeometry
