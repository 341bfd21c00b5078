/*
 * Draws a large button with its picture above and its title on a strip along the bottom.
 * titleRectForBounds fixes the strip, and imageRectForBounds gives the picture what is left above
 * it. The text and the picture are still drawn by the base class, which also applies the colour
 * and shadow set at construction.
 */
#include "app/controls/CKBigButtonCell.h"

#include "platform/ui/PartImages.h"
#include "platform/ui/ZEPImageNamed.h"

#include <algorithm>

CKBigButtonCell::CKBigButtonCell()
{
    setTextColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f));
    setTextShadow(ZEPShadow{QColor::fromRgbF(0, 0, 0, 0.5f), QPointF(0, 1), 1.0});
}

void CKBigButtonCell::drawBezelWithFrame(QPainter& painter, const QRectF& frame)
{
    const QImage image = ZEPImageNamed(isHighlighted() ? pressedStateName_ : normalStateName_);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawInFrame(painter, image, QRectF(QPointF(0, 0), ZEPImageSize(image)), frame);
    painter.restore();
}

void CKBigButtonCell::drawTitle(QPainter& painter, const QString& title, const QRectF& frame, ZEPTextAttributes,
                                int)
{
    ZEPTextAttributes attributes;
    attributes.font = ZEPSystemFontOfSize(11);
    attributes.font.setBold(true);
    CKButtonCell::drawTitle(painter, title, frame, attributes, Qt::AlignCenter);
}

void CKBigButtonCell::drawImage(QPainter& painter, const QImage& image, const QRectF& frame)
{
    // The base drawImage moves the picture down by another 3 points, which makes the 6 in all.
    CKButtonCell::drawImage(painter, image, frame.toAlignedRect().translated(0, 3));
}

QRectF CKBigButtonCell::titleRectForBounds(const QRectF& bounds) const
{
    return QRectF(bounds.left(), bounds.bottom() - kTitleBottomMargin - kTitleHeight, bounds.width(), kTitleHeight);
}

QRectF CKBigButtonCell::imageRectForBounds(const QRectF& bounds) const
{
    const qreal titleTop = titleRectForBounds(bounds).top();
    // For bounds 70 high the title's top is 70 - 6 - 16 = 48 and the image gets 44; in bounds
    // lower than 26 the height stops at 0 instead of going negative.
    return QRectF(bounds.left(), bounds.top(), bounds.width(), std::max<qreal>(0, titleTop - kTitleGap - bounds.top()));
}
