/*
 * Measures a bubble around its title and paints it in two stages. layoutForFrame() works out the
 * text, bubble, tail and cap positions in the frame's y-up coordinates. drawWithFrame() then
 * paints those parts into an off-screen picture just large enough for them and their shadow, and
 * draws that picture through the view's painter. Sizes rest on titleSize(), so a change of title
 * or font takes effect at the next call.
 */
#include "editor/view/ZEPAudioEditorOverlayCell.h"

#include "editor/controls/ZEPShadowedPicture.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QPointF kShadowOffset(2.0, -2.0);
constexpr qreal kShadowBlur = 2.0;
// Room around the bubble's picture for the shadow to fade out in.
constexpr qreal kShadowMargin = 2 * kShadowBlur;
const QColor kShadowColour = QColor::fromRgbF(0, 0, 0, 1.0f / 3);

// A cell keeps the copy made at its construction, so a later change of the application's font does
// not reach it; with the font set to none, effectiveFont() asks afresh each time.
QFont labelFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(10);
    return font;
}

} // namespace

ZEPAudioEditorOverlayCell::ZEPAudioEditorOverlayCell(const QString& title)
    : title_(title)
    , font_(labelFont())
{
}

QFont ZEPAudioEditorOverlayCell::effectiveFont() const { return font_ ? *font_ : QApplication::font(); }

QSizeF ZEPAudioEditorOverlayCell::titleSize() const
{
    return QFontMetricsF(effectiveFont()).size(Qt::TextSingleLine, title_);
}

QSizeF ZEPAudioEditorOverlayCell::capSize(const QImage& image) const
{
    // Measured in points, not pixels: a 32 by 32 image with a device pixel ratio of 2 counts as 16
    // by 16.
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

QSizeF ZEPAudioEditorOverlayCell::cellSize() const
{
    QSizeF size = titleSize() + QSizeF(8, 5);
    if (capsShown())
        size.rwidth() += capSize(leftCapImage_).width() + capSize(rightCapImage_).width();
    return size;
}

QRectF ZEPAudioEditorOverlayCell::drawingRectForBounds(const QRectF& bounds) const
{
    const QSizeF text = titleSize();
    return QRectF(bounds.x(), bounds.y() + (bounds.height() - text.height()) / 2, text.width() + 6, text.height());
}

ZEPAudioEditorOverlayCell::Layout ZEPAudioEditorOverlayCell::layoutForFrame(const QRectF& frame) const
{
    Layout layout;
    const QSizeF text = titleSize();
    // The insets leave the title's width plus 6, centred. A frame of 100 by 20 with a title of 40
    // by 12 gives dx 27 and dy 4, so a rectangle of 46 by 12. A frame narrower than that makes dx
    // negative and the rectangle grows past it.
    const qreal dx = (frame.width() - text.width()) / 2 - 3;
    const qreal dy = (frame.height() - text.height()) / 2;
    QRectF t = frame.adjusted(dx, dy, -dx, -dy);
    // setX() moves the left edge and keeps the right one, so the width must be rounded after it: x
    // 10.4 and width 46 become x 11 and width 45.4, then 46.
    t.setX(std::ceil(t.x()));
    t.setWidth(std::ceil(t.width()));
    if (drawTail_)
        t.translate(-t.width() / 2, 0);
    layout.text = t;

    QRectF b = t;
    const QSizeF left = capSize(leftCapImage_);
    const QSizeF right = capSize(rightCapImage_);
    if (capsShown()) {
        // Widens the bubble evenly about the text. Two caps 10 wide make extra 26, so a bubble of
        // 46 becomes 72 and reaches 13 past the text at each end: 10 for the cap and 3 of room.
        const qreal extra = left.width() + right.width() + 6;
        b.setWidth(b.width() + extra);
        b.translate(-extra / 2, 0);
    }
    layout.bubble = b;

    // Corners of 5 points, or half the bubble's width or height when that is under 10.
    const qreal rx = b.width() / 5 < 2 ? b.width() / 2 : 5;
    // A bubble 12 high gets 5; one 9 high gets 4.5, so its corners meet at mid-height.
    const qreal ry = b.height() / 5 < 2 ? b.height() / 2 : 5;
    layout.shape.addRoundedRect(b, rx, ry);
    if (drawTail_) {
        // A triangle under the middle third, its tip a third of the bubble's height below.
        QPainterPath tail;
        // With y running up, b.y() is the lower edge. The tail's base lies slightly inside it, 0.5
        // for a radius of 5, so the shapes overlap and united() gives one outline with no line
        // across the join.
        tail.moveTo(b.x() + b.width() / 3, b.y() + 0.1 * ry);
        tail.lineTo(b.x() + 2 * b.width() / 3, b.y() + 0.1 * ry);
        tail.lineTo(b.x() + b.width() / 2, b.y() - b.height() / 3);
        tail.closeSubpath();
        layout.shape = layout.shape.united(tail);
    }
    const qreal capY = t.y() + t.height() / 2;
    layout.leftCap = QRectF(QPointF(t.x() - left.width(), capY - left.height() / 2), left);
    layout.rightCap = QRectF(QPointF(t.right(), capY - right.height() / 2), right);
    return layout;
}

QColor ZEPAudioEditorOverlayCell::faded(const QColor& color) const
{
    QColor result = color;
    // setAlphaF() takes 0 to 1, hence the clamp: 0.5 faded by 0.5 gives 0.25, while an alpha_ of
    // 1.5 on an opaque colour stays at 1.
    result.setAlphaF(std::clamp(float(color.alphaF()) * alpha_, 0.0f, 1.0f));
    return result;
}

void ZEPAudioEditorOverlayCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const Layout layout = layoutForFrame(frame);
    QRectF area = layout.shape.boundingRect().united(layout.text);
    if (capsShown())
        area = area.united(layout.leftCap).united(layout.rightCap);
    // Rounds outwards to whole coordinates, so nothing is cut off at the edges.
    area = area.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin).toAlignedRect();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels, then given the ratio so that painting stays in points: an area of 60
    // by 30 at ratio 2 makes 120 by 60 pixels.
    QImage picture((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return;
    picture.setDevicePixelRatio(ratio);
    // A new QImage starts with uninitialised pixels.
    picture.fill(Qt::transparent);
    {
        // The picture is drawn upright into area, so its own drawing runs y-up from area's
        // bottom edge.
        QPainter inside(&picture);
        // Maps y to area's top minus y: for an area at y 10 and 30 high, 40 lands on row 0 and 10
        // on row 30.
        inside.translate(-area.x(), area.y() + area.height());
        inside.scale(1, -1);
        inside.setRenderHint(QPainter::Antialiasing, true);
        inside.setRenderHint(QPainter::TextAntialiasing, true);
        inside.fillPath(layout.shape, faded(bgColor_));
        QPen outline(faded(borderColor_));
        outline.setWidthF(1.0);
        inside.strokePath(layout.shape, outline);
        inside.setFont(effectiveFont());
        inside.setPen(faded(textColor_));
        ZEPDrawTextUpright(inside, title_, layout.text, Qt::AlignCenter);
        if (capsShown()) {
            if (!leftCapImage_.isNull())
                ZEPDrawImageUpright(inside, leftCapImage_, layout.leftCap);
            if (!rightCapImage_.isNull())
                ZEPDrawImageUpright(inside, rightCapImage_, layout.rightCap);
        }
    }
    // The inner painter has ended with its block, so the picture is complete here, and one shadow
    // is cast from the whole of it.
    ZEPDrawShadowedPicture(painter, picture, area, kShadowOffset, kShadowBlur, kShadowColour);
}
