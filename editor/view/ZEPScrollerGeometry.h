#pragma once
// Where the parts of a horizontal scroller lie, as plain geometry: a decrement arrow at the
// left end, an increment arrow at the right end (each as wide as the scroller is high), the
// trough between them, and the knob in the trough, as long as the knob proportion of the
// trough (at least kMinimumKnobLength) and placed by the value (0 left, 1 right). Every
// part spans the scroller's height, so the rectangles read the same y-up or y-down.
//
// A scroller too narrow for both arrows shows none; a trough too short for the knob, or a
// knob proportion of 1 or more (nothing to scroll), shows no knob and so no page parts.
//
// The part codes are the ones a scroller's owner is told: 1 decrement page (trough left of
// the knob), 2 knob, 3 increment page, 4 decrement line (left arrow), 5 increment line.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

struct ZEPScrollerGeometry {
    enum Part {
        NoPart = 0,
        DecrementPage = 1,
        Knob = 2,
        IncrementPage = 3,
        DecrementLine = 4,
        IncrementLine = 5,
    };
    static constexpr qreal kMinimumKnobLength = 12;

    // A value or knob proportion clamped to [0, 1] (not a number: 0).
    static float clampedUnit(float value);

    // value and knobProportion are clamped to [0, 1] (not a number: 0).
    ZEPScrollerGeometry(const QSizeF& size, float value, float knobProportion);

    QRectF rectForPart(Part part) const;
    // The part under point (NoPart outside the scroller or on a part not shown).
    Part testPart(const QPointF& point) const;
    // The value that puts the knob's left edge at x (clamped to [0, 1]); 0 without a knob.
    float valueForKnobX(qreal x) const;

    bool hasArrows() const { return !decrementArrow.isEmpty(); }
    bool hasKnob() const { return !knob.isEmpty(); }

    QRectF bounds;
    QRectF decrementArrow;
    QRectF incrementArrow;
    QRectF trough;
    QRectF knob;
};
