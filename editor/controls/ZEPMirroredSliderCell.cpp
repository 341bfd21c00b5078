/*
 * Converts between a value and the places of two mirrored knobs, and follows a drag of either one.
 * Both directions start from sliderRectInBounds() and its centre line: knobOffset() turns the
 * value into a distance for the knob rectangles, and valueForPoint() turns a distance back into a
 * value. startTrackingAt() records which knob is held and where, valueForTrackingAt() relies on
 * that until stopTracking(), and drawing uses it to choose the pressed image.
 */
#include "editor/controls/ZEPMirroredSliderCell.h"

#include "editor/controls/ZEPShadowedPicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The painter's y runs up, so the negative y puts the shadow below the knob.
const QPointF kShadowOffset(1.0, -2.0);
constexpr qreal kShadowBlur = 1.5;
const QColor kShadowColour = QColor::fromRgbF(0, 0, 0, 1.0f / 3);

QSizeF sizeOf(const QImage& image) { return image.isNull() ? QSizeF() : image.deviceIndependentSize(); }

} // namespace

void ZEPMirroredSliderCell::setDoubleValue(double value)
{
    // Comparisons with NaN are false, so it would pass both limits below and be stored.
    if (std::isnan(value))
        value = minValue_;
    if (value >= maxValue_)
        value = maxValue_;
    if (value <= minValue_)
        value = minValue_;
    value_ = value;
}

QRectF ZEPMirroredSliderCell::sliderRectInBounds(const QRectF& bounds) const
{
    // Leaves room for the knobs at the maximum. With bounds 100 high and knobs of 10, the slider
    // runs from 10 to 90, and the top knob at the maximum fills 90 to 100.
    const qreal inset = sizeOf(topSliderImage_).height();
    return bounds.adjusted(0, inset, 0, -inset);
}

double ZEPMirroredSliderCell::knobOffset(const QRectF& slider) const
{
    // With a slider 80 high, half is 40, and 0.75 in a range of 0 to 1 gives an offset of 30.
    const double half = slider.height() / 2;
    // Measured from the minimum, so that valueForPoint() gives back the value a knob shows.
    return maxValue_ > minValue_ ? half * (value_ - minValue_) / (maxValue_ - minValue_) : half;
}

qreal ZEPMirroredSliderCell::knobX(const QRectF& slider, qreal knobWidth) const
{
    switch (knobAlignment_) {
    case AlignCenter:
        return slider.x() + slider.width() / 2 - knobWidth / 2;
    case AlignRight:
        return slider.x() + slider.width() - knobWidth;
    default:
        return 0;
    }
}

QRectF ZEPMirroredSliderCell::topSliderRectInBounds(const QRectF& bounds) const
{
    const QRectF slider = sliderRectInBounds(bounds);
    const QSizeF size = sizeOf(topSliderImage_);
    const double centre = slider.y() + slider.height() / 2;
    // Narrowing to float before the floor absorbs tiny errors of the double arithmetic:
    // 79.9999999999 becomes 80 and stays there instead of dropping to 79.
    return QRectF(knobX(slider, size.width()), std::floor(float(centre + knobOffset(slider))), size.width(),
                  size.height());
}

QRectF ZEPMirroredSliderCell::bottomSliderRectInBounds(const QRectF& bounds) const
{
    const QRectF slider = sliderRectInBounds(bounds);
    const QSizeF size = sizeOf(bottomSliderImage_);
    const double centre = slider.y() + slider.height() / 2;
    // The knob's height is taken off as well because y is its lower edge. With the centre at 50,
    // an offset of 30 and a height of 10, it fills 10 to 20.
    return QRectF(knobX(slider, size.width()), std::floor(float(centre - knobOffset(slider) - size.height())),
                  size.width(), size.height());
}

double ZEPMirroredSliderCell::valueForPoint(const QPointF& point, const QRectF& bounds) const
{
    const QRectF slider = sliderRectInBounds(bounds);
    const double centre = slider.y() + slider.height() / 2;
    // The absolute distance makes both sides equal: with the centre at 50 and half at 40, points
    // at 80 and at 20 both give 0.75 of the range.
    double distance = std::abs(point.y() - centre);
    if (slider.height() > 0)
        distance /= slider.height() / 2;
    // std::clamp needs its limits in order, so they are sorted in case the minimum is above the
    // maximum.
    return std::clamp(minValue_ + (maxValue_ - minValue_) * distance, std::min(minValue_, maxValue_),
                      std::max(minValue_, maxValue_));
}

bool ZEPMirroredSliderCell::startTrackingAt(const QPointF& point, const QRectF& bounds)
{
    const QRectF top = topSliderRectInBounds(bounds);
    const QRectF bottom = bottomSliderRectInBounds(bounds);
    // isEmpty() matters for a missing image: its size is -1 by -1, which contains() would still
    // treat as an area. At the minimum the knobs share an edge, and a point on it goes to the top
    // knob.
    trackingTop_ = !top.isEmpty() && top.contains(point);
    trackingBottom_ = !trackingTop_ && !bottom.isEmpty() && bottom.contains(point);
    if (trackingTop_)
        initialClickOffset_ = QPointF(top.x() + top.width() / 2 - point.x(), top.y() - point.y());
    else if (trackingBottom_)
        initialClickOffset_ = QPointF(bottom.x() + bottom.width() / 2 - point.x(), bottom.bottom() - point.y());
    return trackingTop_ || trackingBottom_;
}

double ZEPMirroredSliderCell::valueForTrackingAt(const QPointF& point, const QRectF& bounds) const
{
    // Keeps the knob from jumping to the pointer. If the top knob's lower edge is at 80 and the
    // press at 84, the offset is -4, so a pointer at 64 means an edge at 60.
    const QPointF grab = point + initialClickOffset_;
    const QRectF slider = sliderRectInBounds(bounds);
    const double centre = slider.y() + slider.height() / 2;
    // Without the side test, a knob pulled past the centre would raise the value again, since
    // valueForPoint() ignores the side.
    if ((trackingTop_ && grab.y() >= centre) || (trackingBottom_ && grab.y() < centre))
        return valueForPoint(grab, bounds);
    return minValue_;
}

void ZEPMirroredSliderCell::stopTracking()
{
    trackingTop_ = false;
    trackingBottom_ = false;
}

void ZEPMirroredSliderCell::drawWithFrame(QPainter& painter, const QRectF& frame, bool windowIsActive) const
{
    const auto choose = [&](const QImage& plain, const QImage& disabled, const QImage& pressed, bool tracked) {
        // An inactive window takes precedence over a drag, so the disabled image wins over the
        // pressed one.
        if (!windowIsActive && !disabled.isNull())
            return disabled;
        if (tracked && !pressed.isNull())
            return pressed;
        return plain;
    };
    const QImage top = choose(topSliderImage_, topSliderDisabledImage_, topSliderPressedImage_, trackingTop_);
    const QImage bottom
        = choose(bottomSliderImage_, bottomSliderDisabledImage_, bottomSliderPressedImage_, trackingBottom_);
    // Each drawn whole at its knob's origin, in the size of the knob image it stands for.
    const auto draw = [&](const QImage& image, const QRectF& knob) {
        if (image.isNull())
            return;
        // topLeft() has the smaller y, the lower-left corner here, so a replacement image of
        // another size extends up and to the right from it.
        const QRectF rect(knob.topLeft(), sizeOf(image));
        if (windowIsActive)
            ZEPDrawShadowedPicture(painter, image, rect, kShadowOffset, kShadowBlur, kShadowColour);
        else
            ZEPDrawImageUpright(painter, image, rect);
    };
    draw(top, topSliderRectInBounds(frame));
    draw(bottom, bottomSliderRectInBounds(frame));
}
