/*
 * Builds a button's look from named images and text attributes, using whatever state the button
 * set last. The bezel is worked out in y-up coordinates and turned into the painter's y-down ones
 * in drawInFrame, while titles and images are placed directly in y-down coordinates. Subclasses
 * can replace single drawing steps and still use drawInFrame and the base versions.
 */
#include "app/controls/CKButtonCell.h"

#include "platform/ui/PartImages.h"
#include "platform/ui/ZEPImageNamed.h"
#include "platform/ui/ZEPYUpGeometry.h"

#include <QtGlobal>

// A part 20 high at y = 0 in a frame 22 high is drawn with its top at 22 - 0 - 20 = 2, so it rests
// on the bottom edge. A null image draws nothing, which lets callers pass on a failed lookup.
void CKButtonCell::drawInFrame(QPainter& painter, const QImage& image, const QRectF& rect, const QRectF& frame)
{
    if (image.isNull())
        return;
    const QRectF inFrame = ZEPFlipRect(rect, frame.height()).translated(frame.topLeft());
    painter.drawImage(inFrame, image, QRectF(QPointF(0, 0), ZEPImageSize(image)).toAlignedRect());
}

void CKButtonCell::drawBezelWithFrame(QPainter& painter, const QRectF& frame)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Three parts win over fullName when both are set; if one of the three names is empty,
    // fullName is used, and with no fullName either there is no bezel.
    if (!leftName_.isEmpty() && !middleName_.isEmpty() && !rightName_.isEmpty()) {
        drawThreeParts(painter, frame);
    } else if (!fullName_.isEmpty()) {
        QString name = fullName_;
        if (highlighted_)
            name += pressedSuffix_;
        else if (!enabled_)
            name += disabledSuffix_;
        const QImage image = ZEPImageNamed(name);
        if (image.isNull())
            qWarning("Error: No image!");
        drawInFrame(painter, image, QRectF(QPointF(0, 0), frame.size()).toAlignedRect(), frame);
    }
    painter.restore();
}

void CKButtonCell::drawThreeParts(QPainter& painter, const QRectF& frame)
{
    const QString suffix = highlighted_ ? pressedSuffix_ : QString();
    const QImage left = ZEPImageNamed(leftName_ + suffix);
    const QImage middle = ZEPImageNamed(middleName_ + suffix);
    const QImage right = ZEPImageNamed(rightName_ + suffix);
    if (left.isNull() || middle.isNull() || right.isNull())
        qWarning("Error: No image!");
    const QSizeF leftSize = ZEPImageSize(left);
    const QSizeF rightSize = ZEPImageSize(right);
    drawInFrame(painter, left, QRectF(QPointF(0, 0), leftSize).toAlignedRect(), frame);
    drawInFrame(painter, right, QRectF(QPointF(frame.width() - rightSize.width(), 0), rightSize).toAlignedRect(), frame);
    // The middle takes the width the caps leave and the full frame height: with caps 10 and 12
    // wide in a frame of 100, the right cap starts at 88 and the middle runs from 10 for 78.
    drawInFrame(painter, middle,
                QRectF(leftSize.width(), 0, frame.width() - leftSize.width() - rightSize.width(), frame.height()), frame);
}

void CKButtonCell::drawTitle(QPainter& painter, const QString& title, const QRectF& frame,
                             ZEPTextAttributes attributes, int alignment)
{
    if (textColor_.isValid())
        attributes.foregroundColor = textColor_;
    if (textShadow_)
        attributes.shadow = textShadow_;
    ZEPDrawText(painter, frame.toAlignedRect(), alignment, title, attributes);
}

void CKButtonCell::drawImage(QPainter& painter, const QImage& image, const QRectF& frame)
{
    if (image.isNull())
        return;
    const QSizeF size = ZEPImageSize(image);
    QRectF rect(QPointF(0, 0), size);
    // The centre is taken from a QRectF because QRect::center() rounds to whole numbers. An image
    // of 32 by 32 in a frame of 100 by 44 gets its top at 22 - 16 = 6, then 9 after the shift.
    rect.moveCenter(frame.toAlignedRect().toRectF().center());
    rect = rect.toAlignedRect().toRectF().translated(0, 3);
    painter.drawImage(rect, image);
}

void CKButtonCell::setFooterButtonLook()
{
    setLeftName(QStringLiteral("footerbutton-leftcap"));
    setMiddleName(QStringLiteral("footerbutton-tile"));
    setRightName(QStringLiteral("footerbutton-rightcap"));
    setPressedSuffix(QStringLiteral("-press"));
    setTextColor(QColor::fromRgbF(0.19f, 0.19f, 0.19f, 1.0f));
}
