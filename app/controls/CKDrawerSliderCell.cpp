/*
 * Supplies the images for the base slider cell and resizes its knob rectangle to the thumb image,
 * keeping the top-left corner before rounding outward to whole pixels.
 */
#include "app/controls/CKDrawerSliderCell.h"

#include "platform/ui/PartImages.h"
#include "platform/ui/ZEPImageNamed.h"

CKDrawerSliderCell::CKDrawerSliderCell()
{
    setBarImage(ZEPImageNamed(QStringLiteral("drawer-slider-vertical-bg")));
    setKnobImage(ZEPImageNamed(QStringLiteral("drawer-slider-vertical-thumb")));
}

QRectF CKDrawerSliderCell::knobRectFlipped(bool flipped) const
{
    const QRectF knob = ZEPSliderCell::knobRectFlipped(flipped);
    return QRectF(knob.topLeft(), ZEPImageSize(knobImage())).toAlignedRect();
}
