/*
 * Keeps a clamped value and turns it into the rail and knob rectangles of a vertical slider, which
 * paint() flips for a painter whose y goes down. setFrame() has to run before the knob is asked
 * for, since the knob's size comes from the frame's width.
 */
#include "app/grid/CKSliderLayer.h"

#include "app/grid/CKClipdeckButtonLayoutManager.h"

#include "platform/ui/ZEPYUpGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

void CKSliderLayer::setDoubleValue(double value)
{
    // std::clamp needs its low bound not above its high one; with an inverted range both become
    // minValue_.
    value = std::clamp(value, minValue_, std::max(minValue_, maxValue_));
    if (value == doubleValue_)
        return;
    doubleValue_ = value;
    if (action_)
        action_(this);
}

void CKSliderLayer::setFrame(const QRectF& frame)
{
    frame_ = frame;
    // A width of 12 gives 7.2, so a knob of 7 by 14; a width of 7 gives 4, which is below 5, so 3
    // by 6.
    double knobWidth = std::round(3.0 * frame.width() / 5.0);
    if (knobWidth < 5.0)
        knobWidth = 3.0;
    sliderSize_ = QSizeF(knobWidth, std::round(2.0 * knobWidth));
}

QRectF CKSliderLayer::rectOfSliderRailInBounds(const QRectF& bounds) const
{
    return CKIntegralRect(QRectF(bounds.width() / 4.0, 0, bounds.width() / 2.0, bounds.height()));
}

QRectF CKSliderLayer::rectOfSliderKnobInBounds(const QRectF& bounds) const
{
    double fraction = (doubleValue_ - minValue_) / (maxValue_ - minValue_);
    // With minimum, maximum and value all equal this is 0 / 0; the knob then rests at the bottom.
    if (std::isnan(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The knob travels the height it leaves free: 60 high with a knob of 14, halfway, puts its
    // bottom at 23.
    return CKIntegralRect(QRectF(std::round(bounds.width() / 5.0), (bounds.height() - sliderSize_.height()) * fraction,
                                 sliderSize_.width(), sliderSize_.height()));
}

QRectF CKSliderLayer::frameOfSliderHandle() const
{
    return rectOfSliderKnobInBounds(QRectF(QPointF(), frame_.size())).translated(frame_.topLeft());
}

void CKSliderLayer::paint(QPainter& painter, double cellHeight) const
{
    const QRectF bounds(QPointF(), frame_.size());
    painter.save();
    painter.setOpacity(painter.opacity() * opacity());
    const QRectF rail = ZEPFlipRect(rectOfSliderRailInBounds(bounds).translated(frame_.topLeft()), cellHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawRoundedRect(rail, rail.width() / 2, rail.width() / 2);
    const QRectF knob = ZEPFlipRect(frameOfSliderHandle(), cellHeight);
    painter.setPen(QPen(QColor(90, 90, 90), 0.8));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawRoundedRect(knob, knob.width() / 3, knob.width() / 3);
    painter.restore();
}
