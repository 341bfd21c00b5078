#pragma once
// What a mirrored slider shows and how it tracks a drag: two knob images that mirror each
// other about the slider's horizontal centre line (the top knob rises and the bottom knob
// sinks by the same amount as the value grows), the value and its range, and which knob is
// being dragged.
//
// Geometry is y-up in the control's bounds. s = sliderRectInBounds(b) (b inset top and
// bottom by the top knob's height), centre line c = s's middle, half = s.height / 2; the
// knobs stand offset = half * (value - minimum) / (maximum - minimum) from c (half when the
// range is empty): the top knob's lower edge offset above c, the bottom knob's upper edge
// offset below it. A point's value is its distance from c in halves, mapped onto the range;
// either knob gives the same value for the same distance.
//
// Knob alignment: 0 centres the knobs in s, 8 puts them at its right edge, any other value
// (4, the left one) at x 0.
//
// Main thread only.

#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

class ZEPMirroredSliderCell {
public:
    enum KnobAlignment { AlignCenter = 0, AlignLeft = 4, AlignRight = 8 };

    void setTopSliderImage(const QImage& image) { topSliderImage_ = image; }
    QImage topSliderImage() const { return topSliderImage_; }
    void setBottomSliderImage(const QImage& image) { bottomSliderImage_ = image; }
    QImage bottomSliderImage() const { return bottomSliderImage_; }
    // Shown while the window is not the active one, when set.
    void setTopSliderDisabledImage(const QImage& image) { topSliderDisabledImage_ = image; }
    QImage topSliderDisabledImage() const { return topSliderDisabledImage_; }
    void setBottomSliderDisabledImage(const QImage& image) { bottomSliderDisabledImage_ = image; }
    QImage bottomSliderDisabledImage() const { return bottomSliderDisabledImage_; }
    // Shown while that knob is dragged, when set.
    void setTopSliderPressedImage(const QImage& image) { topSliderPressedImage_ = image; }
    QImage topSliderPressedImage() const { return topSliderPressedImage_; }
    void setBottomSliderPressedImage(const QImage& image) { bottomSliderPressedImage_ = image; }
    QImage bottomSliderPressedImage() const { return bottomSliderPressedImage_; }

    void setKnobAlignment(unsigned long alignment) { knobAlignment_ = alignment; }
    unsigned long knobAlignment() const { return knobAlignment_; }

    void setMinValue(double value) { minValue_ = value; }
    double minValue() const { return minValue_; }
    void setMaxValue(double value) { maxValue_ = value; }
    double maxValue() const { return maxValue_; }
    // Clamped to the range (not a number: the minimum).
    void setDoubleValue(double value);
    double doubleValue() const { return value_; }

    QRectF sliderRectInBounds(const QRectF& bounds) const;
    QRectF topSliderRectInBounds(const QRectF& bounds) const;
    QRectF bottomSliderRectInBounds(const QRectF& bounds) const;
    double valueForPoint(const QPointF& point, const QRectF& bounds) const;

    bool isTrackingTop() const { return trackingTop_; }
    bool isTrackingBottom() const { return trackingBottom_; }
    bool isTracking() const { return trackingTop_ || trackingBottom_; }

    // Grabs the knob under point by the middle of its edge that faces the centre line;
    // false when point is on neither knob.
    bool startTrackingAt(const QPointF& point, const QRectF& bounds);
    // The value for the pointer at point: the grabbed knob follows it, and a knob dragged
    // across the centre line gives 0 (the minimum's offset).
    double valueForTrackingAt(const QPointF& point, const QRectF& bounds) const;
    void stopTracking();

    // The knob images for the state, each at its knob rectangle, with a shadow (1 right,
    // 2 down, blurred by 1.5) only while the window is active. The painter is y-up.
    void drawWithFrame(QPainter& painter, const QRectF& frame, bool windowIsActive) const;

private:
    double knobOffset(const QRectF& slider) const;
    qreal knobX(const QRectF& slider, qreal knobWidth) const;

    QImage topSliderImage_;
    QImage bottomSliderImage_;
    QImage topSliderDisabledImage_;
    QImage bottomSliderDisabledImage_;
    QImage topSliderPressedImage_;
    QImage bottomSliderPressedImage_;
    double minValue_ = 0.0;
    double value_ = 0.0;
    double maxValue_ = 1.0;
    unsigned long knobAlignment_ = AlignCenter;
    bool trackingTop_ = false;
    bool trackingBottom_ = false;
    // From the pointer at the press to the knob's grab point.
    QPointF initialClickOffset_;
};
