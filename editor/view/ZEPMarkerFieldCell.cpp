/*
 * Draws a marker label from four named images and a text, all placed relative to one frame. The
 * images are looked up once, in the constructor, and drawing only reads the cell.
 */
#include "editor/view/ZEPMarkerFieldCell.h"

#include "editor/controls/ZEPShadowedPicture.h"
#include "editor/controls/ZEPSharedEditorImages.h"

#include <QPainter>

namespace {
ZEPCanvasImage named(const char* name)
{
    const QString key = QLatin1String(name);
    return ZEPCanvasImage{key, ZEPSharedEditorImages::frameworkImageNamed(key)};
}
} // namespace

ZEPMarkerFieldCell::ZEPMarkerFieldCell(bool bold)
    : mBody(named("marker_bgtile"))
    , mLeftCap(named("marker_leftcap"))
    , mRightCap(named("marker_rightcap"))
    , mTail(named("marker_tail"))
{
    mFont.setPixelSize(11);
    mFont.setBold(bold);
}

void ZEPMarkerFieldCell::drawWithFrame(ZEPEditorCanvas& canvas, const QRectF& f) const
{
    // The caps add their own widths to the frame's, so the whole label is wider than the frame
    // passed in.
    canvas.drawImage(mLeftCap, QRectF(QPointF(f.x() - mLeftCap.size().width(), f.y()), mLeftCap.size()), 1, false);
    canvas.drawImage(mRightCap, QRectF(QPointF(f.x() + f.width(), f.y()), mRightCap.size()), 1, false);
    // The body stretched along the frame is the tiling of its one-column image.
    canvas.drawImage(mBody, f, 1, false);
    const QString text = mText;
    const QFont font = mFont;
    // Text, font and frame are captured by value, so the drawing function does not depend on the
    // cell's later state.
    canvas.drawCell(QStringLiteral("marker:") + text, f, [text, font, f](QPainter& painter) {
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(0.165f, 0.165f, 0.149f, 1.0f));
        ZEPDrawTextUpright(painter, text, f.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter);
    });
    // With y upwards, the tail's top edge lies 2 points above the body's bottom edge, so the two
    // overlap: a tail 10 high under a frame at y 40 spans 32 to 42.
    canvas.drawImage(mTail, QRectF(QPointF(f.x() + 3.0, f.y() - mTail.size().height() + 2.0), mTail.size()), 1, false);
}
