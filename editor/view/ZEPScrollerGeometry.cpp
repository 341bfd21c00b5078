/*
 * Lays out a scroller once, in the constructor, and answers all later questions from the stored
 * rectangles. An empty rectangle stands for a part that is not shown, and hit testing and the knob
 * conversion both rely on that.
 */
#include "editor/view/ZEPScrollerGeometry.h"

#include <algorithm>
#include <cmath>

// The test for not a number comes first because std::clamp would hand such a value back unchanged.
float ZEPScrollerGeometry::clampedUnit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

ZEPScrollerGeometry::ZEPScrollerGeometry(const QSizeF& size, float value, float knobProportion)
    : bounds(QPointF(0, 0), size)
{
    const qreal width = size.width();
    const qreal height = size.height();
    if (width <= 0 || height <= 0)
        return;
    // At a height of 15 the arrows need a width of 42, two squares and the shortest knob; at 41
    // the trough takes the whole width.
    const qreal arrow = width >= 2 * height + kMinimumKnobLength ? height : 0;
    if (arrow > 0) {
        decrementArrow = QRectF(0, 0, arrow, height);
        incrementArrow = QRectF(width - arrow, 0, arrow, height);
    }
    trough = QRectF(arrow, 0, width - 2 * arrow, height);
    const float proportion = clampedUnit(knobProportion);
    if (proportion >= 1.0f || trough.width() < kMinimumKnobLength)
        return;
    const qreal knobLength = std::max(kMinimumKnobLength, trough.width() * proportion);
    // The value moves the knob over the trough's free length only. For a size of 100 by 10,
    // proportion 0.25 and value 0.5, the trough is 80 wide from x 10, the knob 20 long, and its
    // left edge at 10 + 60 * 0.5 = 40.
    knob = QRectF(trough.x() + (trough.width() - knobLength) * clampedUnit(value), 0, knobLength, height);
}

QRectF ZEPScrollerGeometry::rectForPart(Part part) const
{
    switch (part) {
    case DecrementPage:
        return hasKnob() ? QRectF(trough.x(), 0, knob.x() - trough.x(), trough.height()) : QRectF();
    case Knob:
        return knob;
    case IncrementPage:
        return hasKnob() ? QRectF(knob.right(), 0, trough.right() - knob.right(), trough.height()) : QRectF();
    case DecrementLine:
        return decrementArrow;
    case IncrementLine:
        return incrementArrow;
    case NoPart:
        break;
    }
    return QRectF();
}

ZEPScrollerGeometry::Part ZEPScrollerGeometry::testPart(const QPointF& point) const
{
    // Half-open rectangles, so a point on a border belongs to one part only.
    const auto holds = [&](const QRectF& rect) {
        return !rect.isEmpty() && point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
            && point.y() < rect.bottom();
    };
    // The shown parts do not overlap, so the order of the tests does not affect the answer.
    for (const Part part : {Knob, DecrementLine, IncrementLine, DecrementPage, IncrementPage}) {
        if (holds(rectForPart(part)))
            return part;
    }
    return NoPart;
}

// Reverses the constructor's placement: in the same example, x 40 gives 30 / 60 = 0.5. A knob that
// fills the trough has no travel, and returning early avoids dividing by zero.
float ZEPScrollerGeometry::valueForKnobX(qreal x) const
{
    const qreal travel = trough.width() - knob.width();
    if (!hasKnob() || travel <= 0)
        return 0.0f;
    return clampedUnit(float((x - trough.x()) / travel));
}
